/*
 * Drives the reachability cache with a clock that is moved by hand, a counting probe and a fake
 * event source, so a cached answer can be told from a fresh one. The fixture holds the time, the
 * network state and the pending flag, which the tests change between calls. A last test compares
 * the real cache with a direct probe.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <memory>

#include "platform/device/DeviceServices.h"
#include "platform/device/NetworkReachability.h"

namespace {

using namespace std::chrono_literals;
using platform::CachedReachability;

struct FakeEvents final : platform::NetworkChangeEvents {
  bool open = true;
  // Points into the fixture, so a test can raise an event after this object has been moved into
  // the cache.
  bool* pending;
  explicit FakeEvents(bool* p) : pending(p) {}
  bool Open() const override { return open; }
  bool Drain() override {
    bool was = *pending;
    *pending = false;
    return was;
  }
};

struct CachedReachabilityTest : ::testing::Test {
  std::chrono::steady_clock::time_point now{};
  bool state = true;
  int probes = 0;
  bool pendingEvent = false;

  std::unique_ptr<CachedReachability> Make(bool withEvents) {
    auto events = std::make_unique<FakeEvents>(&pendingEvent);
    events->open = withEvents;
    return std::make_unique<CachedReachability>(
        [this] {
          ++probes;
          return state;
        },
        std::move(events), CachedReachability::Options{30s, 2s}, [this] { return now; });
  }
};

TEST_F(CachedReachabilityTest, AnswersFromTheCacheUntilAnEventOrThePollInterval) {
  auto reachability = Make(true);
  EXPECT_TRUE(reachability->IsReachable());
  state = false;
  for (int i = 0; i < 1000; ++i) {
    now += 20ms;  // physics steps for 20 s
    EXPECT_TRUE(reachability->IsReachable());
  }
  EXPECT_EQ(probes, 1);

  pendingEvent = true;  // the route went away
  EXPECT_FALSE(reachability->IsReachable());
  EXPECT_EQ(probes, 2);

  state = true;  // came back without an event reaching us: the slow poll finds it
  // The last probe ran at 20 s; 29 s later the 30 s interval is one second short, and the next
  // second reaches it exactly.
  now += 29s;
  EXPECT_FALSE(reachability->IsReachable());
  now += 1s;
  EXPECT_TRUE(reachability->IsReachable());
  EXPECT_EQ(probes, 3);
}

TEST_F(CachedReachabilityTest, WithoutAnEventSourceItPollsAtTheFallbackInterval) {
  auto reachability = Make(false);
  EXPECT_TRUE(reachability->IsReachable());
  state = false;
  now += 1900ms;
  EXPECT_TRUE(reachability->IsReachable());
  // 1900 ms plus 100 ms is exactly the 2 s fallback, which already counts as expired.
  now += 100ms;
  EXPECT_FALSE(reachability->IsReachable());
  EXPECT_EQ(probes, 2);
}

TEST(NetworkReachability, RealSourceAgreesWithTheFullCheck) {
  auto events = platform::MakeNetlinkChangeEvents();
  EXPECT_TRUE(events->Open());
  auto reachability = platform::MakeNetworkReachability();
  EXPECT_EQ(reachability->IsReachable(), platform::ProbeNetworkState());
}

}  // namespace
