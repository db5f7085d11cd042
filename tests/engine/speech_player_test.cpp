#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>

#include "engine/audio/SpeechPlayer.h"
#include "platform/device/Device.h"
#include "platform/speech/SpeechSynthesizer.h"
#include "runtime_fixture.h"

namespace {

using engine::testing::kFrame;

// One second of sound per ten bytes of text, at 60 samples a second so that lengths fall on
// frames. Synthesis runs on the player's workers, so what it records is read under a lock.
class TenBytesASecond : public platform::SpeechSynthesizer {
 public:
  void SetVoice(const std::string& culture, float, float) override {
    std::lock_guard lock(mutex_);
    voice_ = culture;
  }
  platform::SpeechSound Synthesize(const std::string& text, std::string*) override {
    {
      std::lock_guard lock(mutex_);
      synthesized_.push_back(voice_ + ":" + text);
      threads_.insert(std::this_thread::get_id());
    }
    platform::SpeechSound sound;
    sound.sampleRate = 60;
    sound.samples.assign(text.size() * 6, 0);
    return sound;
  }
  std::vector<std::string> Synthesized() const {
    std::lock_guard lock(mutex_);
    return synthesized_;
  }
  std::set<std::thread::id> Threads() const {
    std::lock_guard lock(mutex_);
    return threads_;
  }

 private:
  mutable std::mutex mutex_;
  std::string voice_ = "en";
  std::vector<std::string> synthesized_;
  std::set<std::thread::id> threads_;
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
  // On the manual clock an update waits for the sound asked for; the first then counts as
  // playing from when it was asked for, so it still lasts exactly its length.
  EXPECT_TRUE(player.Update().empty());
  // The second is synthesised only when its turn comes, so a voice change applies to it.
  EXPECT_EQ(synth.Synthesized().size(), 1u);
  synth.SetVoice("tr", 1, 1);
  auto [first, ended1] = NextEnd();
  EXPECT_NEAR(first, 1.0, 1e-9);
  EXPECT_EQ(ended1, std::vector<int>{1});
  auto [second, ended2] = NextEnd();
  EXPECT_NEAR(second, 2.0, 1e-9);
  EXPECT_EQ(ended2, std::vector<int>{2});
  EXPECT_EQ(synth.Synthesized(),
            (std::vector<std::string>{"en:0123456789", "tr:01234567890123456789"}));
  EXPECT_FALSE(player.Speaking());
  // None of it was made on the main thread.
  EXPECT_EQ(synth.Threads().count(std::this_thread::get_id()), 0u);
}

TEST_F(SpeechPlayerTest, StopDropsTheQueueWithoutEndReports) {
  player.Speak("0123456789", 1);
  player.Speak("0123456789", 2);
  player.Update();
  Step(10);
  player.Stop();
  EXPECT_FALSE(player.Speaking());
  EXPECT_EQ(NextEnd(200).first, -1);
  EXPECT_EQ(synth.Synthesized().size(), 1u);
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
  player.Update();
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
  player.Update();
  // The first part, and at most the one after it, made while the first plays.
  EXPECT_LE(synth.Synthesized().size(), 2u);
  auto [took, ended] = NextEnd(6000);
  EXPECT_EQ(ended, std::vector<int>{5});
  EXPECT_EQ(synth.Synthesized().size(), parts.size());
  // Each part lasts its bytes / 10 seconds; the next starts in the frame the one before ends.
  EXPECT_NEAR(took, text.size() / 10.0, parts.size() * kFrame);
}

// A synthesiser that holds each synthesis until the test lets it go.
class HeldVoice : public platform::SpeechSynthesizer {
 public:
  void SetVoice(const std::string&, float, float) override {}
  platform::SpeechSound Synthesize(const std::string& text, std::string*) override {
    std::unique_lock lock(mutex_);
    ++started_;
    changed_.notify_all();
    changed_.wait(lock, [&] { return released_; });
    platform::SpeechSound sound;
    sound.sampleRate = 60;
    sound.samples.assign(text.size() * 6, 0);
    return sound;
  }
  void WaitForStart() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return started_ > 0; });
  }
  void Release() {
    std::lock_guard lock(mutex_);
    released_ = true;
    changed_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int started_ = 0;
  bool released_ = false;
};

// On the real clock no frame waits for a synthesis: the sound is played in the first frame
// after it has arrived, and a stop drops a synthesis still running.
TEST(SpeechPlayerRealClock, FramesGoOnWhileASynthesisRunsAndItsSoundPlaysWhenItArrives) {
  engine::RealClock clock;
  engine::Runtime rt{clock};
  HeldAudio audio;
  rt.services.audio = &audio;
  HeldVoice voice;
  {
    engine::SpeechPlayer player{rt, &voice};
    player.Speak("0123456789", 1);
    voice.WaitForStart();
    for (int i = 0; i < 5; ++i) {
      rt.Frame();
      EXPECT_TRUE(player.Update().empty());
    }
    EXPECT_TRUE(audio.sounding.empty());
    EXPECT_TRUE(player.Speaking());
    voice.Release();
    // The worker's completion is posted to the runtime; the frame that runs it plays the sound.
    while (audio.sounding.empty()) {
      rt.WaitForPost(1.0);
      rt.Frame();
      player.Update();
    }
    EXPECT_EQ(audio.sounding.size(), 1u);
    player.Stop();
    EXPECT_TRUE(audio.sounding.empty());
  }
  rt.services.audio = nullptr;
}

TEST(SpeechPlayerRealClock, StoppingDuringASynthesisDropsItsSound) {
  engine::RealClock clock;
  engine::Runtime rt{clock};
  HeldAudio audio;
  rt.services.audio = &audio;
  HeldVoice voice;
  {
    engine::SpeechPlayer player{rt, &voice};
    player.Speak("0123456789", 1);
    voice.WaitForStart();
    player.Stop();
    EXPECT_FALSE(player.Speaking());
    voice.Release();
    for (int i = 0; i < 5; ++i) {
      rt.WaitForPost(0.05);
      rt.Frame();
      EXPECT_TRUE(player.Update().empty());
    }
    EXPECT_TRUE(audio.sounding.empty());
  }  // the player joins the dropped synthesis's worker
  rt.services.audio = nullptr;
}

}  // namespace
