#pragma once

#include <string>
#include <vector>

#include "engine/scene/Component.h"

namespace engine {

// A sound file and its length.
struct AudioClip {
  std::string name;
  std::string path;     // relative to the resource folder
  double length = 0.5;  // seconds
  explicit operator bool() const { return !name.empty() || !path.empty(); }
};

// Plays clips. The playing state is kept from app time and the clip lengths, so it is the same
// with and without an audio device; with one (the window), the sound is heard too.
class AudioSource : public Component {
 public:
  AudioClip clip;
  bool loop = false;
  float volume = 1;
  bool playOnAwake = false;

  // Starts `clip` from its beginning (stopping what Play started before); without a clip it
  // only stops.
  void Play();
  void Stop();
  // Plays a clip once on top of whatever plays.
  void PlayOneShot(const AudioClip& oneShot, float volumeScale = 1);
  bool IsPlaying() const;
  // Number of one-shots started over the source's life (for tests and the console).
  int OneShotCount() const { return oneShotCount_; }
  const std::string& LastOneShot() const { return lastOneShot_; }

  void Awake() override;
  void OnDestroy() override;

 private:
  struct Voice {
    double end = 0;
    int device = -1;
  };
  bool playing_ = false;
  double playStart_ = 0;
  int mainVoice_ = -1;
  std::vector<Voice> oneShots_;
  int oneShotCount_ = 0;
  std::string lastOneShot_;
};

}  // namespace engine
