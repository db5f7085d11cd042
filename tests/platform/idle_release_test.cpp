#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "platform/memory/IdleRelease.h"

namespace platform {
namespace {

using std::chrono::milliseconds;

// Waits (at most a long while, for a loaded machine) until `done` holds.
template <class Done>
bool Eventually(Done done) {
  for (int i = 0; i < 3000 && !done(); ++i) std::this_thread::sleep_for(milliseconds(10));
  return done();
}

TEST(IdleRelease, ReleasesOnceAfterTheLastUseAndAgainAfterTheNext) {
  std::atomic<int> released{0};
  IdleRelease idle(milliseconds(20), [&] { ++released; });
  // Nothing to give back before the first use.
  std::this_thread::sleep_for(milliseconds(60));
  EXPECT_EQ(idle.Releases(), 0);

  idle.Touch();
  ASSERT_TRUE(Eventually([&] { return idle.Releases() == 1; }));
  std::this_thread::sleep_for(milliseconds(60));
  EXPECT_EQ(released.load(), 1);  // once for one use

  idle.Touch();
  ASSERT_TRUE(Eventually([&] { return idle.Releases() == 2; }));
  EXPECT_EQ(released.load(), 2);
}

// A release that starts is no longer pending; a use while it waits for the owner makes one
// pending again, which the owner's release reads to keep what that use touched.
TEST(IdleRelease, AUseDuringAReleaseMakesTheNextOnePending) {
  std::atomic<bool> before{true}, after{false};
  std::atomic<int> calls{0};
  IdleRelease* self = nullptr;
  IdleRelease idle(milliseconds(200), [&] {
    if (calls++ > 0) return;
    before = self->Pending();
    self->Touch();
    after = self->Pending();
  });
  self = &idle;
  EXPECT_FALSE(idle.Pending());
  idle.Touch();
  EXPECT_TRUE(idle.Pending());
  ASSERT_TRUE(Eventually([&] { return idle.Releases() == 2; }));
  EXPECT_FALSE(before.load());
  EXPECT_TRUE(after.load());
}

TEST(IdleRelease, GoingAwayWhileWaitingReleasesNothing) {
  std::atomic<int> released{0};
  {
    IdleRelease idle(std::chrono::hours(1), [&] { ++released; });
    idle.Touch();
  }
  EXPECT_EQ(released.load(), 0);
}

}  // namespace
}  // namespace platform
