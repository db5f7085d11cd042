/*
 * Captures sound through SDL's queued audio and hands it out as 16-bit mono samples. After a
 * successful Open, SDL fills a queue on its own and Read drains it, so Read has to be called
 * regularly or the oldest sound is lost. Open and the destructor both go through Close, which
 * makes reopening and destruction release the same things.
 */
#include "platform/sdl/SdlMicrophone.h"

#include <SDL.h>

namespace platform {

namespace {

// What is kept when the app does not read for a while (two seconds).
constexpr Uint32 kMaxQueuedBytes = Microphone::kSampleRate * 2 * 2;

class SdlMicrophone final : public Microphone {
 public:
  ~SdlMicrophone() override { Close(); }

  bool Open(std::string* error) override {
    Close();
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
      if (error) *error = std::string("No microphone found (") + SDL_GetError() + ").";
      return false;
    }
    initialised_ = true;
    if (SDL_GetNumAudioDevices(1) <= 0) {
      if (error) *error = "No microphone found.";
      Close();
      return false;
    }
    SDL_AudioSpec want{};
    // The callback stays null from the zeroed struct, which puts SDL in queue mode, the mode
    // SDL_DequeueAudio needs.
    want.freq = kSampleRate;
    want.format = AUDIO_S16SYS;
    want.channels = 1;
    want.samples = 1024;
    SDL_AudioSpec have{};
    device_ = SDL_OpenAudioDevice(nullptr, 1, &want, &have, 0);
    if (device_ == 0) {
      if (error) *error = std::string("The microphone cannot be opened (") + SDL_GetError() + ").";
      Close();
      return false;
    }
    // SDL opens devices paused; without this call nothing would be queued.
    SDL_PauseAudioDevice(device_, 0);
    return true;
  }

  void Read(double, std::vector<std::int16_t>& out) override {
    if (device_ == 0) return;
    Uint32 queued = SDL_GetQueuedAudioSize(device_);
    // Sound beyond the last couple of seconds is dropped rather than kept without bound.
    while (queued > kMaxQueuedBytes) {
      std::int16_t scratch[4096];
      Uint32 got = SDL_DequeueAudio(device_, scratch, sizeof scratch);
      if (got == 0) break;
      queued -= std::min(queued, got);
    }
    // Samples are appended after what the caller already has, and the second resize trims to what
    // was really delivered.
    size_t start = out.size();
    out.resize(start + queued / 2);
    Uint32 got = SDL_DequeueAudio(device_, out.data() + start, queued / 2 * 2);
    out.resize(start + got / 2);
  }

  void Close() override {
    // The device goes before the subsystem it belongs to.
    if (device_ != 0) SDL_CloseAudioDevice(device_);
    device_ = 0;
    if (initialised_) SDL_QuitSubSystem(SDL_INIT_AUDIO);
    initialised_ = false;
  }

 private:
  SDL_AudioDeviceID device_ = 0;
  bool initialised_ = false;
};

}  // namespace

std::unique_ptr<Microphone> MakeSdlMicrophone() { return std::make_unique<SdlMicrophone>(); }

}  // namespace platform
