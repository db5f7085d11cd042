#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace platform {

// Gives back what a heavy engine holds (a recognition model, its buffers) once it has not been
// used for a while, so that an app that used it once does not keep its memory for the rest of
// the run. The owner calls Touch() after each use; when `idle` has passed since the last one,
// `release` runs on a worker of this object (taking the owner's own lock, as any other caller
// would), and then the memory the allocator holds free is returned to the system. The next use
// loads the engine again. A release never runs before the first Touch, nor twice for one.
//
// The destructor stops the worker, without a release, and waits for one that is running: the
// owner declares this object after what `release` uses, so that it goes first.
class IdleRelease {
 public:
  IdleRelease(std::chrono::milliseconds idle, std::function<void()> release);
  ~IdleRelease();
  IdleRelease(const IdleRelease&) = delete;
  IdleRelease& operator=(const IdleRelease&) = delete;

  // The engine was just used (or loaded): the release waits `idle` from now. Thread-safe.
  void Touch();
  // Releases done so far.
  int Releases() const;
  // Whether a release is waiting for its time: the engine was used since the last release was
  // started. A `release` that had to wait for the owner's lock behind a use asks this, and keeps
  // what that use just touched.
  bool Pending() const;

 private:
  void Run();

  const std::chrono::milliseconds idle_;
  const std::function<void()> release_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::chrono::steady_clock::time_point due_;
  bool armed_ = false;
  bool stopping_ = false;
  int releases_ = 0;
  std::thread worker_;  // last: it starts once the rest is in place
};

}  // namespace platform
