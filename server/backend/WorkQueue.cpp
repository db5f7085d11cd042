#include "server/backend/WorkQueue.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <condition_variable>
#include <cstdlib>
#include <cstring>

namespace server {

struct WorkQueue::Job {
  std::function<void()> work;
  std::function<bool()> gone;
  Outcome outcome = Outcome::Done;
  bool finished = false;
  std::condition_variable done;
};

WorkQueue::WorkQueue(std::string name, size_t workers, size_t maxWaiting,
                     std::chrono::milliseconds idleWorkerLife)
    : name_(std::move(name)),
      maxWaiting_(maxWaiting),
      workers_(
          mutex_, workers, 0, idleWorkerLife, [this] { return !waiting_.empty(); },
          [this](std::unique_lock<std::mutex>& lock) { RunFirst(lock); }) {}

WorkQueue::~WorkQueue() { Stop(); }

void WorkQueue::Stop() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    for (auto& job : waiting_) {
      job->outcome = Outcome::Stopped;
      job->finished = true;
      job->done.notify_all();
    }
    waiting_.clear();
    workers_.Halt();
  }
  workers_.Join();
}

size_t WorkQueue::LiveWorkers() const {
  std::lock_guard lock(mutex_);
  return workers_.Live();
}

size_t WorkQueue::Busy() const {
  std::lock_guard lock(mutex_);
  return running_ + waiting_.size();
}

WorkQueue::Outcome WorkQueue::Run(std::function<void()> job, std::function<bool()> gone) {
  auto entry = std::make_shared<Job>();
  entry->work = std::move(job);
  entry->gone = std::move(gone);
  std::unique_lock lock(mutex_);
  if (stopping_) return Outcome::Stopped;
  // A free worker takes the job at once; otherwise it waits in line, if there is room.
  if (running_ + waiting_.size() >= workers_.Cap() + maxWaiting_) return Outcome::Full;
  waiting_.push_back(entry);
  workers_.Offer(waiting_.size());
  entry->done.wait(lock, [&] { return entry->finished; });
  return entry->outcome;
}

void WorkQueue::RunFirst(std::unique_lock<std::mutex>& lock) {
  std::shared_ptr<Job> job = waiting_.front();
  waiting_.pop_front();
  ++running_;
  lock.unlock();
  if (job->gone && job->gone()) {
    job->outcome = Outcome::Dropped;
  } else {
    job->work();
  }
  lock.lock();
  --running_;
  job->finished = true;
  job->done.notify_all();
}

namespace {

bool SameEnd(const sockaddr_storage& address, const std::string& ip, int port) {
  char text[INET6_ADDRSTRLEN] = {};
  int found = -1;
  if (address.ss_family == AF_INET) {
    const auto* v4 = reinterpret_cast<const sockaddr_in*>(&address);
    inet_ntop(AF_INET, &v4->sin_addr, text, sizeof text);
    found = ntohs(v4->sin_port);
  } else if (address.ss_family == AF_INET6) {
    const auto* v6 = reinterpret_cast<const sockaddr_in6*>(&address);
    inet_ntop(AF_INET6, &v6->sin6_addr, text, sizeof text);
    found = ntohs(v6->sin6_port);
  } else {
    return false;
  }
  return found == port && ip == text;
}

}  // namespace

bool ClientHasGone(const std::string& localAddress, int localPort, const std::string& remoteAddress,
                   int remotePort) {
  DIR* fds = opendir("/proc/self/fd");
  if (!fds) return false;
  int socket = -1;
  while (const dirent* entry = readdir(fds)) {
    char* end = nullptr;
    const long fd = std::strtol(entry->d_name, &end, 10);
    if (end == entry->d_name || *end != '\0') continue;
    sockaddr_storage peer{};
    socklen_t peerLength = sizeof peer;
    if (getpeername(static_cast<int>(fd), reinterpret_cast<sockaddr*>(&peer), &peerLength) != 0)
      continue;
    if (!SameEnd(peer, remoteAddress, remotePort)) continue;
    sockaddr_storage own{};
    socklen_t ownLength = sizeof own;
    if (getsockname(static_cast<int>(fd), reinterpret_cast<sockaddr*>(&own), &ownLength) != 0 ||
        !SameEnd(own, localAddress, localPort))
      continue;
    socket = static_cast<int>(fd);
    break;
  }
  closedir(fds);
  // Not found (an address written differently): the job runs rather than being lost.
  if (socket < 0) return false;
  pollfd check{socket, POLLRDHUP, 0};
  if (poll(&check, 1, 0) <= 0) return false;
  return (check.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0;
}

}  // namespace server
