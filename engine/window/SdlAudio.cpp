#include "engine/window/SdlAudio.h"

#include <SDL.h>
#include <SDL_mixer.h>

#include <algorithm>

namespace engine::window {

struct SdlAudio::Chunk {
  Mix_Chunk* chunk = nullptr;
  ~Chunk() {
    if (chunk) Mix_FreeChunk(chunk);
  }
};

SdlAudio::SdlAudio() = default;

SdlAudio::~SdlAudio() {
  if (!open_) return;
  Mix_HaltChannel(-1);
  chunks_.clear();
  Mix_CloseAudio();
  SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

bool SdlAudio::Open(std::string* error) {
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
    if (error) *error = SDL_GetError();
    return false;
  }
  if (Mix_OpenAudio(44100, MIX_DEFAULT_FORMAT, 2, 1024) != 0) {
    if (error) *error = Mix_GetError();
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return false;
  }
  Mix_AllocateChannels(16);
  open_ = true;
  return true;
}

int SdlAudio::Play(const std::string& path, float volume, bool loop) {
  if (!open_) return -1;
  auto& slot = chunks_[path];
  if (!slot) {
    slot = std::make_unique<Chunk>();
    slot->chunk = Mix_LoadWAV(path.c_str());
  }
  if (!slot->chunk) return -1;
  int channel = Mix_PlayChannel(-1, slot->chunk, loop ? -1 : 0);
  if (channel < 0) return -1;
  Mix_Volume(channel, static_cast<int>(std::clamp(volume, 0.f, 1.f) * MIX_MAX_VOLUME));
  // Channels are reused; a voice number stays unique, so stopping an old voice never stops
  // the sound that took its channel over.
  for (auto it = voices_.begin(); it != voices_.end();) {
    it = it->second.channel == channel ? voices_.erase(it) : std::next(it);
  }
  int voice = nextVoice_++;
  voices_[voice] = {channel, slot->chunk};
  return voice;
}

void SdlAudio::Stop(int voice) {
  auto it = voices_.find(voice);
  if (it == voices_.end()) return;
  if (Mix_Playing(it->second.channel) && Mix_GetChunk(it->second.channel) == it->second.chunk)
    Mix_HaltChannel(it->second.channel);
  voices_.erase(it);
}

}  // namespace engine::window
