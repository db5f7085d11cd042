#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>

namespace httplib {
class Server;
}

namespace server {

// An OpenAI-compatible "/v1/images/generations" endpoint served by the offline picture
// generator. It takes the service's request fields ("prompt", "n", "size", "response_format",
// "model", "user"), refuses what the service refuses with a 400 and the service's error
// object (an empty or missing prompt among them), and answers {"created":..., "data":[...]}
// with an address to download each picture from, or the picture inline ("b64_json"). The
// pictures (PNG) are kept in memory, the most recent ones only, and served at
// "/v1/images/files/<id>.png". Thread-safe: handlers run on the server's worker threads.
class ImageEndpoint {
 public:
  static constexpr size_t kKeptPictures = 32;
  static constexpr size_t kMaxPromptLength = 1000;

  // `baseUrl` is where this server is reached ("http://127.0.0.1:PORT").
  explicit ImageEndpoint(std::string baseUrl);
  void Mount(httplib::Server& server);

  // Number of generation requests answered with pictures so far.
  std::uint64_t Generated() const;

 private:
  struct Stored {
    std::string id;
    std::string png;
  };
  std::string Store(std::string png);
  bool Find(const std::string& id, std::string& png) const;

  std::string baseUrl_;
  mutable std::mutex mutex_;
  std::deque<Stored> pictures_;
  std::uint64_t nextId_ = 1;
  std::uint64_t generated_ = 0;
};

}  // namespace server
