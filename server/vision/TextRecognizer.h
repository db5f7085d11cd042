#pragma once

#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/image/Texture.h"
#include "platform/memory/IdleRelease.h"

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
// reused while recognitions come; once none has come for `idle`, the engines waiting for one
// are given back (the next recognition makes one again); at most `maxEngines` recognitions run at
// once, further callers wait for one. Each recognition uses one OpenMP thread (faster here than
// tesseract's own parallel sections, which fight the server's threads) and stops at its deadline.
// Thread-safe.
class TextRecognizer {
 public:
  // `tessdataDir` empty: tesseract's own default folder.
  static constexpr std::chrono::milliseconds kIdle{60000};

  explicit TextRecognizer(std::string tessdataDir = "", int maxEngines = 2,
                          std::chrono::milliseconds idle = kIdle);
  ~TextRecognizer();
  TextRecognizer(const TextRecognizer&) = delete;
  TextRecognizer& operator=(const TextRecognizer&) = delete;

  // `languages` in tesseract's form ("eng", "eng+tur").
  Recognition Recognize(const platform::Texture& image, const std::string& languages,
                        std::chrono::milliseconds deadline);
  // Engines made and waiting for a recognition.
  size_t IdleEngines();

 private:
  std::unique_ptr<tesseract::TessBaseAPI> Take(const std::string& languages, std::string* error);
  void Give(const std::string& languages, std::unique_ptr<tesseract::TessBaseAPI> engine);

  std::string tessdataDir_;
  int maxEngines_;
  std::mutex mutex_;
  std::condition_variable freed_;
  int running_ = 0;
  std::map<std::string, std::vector<std::unique_ptr<tesseract::TessBaseAPI>>> idle_;
  platform::IdleRelease idleRelease_;  // last: it goes first
};

}  // namespace server
