/*
 * Checks which reminders are scheduled when the app pauses and what becomes of them when it
 * resumes or starts again. The parameterised cases call NotificationManager directly with a fixed
 * clock, so due times are compared without running the app. The fixtures then drive the app by
 * script commands on a manual clock, first through its own list of scheduled notifications and
 * then against a notification server on a private session bus. Times are written and compared as
 * local ISO text, so the process's time zone has to be set before one is parsed and stay set until
 * the results are formatted.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <ctime>
#include <filesystem>
#include <fstream>

#include "../platform/notification_bus_fixture.h"
#include "AppFixture.h"
#include "app/core/DateTime.h"
#include "app/engagement/NotificationManager.h"
#include "engine/log/DebugLog.h"
#include "platform/fs/AtomicFile.h"
#include "platform/notifications/DesktopNotifications.h"

namespace {

using std::chrono::hours;
using std::chrono::minutes;

// Sets the process's time zone for the life of the object.
class ScopedTimeZone {
 public:
  explicit ScopedTimeZone(const char* zone) {
    // Copied into a string because the pointer from getenv may no longer be valid after setenv. An
    // unset TZ leaves old_ empty, which the destructor tells apart from a TZ set to an empty
    // string.
    if (const char* old = std::getenv("TZ")) old_ = old;
    ::setenv("TZ", zone, 1);
    ::tzset();
  }
  ~ScopedTimeZone() {
    if (old_)
      ::setenv("TZ", old_->c_str(), 1);
    else
      ::unsetenv("TZ");
    ::tzset();
  }

 private:
  std::optional<std::string> old_;
};

// Reads the text in the time zone in force at the call. Text that does not parse fails the test
// but does not stop it: the epoch is returned instead.
platform::WallTime Local(const std::string& text) {
  auto time = ParseLocalIsoDateTime(text);
  EXPECT_TRUE(time) << text;
  return time.value_or(platform::WallTime{});
}

// The three times are local to `zone`. A negative eveningHours skips the check of elapsed time.
struct TimeCase {
  std::string name;
  const char* zone;
  std::string pause, morning, evening;
  // Hours from the pause to the evening reminder, where a daylight-saving change matters.
  double eveningHours = -1;
};

// Found by GoogleTest through argument-dependent lookup, so a failing case prints its name instead
// of the bytes of the struct.
void PrintTo(const TimeCase& c, std::ostream* os) { *os << c.name; }

class ReminderTimes : public testing::TestWithParam<TimeCase> {};

TEST_P(ReminderTimes, DailyOnesAreTodayUnlessTheirMomentHasPassed) {
  const TimeCase& c = GetParam();
  // Has to come before Local and outlive the formatting below, since both use the process's zone.
  ScopedTimeZone zone(c.zone);
  platform::WallTime pause = Local(c.pause);
  auto reminders = NotificationManager::Reminders([pause] { return pause; });
  ASSERT_EQ(reminders.size(), 4u);
  EXPECT_EQ(FormatLocalIsoDateTime(reminders[1].FireTime), c.morning);
  EXPECT_EQ(FormatLocalIsoDateTime(reminders[2].FireTime), c.evening);
  // These two are plain offsets from the pause, unlike the morning and evening ones, which are
  // fixed to a time of day.
  EXPECT_EQ(reminders[0].FireTime - pause, hours(23));
  EXPECT_EQ(reminders[3].FireTime - pause, hours(16));
  // Local text alone would not show a wrong number of elapsed hours. From 21:30 to 21:00 the next
  // day is 23.5 hours by the clock face: 22.5 really pass when an hour is skipped in between, and
  // 24.5 when one is repeated.
  if (c.eveningHours >= 0) {
    EXPECT_EQ(std::chrono::duration<double>(reminders[2].FireTime - pause).count(),
              c.eveningHours * 3600);
  }
}

// At8 fixes the boundary: a pause at exactly 08:00:00 still gets that day's morning reminder,
// while one at 08:01:00 gets the next day's.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReminderTimes,
    testing::Values(TimeCase{"Before8", "UTC", "2026-03-10T07:59:00", "2026-03-10T08:00:00",
                             "2026-03-10T21:00:00"},
                    TimeCase{"At8", "UTC", "2026-03-10T08:00:00", "2026-03-10T08:00:00",
                             "2026-03-10T21:00:00"},
                    TimeCase{"After8", "UTC", "2026-03-10T08:01:00", "2026-03-11T08:00:00",
                             "2026-03-10T21:00:00"},
                    TimeCase{"Before21", "UTC", "2026-03-10T20:59:00", "2026-03-11T08:00:00",
                             "2026-03-10T21:00:00"},
                    TimeCase{"After21", "UTC", "2026-03-10T21:01:00", "2026-03-11T08:00:00",
                             "2026-03-11T21:00:00"},
                    TimeCase{"LastSecondOfTheYear", "UTC", "2026-12-31T23:59:59",
                             "2027-01-01T08:00:00", "2027-01-01T21:00:00"},
                    TimeCase{"Midnight", "UTC", "2027-01-01T00:00:00", "2027-01-01T08:00:00",
                             "2027-01-01T21:00:00"},
                    // Clocks go forward in the night to 29 March: that day is 23 hours long.
                    TimeCase{"SpringForward", "Europe/Berlin", "2026-03-28T21:30:00",
                             "2026-03-29T08:00:00", "2026-03-29T21:00:00", 22.5},
                    // And back in the night to 25 October: 25 hours.
                    TimeCase{"FallBack", "Europe/Berlin", "2026-10-24T21:30:00",
                             "2026-10-25T08:00:00", "2026-10-25T21:00:00", 24.5}),
    [](const testing::TestParamInfo<TimeCase>& info) { return info.param.name; });

TEST(Reminders, TextsChannelAndRepeatAreExact) {
  // The clock can stand at the epoch because nothing compared here depends on the time.
  auto reminders = NotificationManager::Reminders([] { return platform::WallTime{}; });
  ASSERT_EQ(reminders.size(), 4u);
  const std::pair<std::string, std::string> expected[] = {
      {"Ask me anything!", "I'm here to assist you"},
      {"Morning \xF0\x9F\x8C\x9E\xF0\x9F\x8C\x9E",
       "Need Breakfast "
       "suggestions?\xF0\x9F\x8D\xB3\xF0\x9F\xA5\x93\xF0\x9F\xA5\x9E\xF0\x9F\xA7\x87"},
      {"What to watch tonight?\xF0\x9F\x8D\xBF\xF0\x9F\x93\xBA",
       "Come and ask me Now!\xF0\x9F\x93\xBD\xEF\xB8\x8F\xF0\x9F\xA5\xA4"},
      {"Tulvor AI is here! \xF0\x9F\xA4\x96", "I would be happy to chat about anything you ask."},
  };
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(reminders[i].Title, expected[i].first) << i;
    EXPECT_EQ(reminders[i].Text, expected[i].second) << i;
    EXPECT_EQ(reminders[i].SmallIcon, "small");
    EXPECT_EQ(reminders[i].LargeIcon, "large");
    EXPECT_EQ(reminders[i].RepeatInterval, std::chrono::seconds(86400));
  }
  auto channel = NotificationManager::Channel();
  EXPECT_EQ(channel.Id, "TulvorAIChannel");
  EXPECT_EQ(channel.Name, "Tulvor AI");
  EXPECT_EQ(channel.Description, "Generic notifications");
  EXPECT_EQ(static_cast<int>(channel.Importance), 4);
  EXPECT_FALSE(channel.CanShowBadge || channel.EnableLights || channel.EnableVibration ||
               channel.CanBypassDnd);
  EXPECT_EQ(static_cast<int>(channel.LockScreenVisibility), 0);
}

// The app on a manual clock that starts at a chosen local time, in UTC.
class RemindersApp : public AppFixture {
 protected:
  // The zone member is constructed before SetUp runs, so startAt is read as UTC. A test can change
  // startAt between StopApp and StartApp to move the next start.
  void TuneOptions(AppOptions& options) override { options.startTime = Local(startAt); }
  ScopedTimeZone zone{"UTC"};
  // The local time the next start begins at.
  std::string startAt = "2026-03-10T07:59:00";
};

TEST_F(RemindersApp, PauseSchedulesFourAndResumeCancelsThem) {
  EXPECT_EQ(Run("notifications\n"), "0\n");
  Run("pause");
  // The notification command counts from 1, so 2 and 3 are the morning and evening entries at
  // indexes 1 and 2 of Reminders. That is also why 0 and 5 are errors below.
  EXPECT_EQ(Run("notifications\nnotification 2\nnotification 3\n"),
            "4\nMorning \xF0\x9F\x8C\x9E\xF0\x9F\x8C\x9E\tNeed Breakfast suggestions?"
            "\xF0\x9F\x8D\xB3\xF0\x9F\xA5\x93\xF0\x9F\xA5\x9E\xF0\x9F\xA7\x87\t"
            "2026-03-10T08:00:00\t86400\tTulvorAIChannel\n"
            "What to watch tonight?\xF0\x9F\x8D\xBF\xF0\x9F\x93\xBA\tCome and ask me Now!"
            "\xF0\x9F\x93\xBD\xEF\xB8\x8F\xF0\x9F\xA5\xA4\t2026-03-10T21:00:"
            "00\t86400\tTulvorAIChannel\n");
  EXPECT_EQ(Run("notification 0\n").rfind("error: ", 0), 0u);
  EXPECT_EQ(Run("notification 5\n").rfind("error: ", 0), 0u);
  Run("resume");
  EXPECT_EQ(Run("notifications\n"), "0\n");
  // Two minutes later the morning one is for tomorrow, and only the second pause's four stay.
  Run("wait 120\npause\nresume\nwait 5\npause");
  // Worked out after the second pause from the manual clock, which has moved past 08:00 by then. A
  // count of four rather than eight shows that the resume in between removed the first set.
  std::string first = FormatLocalIsoDateTime(host->runtime().clock().WallNow() + hours(23));
  EXPECT_EQ(Run("notifications\n"), "4\n");
  EXPECT_NE(Run("notification 2\n").find("\t2026-03-11T08:00:00\t"), std::string::npos);
  EXPECT_NE(Run("notification 1\n").find("\t" + first + "\t"), std::string::npos);
}

TEST_F(RemindersApp, SceneStartCancelsWhatAnEarlierRunLeft) {
  Run("pause");
  StopApp();
  // The app ended in the background: its schedule is still on file.
  std::string state;
  // Without this check, the zero after the restart could just mean that nothing had been saved.
  ASSERT_TRUE(platform::ReadWholeFile(dataDir + "/notifications.json", state));
  EXPECT_NE(state.find("Ask me anything!"), std::string::npos);
  StartApp();
  EXPECT_EQ(Run("notifications\n"), "0\n");
}

// A due reminder reaches a real notification server on a private session bus; resume closes it.
class RemindersOnTheBus : public RemindersApp {
 protected:
  void SetUp() override {
    // GTEST_SKIP returns from SetUp, so the app is not started when there is no bus. The address
    // has to be in the environment before the app starts.
    if (!bus.Ok()) GTEST_SKIP() << bus.Why();
    ::setenv("DBUS_SESSION_BUS_ADDRESS", bus.Address().c_str(), 1);
    RemindersApp::SetUp();
  }
  void TearDown() override {
    // TearDown runs even after a skip in SetUp, when there is no started app to take down.
    if (bus.Ok()) RemindersApp::TearDown();
    ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
  }
  void TuneOptions(AppOptions& options) override {
    RemindersApp::TuneOptions(options);
    options.notifications = "dbus";
  }
  NotificationBus bus;
};

TEST_F(RemindersOnTheBus, TheMorningReminderIsShownAtEightAndClosedOnResume) {
  Run("pause\nwait 30");
  EXPECT_TRUE(bus.Calls().empty());
  // 30 and 31 seconds after 07:59:00 make 08:00:01, just past the morning reminder's time.
  Run("wait 31");
  ASSERT_TRUE(bus.WaitForCalls(1));
  // The server having received the call does not mean the app has already noted the reminder as
  // displayed. Resuming before that could leave it without an id to close.
  ASSERT_TRUE(RunUntil([&] { return !host->notifications()->Displayed().empty(); }));
  auto calls = bus.Calls();
  ASSERT_EQ(calls.size(), 1u);
  ASSERT_EQ(calls[0].size(), 9u);
  EXPECT_EQ(calls[0][8], "tulvor");
  EXPECT_EQ(calls[0][0], "notify");
  EXPECT_EQ(calls[0][2], "Tulvor AI");
  EXPECT_EQ(calls[0][4], "Morning \xF0\x9F\x8C\x9E\xF0\x9F\x8C\x9E");
  std::string id = calls[0][1];
  Run("resume");
  ASSERT_TRUE(bus.WaitForCalls(2));
  // The close has to carry the id from the notify call, so it is the same reminder that
  // disappears.
  EXPECT_EQ(bus.Calls()[1], (std::vector<std::string>{"close", id}));
}

// The app ended in the background and starts again after every reminder was due: they are
// cancelled at start-up without being shown first.
TEST_F(RemindersOnTheBus, RemindersOverdueAtStartUpAreCancelledUnshown) {
  Run("pause");
  StopApp();
  // The latest of the four, 23 hours after a pause at about 07:59, was due at about 06:59 on 11
  // March, so all are overdue by 09:00.
  startAt = "2026-03-11T09:00:00";
  StartApp();
  Run("wait 2");
  EXPECT_EQ(Run("notifications\n"), "0\n");
  // The server would have been asked to show them; give its calls time to arrive.
  bus.WaitForCalls(1, 1);
  // Just notify calls are ruled out; a close request would not fail the test.
  for (const auto& call : bus.Calls()) EXPECT_NE(call.at(0), "notify") << call.at(4);
}

}  // namespace
