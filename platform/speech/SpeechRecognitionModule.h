#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/module/ModuleLoader.h"

namespace platform {

// What a decoder heard in one sound, as pocketsphinx gives it.
struct DecodedSpeech {
  struct Segment {
    // The segment's word as the decoder names it: fillers and silences ("<sil>", "[NOISE]")
    // and alternative pronunciations ("word(2)") included.
    std::string word;
    int firstFrame = 0;
    int lastFrame = 0;
  };
  // The best hypothesis ("" for silence).
  std::string hypothesis;
  std::vector<Segment> segments;
};

// A pocketsphinx decoder with its model loaded; one sound at a time.
class SpeechDecoder {
 public:
  virtual ~SpeechDecoder() = default;
  // Frames a second of the segments' frame numbers.
  virtual int FrameRate() const = 0;
  // Decodes `count` samples at the model's rate as one utterance, heard as if it were the
  // first: the running cepstral mean is set back to the model's before it. False, with the
  // reason in *error, when decoding fails.
  virtual bool Decode(const std::int16_t* samples, size_t count, DecodedSpeech& heard,
                      std::string* error) = 0;
};

// The speech recognition module (pocketsphinx), opened with OpenModule<SpeechRecognitionModule>.
class SpeechRecognitionModule {
 public:
  static constexpr const char* kFile = "libtulvor-speech-recognition.so";
  static constexpr const char* kEntry = "tulvor_speech_recognition_v1";
  static constexpr Unload kUnload = Unload::WhenUnused;

  // A decoder for the acoustic model folder `hmm`, the language model `lm` and the dictionary
  // `dict`; nullptr with the reason in *error when they cannot be loaded.
  virtual std::unique_ptr<SpeechDecoder> MakeDecoder(const std::string& hmm, const std::string& lm,
                                                     const std::string& dict,
                                                     std::string* error) = 0;

 protected:
  ~SpeechRecognitionModule() = default;
};

}  // namespace platform
