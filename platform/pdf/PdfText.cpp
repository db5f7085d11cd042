/*
 * Runs PDF text extraction through a separately loaded module, either on the calling thread or on
 * a job's worker. Module error lines pass through one process-wide sink guarded by a mutex. A job
 * shares atomics with its worker for progress and cancelling, while the result itself is handed
 * over by the done flag.
 */
#include "platform/pdf/PdfText.h"

#include <memory>

#include "platform/pdf/PdfTextModule.h"

namespace platform {
namespace {

std::mutex& LogMutex() {
  static std::mutex m;
  return m;
}
std::function<void(const std::string&)>& LogSink() {
  static std::function<void(const std::string&)> sink;
  return sink;
}

// Poppler's error lines, from the module, to the sink of SetPdfLog.
void ToLogSink(const std::string& message) {
  // Held while the sink runs, so a sink must not call SetPdfLog: the mutex is not recursive.
  std::lock_guard lock(LogMutex());
  if (LogSink()) LogSink()(message);
}

}  // namespace

void SetPdfLog(std::function<void(const std::string&)> sink) {
  std::lock_guard lock(LogMutex());
  LogSink() = std::move(sink);
}

PdfText ExtractPdfText(const std::string& path, size_t characterLimit,
                       const std::function<void(int, int)>& onPage,
                       const std::atomic<bool>* cancel) {
  PdfText result;
  auto module = OpenModule<PdfTextModule>(&result.error);
  if (!module) {
    result.outcome = PdfText::Outcome::Unavailable;
    return result;
  }
  module->RouteErrors(ToLogSink);
  return module->Extract(path, characterLimit, onPage, cancel);
}

PdfTextJob::PdfTextJob(std::string path, size_t characterLimit) {
  thread_ = std::thread([this, path = std::move(path), characterLimit] {
    result_ = ExtractPdfText(
        path, characterLimit,
        [this](int read, int count) {
          pageCount_ = count;
          pagesRead_ = read;
        },
        &cancel_);
    pageCount_ = result_.pageCount;
    // Stored last: a thread that sees true also sees the finished result_.
    done_ = true;
  });
}

PdfTextJob::~PdfTextJob() {
  cancel_ = true;
  if (thread_.joinable()) thread_.join();
}

}  // namespace platform
