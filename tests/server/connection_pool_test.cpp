// A store's connections: opened as calls need them, never more than the pool's size, each
// call with one of its own; an open that fails gives its place back.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "server/backend/ConnectionPool.h"
#include "tests/support/WaitUntil.h"

namespace {

struct FakeConnection {
  int serial = 0;
};

using Pool = server::ConnectionPool<FakeConnection>;

// Opens connections on request; each open may be held until the test lets it go on, and may
// fail.
class Opener {
 public:
  Pool::Opener Function() {
    return [this](std::string* error) -> std::unique_ptr<FakeConnection> {
      std::unique_lock lock(mutex_);
      ++inside_;
      changed_.notify_all();
      changed_.wait(lock, [this] { return !held_; });
      --inside_;
      if (failNext_) {
        failNext_ = false;
        *error = "no more connections today";
        return nullptr;
      }
      auto connection = std::make_unique<FakeConnection>();
      connection->serial = ++opened_;
      return connection;
    };
  }
  void Hold(bool held) {
    std::lock_guard lock(mutex_);
    held_ = held;
    changed_.notify_all();
  }
  void FailNext() {
    std::lock_guard lock(mutex_);
    failNext_ = true;
  }
  bool WaitInside(int count) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(20), [&] { return inside_ >= count; });
  }
  int Opened() {
    std::lock_guard lock(mutex_);
    return opened_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int inside_ = 0;
  int opened_ = 0;
  bool held_ = false;
  bool failNext_ = false;
};

TEST(ConnectionPool, OpensAsCallsNeedThemNeverPastItsSizeAndHandsEachCallItsOwn) {
  Pool pool;
  Opener opener;
  pool.Start(std::make_unique<FakeConnection>(), 3, opener.Function());

  // Eight calls at once, each keeping its connection until let go, while opening is slow: one
  // takes the first connection, two open one each, the others wait for one to come back.
  opener.Hold(true);
  std::mutex mutex;
  std::condition_variable changed;
  bool letGo = false;
  int holding = 0;
  std::set<FakeConnection*> inUse;
  bool shared = false;
  std::vector<std::thread> calls;
  for (int i = 0; i < 8; ++i)
    calls.emplace_back([&] {
      Pool::Lease lease = pool.Take();
      std::unique_lock lock(mutex);
      shared = shared || !inUse.insert(&*lease).second;
      ++holding;
      changed.notify_all();
      changed.wait(lock, [&] { return letGo; });
      inUse.erase(&*lease);
    });
  EXPECT_TRUE(opener.WaitInside(2));
  opener.Hold(false);
  {
    std::unique_lock lock(mutex);
    EXPECT_TRUE(changed.wait_for(lock, std::chrono::seconds(20), [&] { return holding >= 3; }));
    letGo = true;
    changed.notify_all();
  }
  for (auto& call : calls) call.join();
  EXPECT_EQ(holding, 8);
  EXPECT_EQ(opener.Opened(), 2);
  EXPECT_FALSE(shared) << "two calls had the same connection at once";

  // At rest all three are there to take again, without opening more.
  std::vector<Pool::Lease> held;
  for (int i = 0; i < 3; ++i) held.push_back(pool.Take());
  EXPECT_EQ(opener.Opened(), 2);
}

TEST(ConnectionPool, AFailedOpenIsReportedAndGivesItsPlaceBack) {
  Pool pool;
  Opener opener;
  pool.Start(std::make_unique<FakeConnection>(), 2, opener.Function());
  Pool::Lease first = pool.Take();

  opener.FailNext();
  try {
    pool.Take();
    ADD_FAILURE() << "the failed open was not reported";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "no more connections today");
  }
  // The place is free again: the next call opens a connection instead of waiting for the
  // first one to come back.
  std::atomic<int> serial{0};
  std::thread next([&] { serial = (*pool.Take()).serial; });
  EXPECT_TRUE(WaitUntil([&] { return serial != 0; })) << "the call waited for a place";
  { Pool::Lease given = std::move(first); }
  next.join();
  EXPECT_EQ(serial, 1);
}

TEST(ConnectionPool, RefusesOnceClosed) {
  Pool pool;
  Opener opener;
  pool.Start(std::make_unique<FakeConnection>(), 2, opener.Function());
  { Pool::Lease lease = pool.Take(); }
  pool.Close();
  EXPECT_THROW(pool.Take(), std::runtime_error);
}

}  // namespace
