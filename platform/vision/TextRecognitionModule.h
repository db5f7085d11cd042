#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/module/ModuleLoader.h"

namespace platform {

// One recognised word and its box in image pixels (left, top, right, bottom; y down).
struct RecognizedWord {
  std::string text;
  int left = 0, top = 0, right = 0, bottom = 0;
};

struct Recognition {
  enum class Outcome { Ok, DeadlineExceeded, Failed };
  Outcome outcome = Outcome::Ok;
  // The lines of text in reading order, each ending in "\n", no blank lines ("" for none).
  std::string text;
  std::vector<RecognizedWord> words;
  std::string error;  // for Failed
};

// A libtesseract engine for one language set; one recognition at a time.
class TextRecognitionEngine {
 public:
  virtual ~TextRecognitionEngine() = default;
  // Recognises a picture of `width` x `height` RGBA pixels, `stride` bytes a row, on the
  // calling thread, stopping at `deadline`.
  virtual Recognition Recognize(const std::uint8_t* rgba, int width, int height, int stride,
                                std::chrono::milliseconds deadline) = 0;
};

// The text recognition module (libtesseract), opened with OpenModule<TextRecognitionModule>.
class TextRecognitionModule {
 public:
  static constexpr const char* kFile = "libtulvor-text-recognition.so";
  static constexpr const char* kEntry = "tulvor_text_recognition_v1";
  static constexpr Unload kUnload = Unload::Never;

  // An engine for `languages` in tesseract's form ("eng", "eng+tur") from `dataFolder` (empty:
  // tesseract's own default); nullptr with the reason in *error when its data is missing.
  virtual std::unique_ptr<TextRecognitionEngine> MakeEngine(const std::string& dataFolder,
                                                            const std::string& languages,
                                                            std::string* error) = 0;

 protected:
  ~TextRecognitionModule() = default;
};

}  // namespace platform
