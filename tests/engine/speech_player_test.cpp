#include <gtest/gtest.h>

#include <set>

#include "engine/audio/SpeechPlayer.h"
#include "platform/device/Device.h"
#include "platform/speech/SpeechSynthesizer.h"
#include "runtime_fixture.h"

namespace {

using engine::testing::kFrame;

// One second of sound per ten bytes of text, at 60 samples a second so that lengths fall on
// frames.
class TenBytesASecond : public platform::SpeechSynthesizer {
 public:
  void SetVoice(const std::string& culture, float, float) override { voice = culture; }
  platform::SpeechSound Synthesize(const std::string& text, std::string*) override {
    synthesized.push_back(voice + ":" + text);
    platform::SpeechSound sound;
    sound.sampleRate = 60;
    sound.samples.assign(text.size() * 6, 0);
    return sound;
  }
  std::string voice = "en";
  std::vector<std::string> synthesized;
};

// A sound device whose voices sound until the test says they are done.
class HeldAudio : public platform::AudioOutput {
 public:
  int Play(const std::string&, float, bool) override { return -1; }
  void Stop(int voice) override { sounding.erase(voice); }
  int PlaySamples(const std::vector<std::int16_t>&, int, float) override {
    sounding.insert(next);
    return next++;
  }
  bool IsPlaying(int voice) const override { return sounding.count(voice) > 0; }
  std::set<int> sounding;
  int next = 1;
};

class SpeechPlayerTest : public engine::testing::RuntimeTest {
 protected:
  // Steps frames until something ends; returns the time it took and what ended.
  std::pair<double, std::vector<int>> NextEnd(int limit = 600) {
    double start = rt.Time();
    for (int i = 0; i < limit; ++i) {
      Step();
      auto ended = player.Update();
      if (!ended.empty()) return {rt.Time() - start, ended};
    }
    return {-1, {}};
  }

  TenBytesASecond synth;
  engine::SpeechPlayer player{rt, &synth};
};

TEST_F(SpeechPlayerTest, UtterancesPlayInTurnForTheirLengthInAppTime) {
  player.Speak("0123456789", 1);            // 1 s
  player.Speak("01234567890123456789", 2);  // 2 s
  EXPECT_TRUE(player.Speaking());
  // The second is synthesised only when its turn comes, so a voice change applies to it.
  EXPECT_EQ(synth.synthesized.size(), 1u);
  synth.SetVoice("tr", 1, 1);
  auto [first, ended1] = NextEnd();
  EXPECT_NEAR(first, 1.0, 1e-9);
  EXPECT_EQ(ended1, std::vector<int>{1});
  auto [second, ended2] = NextEnd();
  EXPECT_NEAR(second, 2.0, 1e-9);
  EXPECT_EQ(ended2, std::vector<int>{2});
  EXPECT_EQ(synth.synthesized,
            (std::vector<std::string>{"en:0123456789", "tr:01234567890123456789"}));
  EXPECT_FALSE(player.Speaking());
}

TEST_F(SpeechPlayerTest, StopDropsTheQueueWithoutEndReports) {
  player.Speak("0123456789", 1);
  player.Speak("0123456789", 2);
  Step(10);
  player.Stop();
  EXPECT_FALSE(player.Speaking());
  EXPECT_EQ(NextEnd(200).first, -1);
  EXPECT_EQ(synth.synthesized.size(), 1u);
}

TEST_F(SpeechPlayerTest, SilentUtteranceEndsAtTheNextUpdateNotAtOnce) {
  player.Speak("", 7);
  EXPECT_TRUE(player.Speaking());
  auto [took, ended] = NextEnd();
  EXPECT_NEAR(took, kFrame, 1e-9);
  EXPECT_EQ(ended, std::vector<int>{7});
}

TEST_F(SpeechPlayerTest, WithADeviceTheEndWaitsForItButNotForever) {
  HeldAudio audio;
  rt.services.audio = &audio;
  player.Speak("0123456789", 1);
  ASSERT_EQ(audio.sounding.size(), 1u);
  Step(60);
  EXPECT_TRUE(player.Update().empty());  // time is up, the device still plays
  audio.sounding.clear();
  Step();
  EXPECT_EQ(player.Update(), std::vector<int>{1});

  // A device that never finishes holds the utterance for the grace period only.
  player.Speak("0123456789", 2);
  auto [took, ended] = NextEnd();
  EXPECT_NEAR(took, 1.0 + engine::SpeechPlayer::kDeviceGrace, 1.5 * kFrame);
  EXPECT_EQ(ended, std::vector<int>{2});
  EXPECT_TRUE(audio.sounding.empty());  // stopped when given up on
  rt.services.audio = nullptr;
}

TEST_F(SpeechPlayerTest, LongTextIsSynthesisedPartByPartWithOneEndReport) {
  std::string sentence = "This sentence is about forty bytes long. ";
  std::string text;
  for (int i = 0; i < 12; ++i) text += sentence;
  auto parts = engine::SpeechPlayer::Parts(text);
  ASSERT_GT(parts.size(), 2u);
  std::string joined;
  for (auto& p : parts) {
    joined += p;
    EXPECT_LE(p.size(), engine::SpeechPlayer::kMaxPartBytes + sentence.size());
  }
  EXPECT_EQ(joined, text);
  EXPECT_EQ(parts[0].back(), '.');  // cut at a sentence's end
  // One long sentence without an end is cut at spaces.
  std::string words;
  for (int i = 0; i < 200; ++i) words += "word ";
  auto cut = engine::SpeechPlayer::Parts(words);
  EXPECT_GT(cut.size(), 1u);
  for (auto& p : cut) EXPECT_LE(p.size(), engine::SpeechPlayer::kMaxPartBytes + 1);
  EXPECT_EQ(engine::SpeechPlayer::Parts("short"), std::vector<std::string>{"short"});

  player.Speak(text, 5);
  EXPECT_EQ(synth.synthesized.size(), 1u);  // only the first part so far
  auto [took, ended] = NextEnd(6000);
  EXPECT_EQ(ended, std::vector<int>{5});
  EXPECT_EQ(synth.synthesized.size(), parts.size());
  // Each part lasts its bytes / 10 seconds; the next starts in the frame the one before ends.
  EXPECT_NEAR(took, text.size() / 10.0, parts.size() * kFrame);
}

}  // namespace
