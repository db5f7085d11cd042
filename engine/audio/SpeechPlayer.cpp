#include "engine/audio/SpeechPlayer.h"

#include <condition_variable>
#include <mutex>

#include "engine/log/DebugLog.h"
#include "engine/runtime/BackgroundAction.h"
#include "engine/runtime/Runtime.h"
#include "engine/time/Clock.h"
#include "platform/device/Device.h"
#include "platform/speech/SpeechSynthesizer.h"

namespace engine {

namespace {
// The same tolerance as the routines' waits, so that an utterance of exactly N frames ends
// after N frames on the manual clock.
constexpr double kTimeTolerance = 1e-9;
}  // namespace

// What a worker hands over: the sound of one part, once `done`.
struct SpeechPlayer::Sound {
  std::mutex lock;
  std::condition_variable arrived;
  bool done = false;
  platform::SpeechSound sound;
  std::string error;
};

SpeechPlayer::Job::Job() = default;
SpeechPlayer::Job::~Job() = default;

SpeechPlayer::SpeechPlayer(Runtime& runtime, platform::SpeechSynthesizer* synthesizer)
    : runtime_(runtime),
      synthesizer_(synthesizer),
      manualClock_(dynamic_cast<const ManualClock*>(&runtime.clock()) != nullptr) {}

SpeechPlayer::~SpeechPlayer() {
  Stop();
  // Each job's action joins its worker as it goes.
  retired_.clear();
}

void SpeechPlayer::Speak(const std::string& text, int tag, const std::string& culture) {
  Utterance u;
  u.text = text;
  u.culture = culture;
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
  u.waiting = true;
  u.askedAt = runtime_.Time();
  Synthesize(u, 0);
}

void SpeechPlayer::Synthesize(Utterance& u, size_t index) {
  if (!synthesizer_ || index >= u.parts.size()) return;
  if (job_ && job_->part == index) return;
  if (job_) Retire(std::move(job_));
  auto job = std::make_unique<Job>();
  job->part = index;
  job->sound = std::make_shared<Sound>();
  job->action = std::make_unique<BackgroundAction>();
  // The completion has nothing to carry: the sound is in `sound`, and the completion's post
  // wakes a resting loop so that the next Update plays it.
  job->action->Start(
      [synthesizer = synthesizer_, text = u.parts[index], culture = u.culture,
       sound = job->sound](const BackgroundAction::Context&) {
        std::string error;
        platform::SpeechSound made = culture.empty()
                                         ? synthesizer->Synthesize(text, &error)
                                         : synthesizer->SynthesizeAs(culture, text, &error);
        {
          std::lock_guard lock(sound->lock);
          sound->sound = std::move(made);
          sound->error = std::move(error);
          sound->done = true;
        }
        sound->arrived.notify_all();
      },
      [] {});
  job_ = std::move(job);
}

bool SpeechPlayer::TryPlayDue(Utterance& u) {
  platform::SpeechSound sound;
  if (synthesizer_ && u.nextPart < u.parts.size()) {
    Synthesize(u, u.nextPart);
    Sound& made = *job_->sound;
    std::unique_lock lock(made.lock);
    if (!made.done) {
      if (!manualClock_) return false;
      made.arrived.wait(lock, [&] { return made.done; });
    }
    sound = std::move(made.sound);
    if (!made.error.empty()) DebugLog::Log("Speech: " + made.error);
    lock.unlock();
    Retire(std::move(job_));
  }
  double start = manualClock_ ? u.askedAt : runtime_.Time();
  ++u.nextPart;
  u.waiting = false;
  u.end = start + sound.Seconds();
  u.voice = -1;
  if (auto* audio = runtime_.services.audio; audio && !sound.samples.empty())
    u.voice = audio->PlaySamples(sound.samples, sound.sampleRate, 1);
  // The part after this one is made while this one plays.
  Synthesize(u, u.nextPart);
  return true;
}

void SpeechPlayer::Retire(std::unique_ptr<Job> job) {
  job->action->Cancel();
  retired_.push_back(std::move(job));
}

void SpeechPlayer::Stop() {
  if (!queue_.empty() && queue_.front().voice >= 0)
    if (auto* audio = runtime_.services.audio) audio->Stop(queue_.front().voice);
  if (job_) Retire(std::move(job_));
  queue_.clear();
}

std::vector<int> SpeechPlayer::Update() {
  std::erase_if(retired_, [](const std::unique_ptr<Job>& job) {
    std::lock_guard lock(job->sound->lock);
    return job->sound->done;
  });
  std::vector<int> ended;
  // An utterance that takes no time (nothing to say) ends at the next update, not at once, so
  // that a caller answering each end with a new text cannot loop within one frame.
  while (!queue_.empty()) {
    Utterance& u = queue_.front();
    if (!u.started) {
      StartFront();
      break;
    }
    if (u.waiting && !TryPlayDue(u)) break;
    double now = runtime_.Time() + kTimeTolerance;
    if (now < u.end) break;
    auto* audio = runtime_.services.audio;
    if (u.voice >= 0 && audio && audio->IsPlaying(u.voice) && now < u.end + kDeviceGrace) break;
    if (u.voice >= 0 && audio) audio->Stop(u.voice);
    u.voice = -1;
    if (u.nextPart < u.parts.size()) {
      u.waiting = true;
      u.askedAt = runtime_.Time();
      TryPlayDue(u);
      break;
    }
    ended.push_back(u.tag);
    queue_.pop_front();
  }
  return ended;
}

}  // namespace engine
