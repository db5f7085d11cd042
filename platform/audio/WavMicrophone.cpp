/*
 * Turns a sound file into a live-looking source: opening decodes it whole into memory, and reads
 * then hand it out at the pace of the caller's clock. Reads share one position, which closing
 * resets along with the sound. Reading without a successful open yields silence.
 */
#include <cmath>
#include <fstream>
#include <limits>
#include <sstream>

#include "platform/audio/Microphone.h"
#include "platform/audio/Wav.h"

namespace platform {

namespace {

// A file longer than this plays only this much: nobody asks a question that long, and the
// recording stops well before.
constexpr double kMaxFileSeconds = 120;
constexpr std::streamsize kMaxFileBytes = 64 * 1024 * 1024;

class WavMicrophone final : public Microphone {
 public:
  explicit WavMicrophone(std::string path) : path_(std::move(path)) {}

  bool Open(std::string* error) override {
    // Clearing first means a failed open leaves silence, not the previous sound.
    Close();
    std::ifstream in(path_, std::ios::binary | std::ios::ate);
    if (!in) return Fail(error, "The microphone file " + path_ + " cannot be opened.");
    // The stream was opened at its end, so its position is the file's size.
    if (in.tellg() > kMaxFileBytes) return Fail(error, "The microphone file is too large.");
    in.seekg(0);
    std::stringstream bytes;
    bytes << in.rdbuf();
    MonoSound sound;
    std::string why;
    // Read whole (the byte limit bounds it), then cut.
    if (!ReadWav(bytes.str(), sound, &why, std::numeric_limits<double>::infinity()))
      return Fail(error, "The microphone file cannot be read (" + why + ").");
    // Counted at the file's own rate, since resampling comes after: 44100 Hz keeps 5,292,000
    // samples.
    const auto keep = static_cast<size_t>(kMaxFileSeconds * sound.sampleRate);
    if (sound.samples.size() > keep) sound.samples.resize(keep);
    sound_ = Resample(sound, kSampleRate).samples;
    return true;
  }

  void Read(double seconds, std::vector<std::int16_t>& out) override {
    // The negated test turns away NaN too.
    if (!(seconds > 0)) return;
    due_ += seconds * kSampleRate;
    // The fraction stays in due_ for the next read: at 1/60 s, 266.67 samples are due, 266 go out,
    // then 267.
    auto count = static_cast<size_t>(std::floor(due_));
    due_ -= static_cast<double>(count);
    for (size_t i = 0; i < count; ++i, ++position_)
      out.push_back(position_ < sound_.size() ? sound_[position_] : 0);
  }

  void Close() override {
    sound_.clear();
    position_ = 0;
    due_ = 0;
  }

 private:
  static bool Fail(std::string* error, std::string reason) {
    if (error) *error = std::move(reason);
    return false;
  }

  std::string path_;
  std::vector<std::int16_t> sound_;
  size_t position_ = 0;
  double due_ = 0;
};

}  // namespace

std::unique_ptr<Microphone> MakeWavMicrophone(const std::string& path) {
  return std::make_unique<WavMicrophone>(path);
}

}  // namespace platform
