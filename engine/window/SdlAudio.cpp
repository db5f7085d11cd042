/*
 * Plays sound files and raw 16-bit samples through SDL_mixer and hands back voice numbers for
 * querying or stopping them. Open has to succeed first; until then Play and PlaySamples return -1.
 * Both put a chunk on a free mixer channel and go through Start, which records channel and chunk
 * in voices_ under a fresh number. IsPlaying and Stop check that record against what the channel
 * holds now. File chunks stay cached in chunks_, while a voice made from samples owns its chunk
 * and buffer.
 */
#include "engine/window/SdlAudio.h"

#include <SDL.h>
#include <SDL_mixer.h>
#include <dlfcn.h>

#include <algorithm>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "engine/log/DebugLog.h"

namespace engine::window {

struct SdlAudio::Chunk {
  Mix_Chunk* chunk = nullptr;
  ~Chunk() {
    if (chunk) Mix_FreeChunk(chunk);
  }
};

SdlAudio::SdlAudio() = default;

// Chunks are freed while the mixer is still open, so voices_ and chunks_ are emptied before
// Mix_CloseAudio rather than by the members' own destructors.
SdlAudio::~SdlAudio() {
  if (!open_) return;
  Mix_HaltChannel(-1);
  voices_.clear();
  chunks_.clear();
  Mix_CloseAudio();
  SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

namespace {

// ALSA writes its complaints (no sound card, no PCM) straight to standard error. They go to
// the debug log instead: libasound is the one SDL loads, so its error handler is set before
// SDL opens a device.
void LogAlsaMessage(const char* file, int line, const char* function, int err, const char* format,
                    ...) {
  char message[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(message, sizeof message, format, args);
  va_end(args);
  std::string text = std::string("ALSA: ") + message;
  if (function) text += std::string(" (") + function + ")";
  // ALSA passes negative errno values, so -2 is looked up as 2, while strerror expects the
  // positive number.
  if (err) text += std::string(": ") + std::strerror(err < 0 ? -err : err);
  (void)file;
  (void)line;
  DebugLog::Quiet(text);
}

void QuietAlsa() {
  static bool done = false;
  if (done) return;
  // Set before the attempt, so a missing library is not looked for again on a later Open.
  done = true;
  void* alsa = dlopen("libasound.so.2", RTLD_NOW | RTLD_GLOBAL);
  if (!alsa) return;
  using Handler = void (*)(const char*, int, const char*, int, const char*, ...);
  using SetHandler = int (*)(Handler);
  if (auto set = reinterpret_cast<SetHandler>(dlsym(alsa, "snd_lib_error_set_handler")))
    set(&LogAlsaMessage);
}

bool OpenMixer(std::string* error) {
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
    if (error) *error = SDL_GetError();
    return false;
  }
  if (Mix_OpenAudio(44100, MIX_DEFAULT_FORMAT, 2, 1024) != 0) {
    if (error) *error = Mix_GetError();
    // Undoes the init above, so that a second OpenMixer call initialises audio afresh and picks
    // its driver again.
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return false;
  }
  return true;
}

}  // namespace

bool SdlAudio::Open(std::string* error) {
  QuietAlsa();
  std::string why;
  if (!OpenMixer(&why)) {
    // No sound device: SDL's silent driver keeps sounds playing (and ending) unheard.
    DebugLog::Quiet("Window: no sound device (" + why + "); playing silently");
    const char* chosen = SDL_getenv("SDL_AUDIODRIVER");
    std::string previous = chosen ? chosen : "";
    // SDL reads this variable when the audio subsystem starts, so it has to be in place before the
    // retry.
    SDL_setenv("SDL_AUDIODRIVER", "dummy", 1);
    bool ok = OpenMixer(error);
    SDL_setenv("SDL_AUDIODRIVER", previous.c_str(), 1);
    if (!ok) return false;
  }
  Mix_AllocateChannels(16);
  open_ = true;
  return true;
}

int SdlAudio::Play(const std::string& path, float volume, bool loop) {
  if (!open_) return -1;
  auto& slot = chunks_[path];
  // A file that fails to load keeps its slot with a null chunk, so later calls for that path
  // return -1 without reading the disk again.
  if (!slot) {
    slot = std::make_unique<Chunk>();
    slot->chunk = Mix_LoadWAV(path.c_str());
  }
  if (!slot->chunk) return -1;
  // Channel -1 takes the first free one and yields -1 when all 16 are busy; a loop count of -1
  // repeats until halted.
  int channel = Mix_PlayChannel(-1, slot->chunk, loop ? -1 : 0);
  return Start(slot->chunk, channel, volume);
}

int SdlAudio::Start(const void* chunk, int channel, float volume) {
  if (channel < 0) return -1;
  // A volume of 0.5 becomes 64 of 128; 1.5 is clamped to 128.
  Mix_Volume(channel, static_cast<int>(std::clamp(volume, 0.f, 1.f) * MIX_MAX_VOLUME));
  // Channels are reused; a voice number stays unique, so stopping an old voice never stops
  // the sound that took its channel over.
  for (auto it = voices_.begin(); it != voices_.end();) {
    it = it->second.channel == channel ? voices_.erase(it) : std::next(it);
  }
  int voice = nextVoice_++;
  voices_[voice] = {channel, chunk, nullptr, nullptr};
  return voice;
}

int SdlAudio::PlaySamples(const std::vector<std::int16_t>& samples, int sampleRate, float volume) {
  if (!open_ || samples.empty() || sampleRate <= 0) return -1;
  int frequency = 0, channels = 0;
  Uint16 format = 0;
  if (!Mix_QuerySpec(&frequency, &format, &channels)) return -1;
  SDL_AudioCVT cvt;
  if (SDL_BuildAudioCVT(&cvt, AUDIO_S16SYS, 1, sampleRate, format, static_cast<Uint8>(channels),
                        frequency) < 0)
    return -1;
  size_t bytes = samples.size() * sizeof(std::int16_t);
  // The conversion works in place and may grow the data len_mult times, and SDL counts bytes in an
  // int. With len_mult 8, input above 268435455 bytes is refused.
  if (bytes > static_cast<size_t>(INT32_MAX / std::max(1, cvt.len_mult))) return -1;
  auto sound = std::make_shared<std::vector<unsigned char>>(bytes * std::max(1, cvt.len_mult));
  std::memcpy(sound->data(), samples.data(), bytes);
  cvt.len = static_cast<int>(bytes);
  cvt.buf = sound->data();
  if (cvt.needed && SDL_ConvertAudio(&cvt) != 0) return -1;
  size_t length = cvt.needed ? static_cast<size_t>(cvt.len_cvt) : bytes;
  auto owned = std::make_shared<Chunk>();
  // The mixer neither copies nor converts these bytes, so they must already be in the device's
  // format and outlive the chunk.
  owned->chunk = Mix_QuickLoad_RAW(sound->data(), static_cast<Uint32>(length));
  if (!owned->chunk) return -1;
  int voice = Start(owned->chunk, Mix_PlayChannel(-1, owned->chunk, 0), volume);
  if (voice < 0) return -1;
  // Start left both owners null; without them here, chunk and buffer would be freed on return
  // while still playing.
  voices_[voice].owned = std::move(owned);
  voices_[voice].sound = std::move(sound);
  return voice;
}

// Mix_GetChunk still reports the last chunk after it has ended, so Mix_Playing is needed as well.
bool SdlAudio::IsPlaying(int voice) const {
  auto it = voices_.find(voice);
  return it != voices_.end() && Mix_Playing(it->second.channel) &&
         Mix_GetChunk(it->second.channel) == it->second.chunk;
}

void SdlAudio::Stop(int voice) {
  auto it = voices_.find(voice);
  if (it == voices_.end()) return;
  if (Mix_Playing(it->second.channel) && Mix_GetChunk(it->second.channel) == it->second.chunk)
    Mix_HaltChannel(it->second.channel);
  voices_.erase(it);
}

}  // namespace engine::window
