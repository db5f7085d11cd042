#include "server/backend/OnDemandWorkers.h"

#include <algorithm>

namespace server {

OnDemandWorkers::OnDemandWorkers(std::mutex& mutex, std::size_t cap, std::size_t spare,
                                 std::chrono::milliseconds idleLife, HasWork hasWork, DoOne doOne)
    : mutex_(mutex),
      cap_(std::max<std::size_t>(cap, 1)),
      spare_(std::min(spare, cap_)),
      idleLife_(idleLife),
      hasWork_(std::move(hasWork)),
      doOne_(std::move(doOne)) {}

OnDemandWorkers::~OnDemandWorkers() {
  {
    std::lock_guard lock(mutex_);
    Halt();
  }
  Join();
}

void OnDemandWorkers::StartSpares() {
  while (live_.size() < spare_ && !halted_) Start();
}

void OnDemandWorkers::Offer(std::size_t waiting) {
  if (idle_ < waiting && live_.size() < cap_) Start();
  wake_.notify_one();
}

void OnDemandWorkers::Halt() {
  halted_ = true;
  wake_.notify_all();
}

void OnDemandWorkers::Join() {
  // Halted: no worker starts or ends on its own any more, so the lists hold still.
  std::list<std::thread> live, ended;
  {
    std::lock_guard lock(mutex_);
    live.swap(live_);
    ended.swap(ended_);
  }
  for (auto& worker : live) worker.join();
  for (auto& worker : ended) worker.join();
}

void OnDemandWorkers::Start() {
  if (halted_) return;
  // Those that ended have left their loop and the mutex: joining them is quick.
  for (auto& worker : ended_) worker.join();
  ended_.clear();
  auto self = live_.emplace(live_.end());
  *self = std::thread([this, self] { Work(self); });
}

void OnDemandWorkers::Work(std::list<std::thread>::iterator self) {
  std::unique_lock lock(mutex_);
  for (;;) {
    ++idle_;
    const bool woken = wake_.wait_for(lock, idleLife_, [this] { return halted_ || hasWork_(); });
    --idle_;
    if (halted_) return;
    if (!woken) {
      // Idle for a while: a worker past the spare ones ends, and is joined by the next one to
      // start (or by Join).
      if (live_.size() <= spare_) continue;
      ended_.splice(ended_.end(), live_, self);
      return;
    }
    doOne_(lock);
  }
}

}  // namespace server
