// The PDF text module: poppler-cpp behind PdfTextModule.
#include <poppler/cpp/poppler-document.h>
#include <poppler/cpp/poppler-global.h>
#include <poppler/cpp/poppler-page.h>

#include <memory>
#include <mutex>

#include "platform/pdf/PdfTextModule.h"

namespace platform {
namespace {

size_t Utf16Units(const std::string& utf8) {
  size_t units = 0;
  for (unsigned char c : utf8) {
    if ((c & 0xC0) == 0x80) continue;
    units += c >= 0xF0 ? 2 : 1;
  }
  return units;
}

// The text of the first `units` UTF-16 units of `utf8`, never splitting a character.
size_t PrefixBytes(const std::string& utf8, size_t units) {
  size_t count = 0;
  for (size_t i = 0; i < utf8.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(utf8[i]);
    if ((c & 0xC0) == 0x80) continue;
    size_t width = c >= 0xF0 ? 2 : 1;
    if (count + width > units) return i;
    count += width;
  }
  return utf8.size();
}

std::atomic<void (*)(const std::string&)> gSink{nullptr};

void PopplerError(const std::string& message, void*) {
  if (auto* sink = gSink.load()) sink(message);
}

class Poppler final : public PdfTextModule {
 public:
  void RouteErrors(void (*sink)(const std::string&)) override {
    gSink = sink;
    std::call_once(routed_, [] { poppler::set_debug_error_function(PopplerError, nullptr); });
  }

  PdfText Extract(const std::string& path, size_t characterLimit,
                  const std::function<void(int, int)>& onPage,
                  const std::atomic<bool>* cancel) override {
    PdfText result;
    std::unique_ptr<poppler::document> document(poppler::document::load_from_file(path));
    if (!document) {
      result.outcome = PdfText::Outcome::Damaged;
      return result;
    }
    // Asking a locked document for its pages crashes poppler: unlock it first. The empty
    // password opens a document that only has an owner password.
    if (document->is_locked() && (document->unlock("", ""), document->is_locked())) {
      result.outcome = PdfText::Outcome::Locked;
      return result;
    }
    result.pageCount = document->pages();
    size_t units = 0;
    for (int i = 0; i < result.pageCount; ++i) {
      if (cancel && cancel->load()) break;
      std::unique_ptr<poppler::page> page(document->create_page(i));
      std::string text;
      if (page) {
        poppler::byte_array bytes =
            page->text(poppler::rectf(), poppler::page::non_raw_non_physical_layout).to_utf8();
        text.assign(bytes.begin(), bytes.end());
      }
      // Poppler ends every page's text with the line break of its last paragraph, a further
      // one, and a form feed ("A\n\n\f"); the page ends are not part of the text.
      if (!text.empty() && text.back() == '\f') text.pop_back();
      while (!text.empty() && text.back() == '\n') text.pop_back();
      result.pagesRead = i + 1;
      if (characterLimit > 0) {
        size_t pageUnits = Utf16Units(text);
        if (units + pageUnits >= characterLimit) {
          result.text += text.substr(0, PrefixBytes(text, characterLimit - units));
          result.cut = result.pagesRead < result.pageCount || units + pageUnits > characterLimit;
          if (onPage) onPage(result.pagesRead, result.pageCount);
          break;
        }
        units += pageUnits;
      }
      result.text += text;
      if (onPage) onPage(result.pagesRead, result.pageCount);
    }
    return result;
  }

 private:
  std::once_flag routed_;
};

}  // namespace
}  // namespace platform

extern "C" __attribute__((visibility("default"))) void* tulvor_pdf_text_v1() {
  static platform::Poppler module;
  return &module;
}
