// The text recognition module: libtesseract behind TextRecognitionModule.
#include <omp.h>
#include <tesseract/baseapi.h>
#include <tesseract/ocrclass.h>
#include <tesseract/resultiterator.h>

#include "platform/vision/TextRecognitionModule.h"

namespace platform {
namespace {

class TesseractEngine final : public TextRecognitionEngine {
 public:
  explicit TesseractEngine(std::unique_ptr<tesseract::TessBaseAPI> api) : api_(std::move(api)) {}

  Recognition Recognize(const std::uint8_t* rgba, int width, int height, int stride,
                        std::chrono::milliseconds deadline) override {
    Recognition result;
    // One thread. Tesseract's network code asks for a team by number, which overrides the
    // thread count; with no active parallel levels every region runs on its calling thread
    // alone: faster here, and under load far faster than a team whose spinning members wait
    // for a CPU. Both settings belong to the calling thread, which may be new to OpenMP.
    omp_set_num_threads(1);
    omp_set_max_active_levels(0);
    api_->SetPageSegMode(tesseract::PSM_AUTO);
    api_->SetImage(rgba, width, height, 4, stride);
    api_->SetSourceResolution(300);
    tesseract::ETEXT_DESC monitor;
    monitor.set_deadline_msecs(static_cast<int32_t>(deadline.count()));
    const int status = api_->Recognize(&monitor);
    if (monitor.deadline_exceeded()) {
      result.outcome = Recognition::Outcome::DeadlineExceeded;
    } else if (status != 0) {
      result.outcome = Recognition::Outcome::Failed;
      result.error = "recognition failed";
    } else if (std::unique_ptr<tesseract::ResultIterator> it{api_->GetIterator()}) {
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
    api_->Clear();
    return result;
  }

 private:
  std::unique_ptr<tesseract::TessBaseAPI> api_;
};

class Tesseract final : public TextRecognitionModule {
 public:
  std::unique_ptr<TextRecognitionEngine> MakeEngine(const std::string& dataFolder,
                                                    const std::string& languages,
                                                    std::string* error) override {
    omp_set_num_threads(1);
    omp_set_max_active_levels(0);
    auto api = std::make_unique<tesseract::TessBaseAPI>();
    // Tesseract's notes ("Invalid resolution", "Empty page") would go to standard error.
    api->SetVariable("debug_file", "/dev/null");
    if (api->Init(dataFolder.empty() ? nullptr : dataFolder.c_str(), languages.c_str(),
                  tesseract::OEM_DEFAULT) != 0) {
      if (error) *error = "the recognition data for \"" + languages + "\" is missing";
      return nullptr;
    }
    api->SetVariable("debug_file", "/dev/null");
    return std::make_unique<TesseractEngine>(std::move(api));
  }
};

}  // namespace
}  // namespace platform

extern "C" __attribute__((visibility("default"))) void* tulvor_text_recognition_v1() {
  static platform::Tesseract module;
  return &module;
}
