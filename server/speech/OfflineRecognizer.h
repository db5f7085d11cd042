#pragma once

#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/audio/Wav.h"
#include "platform/memory/IdleRelease.h"
#include "platform/speech/SpeechRecognitionModule.h"

namespace server {

// What the recogniser heard in one sound.
struct Transcript {
  struct Word {
    std::string text;
    // Seconds from the start of the sound.
    double start = 0;
    double end = 0;
  };
  // The words, lower case, separated by spaces; empty for silence.
  std::string text;
  std::vector<Word> words;
  // The sound's length in seconds.
  double duration = 0;
};

// English speech to text with pocketsphinx (in the speech recognition module, opened with the
// model and closed with it) and its US English model. The model is loaded on the first
// Recognize (about half a second) and kept while calls come, and given back once none has come
// for `idle` (the next call loads it again); one decoder serves the calls one at
// a time. Every call is recognised on its own: the decoder's running estimates (the cepstral
// mean it adapts while it listens) are set back to the model's before each sound, so the same
// sound gives the same words whatever was recognised before. Thread-safe.
class OfflineRecognizer {
 public:
  // The sample rate the model was trained on; other sound is resampled to it.
  static constexpr int kSampleRate = 16000;

  static constexpr std::chrono::milliseconds kIdle{60000};

  explicit OfflineRecognizer(std::chrono::milliseconds idle = kIdle);
  ~OfflineRecognizer();
  OfflineRecognizer(const OfflineRecognizer&) = delete;
  OfflineRecognizer& operator=(const OfflineRecognizer&) = delete;

  // The words heard in `sound`, with their times. False, with the reason in *error, when the
  // model cannot be loaded or decoding fails.
  bool Recognize(const platform::MonoSound& sound, Transcript& heard, std::string* error);
  // The same, the text alone.
  bool Recognize(const platform::MonoSound& sound, std::string& text, std::string* error);

  // Loads the model now rather than on the first call.
  bool Load(std::string* error);
  // Whether the model is loaded now.
  bool Loaded();

 private:
  struct Decoder {
    std::shared_ptr<platform::SpeechRecognitionModule> module;
    std::unique_ptr<platform::SpeechDecoder> decoder;  // after module: it goes first
  };
  bool LoadLocked(std::string* error);

  std::mutex mutex_;
  std::unique_ptr<Decoder> decoder_;
  std::string loadError_;
  platform::IdleRelease idleRelease_;  // last: it goes first
};

}  // namespace server
