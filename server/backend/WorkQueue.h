#pragma once

#include <chrono>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "server/backend/OnDemandWorkers.h"

namespace server {

// Heavy work of one kind (text detection, transcription, pictures) on threads of its own: up to
// a fixed number of workers (started as jobs come, ended after a while without one) and a
// bounded line of jobs waiting for them. The request threads
// hand their job over and wait, so that a burst of heavy requests takes at most
// workers + waiting of them and the others go on answering logins and reads.
class WorkQueue {
 public:
  enum class Outcome {
    // The job ran.
    Done,
    // As many jobs as the line holds were already waiting: nothing was done.
    Full,
    // The job's client had gone when its turn came: it was not run.
    Dropped,
    // The queue stopped before the job's turn.
    Stopped,
  };

  WorkQueue(std::string name, size_t workers, size_t maxWaiting,
            std::chrono::milliseconds idleWorkerLife = std::chrono::seconds(30));
  // Stops the workers; jobs still waiting end as Stopped.
  ~WorkQueue();
  WorkQueue(const WorkQueue&) = delete;
  WorkQueue& operator=(const WorkQueue&) = delete;

  // Runs `job` on a worker and waits until it is done. `gone`, when given, is asked when the
  // job's turn comes; true drops the job.
  Outcome Run(std::function<void()> job, std::function<bool()> gone = nullptr);

  // Ends the workers; later and waiting jobs end as Stopped.
  void Stop();

  const std::string& Name() const { return name_; }
  // The most workers it runs at once.
  size_t Workers() const { return workers_.Cap(); }
  // Workers started and not yet ended.
  size_t LiveWorkers() const;
  size_t MaxWaiting() const { return maxWaiting_; }
  // Jobs running and waiting now.
  size_t Busy() const;

 private:
  struct Job;
  // Runs the first waiting job (under mutex_, which it lets go of while the job runs).
  void RunFirst(std::unique_lock<std::mutex>& lock);

  const std::string name_;
  const size_t maxWaiting_;
  mutable std::mutex mutex_;
  std::deque<std::shared_ptr<Job>> waiting_;
  size_t running_ = 0;
  bool stopping_ = false;
  OnDemandWorkers workers_;
};

// Whether the client of the connection between `localAddress:localPort` and
// `remoteAddress:remotePort` has closed it. Looks the socket up among the process's open files;
// one not found counts as still there.
bool ClientHasGone(const std::string& localAddress, int localPort, const std::string& remoteAddress,
                   int remotePort);

}  // namespace server
