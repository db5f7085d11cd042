#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace platform {

using HttpHeaders = std::vector<std::pair<std::string, std::string>>;

struct HttpRequest {
  std::string method = "GET";
  std::string url;
  HttpHeaders headers;
  std::string body;
  // A transfer that receives no byte for this long fails with a timeout. 0 turns it off.
  double idleTimeoutSeconds = 60;
  double connectTimeoutSeconds = 15;
};

struct HttpResponse {
  // Empty when the transfer completed; otherwise a short reason ("connection refused",
  // "timed out", "cancelled", ...). An HTTP error status is not a transport error.
  std::string error;
  int status = 0;
  HttpHeaders headers;
  // The whole body, unless the request was started with a data callback.
  std::string body;

  bool TransportOk() const { return error.empty(); }
};

using TransferId = std::uint64_t;

// Asynchronous HTTP on the caller's thread. Nothing blocks: Start queues a transfer and
// Pump, called once per frame, moves every transfer on and runs the callbacks from inside it.
class HttpClient {
 public:
  // Receives the body as it arrives, with the response status known by then.
  using DataCallback = std::function<void(int status, std::string_view bytes)>;
  using DoneCallback = std::function<void(const HttpResponse&)>;

  virtual ~HttpClient() = default;

  // Starts a transfer. When onData is set the body goes to it and HttpResponse::body stays
  // empty. onDone runs exactly once, also after Cancel (with error "cancelled").
  virtual TransferId Start(HttpRequest request, DataCallback onData, DoneCallback onDone) = 0;
  virtual void Cancel(TransferId id) = 0;
  // Moves every running transfer on without waiting; runs due callbacks.
  virtual void Pump() = 0;
  // Number of transfers not yet done.
  virtual int Running() const = 0;
};

// The real client, over libcurl's multi interface. TLS certificates are always verified.
std::unique_ptr<HttpClient> MakeCurlHttpClient();

}  // namespace platform
