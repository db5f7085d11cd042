#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace platform {

// A sound source capturing 16 kHz mono 16-bit speech. Main thread only.
class Microphone {
 public:
  static constexpr int kSampleRate = 16000;

  virtual ~Microphone() = default;
  // Starts capturing. False, with a reason fit to show, when there is nothing to capture from.
  virtual bool Open(std::string* error) = 0;
  // Appends what was captured since the last call to `out`. `seconds` is the time that has
  // passed since then; a source fed from a file uses it to pace itself.
  virtual void Read(double seconds, std::vector<std::int16_t>& out) = 0;
  virtual void Close() = 0;
};

// A microphone fed from a WAV file: its sound (resampled to 16 kHz mono, cut after its first
// 120 seconds), paced by the seconds each Read is given, then silence. Every Open starts the
// file again.
std::unique_ptr<Microphone> MakeWavMicrophone(const std::string& path);

}  // namespace platform
