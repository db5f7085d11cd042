#pragma once

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "server/backend/PoolLease.h"

namespace server {

// The connections of a store to its database, shared by the store's threads: each call takes
// one for itself alone and gives it back when its lease goes. Connections are opened as they
// are needed, up to a size; past it a thread waits for one to come back. A connection being
// opened counts at once, so threads opening together never pass the size.
template <class Connection>
class ConnectionPool {
 public:
  using Lease = PoolLease<ConnectionPool, Connection>;
  // Opens one more connection; null, with the reason in `error`, when it cannot.
  using Opener = std::function<std::unique_ptr<Connection>(std::string* error)>;

  ConnectionPool() = default;
  ~ConnectionPool() { Close(); }
  ConnectionPool(const ConnectionPool&) = delete;
  ConnectionPool& operator=(const ConnectionPool&) = delete;

  // Starts with `first` (the connection that readied the database) and opens the others with
  // `open`, up to `size` in all (at least one).
  void Start(std::unique_ptr<Connection> first, std::size_t size, Opener open) {
    std::lock_guard lock(mutex_);
    idle_.push_back(first.get());
    all_.push_back(std::move(first));
    size_ = std::max<std::size_t>(size, 1);
    open_ = std::move(open);
  }

  // Closes every connection; Take fails until the next Start. No lease may be out.
  void Close() {
    std::lock_guard lock(mutex_);
    all_.clear();
    idle_.clear();
    open_ = nullptr;
  }

  // A connection for the calling thread until the lease goes. Throws std::runtime_error when
  // the pool is closed or a connection it needs cannot be opened.
  Lease Take() {
    std::unique_lock lock(mutex_);
    for (;;) {
      if (!idle_.empty()) {
        Connection* connection = idle_.back();
        idle_.pop_back();
        return Lease(*this, connection);
      }
      if (all_.empty()) throw std::runtime_error("the accounts database is closed");
      if (all_.size() < size_) {
        // Counted before it is opened, as an empty slot.
        all_.emplace_back();
        const Opener open = open_;
        lock.unlock();
        std::string error;
        std::unique_ptr<Connection> opened = open(&error);
        lock.lock();
        auto slot = std::find(all_.begin(), all_.end(), nullptr);
        if (slot == all_.end()) throw std::runtime_error("the accounts database is closed");
        if (!opened) {
          all_.erase(slot);
          lock.unlock();
          returned_.notify_one();
          throw std::runtime_error(error);
        }
        Connection* connection = opened.get();
        *slot = std::move(opened);
        return Lease(*this, connection);
      }
      returned_.wait(lock);
    }
  }

 private:
  friend Lease;
  void Give(Connection* connection) {
    {
      std::lock_guard lock(mutex_);
      idle_.push_back(connection);
    }
    returned_.notify_one();
  }

  std::mutex mutex_;
  std::condition_variable returned_;
  // Every connection; an empty one is being opened.
  std::vector<std::unique_ptr<Connection>> all_;
  std::vector<Connection*> idle_;
  std::size_t size_ = 1;
  Opener open_;
};

}  // namespace server
