#include "server/vision/TextRecognizer.h"

#include <omp.h>
#include <tesseract/baseapi.h>
#include <tesseract/ocrclass.h>
#include <tesseract/resultiterator.h>

namespace server {

TextRecognizer::TextRecognizer(std::string tessdataDir, int maxEngines,
                               std::chrono::milliseconds idle)
    : tessdataDir_(std::move(tessdataDir)),
      maxEngines_(std::max(1, maxEngines)),
      idleRelease_(idle, [this] {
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

std::unique_ptr<tesseract::TessBaseAPI> TextRecognizer::Take(const std::string& languages,
                                                             std::string* error) {
  {
    std::unique_lock lock(mutex_);
    freed_.wait(lock, [this] { return running_ < maxEngines_; });
    ++running_;
    auto& pool = idle_[languages];
    if (!pool.empty()) {
      auto engine = std::move(pool.back());
      pool.pop_back();
      return engine;
    }
  }
  auto engine = std::make_unique<tesseract::TessBaseAPI>();
  // Tesseract's notes ("Invalid resolution", "Empty page") would go to standard error.
  engine->SetVariable("debug_file", "/dev/null");
  if (engine->Init(tessdataDir_.empty() ? nullptr : tessdataDir_.c_str(), languages.c_str(),
                   tesseract::OEM_DEFAULT) != 0) {
    *error = "the recognition data for \"" + languages + "\" is missing";
    Give(languages, nullptr);
    return nullptr;
  }
  engine->SetVariable("debug_file", "/dev/null");
  return engine;
}

void TextRecognizer::Give(const std::string& languages,
                          std::unique_ptr<tesseract::TessBaseAPI> engine) {
  {
    std::lock_guard lock(mutex_);
    --running_;
    if (engine) idle_[languages].push_back(std::move(engine));
  }
  freed_.notify_one();
  idleRelease_.Touch();
}

Recognition TextRecognizer::Recognize(const platform::Texture& image, const std::string& languages,
                                      std::chrono::milliseconds deadline) {
  Recognition result;
  if (image.Empty()) return result;
  // One thread. Tesseract's network code asks for a team by number, which overrides the
  // thread count; with no active parallel levels every region runs on its calling thread
  // alone: faster here, and under load far faster than a team whose spinning members wait for
  // a CPU. Both settings belong to the calling thread, which may be new to OpenMP (engines are
  // made on it too).
  omp_set_num_threads(1);
  omp_set_max_active_levels(0);
  std::string error;
  auto engine = Take(languages, &error);
  if (!engine) {
    result.outcome = Recognition::Outcome::Failed;
    result.error = error;
    return result;
  }
  engine->SetPageSegMode(tesseract::PSM_AUTO);
  engine->SetImage(image.Pixels(), image.Width(), image.Height(), 4,
                   static_cast<int>(image.Stride()));
  engine->SetSourceResolution(300);
  tesseract::ETEXT_DESC monitor;
  monitor.set_deadline_msecs(static_cast<int32_t>(deadline.count()));
  const int status = engine->Recognize(&monitor);
  if (monitor.deadline_exceeded()) {
    result.outcome = Recognition::Outcome::DeadlineExceeded;
  } else if (status != 0) {
    result.outcome = Recognition::Outcome::Failed;
    result.error = "recognition failed";
  } else if (std::unique_ptr<tesseract::ResultIterator> it{engine->GetIterator()}) {
    // Lines one by one, so paragraphs are not set apart by blank lines and no line keeps
    // trailing spaces.
    do {
      std::unique_ptr<char[]> line{it->GetUTF8Text(tesseract::RIL_TEXTLINE)};
      if (!line) continue;
      std::string text(line.get());
      while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
      if (!text.empty()) result.text += text + "\n";
    } while (it->Next(tesseract::RIL_TEXTLINE));
    it->Begin();
    do {
      std::unique_ptr<char[]> word{it->GetUTF8Text(tesseract::RIL_WORD)};
      if (!word || !*word.get()) continue;
      RecognizedWord w;
      w.text = word.get();
      it->BoundingBox(tesseract::RIL_WORD, &w.left, &w.top, &w.right, &w.bottom);
      result.words.push_back(std::move(w));
    } while (it->Next(tesseract::RIL_WORD));
  }
  engine->Clear();
  Give(languages, std::move(engine));
  return result;
}

}  // namespace server
