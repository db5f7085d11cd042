/*
 * Lends out recognition engines: a caller takes one for its language set, recognises an image with
 * it and puts it back in the pool. The mutex guards the pool and the count of running
 * recognitions, but is not held while an engine is made or used. Giving an engine back wakes one
 * waiting caller.
 */
#include "server/vision/TextRecognizer.h"

#include "platform/module/ModuleLoader.h"

namespace server {

TextRecognizer::TextRecognizer(std::string tessdataDir, int maxEngines,
                               std::chrono::milliseconds idle)
    : tessdataDir_(std::move(tessdataDir)),
      maxEngines_(std::max(1, maxEngines)),
      idleRelease_(idle, [this] {
        // Declared before the lock, so it is destroyed after the unlock: the engines are torn down
        // without holding up callers.
        decltype(idle_) unused;
        std::lock_guard lock(mutex_);
        unused.swap(idle_);
      }) {}

TextRecognizer::~TextRecognizer() = default;

size_t TextRecognizer::IdleEngines() {
  std::lock_guard lock(mutex_);
  size_t count = 0;
  for (const auto& [languages, engines] : idle_) count += engines.size();
  return count;
}

TextRecognizer::Engine TextRecognizer::Take(const std::string& languages, std::string* error) {
  {
    std::unique_lock lock(mutex_);
    freed_.wait(lock, [this] { return running_ < maxEngines_; });
    // Counted before the unlock, so an engine still being made already holds its place under the
    // limit.
    ++running_;
    auto& pool = idle_[languages];
    if (!pool.empty()) {
      Engine engine = std::move(pool.back());
      pool.pop_back();
      return engine;
    }
  }
  Engine made;
  made.module = platform::OpenModule<platform::TextRecognitionModule>(error);
  if (made.module) made.engine = made.module->MakeEngine(tessdataDir_, languages, error);
  if (!made.engine) {
    // An empty engine frees the place taken above without entering the pool; otherwise each
    // failure would lower the limit for good.
    Give(languages, {});
    return {};
  }
  return made;
}

void TextRecognizer::Give(const std::string& languages, Engine engine) {
  {
    std::lock_guard lock(mutex_);
    --running_;
    if (engine.engine) idle_[languages].push_back(std::move(engine));
  }
  freed_.notify_one();
  idleRelease_.Touch();
}

Recognition TextRecognizer::Recognize(const platform::Texture& image, const std::string& languages,
                                      std::chrono::milliseconds deadline) {
  Recognition result;
  if (image.Empty()) return result;
  std::string error;
  Engine engine = Take(languages, &error);
  if (!engine.engine) {
    result.outcome = Recognition::Outcome::Failed;
    result.error = error;
    return result;
  }
  result = engine.engine->Recognize(image.Pixels(), image.Width(), image.Height(),
                                    static_cast<int>(image.Stride()), deadline);
  Give(languages, std::move(engine));
  return result;
}

}  // namespace server
