/*
 * Playing state comes from comparing app time with stored times, while device voices are started
 * beside it when an audio service exists. Play records a start time and PlayOneShot an end time,
 * and IsPlaying checks both. No per-frame update runs, so finished one-shots stay listed until the
 * next PlayOneShot.
 */
#include "engine/widgets/AudioSource.h"

#include <algorithm>

#include "engine/runtime/Runtime.h"
#include "platform/device/Device.h"

namespace engine {

namespace {
constexpr double kTimeTolerance = 1e-9;

// Empty and absolute paths pass through unchanged; "a.wav" becomes the resource folder plus
// "/a.wav".
std::string FullPath(Runtime& rt, const std::string& path) {
  if (path.empty() || path[0] == '/') return path;
  return rt.services.resourceFolder + "/" + path;
}
}  // namespace

void AudioSource::Awake() {
  if (playOnAwake) Play();
}

void AudioSource::OnDestroy() {
  Stop();
  // Stop ends only the main voice, so voices of one-shots are stopped here.
  if (auto* audio = runtime().services.audio)
    for (auto& v : oneShots_)
      if (v.device >= 0) audio->Stop(v.device);
}

void AudioSource::Play() {
  Stop();
  if (!clip) return;  // nothing to play
  playing_ = true;
  playStart_ = runtime().Time();
  if (auto* audio = runtime().services.audio; audio && !clip.path.empty())
    mainVoice_ = audio->Play(FullPath(runtime(), clip.path), volume, loop);
}

void AudioSource::Stop() {
  playing_ = false;
  if (mainVoice_ >= 0)
    if (auto* audio = runtime().services.audio) audio->Stop(mainVoice_);
  mainVoice_ = -1;
}

void AudioSource::PlayOneShot(const AudioClip& oneShot, float volumeScale) {
  double now = runtime().Time();
  std::erase_if(oneShots_, [now](const Voice& v) { return v.end <= now; });
  // The device stays -1 when no sound is started; the end time alone keeps the one-shot counted as
  // playing.
  Voice voice{now + oneShot.length, -1};
  if (auto* audio = runtime().services.audio; audio && !oneShot.path.empty())
    voice.device = audio->Play(FullPath(runtime(), oneShot.path), volume * volumeScale, false);
  oneShots_.push_back(voice);
  ++oneShotCount_;
  lastOneShot_ = oneShot.name;
}

bool AudioSource::IsPlaying() const {
  // The same tolerance as the routines' waits: on a manual clock of 1/60 s steps a 0.5 s clip
  // ends after exactly 30 frames.
  double now = runtime().Time() + kTimeTolerance;
  if (playing_ && (loop || now - playStart_ < clip.length)) return true;
  return std::any_of(oneShots_.begin(), oneShots_.end(),
                     [now](const Voice& v) { return v.end > now; });
}

}  // namespace engine
