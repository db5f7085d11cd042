#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "platform/audio/Wav.h"

namespace server {

// English speech to text with pocketsphinx and its US English model. The model is loaded on
// the first Recognize (about half a second); one decoder serves the calls one at a time.
// Thread-safe.
class OfflineRecognizer {
 public:
  // The sample rate the model was trained on; other sound is resampled to it.
  static constexpr int kSampleRate = 16000;

  OfflineRecognizer();
  ~OfflineRecognizer();
  OfflineRecognizer(const OfflineRecognizer&) = delete;
  OfflineRecognizer& operator=(const OfflineRecognizer&) = delete;

  // The words heard in `sound` (lower case, separated by spaces; empty for silence). False,
  // with the reason in *error, when the model cannot be loaded or decoding fails.
  bool Recognize(const platform::MonoSound& sound, std::string& text, std::string* error);

  // Loads the model now rather than on the first call.
  bool Load(std::string* error);

 private:
  struct Decoder;
  bool LoadLocked(std::string* error);

  std::mutex mutex_;
  std::unique_ptr<Decoder> decoder_;
  std::string loadError_;
};

}  // namespace server
