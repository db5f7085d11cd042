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
  Utterance u;
  u.text = text;
  u.tag = tag;
  queue_.push_back(std::move(u));
  if (queue_.size() == 1) StartFront();
}

std::vector<std::string> SpeechPlayer::Parts(const std::string& text) {
  if (text.size() <= kPartBytes) return {text};
  std::vector<std::string> parts;
  size_t start = 0;
  size_t lastSpace = std::string::npos;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    bool sentenceEnd = c == '\n' || ((c == '.' || c == '!' || c == '?' || c == ';') &&
                                     i + 1 < text.size() && text[i + 1] == ' ');
    if (c == ' ') lastSpace = i;
    size_t length = i + 1 - start;
    if (sentenceEnd && length >= kPartBytes) {
      parts.push_back(text.substr(start, length));
      start = i + 1;
      lastSpace = std::string::npos;
    } else if (length > kMaxPartBytes && lastSpace != std::string::npos && lastSpace > start) {
      // A space is ASCII, so the cut never falls inside a character.
      parts.push_back(text.substr(start, lastSpace + 1 - start));
      start = lastSpace + 1;
      lastSpace = std::string::npos;
    }
  }
  if (start < text.size()) parts.push_back(text.substr(start));
  return parts;
}

void SpeechPlayer::StartFront() {
  Utterance& u = queue_.front();
  u.started = true;
  u.parts = Parts(u.text);
  u.nextPart = 0;
  PlayNextPart(u);
}

void SpeechPlayer::PlayNextPart(Utterance& u) {
  platform::SpeechSound sound;
  if (synthesizer_ && u.nextPart < u.parts.size()) {
    std::string error;
    sound = synthesizer_->Synthesize(u.parts[u.nextPart], &error);
    if (!error.empty()) DebugLog::Log("Speech: " + error);
  }
  ++u.nextPart;
  u.end = runtime_.Time() + sound.Seconds();
  u.voice = -1;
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
    if (u.nextPart < u.parts.size()) {
      PlayNextPart(u);
      break;
    }
    ended.push_back(u.tag);
    queue_.pop_front();
  }
  return ended;
}

}  // namespace engine
