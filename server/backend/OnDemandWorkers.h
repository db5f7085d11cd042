#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <list>
#include <mutex>
#include <thread>

namespace server {

// Threads started as work comes: one more whenever work waits that no idle worker can take,
// up to a cap; a worker left without work for `idleLife` ends, except the first `spare` ones,
// which stay. The owner keeps its work behind its own mutex, which the workers share: members
// marked "under the mutex" are called holding it.
class OnDemandWorkers {
 public:
  // Whether work waits (asked under the mutex).
  using HasWork = std::function<bool()>;
  // Takes one piece of work and does it; called under the mutex through `lock`, which it may
  // unlock while it works and must hold again when it returns.
  using DoOne = std::function<void(std::unique_lock<std::mutex>& lock)>;

  OnDemandWorkers(std::mutex& mutex, std::size_t cap, std::size_t spare,
                  std::chrono::milliseconds idleLife, HasWork hasWork, DoOne doOne);
  // Stops and joins the workers (the mutex must not be held).
  ~OnDemandWorkers();
  OnDemandWorkers(const OnDemandWorkers&) = delete;
  OnDemandWorkers& operator=(const OnDemandWorkers&) = delete;

  // Starts the spare workers, which wait for work from now on (under the mutex).
  void StartSpares();
  // Work was added and `waiting` pieces now wait: a worker starts when fewer are idle, below
  // the cap, and one is woken (under the mutex).
  void Offer(std::size_t waiting);
  // Ends the workers' waits: each ends when its current work is done, and none starts or ends
  // on its own from here (under the mutex).
  void Halt();
  // Waits for every worker to end, once halted (the mutex must not be held).
  void Join();

  std::size_t Cap() const { return cap_; }
  // Workers started and not yet ended (under the mutex).
  std::size_t Live() const { return live_.size(); }

 private:
  void Start();
  void Work(std::list<std::thread>::iterator self);

  std::mutex& mutex_;
  const std::size_t cap_;
  const std::size_t spare_;
  const std::chrono::milliseconds idleLife_;
  const HasWork hasWork_;
  const DoOne doOne_;
  std::condition_variable wake_;
  std::size_t idle_ = 0;  // workers waiting for work
  bool halted_ = false;
  std::list<std::thread> live_;
  std::list<std::thread> ended_;  // to be joined
};

}  // namespace server
