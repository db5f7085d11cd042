#include "platform/sdl/SdlMixerAudio.h"

#include <SDL.h>
#include <SDL_mixer.h>

#include <algorithm>
#include <climits>

namespace platform {

namespace {
constexpr int kFrequency = 44100;
constexpr int kOutputChannels = 2;
constexpr int kBufferFrames = 1024;  // about 23 ms at 44.1 kHz
// Voices are serial * kChannels + channel; the serial wraps before the product overflows.
constexpr int kSerialLimit = INT_MAX / SdlMixerAudio::kChannels;
}  // namespace

SdlMixerAudio::~SdlMixerAudio() {
  if (!open_) return;
  Mix_HaltChannel(-1);
  for (auto& [path, chunk] : chunks_)
    if (chunk) Mix_FreeChunk(chunk);
  Mix_CloseAudio();
  SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

bool SdlMixerAudio::Open(std::string* error) {
  if (open_) return true;
  if (!failed_) {
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
      failure_ = std::string("audio init failed: ") + SDL_GetError();
    } else if (Mix_OpenAudio(kFrequency, MIX_DEFAULT_FORMAT, kOutputChannels, kBufferFrames) != 0) {
      failure_ = std::string("audio device failed: ") + Mix_GetError();
      SDL_QuitSubSystem(SDL_INIT_AUDIO);
    } else {
      Mix_AllocateChannels(kChannels);
      channelVoice_.assign(kChannels, -1);
      open_ = true;
      return true;
    }
    failed_ = true;
  }
  if (error) *error = failure_;
  return false;
}

Mix_Chunk* SdlMixerAudio::Load(const std::string& path) {
  auto it = chunks_.find(path);
  if (it != chunks_.end()) return it->second;
  // A file that fails to load is remembered too, so it is not read again on every Play.
  Mix_Chunk* chunk = Mix_LoadWAV(path.c_str());
  chunks_.emplace(path, chunk);
  return chunk;
}

int SdlMixerAudio::Play(const std::string& path, float volume, bool loop) {
  if (!Open()) return -1;
  Mix_Chunk* chunk = Load(path);
  if (!chunk) return -1;
  // The channel is chosen here rather than by the mixer so that its volume is set while it
  // is silent; setting it after the start would let the first samples play at the old one.
  int channel = -1;
  for (int c = 0; c < kChannels; ++c)
    if (!Mix_Playing(c)) {
      channel = c;
      break;
    }
  if (channel < 0) return -1;
  Mix_Volume(channel, static_cast<int>(std::clamp(volume, 0.0f, 1.0f) * MIX_MAX_VOLUME + 0.5f));
  if (Mix_PlayChannel(channel, chunk, loop ? -1 : 0) != channel) return -1;
  serial_ = (serial_ + 1) % kSerialLimit;
  int voice = serial_ * kChannels + channel;
  channelVoice_[channel] = voice;
  return voice;
}

int SdlMixerAudio::ChannelOf(int voice) const {
  if (!open_ || voice < 0) return -1;
  int channel = voice % kChannels;
  return channelVoice_[channel] == voice ? channel : -1;
}

void SdlMixerAudio::Stop(int voice) {
  int channel = ChannelOf(voice);
  if (channel < 0) return;
  Mix_HaltChannel(channel);
  channelVoice_[channel] = -1;
}

bool SdlMixerAudio::IsPlaying(int voice) const {
  int channel = ChannelOf(voice);
  return channel >= 0 && Mix_Playing(channel) != 0;
}

std::unique_ptr<AudioOutput> MakeSdlMixerAudio(std::string* error) {
  auto audio = std::make_unique<SdlMixerAudio>();
  if (!audio->Open(error)) return nullptr;
  return audio;
}

}  // namespace platform
