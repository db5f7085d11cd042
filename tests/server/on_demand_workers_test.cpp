// Threads started as work comes: more while work waits for one, never past the cap, and back
// to the spare ones after a while without work.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <ostream>
#include <thread>

#include "server/backend/OnDemandWorkers.h"
#include "tests/support/WaitUntil.h"

namespace {

using namespace std::chrono_literals;

struct WorkersCase {
  const char* name;
  std::size_t cap;
  std::size_t spare;
  int pieces;
  // Workers left after a while idle: the spare ones, never more than the cap.
  std::size_t rest;
};

void PrintTo(const WorkersCase& c, std::ostream* out) { *out << c.name; }

// Pieces of work that each hold their worker until the gate opens.
class OnDemandWorkersTest : public testing::TestWithParam<WorkersCase> {
 protected:
  OnDemandWorkersTest()
      : workers_(
            mutex_, GetParam().cap, GetParam().spare, 50ms, [this] { return waiting_ > 0; },
            [this](std::unique_lock<std::mutex>& lock) {
              --waiting_;
              peak_ = std::max(peak_, ++inside_);
              changed_.notify_all();
              changed_.wait(lock, [this] { return open_; });
              --inside_;
              ++done_;
              changed_.notify_all();
            }) {}

  // Adds one piece of work, and checks the cap as the workers grow.
  void Add() {
    std::lock_guard lock(mutex_);
    ++waiting_;
    workers_.Offer(waiting_);
    EXPECT_LE(workers_.Live(), GetParam().cap);
  }
  bool WaitFor(const std::function<bool()>& done) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, 20s, done);
  }
  std::size_t Live() {
    std::lock_guard lock(mutex_);
    return workers_.Live();
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  int waiting_ = 0;
  int inside_ = 0;
  int peak_ = 0;
  int done_ = 0;
  bool open_ = false;
  server::OnDemandWorkers workers_;
};

TEST_P(OnDemandWorkersTest, GrowWhileWorkWaitsNeverPassTheCapAndShrinkBackToTheSpareOnes) {
  const WorkersCase& c = GetParam();
  {
    std::lock_guard lock(mutex_);
    workers_.StartSpares();
  }
  EXPECT_EQ(Live(), c.rest);

  for (int i = 0; i < c.pieces; ++i) Add();
  const int atOnce = static_cast<int>(std::min<std::size_t>(c.cap, c.pieces));
  ASSERT_TRUE(WaitFor([&] { return inside_ == atOnce; })) << inside_;
  // A worker may start before the spare ones are waiting, so there may be more than at work.
  EXPECT_GE(Live(), static_cast<std::size_t>(atOnce));
  EXPECT_LE(Live(), c.cap);
  {
    std::lock_guard lock(mutex_);
    open_ = true;
  }
  changed_.notify_all();
  ASSERT_TRUE(WaitFor([&] { return done_ == c.pieces; })) << done_;
  EXPECT_EQ(peak_, atOnce);

  EXPECT_TRUE(WaitUntil([&] { return Live() == c.rest; })) << Live();
  // Those that ended were joined; workers start again for new work.
  Add();
  EXPECT_TRUE(WaitFor([&] { return done_ == c.pieces + 1; })) << done_;
}

INSTANTIATE_TEST_SUITE_P(Workers, OnDemandWorkersTest,
                         testing::Values(WorkersCase{"NoSpareOnes", 3, 0, 5, 0},
                                         WorkersCase{"SpareOnesBelowTheCap", 6, 2, 9, 2},
                                         WorkersCase{"FewerPiecesThanTheCap", 8, 1, 4, 1},
                                         WorkersCase{"MoreSpareOnesThanTheCap", 2, 4, 5, 2}),
                         [](const testing::TestParamInfo<WorkersCase>& info) {
                           return info.param.name;
                         });

}  // namespace
