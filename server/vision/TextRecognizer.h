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
#include "platform/vision/TextRecognitionModule.h"

namespace server {

using platform::Recognition;
using platform::RecognizedWord;

// Text recognition with libtesseract, in the text recognition module, which is opened with the
// first engine and closed when the last engine is given back. Engines are made on first use for
// each language set and reused while recognitions come; once none has come for `idle`, the engines
// waiting for one are given back (the next recognition makes one again); at most `maxEngines`
// recognitions run at once, further callers wait for one. Each recognition uses one OpenMP thread
// (faster here than tesseract's own parallel sections, which fight the server's threads) and stops
// at its deadline. Without the module every recognition fails, saying why. Thread-safe.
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
  // An engine and the module it came from, which stays open while the engine lives.
  struct Engine {
    std::shared_ptr<platform::TextRecognitionModule> module;
    std::unique_ptr<platform::TextRecognitionEngine> engine;  // after module: it goes first
  };
  Engine Take(const std::string& languages, std::string* error);
  void Give(const std::string& languages, Engine engine);

  std::string tessdataDir_;
  int maxEngines_;
  std::mutex mutex_;
  std::condition_variable freed_;
  int running_ = 0;
  std::map<std::string, std::vector<Engine>> idle_;
  platform::IdleRelease idleRelease_;  // last: it goes first
};

}  // namespace server
