// The desktop's colour preference and its wish for less motion, read from a stand-in portal on a
// private session bus.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "platform/portal/Appearance.h"
#include "tests/platform/notification_bus_fixture.h"

namespace platform {
namespace {

using ::testing::TestWithParam;

// What the reader has reported so far, in order.
template <class T = ColorScheme>
class Reports {
 public:
  void Add(T value) {
    std::lock_guard lock(lock_);
    seen_.push_back(value);
    changed_.notify_all();
  }
  // Waits (in real time, at most `seconds`) for `count` reports, and returns them.
  std::vector<T> WaitFor(size_t count, double seconds = 10) {
    std::unique_lock lock(lock_);
    changed_.wait_for(lock, std::chrono::duration<double>(seconds),
                      [&] { return seen_.size() >= count; });
    return seen_;
  }

 private:
  std::mutex lock_;
  std::condition_variable changed_;
  std::vector<T> seen_;
};

constexpr const char* kPortal = TULVOR_SOURCE_DIR "/tests/platform/portal_settings_server.py";

// What the stand-in portal answers: the colour scheme, whether it is the interface's first
// version, and lines of its further settings ("reduced-motion 1", "enable-animations false").
void Answer(const NotificationBus& bus, const std::string& value, bool version1 = false,
            const std::string& more = "") {
  // Written whole, then renamed: the portal never reads half an answer.
  const std::string path = bus.AnswersFile();
  std::ofstream(path + ".new", std::ios::trunc) << value << "\n"
                                                << (version1 ? "version1\n" : "") << more;
  std::filesystem::rename(path + ".new", path);
}

struct StartCase {
  const char* name;
  const char* stored;
  bool version1;
  ColorScheme expected;
};

class PortalAtStart : public TestWithParam<StartCase> {};

// The value as the portal has it when the reader starts, from either version of the interface;
// a value outside the three the setting defines is no preference.
TEST_P(PortalAtStart, TellsTheStoredPreferenceFirst) {
  const StartCase& c = GetParam();
  NotificationBus bus(true, kPortal);
  if (!bus.Ok()) GTEST_SKIP() << bus.Why();
  Answer(bus, c.stored, c.version1);
  Reports<> reports;
  PortalAppearance reader([&](ColorScheme s) { reports.Add(s); }, bus.Address());
  auto seen = reports.WaitFor(1);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0], c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Values, PortalAtStart,
    ::testing::Values(StartCase{"NoPreference", "0", false, ColorScheme::NoPreference},
                      StartCase{"Dark", "1", false, ColorScheme::Dark},
                      StartCase{"Light", "2", false, ColorScheme::Light},
                      StartCase{"OutOfRange", "7", false, ColorScheme::NoPreference},
                      StartCase{"DarkFromTheFirstVersion", "1", true, ColorScheme::Dark},
                      StartCase{"LightFromTheFirstVersion", "2", true, ColorScheme::Light}),
    [](const ::testing::TestParamInfo<StartCase>& info) { return info.param.name; });

// Every change of the colour scheme is told as it happens; a change of another setting is not.
TEST(PortalAppearanceTest, FollowsChangesOfTheColourSchemeOnly) {
  NotificationBus bus(true, kPortal);
  if (!bus.Ok()) GTEST_SKIP() << bus.Why();
  Answer(bus, "1");
  Reports<> reports;
  PortalAppearance reader([&](ColorScheme s) { reports.Add(s); }, bus.Address());
  ASSERT_EQ(reports.WaitFor(1).size(), 1u);
  Answer(bus, "2");
  ASSERT_EQ(reports.WaitFor(2).size(), 2u);
  Answer(bus, "other");  // another setting changes: nothing to tell
  Answer(bus, "0");
  auto seen = reports.WaitFor(3);
  EXPECT_EQ(seen, (std::vector<ColorScheme>{ColorScheme::Dark, ColorScheme::Light,
                                            ColorScheme::NoPreference}));
}

// With no portal on the bus, or no bus at all, the reader says there is no preference, once,
// and stops when it is destroyed.
TEST(PortalAppearanceTest, WithoutAPortalThereIsNoPreference) {
  NotificationBus emptyBus(false);
  if (!emptyBus.Ok()) GTEST_SKIP() << emptyBus.Why();
  for (const std::string& address :
       {emptyBus.Address(), std::string("unix:path=/nonexistent/tulvor-no-bus")}) {
    Reports<> reports;
    {
      PortalAppearance reader([&](ColorScheme s) { reports.Add(s); }, address);
      auto seen = reports.WaitFor(1);
      ASSERT_EQ(seen.size(), 1u) << address;
      EXPECT_EQ(seen[0], ColorScheme::NoPreference) << address;
    }
    EXPECT_EQ(reports.WaitFor(2, 0).size(), 1u) << address;
  }
}

struct MotionCase {
  const char* name;
  const char* settings;
  bool version1;
  bool reduced;
};

class MotionAtStart : public TestWithParam<MotionCase> {};

// Less motion is asked for when either setting says so; a setting the portal lacks asks
// nothing.
TEST_P(MotionAtStart, TellsWhetherEitherSettingAsksForLessMotion) {
  const MotionCase& c = GetParam();
  NotificationBus bus(true, kPortal);
  if (!bus.Ok()) GTEST_SKIP() << bus.Why();
  Answer(bus, "1", c.version1, c.settings);
  Reports<bool> reports;
  PortalMotion reader([&](bool reduced) { reports.Add(reduced); }, bus.Address());
  auto seen = reports.WaitFor(1);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0], c.reduced);
}

INSTANTIATE_TEST_SUITE_P(
    Settings, MotionAtStart,
    ::testing::Values(
        MotionCase{"NeitherSetting", "", false, false},
        MotionCase{"ReducedMotion", "reduced-motion 1\n", false, true},
        MotionCase{"NoMotionPreference", "reduced-motion 0\n", false, false},
        MotionCase{"UnknownMotionValue", "reduced-motion 5\n", false, false},
        MotionCase{"AnimationsOff", "enable-animations false\n", false, true},
        MotionCase{"AnimationsOn", "enable-animations true\n", false, false},
        MotionCase{"AnimationsOffWithoutMotionPreference",
                   "reduced-motion 0\nenable-animations false\n", false, true},
        MotionCase{"ReducedMotionFromTheFirstVersion", "reduced-motion 1\n", true, true},
        MotionCase{"AnimationsOffFromTheFirstVersion", "enable-animations false\n", true, true}),
    [](const ::testing::TestParamInfo<MotionCase>& info) { return info.param.name; });

// Each change of the answer is told as it happens, whichever setting made it; a change of
// another setting is not told.
TEST(PortalMotionTest, FollowsChangesOfEitherSetting) {
  NotificationBus bus(true, kPortal);
  if (!bus.Ok()) GTEST_SKIP() << bus.Why();
  Answer(bus, "1", false, "enable-animations true\n");
  Reports<bool> reports;
  PortalMotion reader([&](bool reduced) { reports.Add(reduced); }, bus.Address());
  ASSERT_EQ(reports.WaitFor(1).size(), 1u);
  Answer(bus, "1", false, "enable-animations false\n");
  ASSERT_EQ(reports.WaitFor(2).size(), 2u);
  Answer(bus, "2", false, "enable-animations false\n");  // the colour only: nothing to tell
  Answer(bus, "2", false, "enable-animations true\n");
  ASSERT_EQ(reports.WaitFor(3).size(), 3u);
  Answer(bus, "2", false, "enable-animations true\nreduced-motion 1\n");
  ASSERT_EQ(reports.WaitFor(4).size(), 4u);
  Answer(bus, "2", false, "enable-animations true\nreduced-motion 0\n");
  auto seen = reports.WaitFor(5);
  EXPECT_EQ(seen, (std::vector<bool>{false, true, false, true, false}));
}

}  // namespace
}  // namespace platform
