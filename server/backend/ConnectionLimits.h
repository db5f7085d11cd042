#pragma once

#include <chrono>
#include <cstddef>

namespace server {

// What one server lets its clients hold.
struct ConnectionLimits {
  // From a request's first byte to the end of its headers.
  std::chrono::milliseconds headerDeadline{10'000};
  // From the end of the headers to the end of the body.
  std::chrono::milliseconds bodyDeadline{60'000};
  // Open connections in all and from one client address.
  std::size_t maxConnections = 512;
  std::size_t maxPerAddress = 256;
  // Threads that answer requests at most; 0: the library's own count. They start as requests
  // wait for one, and those past a few spare ones end after `idleWorkerLife` without work.
  std::size_t workers = 0;
  std::chrono::milliseconds idleWorkerLife{30'000};
  // A body up to this long is read with the headers, before a worker takes the request.
  std::size_t prereadBodyBytes = 64 * 1024;
};

}  // namespace server
