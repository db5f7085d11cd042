#pragma once

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <string_view>

namespace httplib {
class Server;
}

namespace server {

class TextRecognizer;
class WorkQueue;

struct VisionSettings {
  // The key every request must carry. Empty: every request is refused.
  std::string key;
  // Tesseract languages used when a request gives no language hints ("eng", "eng+tur").
  std::string languages = "eng";
  // How long one image may take; a noisy page can otherwise take many seconds.
  std::chrono::milliseconds deadline{8000};
  // The service's limit on one request's JSON body.
  size_t maxRequestBytes = 10 * 1024 * 1024;
  // Empty: tesseract's own data folder.
  std::string tessdataDir;
};

// The Vision API's "POST /v1/images:annotate" for TEXT_DETECTION and DOCUMENT_TEXT_DETECTION
// (by name or by number, 5 and 11), answered by tesseract, in the service's wire format. The
// key comes in the "key" query parameter or the "x-goog-api-key" header.
//  - 200 {"responses": [...]}, one entry per request: {"textAnnotations": [whole text, then one
//    entry per word, each with "description" and "boundingPoly"], "fullTextAnnotation":
//    {"text": ...}}; {} for an image without text or without a text feature; {"error": {"code":
//    3, "message": "Bad image data."}} for bytes that are no PNG or JPEG; code 4 when the
//    recognition ran past its deadline.
//  - 400 for a body that is not JSON or not a request, 403 for a missing or wrong key, 413 for
//    a body above the request limit; each {"error": {"code", "message", "status"}}.
// Thread-safe: handlers run on the server's worker threads.
class VisionEndpoint {
 public:
  explicit VisionEndpoint(VisionSettings settings);
  ~VisionEndpoint();

  // Detection runs on `queue` when one is given.
  void Mount(httplib::Server& server, WorkQueue* queue = nullptr);

  struct Reply {
    int status = 200;
    std::string body;
  };
  // One call as the endpoint answers it, without HTTP. `key` is nullptr when the request had
  // no key.
  Reply Handle(const std::string* key, std::string_view body);

  int CallCount() const { return calls_.load(); }

 private:
  std::string Annotate(const void* request, int index, std::string* badRequest);

  VisionSettings settings_;
  std::unique_ptr<TextRecognizer> recognizer_;
  std::atomic<int> calls_{0};
};

}  // namespace server
