#pragma once

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/device/Device.h"

struct Mix_Chunk;

namespace platform {

// Plays sound files through SDL2_mixer. The audio device is opened on first use (44.1 kHz,
// stereo) and closed with this object; loaded files are kept by path for the object's life.
// Without a device every Play returns -1 and nothing else happens. SDL_mixer's state is
// process-wide, so there is one of these per process. Main thread only.
class SdlMixerAudio final : public AudioOutput {
 public:
  // Voices that can sound at once; a Play beyond them returns -1.
  static constexpr int kChannels = 16;

  SdlMixerAudio() = default;
  ~SdlMixerAudio() override;
  SdlMixerAudio(const SdlMixerAudio&) = delete;
  SdlMixerAudio& operator=(const SdlMixerAudio&) = delete;

  // Opens the device unless it is open. After a failure (reason in *error) it is not tried
  // again, so a machine without sound pays for the attempt once.
  bool Open(std::string* error = nullptr);
  bool IsOpen() const { return open_; }

  // Starts the file on a free channel at volume 0..1, looping until stopped when `loop`.
  // Returns the voice, or -1 when there is no device, the file does not load or every
  // channel is busy.
  int Play(const std::string& path, float volume, bool loop) override;
  // Stops the voice if it still sounds. A voice that has ended is never confused with a
  // later one on the same channel.
  void Stop(int voice) override;
  // Whether the voice is still sounding.
  bool IsPlaying(int voice) const override;

 private:
  Mix_Chunk* Load(const std::string& path);
  // The channel that plays `voice`, or -1 when the voice is unknown or was replaced.
  int ChannelOf(int voice) const;

  bool open_ = false;
  bool failed_ = false;
  std::string failure_;
  std::unordered_map<std::string, Mix_Chunk*> chunks_;  // nullptr: the file did not load
  std::vector<int> channelVoice_;                       // the voice last started on each channel
  int serial_ = 0;
};

// An audio output on the default device, or nullptr (with the reason in *error) when no
// device can be opened, as in headless runs.
std::unique_ptr<AudioOutput> MakeSdlMixerAudio(std::string* error);

}  // namespace platform
