#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// Mono 16-bit sound at `sampleRate` Hz.
struct MonoSound {
  std::vector<std::int16_t> samples;
  int sampleRate = 16000;

  double Seconds() const {
    return sampleRate > 0 ? static_cast<double>(samples.size()) / sampleRate : 0;
  }
};

// Reads a RIFF WAVE file held in memory: PCM with 8, 16, 24 or 32 bits a sample, or 32-bit
// float, any number of channels (mixed down to one). Refuses anything else, a file whose
// chunks run past its end, and sound longer than `maxSeconds`, with the reason in *error.
bool ReadWav(std::string_view bytes, MonoSound& out, std::string* error = nullptr,
             double maxSeconds = 600);

// A mono 16-bit PCM WAVE file.
std::string WriteWav(const MonoSound& sound);

// The sound at another sample rate (linear interpolation; enough for speech).
MonoSound Resample(const MonoSound& sound, int sampleRate);

}  // namespace platform
