#pragma once

#include <map>
#include <memory>
#include <string>

#include "platform/device/Device.h"

namespace engine::window {

// Plays the audio sources' files through SDL_mixer. Open() fails quietly on machines without
// a sound device; the sources then keep their state silently.
class SdlAudio final : public platform::AudioOutput {
 public:
  SdlAudio();
  ~SdlAudio() override;
  bool Open(std::string* error);

  int Play(const std::string& path, float volume, bool loop) override;
  void Stop(int voice) override;

 private:
  struct Chunk;
  struct Voice {
    int channel = -1;
    const void* chunk = nullptr;
  };
  bool open_ = false;
  std::map<std::string, std::unique_ptr<Chunk>> chunks_;
  std::map<int, Voice> voices_;
  int nextVoice_ = 1;
};

}  // namespace engine::window
