#pragma once

#include <string>

#include "platform/module/ModuleLoader.h"
#include "platform/speech/SpeechSynthesizer.h"

namespace platform {

// The speech synthesis module (espeak-ng, synthesising into a buffer), opened with
// OpenModule<SpeechSynthesisModule>. espeak-ng is process-wide: calls are serialised, and the
// module starts it on the first call and stops it when the module is closed.
class SpeechSynthesisModule {
 public:
  static constexpr const char* kFile = "libtulvor-speech-synthesis.so";
  static constexpr const char* kEntry = "tulvor_speech_synthesis_v1";
  static constexpr Unload kUnload = Unload::WhenUnused;

  // The sound of `text` in espeak-ng's `voice` ("en-us"), at its `pitch` (0..100) and
  // `wordsPerMinute`; empty when there is nothing to say or synthesis failed (the reason in
  // *error then, also when espeak-ng's voices cannot be loaded).
  virtual SpeechSound Synthesize(const std::string& text, const std::string& voice, int pitch,
                                 int wordsPerMinute, std::string* error) = 0;

 protected:
  ~SpeechSynthesisModule() = default;
};

}  // namespace platform
