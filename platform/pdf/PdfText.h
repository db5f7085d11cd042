#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace platform {

// What a text extraction gave.
struct PdfText {
  enum class Outcome {
    Ok,
    Damaged,      // not a PDF, or one that cannot be read
    Locked,       // needs a password to open
    Unavailable,  // the PDF module could not be opened (the reason in `error`)
  };
  Outcome outcome = Outcome::Ok;
  // Why, for Unavailable.
  std::string error;
  // The pages' texts joined with nothing between them, each without poppler's page end (its
  // trailing line breaks and form feed); in reading order, lines separated by "\n".
  std::string text;
  int pageCount = 0;
  int pagesRead = 0;
  // True when extraction stopped at the character limit before the last page.
  bool cut = false;
};

// Extracts the text of the PDF at `path` with poppler-cpp (in the PDF module, opened on the
// first extraction and kept open from then on), page by page, stopping once `text`
// holds `characterLimit` UTF-16 units (0: no limit). `onPage(pagesRead, pageCount)` runs after
// each page, on the calling thread. An owner-password document opens without one; a user
// password makes it Locked. Poppler's own error output goes to `SetPdfLog`'s sink.
PdfText ExtractPdfText(const std::string& path, size_t characterLimit = 0,
                       const std::function<void(int, int)>& onPage = nullptr,
                       const std::atomic<bool>* cancel = nullptr);

// Where poppler's error lines go (the app's debug log); nothing by default. Thread-safe.
void SetPdfLog(std::function<void(const std::string&)> sink);

// ExtractPdfText on a worker thread, so that a long document does not hold the frame. Poll
// Done() and Progress() from the main thread; Result() once done. Destroying the job stops
// the extraction at the next page and waits for it.
class PdfTextJob {
 public:
  PdfTextJob(std::string path, size_t characterLimit);
  ~PdfTextJob();
  PdfTextJob(const PdfTextJob&) = delete;
  PdfTextJob& operator=(const PdfTextJob&) = delete;

  bool Done() const { return done_.load(); }
  // Pages read so far and the page count (0 until the document is open).
  int PagesRead() const { return pagesRead_.load(); }
  int PageCount() const { return pageCount_.load(); }
  // Valid once Done().
  const PdfText& Result() const { return result_; }

 private:
  std::atomic<bool> done_{false};
  std::atomic<bool> cancel_{false};
  std::atomic<int> pagesRead_{0};
  std::atomic<int> pageCount_{0};
  PdfText result_;
  std::thread thread_;
};

}  // namespace platform
