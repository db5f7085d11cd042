#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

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
  // Converts the samples to the device's format and plays them; the converted sound is kept
  // until its voice is stopped or its channel is reused.
  int PlaySamples(const std::vector<std::int16_t>& samples, int sampleRate, float volume) override;
  bool IsPlaying(int voice) const override;

 private:
  struct Chunk;
  struct Voice {
    int channel = -1;
    const void* chunk = nullptr;
    // Set for sound made in memory: the chunk over `sound`, both owned by the voice.
    std::shared_ptr<Chunk> owned;
    std::shared_ptr<std::vector<unsigned char>> sound;
  };
  int Start(const void* chunk, int channel, float volume);
  bool open_ = false;
  std::map<std::string, std::unique_ptr<Chunk>> chunks_;
  std::map<int, Voice> voices_;
  int nextVoice_ = 1;
};

}  // namespace engine::window
