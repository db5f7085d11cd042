/*
 * Records a question frame by frame until silence, a stop or the length cap, then sends it as a
 * WAV to the transcription client and passes the trimmed text to onResult. The state runs from
 * Idle through Listening and Recognising back to Idle, with Failed as a timed stop that still
 * counts as busy. StartRecognition and Close raise serial_; the listening routine, the
 * transcription callback and the failure timer compare their own copy with it, so leftovers of an
 * earlier session cannot disturb the current one.
 */
#include "app/voice/VoiceRecognizer.h"

#include <algorithm>
#include <cctype>
#include <cmath>

#include "app/core/AppServices.h"
#include "app/core/Services.h"
#include "app/core/SoundManager.h"
#include "app/settings/Caption.h"
#include "app/voice/MicButton.h"
#include "engine/log/DebugLog.h"
#include "platform/audio/Microphone.h"
#include "platform/audio/Wav.h"
#include "platform/openai/OpenAIClient.h"

namespace {

// The microphone the settings choose: the WAV file standing in for one, else the system's.
std::unique_ptr<platform::Microphone> ChosenMicrophone() {
  const AppServices& services = AppServices::Current();
  // A configured WAV file wins over the system's microphone. With neither, the null result makes
  // Listen report that no microphone was found.
  if (!services.config.microphoneWav.empty())
    return platform::MakeWavMicrophone(services.config.microphoneWav);
  if (services.makeSystemMicrophone) return services.makeSystemMicrophone();
  return nullptr;
}

// The language code of a culture name ("en-US" gives "en"), as the service takes it.
std::string LanguageCode(const std::string& culture) {
  // Cuts at the first separator and lowers the case: "en_US.UTF-8" gives "en". The "C" and "POSIX"
  // locales name no language and give an empty code.
  std::string code;
  for (char c : culture) {
    if (c == '-' || c == '_' || c == '.' || c == '@') break;
    // The cast to unsigned char is needed because std::tolower is undefined for negative values
    // other than EOF.
    code += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return code == "c" || code == "posix" ? std::string() : code;
}

std::string Trimmed(const std::string& text) {
  size_t a = text.find_first_not_of(" \t\r\n");
  size_t b = text.find_last_not_of(" \t\r\n");
  return a == std::string::npos ? std::string() : text.substr(a, b - a + 1);
}

// Summed as double, since two full-scale 16-bit squares already overflow a 32-bit int. Samples 300
// and -400 give the root of 125000, about 354, which is below kSpeechLevel.
double Rms(const std::int16_t* samples, size_t count) {
  if (count == 0) return 0;
  double sum = 0;
  for (size_t i = 0; i < count; ++i) sum += static_cast<double>(samples[i]) * samples[i];
  return std::sqrt(sum / static_cast<double>(count));
}

}  // namespace

// Constructor and destructor are defined here because the header only declares Microphone, and
// unique_ptr needs the full type to delete it.
VoiceRecognizer::VoiceRecognizer() = default;
VoiceRecognizer::~VoiceRecognizer() = default;

void VoiceRecognizer::OnDestroy() {
  if (microphone_) microphone_->Close();
  microphone_.reset();
}

void VoiceRecognizer::OnApplicationPause(bool paused) {
  if (paused && state_ == State::Listening) Close();
}

void VoiceRecognizer::Show(const std::string& title, const std::string& status) {
  if (auto* panel = ListeningPanel.Get()) panel->SetActive(true);
  if (auto* label = ListeningTitle.Get()) label->SetText(title);
  if (auto* label = ListeningStatus.Get()) label->SetText(status);
}

void VoiceRecognizer::StartRecognition(const std::string& prompt) {
  if (Busy()) return;
  ++serial_;
  stopRequested_ = false;
  recorded_.clear();
  level_ = 0;
  state_ = State::Listening;
  StartRoutine(Listen(serial_, prompt));
}

// The prompt is taken by value because the routine lives on across frames, after the caller's
// string may be gone.
engine::Routine VoiceRecognizer::Listen(int serial, std::string prompt) {
  microphone_ = ChosenMicrophone();
  std::string error;
  if (!microphone_ || !microphone_->Open(&error)) {
    // The device's own words go to the log; the user is told in the interface language.
    if (!error.empty()) engine::DebugLog::Log("Microphone: " + error);
    // Noted before the reset, which would make both failures look like a missing microphone.
    const bool found = microphone_ != nullptr;
    microphone_.reset();
    Fail(found ? Caption("MicrophoneUnavailable", "The microphone cannot be opened.")
               : Caption("NoMicrophone", "No microphone found."));
    co_return;
  }
  Show(Caption("ListeningTitle", "Listening..."),
       prompt.empty() ? Caption("SpeakNow", "Speak now") : prompt);
  if (auto* stop = StopListeningButton.Get()) stop->SetActive(true);
  if (auto* mic = pulse.Get()) {
    mic->Reset();
    mic->enabled = true;
  }
  SoundManager::Instance()->PlayStarRecordSound();
  const double start = App().Time();
  double lastSpeech = -1;
  const size_t cap = static_cast<size_t>(kMaxSeconds * platform::Microphone::kSampleRate);
  std::vector<std::int16_t> chunk;
  while (true) {
    co_await engine::NextFrame();
    // Close may have run while the routine was suspended, through Cancel or a pause; it has then
    // already tidied up.
    if (serial != serial_ || !microphone_) co_return;
    chunk.clear();
    microphone_->Read(App().DeltaTime(), chunk);
    // The inner min keeps the unsigned subtraction from wrapping. With a cap of 100, 90 recorded
    // and a chunk of 25, only 10 samples are taken.
    size_t take = std::min(chunk.size(), cap - std::min(cap, recorded_.size()));
    recorded_.insert(recorded_.end(), chunk.begin(), chunk.begin() + static_cast<long>(take));
    double now = App().Time();
    if (!chunk.empty()) {
      double rms = Rms(chunk.data(), chunk.size());
      // The meter is full at an RMS of 6000, so 1500 shows as 0.25.
      level_ = static_cast<float>(std::clamp(rms / 6000.0, 0.0, 1.0));
      if (rms >= kSpeechLevel) lastSpeech = now;
    }
    if (auto* meter = LevelMeter.Get()) meter->transform.scale.x = std::max(0.04f, level_);
    if (stopRequested_ || recorded_.size() >= cap) break;
    // Silence counts only once speech was heard: last speech at 4.0 s ends the recording at 5.5 s.
    // The tiny tolerance keeps rounding in the frame times from costing another frame.
    if (lastSpeech >= 0 && now - lastSpeech >= kSilenceSeconds - 1e-9) break;
    if (lastSpeech < 0 && now - start >= kNoSpeechSeconds - 1e-9) {
      microphone_->Close();
      microphone_.reset();
      Fail(Caption("HeardNothing", "Didn't hear anything. Try again."));
      co_return;
    }
  }
  microphone_->Close();
  microphone_.reset();
  SoundManager::Instance()->PlayStopRecordSound();
  if (auto* mic = pulse.Get()) {
    mic->enabled = false;
    mic->Reset();
  }
  Recognise(serial);
}

void VoiceRecognizer::Recognise(int serial) {
  state_ = State::Recognising;
  Show(Caption("RecognisingTitle", "Recognising..."), "");
  if (auto* stop = StopListeningButton.Get()) stop->SetActive(false);
  level_ = 0;
  if (auto* meter = LevelMeter.Get()) meter->transform.scale.x = 0.04f;
  auto* client = languageModel ? languageModel() : nullptr;
  if (!client) {
    Fail(Caption("SpeechNotConnected",
                 "Speech recognition is not connected yet. Try again in a moment."));
    return;
  }
  platform::MonoSound sound;
  sound.sampleRate = platform::Microphone::kSampleRate;
  sound.samples = std::move(recorded_);
  // A moved-from vector has no guaranteed content, so it is emptied explicitly.
  recorded_.clear();
  platform::TranscriptionRequest request;
  request.File = platform::WriteWav(sound);
  request.Language = LanguageCode(language_);
  // The reply may arrive after this component is gone, so the callback goes through a Ref and
  // checks it.
  engine::Ref<VoiceRecognizer> self(this);
  client->CreateTranscription(std::move(request),
                              [self, serial](const platform::TranscriptionResult& result) {
                                if (auto* me = self.Get()) me->OnTranscribed(result, serial);
                              });
}

void VoiceRecognizer::OnTranscribed(const platform::TranscriptionResult& result, int serial) {
  // Drops the reply to a request that was cancelled in the meantime.
  if (serial != serial_ || state_ != State::Recognising) return;
  if (!result.ok) {
    engine::DebugLog::Log("Speech recognition failed: " + result.error);
    // The service's words are for the log: the user gets a short message that fits the card.
    Fail(result.code == "unsupported_language"
             ? Caption("SpeechEnglishOnly",
                       "Offline recognition understands English only. Pick English in "
                       "Settings, or connect a model.")
             : Caption("SpeechFailed", "Speech recognition failed. Try again."));
    return;
  }
  std::string text = Trimmed(result.text);
  if (text.empty()) {
    Fail(Caption("DidntCatchThat", "Didn't catch that. Try again."));
    return;
  }
  // Closed before the listeners are told, so that one of them may start a new recognition without
  // finding this one busy or having its own closed afterwards.
  Close();
  onResult.Invoke(text);
}

// Leaves serial_ as it is, so the timer started below matches until Close or a new start raises
// it. New starts are ignored while the message shows.
void VoiceRecognizer::Fail(const std::string& message) {
  state_ = State::Failed;
  Show(Caption("SpeechFailedTitle", "Couldn't recognise speech"), message);
  if (auto* stop = StopListeningButton.Get()) stop->SetActive(false);
  if (auto* mic = pulse.Get()) {
    mic->enabled = false;
    mic->Reset();
  }
  StartRoutine(CloseAfterFailure(serial_));
}

engine::Routine VoiceRecognizer::CloseAfterFailure(int serial) {
  co_await engine::Seconds(kFailureSeconds);
  if (serial == serial_ && state_ == State::Failed) Close();
}

// The way back to Idle from any state. Unsent samples are discarded, and raising serial_ disowns
// routines and replies still under way.
void VoiceRecognizer::Close() {
  ++serial_;
  state_ = State::Idle;
  stopRequested_ = false;
  recorded_.clear();
  level_ = 0;
  if (microphone_) microphone_->Close();
  microphone_.reset();
  if (auto* mic = pulse.Get()) {
    mic->enabled = false;
    mic->Reset();
  }
  if (auto* panel = ListeningPanel.Get()) panel->SetActive(false);
}

// Only leaves a request: Listen sees it on its next frame, after reading that frame's samples, and
// still sends the recording.
void VoiceRecognizer::OnClickStopListening() {
  if (state_ == State::Listening) stopRequested_ = true;
}

// Also dismisses a failure message early. During recognition the request itself runs on, but its
// reply is ignored.
void VoiceRecognizer::OnClickCancelListening() {
  SoundManager::Instance()->PlayBackSound();
  if (Busy()) Close();
}
