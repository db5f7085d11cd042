#include "platform/memory/IdleRelease.h"

#include <malloc.h>

#include <utility>

namespace platform {

IdleRelease::IdleRelease(std::chrono::milliseconds idle, std::function<void()> release)
    : idle_(idle), release_(std::move(release)), worker_([this] { Run(); }) {}

IdleRelease::~IdleRelease() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  worker_.join();
}

void IdleRelease::Touch() {
  {
    std::lock_guard lock(mutex_);
    due_ = std::chrono::steady_clock::now() + idle_;
    armed_ = true;
  }
  changed_.notify_all();
}

int IdleRelease::Releases() const {
  std::lock_guard lock(mutex_);
  return releases_;
}

bool IdleRelease::Pending() const {
  std::lock_guard lock(mutex_);
  return armed_;
}

void IdleRelease::Run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    changed_.wait(lock, [this] { return armed_ || stopping_; });
    if (stopping_) return;
    // A Touch meanwhile moves the time on; the wait then goes on to the new one.
    if (changed_.wait_until(lock, due_, [this] { return stopping_; })) return;
    if (!armed_ || std::chrono::steady_clock::now() < due_) continue;
    armed_ = false;
    lock.unlock();
    release_();
    // What the engine freed goes back to the system, not only to the allocator's free lists.
    ::malloc_trim(0);
    lock.lock();
    ++releases_;
  }
}

}  // namespace platform
