#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <string>

#include "platform/module/ModuleLoader.h"
#include "platform/pdf/PdfText.h"

namespace platform {

// The PDF text module (poppler-cpp), opened with OpenModule<PdfTextModule>.
class PdfTextModule {
 public:
  static constexpr const char* kFile = "libtulvor-pdf.so";
  static constexpr const char* kEntry = "tulvor_pdf_text_v1";
  static constexpr Unload kUnload = Unload::Never;

  // ExtractPdfText's work, as PdfText.h describes it.
  virtual PdfText Extract(const std::string& path, size_t characterLimit,
                          const std::function<void(int, int)>& onPage,
                          const std::atomic<bool>* cancel) = 0;
  // Where poppler's error lines go; set before each extraction.
  virtual void RouteErrors(void (*sink)(const std::string&)) = 0;

 protected:
  ~PdfTextModule() = default;
};

}  // namespace platform
