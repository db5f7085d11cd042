#include "engine/audio/SpeechPlayer.h"

#include "engine/log/DebugLog.h"
#include "engine/runtime/Runtime.h"
#include "platform/device/Device.h"
#include "platform/speech/SpeechSynthesizer.h"

namespace engine {

namespace {
// The same tolerance as the routines' waits, so that an utterance of exactly N frames ends
// after N frames on the manual clock.
constexpr double kTimeTolerance = 1e-9;
}  // namespace

SpeechPlayer::SpeechPlayer(Runtime& runtime, platform::SpeechSynthesizer* synthesizer)
    : runtime_(runtime), synthesizer_(synthesizer) {}

SpeechPlayer::~SpeechPlayer() { Stop(); }

void SpeechPlayer::Speak(const std::string& text, int tag) {
  queue_.push_back({text, tag});
  if (queue_.size() == 1) StartFront();
}

void SpeechPlayer::StartFront() {
  Utterance& u = queue_.front();
  u.started = true;
  platform::SpeechSound sound;
  if (synthesizer_) {
    std::string error;
    sound = synthesizer_->Synthesize(u.text, &error);
    if (!error.empty()) DebugLog::Log("Speech: " + error);
  }
  u.end = runtime_.Time() + sound.Seconds();
  if (auto* audio = runtime_.services.audio; audio && !sound.samples.empty())
    u.voice = audio->PlaySamples(sound.samples, sound.sampleRate, 1);
}

void SpeechPlayer::Stop() {
  if (!queue_.empty() && queue_.front().voice >= 0)
    if (auto* audio = runtime_.services.audio) audio->Stop(queue_.front().voice);
  queue_.clear();
}

std::vector<int> SpeechPlayer::Update() {
  std::vector<int> ended;
  // An utterance that takes no time (nothing to say) ends at the next update, not at once, so
  // that a caller answering each end with a new text cannot loop within one frame.
  while (!queue_.empty()) {
    Utterance& u = queue_.front();
    if (!u.started) {
      StartFront();
      break;
    }
    double now = runtime_.Time() + kTimeTolerance;
    if (now < u.end) break;
    auto* audio = runtime_.services.audio;
    if (u.voice >= 0 && audio && audio->IsPlaying(u.voice) && now < u.end + kDeviceGrace) break;
    if (u.voice >= 0 && audio) audio->Stop(u.voice);
    ended.push_back(u.tag);
    queue_.pop_front();
  }
  return ended;
}

}  // namespace engine
