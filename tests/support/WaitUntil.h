#pragma once

#include <chrono>
#include <functional>
#include <thread>

// Waits in real time until `done` holds, asking every few milliseconds; false when it still
// does not after `limit`. The limit is far above what the wait takes on a loaded machine: it
// only ends a test that would hang.
inline bool WaitUntil(const std::function<bool()>& done,
                      std::chrono::milliseconds limit = std::chrono::seconds(20)) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}
