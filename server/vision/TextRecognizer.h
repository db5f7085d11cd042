#pragma once

#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/image/Texture.h"

namespace tesseract {
class TessBaseAPI;
}

namespace server {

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

// Text recognition with libtesseract. Engines are made on first use for each language set and
// reused; at most `maxEngines` recognitions run at once, further callers wait for one. Each
// recognition uses one OpenMP thread (faster here than tesseract's own parallel sections,
// which fight the server's threads) and stops at its deadline. Thread-safe.
class TextRecognizer {
 public:
  // `tessdataDir` empty: tesseract's own default folder.
  explicit TextRecognizer(std::string tessdataDir = "", int maxEngines = 2);
  ~TextRecognizer();
  TextRecognizer(const TextRecognizer&) = delete;
  TextRecognizer& operator=(const TextRecognizer&) = delete;

  // `languages` in tesseract's form ("eng", "eng+tur").
  Recognition Recognize(const platform::Texture& image, const std::string& languages,
                        std::chrono::milliseconds deadline);

 private:
  std::unique_ptr<tesseract::TessBaseAPI> Take(const std::string& languages, std::string* error);
  void Give(const std::string& languages, std::unique_ptr<tesseract::TessBaseAPI> engine);

  std::string tessdataDir_;
  int maxEngines_;
  std::mutex mutex_;
  std::condition_variable freed_;
  int running_ = 0;
  std::map<std::string, std::vector<std::unique_ptr<tesseract::TessBaseAPI>>> idle_;
};

}  // namespace server
