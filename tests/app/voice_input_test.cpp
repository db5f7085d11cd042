#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "AppFixture.h"
#include "app/chat/UIManager.h"
#include "app/voice/MicButton.h"
#include "app/voice/VoiceRecognizer.h"
#include "engine/prefs/PreferenceStore.h"
#include "engine/runtime/Runtime.h"
#include "engine/time/Clock.h"
#include "platform/audio/Wav.h"

namespace {

double WordRecall(const std::string& said, const std::string& heard) {
  std::istringstream a(said), b(heard);
  std::set<std::string> got;
  for (std::string w; b >> w;) {
    for (char& c : w) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    got.insert(w);
  }
  int total = 0, found = 0;
  for (std::string w; a >> w; ++total) found += got.count(w) ? 1 : 0;
  return total ? static_cast<double>(found) / total : 0;
}

class VoiceInput : public AppFixture {
 protected:
  void BeforeStart() override { host->runtime().services.prefs->SetString("language", "en-US"); }
  void SetUp() override {
    AppFixture::SetUp();
    ConnectClient();
    Run("wait 5");
    question = dataDir + "/question.wav";
    std::string command = "flite -voice rms -t '" + std::string(kSaid) + "' -o '" + question + "'";
    haveFlite = std::system(command.c_str()) == 0;
    platform::MonoSound quiet;
    quiet.samples.assign(16000, 0);
    silence = dataDir + "/silence.wav";
    std::ofstream(silence, std::ios::binary) << platform::WriteWav(quiet);
  }

  VoiceRecognizer& Recognizer() { return *SceneComponent<VoiceRecognizer>(); }
  std::string Field() { return UIManager::Instance()->inputText->Text(); }
  std::string AnalyticsLog() {
    std::ifstream in(dataDir + "/analytics.log");
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  size_t Count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
  }
  // Runs frames until the recogniser is idle again.
  bool UntilIdle(double seconds = 20) {
    return RunUntil([&] { return !Recognizer().Busy(); }, seconds);
  }

  static constexpr const char* kSaid = "what is the capital of france";
  std::string question, silence;
  bool haveFlite = false;
};

TEST_F(VoiceInput, AMicrophoneFileThatIsNotThereIsRefused) {
  EXPECT_EQ(Run("microphone " + dataDir + "/no-such.wav\n"),
            "error: no WAV file at " + dataDir + "/no-such.wav\n");
  EXPECT_EQ(Run("microphone " + dataDir + "\n").rfind("error: no WAV file at ", 0), 0u)
      << "a folder is no WAV file";
}

TEST_F(VoiceInput, FirstTapAsksConsentThenOneRecognitionFillsTheField) {
  if (!haveFlite) GTEST_SKIP() << "flite is not installed";
  Run("microphone " + question + "\nset inputText typed before\n");
  // Without consent a tap asks, and a refusal starts nothing; asking again keeps one waiting
  // routine.
  Run("click microphoneButtonObj\nframes 1");
  EXPECT_EQ(Run("active MicrophoneConsentPanel\nactive ListeningPanel\n"), "1\n0\n");
  Run("click OnClickDenyMicrophone\nframes 5\nclick microphoneButtonObj\nclick "
      "microphoneButtonObj\n"
      "frames 2");
  EXPECT_EQ(Run("active MicrophoneConsentPanel\nactive ListeningPanel\n"), "1\n0\n");
  // Allowing starts the recognition without a further tap and without the analytics event.
  Run("click OnClickAllowMicrophone\nframes 2");
  EXPECT_EQ(Run("active MicrophoneConsentPanel\nactive ListeningPanel\n"), "0\n1\n");
  EXPECT_EQ(Recognizer().GetState(), VoiceRecognizer::State::Listening);
  // Taps while listening change nothing; the button pulses.
  Run("click microphoneButtonObj\nframes 30");
  EXPECT_GT(UIManager::Instance()->microphoneButtonObj->transform.scale.x, 1.05f);
  EXPECT_GT(Recognizer().Level(), 0.0f);
  ASSERT_TRUE(UntilIdle());
  EXPECT_GE(WordRecall(kSaid, Field()), 0.6) << Field();
  EXPECT_EQ(Run("active ListeningPanel\n"), "0\n");
  EXPECT_EQ(UIManager::Instance()->microphoneButtonObj->transform.scale.x, 1.0f);
  EXPECT_EQ(Count(AnalyticsLog(), "question_page_mic_clicked"), 0u);

  auto calls = standIn.Transcriptions().Calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].contentType.rfind("multipart/form-data; boundary=", 0), 0u);
  EXPECT_EQ(calls[0].model, "whisper-1");
  EXPECT_EQ(calls[0].language, "en");
  EXPECT_GT(calls[0].fileBytes, 44u + 2u * 16000u * 2u);  // the speech and the silence after it
  EXPECT_EQ(calls[0].authorization, "Bearer sk-test-secret");

  // The consent is remembered: the next tap records at once and is counted.
  Run("set inputText\nclick microphoneButtonObj\nframes 1");
  EXPECT_EQ(Run("active MicrophoneConsentPanel\nactive ListeningPanel\n"), "0\n1\n");
  ASSERT_TRUE(UntilIdle());
  EXPECT_EQ(Count(AnalyticsLog(), "question_page_mic_clicked"), 1u);
  EXPECT_EQ(standIn.Transcriptions().Calls().size(), 2u);
}

TEST_F(VoiceInput, SilenceCancelAndFailuresLeaveTheTypedTextAndAlwaysClose) {
  host->runtime().services.prefs->SetString("microphonePermission", "granted");
  Run("set inputText typed question\nmicrophone " + silence + "\n");
  // Nothing heard: no request, a message, then the overlay closes by itself.
  Run("click microphoneButtonObj\nframes 1");
  Run("wait " + std::to_string(VoiceRecognizer::kNoSpeechSeconds + 0.1));
  EXPECT_EQ(Recognizer().GetState(), VoiceRecognizer::State::Failed);
  EXPECT_EQ(Run("text ListeningStatus\n"), "Didn't hear anything. Try again.\n");
  Run("wait " + std::to_string(VoiceRecognizer::kFailureSeconds + 0.1));
  EXPECT_EQ(Run("active ListeningPanel\n"), "0\n");
  EXPECT_TRUE(standIn.Transcriptions().Calls().empty());

  // Stop sends what was recorded; silence comes back empty and changes nothing.
  Run("click microphoneButtonObj\nwait 1\nclick OnClickStopListening\n");
  EXPECT_TRUE(RunUntil([&] { return Recognizer().GetState() == VoiceRecognizer::State::Failed; }));
  EXPECT_EQ(Run("text ListeningStatus\n"), "Didn't catch that. Try again.\n");
  EXPECT_EQ(standIn.Transcriptions().Calls().size(), 1u);

  // Cancel closes at once, while listening and while recognising.
  Run("click OnClickCancelListening\nclick microphoneButtonObj\nwait 0.5\nclick "
      "OnClickCancelListening\n");
  EXPECT_FALSE(Recognizer().Busy());
  EXPECT_EQ(Run("active ListeningPanel\n"), "0\n");
  Run("click microphoneButtonObj\nwait 0.5\nclick OnClickStopListening\nframes 1\n");
  EXPECT_EQ(Recognizer().GetState(), VoiceRecognizer::State::Recognising);
  EXPECT_EQ(Run("text ListeningTitle\n"), "Recognising...\n");
  Run("click OnClickCancelListening");
  EXPECT_FALSE(Recognizer().Busy());
  // That recording had been sent; its answer is dropped.
  EXPECT_TRUE(RunUntil([&] { return standIn.Transcriptions().Calls().size() == 2; }));
  Run("wait 2");

  // Going to the background ends a recording, and nothing is sent.
  size_t sent = standIn.Transcriptions().Calls().size();
  Run("click microphoneButtonObj\nwait 0.5\npause\nresume\nwait 1");
  EXPECT_FALSE(Recognizer().Busy());
  EXPECT_EQ(standIn.Transcriptions().Calls().size(), sent);

  // A language the offline model lacks: the server's refusal is shown.
  Recognizer().SetLanguage("fr-FR");
  Run("click microphoneButtonObj\nwait 0.5\nclick OnClickStopListening\n");
  EXPECT_TRUE(RunUntil([&] { return Recognizer().GetState() == VoiceRecognizer::State::Failed; }));
  EXPECT_NE(Run("text ListeningStatus\n").find("understands English only"), std::string::npos);
  EXPECT_TRUE(UntilIdle());

  // No microphone at all: its file went away after it was chosen.
  const std::string gone = dataDir + "/gone.wav";
  std::ofstream(gone) << "RIFF";
  Run("microphone " + gone + "\n");
  std::filesystem::remove(gone);
  Run("click microphoneButtonObj\nframes 2");
  EXPECT_EQ(Recognizer().GetState(), VoiceRecognizer::State::Failed);
  EXPECT_NE(Run("text ListeningStatus\n").find("cannot be opened"), std::string::npos);
  EXPECT_TRUE(UntilIdle());
  EXPECT_EQ(Field(), "typed question");
}

TEST(MicButtonPulse, TurnsJustAboveTheTopAndJustBelowTheBottom) {
  engine::ManualClock clock;
  engine::Runtime runtime(clock);
  MicButton* pulse = nullptr;
  runtime.LoadScene(
      [&](engine::SceneObject& root) { pulse = &root.AddChild("Mic").AddComponent<MicButton>(); });
  float highest = 0, lowest = 10, previous = 1;
  bool turnedDown = false;
  for (int i = 0; i < 120; ++i) {
    clock.Advance(1.0 / 60);
    runtime.Frame();
    float s = pulse->Scale();
    if (s < previous) turnedDown = true;
    highest = std::max(highest, s);
    if (turnedDown) lowest = std::min(lowest, s);
    previous = s;
  }
  // Growth at 1 a second from 1: the turn comes on the first step above 1.2, the next on the
  // first step below 1.1.
  EXPECT_GT(highest, 1.2f);
  EXPECT_LT(highest, 1.2f + 1.0f / 60 + 1e-4f);
  EXPECT_LT(lowest, 1.1f);
  EXPECT_GT(lowest, 1.1f - 1.0f / 60 - 1e-4f);
  auto& scale = pulse->gameObject().transform.scale;
  EXPECT_EQ(scale.x, pulse->Scale());
  pulse->enabled = false;
  float held = pulse->Scale();
  clock.Advance(0.5);
  runtime.Frame();
  EXPECT_EQ(pulse->Scale(), held);
}

}  // namespace
