#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>

namespace httplib {
class Server;
}

namespace server {

class PictureStore;
class WorkQueue;

// An OpenAI-compatible "/v1/images/generations" endpoint served by the offline picture
// generator. It takes the service's request fields ("prompt", "n", "size", "response_format",
// "model", "user"), refuses what the service refuses with a 400 and the service's error
// object (an empty or missing prompt among them), and answers {"created":..., "data":[...]}
// with an address to download each picture from, or the picture inline ("b64_json"). The
// pictures (PNG) go to a PictureStore under random ids for `lifetime`, and are served at
// "/v1/images/files/img-<32 hex digits>.png" by every instance that shares the store.
// Thread-safe: handlers run on the server's worker threads.
class ImageEndpoint {
 public:
  static constexpr size_t kMaxPromptLength = 1000;

  // `baseUrl` is where clients reach this server ("http://127.0.0.1:PORT"); `pictures` must
  // outlive the endpoint.
  ImageEndpoint(std::string baseUrl, PictureStore& pictures,
                std::chrono::milliseconds lifetime = std::chrono::hours(1));
  // Generation runs on `queue` when one is given.
  void Mount(httplib::Server& server, WorkQueue* queue = nullptr);

  // Number of generation requests answered with pictures so far.
  std::uint64_t Generated() const;

 private:
  std::string baseUrl_;
  PictureStore& pictures_;
  std::chrono::milliseconds lifetime_;
  mutable std::mutex mutex_;
  std::uint64_t generated_ = 0;
};

}  // namespace server
