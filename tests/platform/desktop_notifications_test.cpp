/*
 * Tests the scheduling of desktop notifications and the server that shows them. The fixture gives
 * DesktopNotifications a temporary state file, a clock that moves only when a test changes it and
 * a server that records its calls; tests schedule, advance the clock, call Tick and read the
 * record. Opening the service again on the same file stands for a restart, and hand-written files
 * test damaged and extreme contents. The last tests use the real freedesktop server against a
 * private session bus and are skipped if that bus cannot be had.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>

#include "notification_bus_fixture.h"
#include "platform/notifications/DesktopNotifications.h"

namespace {

namespace fs = std::filesystem;
using platform::WallTime;
using std::chrono::hours;
using std::chrono::minutes;

// A server that records what it is asked and answers with ids from 100 on, at once or when
// told to.
class RecordingServer final : public platform::NotificationServer {
 public:
  // Held through a shared pointer by both the fixture and the server, because the service owns the
  // server and the test still has to read what it recorded.
  struct Log {
    std::vector<platform::ShownNotification> shown;
    std::vector<std::uint32_t> closed;
    // Replies kept back while hold is set; the test runs them itself to play a slow server.
    std::vector<std::function<void()>> held;
    bool hold = false;
    std::uint32_t next = 100;
  };
  explicit RecordingServer(std::shared_ptr<Log> log) : log_(std::move(log)) {}
  void Show(const platform::ShownNotification& n,
            std::function<void(std::uint32_t)> shown) override {
    log_->shown.push_back(n);
    // A replacement keeps the id it replaces, and zero means a new notification. The id is chosen
    // at once even if the reply is held, so numbering follows the order of the Show calls.
    std::uint32_t id = n.replacesId ? n.replacesId : log_->next++;
    if (log_->hold)
      log_->held.push_back([shown, id] { shown(id); });
    else
      shown(id);
  }
  void Close(std::uint32_t id) override { log_->closed.push_back(id); }

 private:
  std::shared_ptr<Log> log_;
};

class DesktopNotificationsTest : public testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "notifications-XXXXXX").string();
    // mkdtemp writes the chosen name over the X characters in place, so it needs a writable
    // buffer, and pattern holds the real path only after this call.
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    Open();
  }
  void TearDown() override {
    // The service goes first, so it is no longer there when its state directory is removed.
    service.reset();
    fs::remove_all(dir_);
  }
  // A service on the state file, as a launch makes one.
  void Open() {
    // The old service must be gone before a new one reads the state file, as with two launches one
    // after the other.
    service.reset();
    // A fresh log starts ids at 100 again and forgets earlier calls, so whatever a test finds
    // after reopening came from the new service.
    log = std::make_shared<RecordingServer::Log>();
    platform::DesktopNotifications::Options options;
    options.stateFile = (dir_ / "notifications.json").string();
    // Reads the fixture's member on each call, so changing now moves the service's time without
    // waiting.
    options.now = [this] { return now; };
    options.icon = [](const std::string& name) { return "/icons/" + name + ".png"; };
    service = std::make_unique<platform::DesktopNotifications>(
        options, std::make_unique<RecordingServer>(log));
  }
  // Repeats every 24 hours from the given time; tests that want a one-off reset the interval.
  platform::Notification Daily(const std::string& title, WallTime at) {
    platform::Notification n;
    n.Title = title;
    n.Text = title + " text";
    n.LargeIcon = "large";
    n.FireTime = at;
    n.RepeatInterval = std::chrono::hours(24);
    return n;
  }
  void Channel() {
    platform::NotificationChannel channel;
    channel.Id = "Chan";
    channel.Name = "Tulvor AI";
    channel.Importance = platform::Importance::High;
    service->RegisterNotificationChannel(channel);
  }

  fs::path dir_;
  WallTime now = WallTime(std::chrono::seconds(1'800'000'000));
  std::shared_ptr<RecordingServer::Log> log;
  std::unique_ptr<platform::DesktopNotifications> service;
};

TEST_F(DesktopNotificationsTest, DueNotificationsAreShownOnceAndRepeatFromTheirFirstFiring) {
  Channel();
  service->SendNotification(Daily("soon", now + hours(1)), "Chan");
  service->SendNotification(Daily("later", now + hours(5)), "Chan");
  service->Tick();
  EXPECT_TRUE(log->shown.empty());

  // A notification is due at its time, not only after it.
  now += hours(1);  // exactly due
  service->Tick();
  ASSERT_EQ(log->shown.size(), 1u);
  EXPECT_EQ(log->shown[0].summary, "soon");
  EXPECT_EQ(log->shown[0].body, "soon text");
  EXPECT_EQ(log->shown[0].appName, "Tulvor AI");
  EXPECT_EQ(log->shown[0].icon, "/icons/large.png");
  EXPECT_EQ(log->shown[0].urgency, 1);
  // A second tick at the same moment must show nothing, since the next firing has moved a day on.
  service->Tick();
  EXPECT_EQ(log->shown.size(), 1u);
  EXPECT_EQ(service->Displayed(), std::vector<std::uint32_t>{100});

  // Three days on without a tick: each is shown once, the repeat replacing the earlier one.
  now += hours(72);
  // The clock is now 73 hours past the start. "soon" has slots at 1, 25, 49 and 73 hours, so the
  // missed ones collapse into one showing, and "later", first due at 5 hours, is shown late.
  service->Tick();
  ASSERT_EQ(log->shown.size(), 3u);
  EXPECT_EQ(log->shown[1].summary, "soon");
  EXPECT_EQ(log->shown[1].replacesId, 100u);
  EXPECT_EQ(log->shown[2].summary, "later");
  // Each is due again at its next slot of 24 hours from its first firing, not 24 hours after
  // it was last shown.
  now += hours(3);
  // At 76 hours nothing is due: the slots of "later" are 5 + 24n, so its next is at 77. Counting
  // from its last showing at 73 would put it off to 97.
  service->Tick();
  EXPECT_EQ(log->shown.size(), 3u);
  now += hours(1);
  service->Tick();
  ASSERT_EQ(log->shown.size(), 4u);
  EXPECT_EQ(log->shown[3].summary, "later");
  EXPECT_EQ(service->Scheduled().size(), 2u);
}

TEST_F(DesktopNotificationsTest, CancellingClosesWhatIsShownByItsIdsEvenWhenTheReplyComesLate) {
  service->SendNotification(Daily("one", now), "Chan");
  service->SendNotification(Daily("two", now), "Chan");
  service->Tick();
  EXPECT_EQ(service->Displayed(), (std::vector<std::uint32_t>{100, 101}));
  service->CancelAllScheduledNotifications();
  EXPECT_TRUE(service->Scheduled().empty());
  // Cancelling the schedule leaves alone what is already on screen; the two cancellations are
  // separate.
  EXPECT_TRUE(log->closed.empty());
  service->CancelAllDisplayedNotifications();
  EXPECT_EQ(log->closed, (std::vector<std::uint32_t>{100, 101}));
  EXPECT_TRUE(service->Displayed().empty());

  // A reply that arrives after the cancellation: closed as soon as it is taken in.
  log->hold = true;
  // The schedule was emptied above, so this is the only one due, and it gets id 102 while its
  // reply is held.
  service->SendNotification(Daily("three", now), "Chan");
  service->Tick();
  // No id is known yet, so nothing can be closed now and the service has to remember the
  // cancellation.
  service->CancelAllDisplayedNotifications();
  for (auto& reply : log->held) reply();
  // The reply is taken in during a tick, which is when the close for 102 is sent.
  service->Tick();
  EXPECT_EQ(log->closed, (std::vector<std::uint32_t>{100, 101, 102}));
  EXPECT_TRUE(service->Displayed().empty());
}

TEST_F(DesktopNotificationsTest, ARestartKnowsWhatWasScheduledAndWhatWasShown) {
  Channel();
  service->SendNotification(Daily("shown", now), "Chan");
  platform::Notification once = Daily("once \xF0\x9F\xA4\x96 \"quoted\"", now + hours(2));
  // Without an interval this is a one-off that should leave the schedule after it is shown.
  once.RepeatInterval.reset();
  service->SendNotification(once, "Chan");
  service->Tick();
  Open();
  auto scheduled = service->Scheduled();
  ASSERT_EQ(scheduled.size(), 2u);
  EXPECT_EQ(scheduled[1].notification.Title, once.Title);
  EXPECT_EQ(scheduled[1].notification.FireTime, once.FireTime);
  EXPECT_FALSE(scheduled[1].notification.RepeatInterval);
  // The interval is compared in seconds because the state file stores it that way.
  EXPECT_EQ(scheduled[0].notification.RepeatInterval, std::chrono::seconds(86400));
  EXPECT_EQ(service->Channels().at("Chan").Name, "Tulvor AI");
  // The one shown in the earlier run is closed by the id the server gave it then.
  service->CancelAllDisplayedNotifications();
  // The reopened service has a new server that showed nothing, so id 100 can only have come from
  // the state file.
  EXPECT_EQ(log->closed, std::vector<std::uint32_t>{100});
  // Numbers go on from where they were.
  EXPECT_EQ(service->SendNotification(once, "Chan"), 3);
  // One-off notifications go once they have been shown; the daily one stays.
  now += hours(2);
  service->Tick();
  ASSERT_EQ(service->Scheduled().size(), 1u);
  EXPECT_EQ(service->Scheduled()[0].notification.Title, "shown");
}

// The three inputs fail in different ways: JSON cut off in the middle, 300 KiB of opening
// brackets, and valid JSON whose members have the wrong kinds.
TEST_F(DesktopNotificationsTest, ADamagedOrHugeStateFileStartsEmpty) {
  for (const std::string& bytes :
       {std::string("{\"scheduled\":[{\"id\":1,\"title\":"), std::string(300 * 1024, '['),
        std::string("{\"scheduled\":7,\"displayed\":[\"x\",0,-1]}")}) {
    // The temporary stream is closed at the end of the statement, so the bytes are on file before
    // Open reads them.
    std::ofstream(dir_ / "notifications.json", std::ios::binary) << bytes;
    Open();
    EXPECT_TRUE(service->Scheduled().empty());
    EXPECT_TRUE(service->Displayed().empty());
  }
}

// A stored reminder whose times were written by hand or by another build: read back within
// the clock's range, so that a time beyond it neither overflows nor fires at once.
struct StoredTimes {
  const char* name;
  // Kept as text so that values no 64-bit integer can hold, such as 18446744073709551615 or 1e300,
  // reach the file exactly as spelled.
  std::string fireTime, next, repeatSeconds;  // JSON numbers as stored
  bool shownAtOnce;
  std::int64_t fireTimeMillis;  // as read back
  std::int64_t repeat;          // seconds as read back, 0 for none
  size_t shownTwentyYearsOn;    // how many showings in all by then
};

// The fixture already derives from testing::Test, so the parameter comes from WithParamInterface;
// TestWithParam would bring in that base a second time.
class StoredTimesTest : public DesktopNotificationsTest,
                        public testing::WithParamInterface<StoredTimes> {};

// The fixture's starting clock in milliseconds; the two must be changed together.
constexpr std::int64_t kNowMillis = 1'800'000'000'000;
// The start of the year 2200 in UTC, the value that fire times too far ahead are read back as.
constexpr std::int64_t k2200Millis = 7'258'118'400'000;

TEST_P(StoredTimesTest, AreReadBackWithinTheClocksRange) {
  const StoredTimes& c = GetParam();
  // SetUp has already opened a service without a state file, so this file takes effect only
  // through the Open that follows.
  std::ofstream(dir_ / "notifications.json", std::ios::binary)
      << "{\"lastId\":1,\"scheduled\":[{\"id\":1,\"channel\":\"Chan\",\"title\":\"t\","
      << "\"fireTime\":" << c.fireTime << ",\"next\":" << c.next
      << ",\"repeatSeconds\":" << c.repeatSeconds << "}]}";
  Open();
  auto scheduled = service->Scheduled();
  ASSERT_EQ(scheduled.size(), 1u);
  const platform::Notification& n = scheduled[0].notification;
  EXPECT_EQ(
      std::chrono::duration_cast<std::chrono::milliseconds>(n.FireTime.time_since_epoch()).count(),
      c.fireTimeMillis);
  EXPECT_EQ(n.RepeatInterval.value_or(std::chrono::seconds(0)).count(), c.repeat);

  service->Tick();
  EXPECT_EQ(log->shown.size(), c.shownAtOnce ? 1u : 0u);
  // Ticking on, years later, moves a repeat on without overflowing.
  now += hours(24 * 365 * 20);
  // The second tick at the same time must add no showing: the first has to move the repeat past
  // the present in one go, however many slots were missed.
  service->Tick();
  service->Tick();
  EXPECT_EQ(log->shown.size(), c.shownTwentyYearsOn);
  // A repeating one is kept for the next run, a one-off one is gone once shown.
  Open();
  EXPECT_EQ(service->Scheduled().size(), c.repeat ? 1u : 0u);
}

// Times beyond the range are cut to 2200, still ahead after twenty years, so they are not shown at
// all. A next time of 0 with the first firing an hour ahead must not fire early. The longest
// repeat is cut to 366 days, which gives one showing at once and a single one for the missed
// years. A negative repeat counts as none, and a time before 1970 becomes 0 and is shown at once.
INSTANTIATE_TEST_SUITE_P(
    Reminders, StoredTimesTest,
    testing::Values(
        StoredTimes{"BeyondTheClock", "9200000000000000", "9200000000000000", "86400", false,
                    k2200Millis, 86400, 0},
        StoredTimes{"BeyondInt64", "18446744073709551615", "18446744073709551615", "86400", false,
                    k2200Millis, 86400, 0},
        StoredTimes{"AHugeFraction", "1e300", "-1e300", "86400", false, k2200Millis, 86400, 0},
        StoredTimes{"NextBeforeTheFirstFiring", std::to_string(kNowMillis + 3'600'000), "0",
                    "86400", false, kNowMillis + 3'600'000, 86400, 1},
        StoredTimes{"BeforeNineteenSeventy", "-9223372036854775808", "-5", "0", true, 0, 0, 1},
        StoredTimes{"ARepeatOfAgesIsAYear", std::to_string(kNowMillis), std::to_string(kNowMillis),
                    "9223372036854775807", true, kNowMillis, 366 * 86400, 2},
        StoredTimes{"ANegativeRepeatIsNone", std::to_string(kNowMillis), std::to_string(kNowMillis),
                    "-86400", true, kNowMillis, 0, 1}),
    [](const testing::TestParamInfo<StoredTimes>& info) { return info.param.name; });

// The freedesktop service on a private session bus.
TEST(FreedesktopNotifications, ShowsAndClosesOnARealNotificationServer) {
  NotificationBus bus;
  if (!bus.Ok()) GTEST_SKIP() << bus.Why();
  ::setenv("DBUS_SESSION_BUS_ADDRESS", bus.Address().c_str(), 1);
  std::vector<std::string> lines;
  // Guards lines in case the log callback runs on a thread other than the test's.
  std::mutex linesLock;
  {
    // The inner block destroys the server before the log lines are checked, so that check needs no
    // lock.
    auto server = platform::MakeFreedesktopNotificationServer([&](const std::string& line) {
      std::lock_guard lock(linesLock);
      lines.push_back(line);
    });
    platform::ShownNotification n;
    n.appName = "Tulvor AI";
    n.summary = "Morning \U0001F31E\U0001F31E";
    n.body = "Need Breakfast suggestions?\U0001F373";
    n.icon = "/icons/large.png";
    n.desktopEntry = "tulvor";
    // Turns the callback into something the test can wait on with a time limit, so a missing reply
    // fails instead of hanging.
    std::promise<std::uint32_t> id;
    server->Show(n, [&](std::uint32_t shown) { id.set_value(shown); });
    auto future = id.get_future();
    ASSERT_EQ(future.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    std::uint32_t shown = future.get();
    EXPECT_EQ(shown, 1u);
    server->Close(shown);
    // Close has no callback to wait for, so the test waits until the bus has recorded both calls.
    ASSERT_TRUE(bus.WaitForCalls(2));
  }
  auto calls = bus.Calls();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0],
            (std::vector<std::string>{
                "notify", "1", "Tulvor AI", "/icons/large.png", "Morning \U0001F31E\U0001F31E",
                "Need Breakfast suggestions?\U0001F373", "1", "0", "tulvor"}));
  EXPECT_EQ(calls[1], (std::vector<std::string>{"close", "1"}));
  EXPECT_TRUE(lines.empty());
  ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
}

TEST(FreedesktopNotifications, NoBusOrNoServerIsOneLogLineAndNothingShown) {
  // This bus is asked for without a notification server, so connecting works but nobody answers;
  // the other address cannot be connected to at all.
  NotificationBus emptyBus(false);
  if (!emptyBus.Ok()) GTEST_SKIP() << emptyBus.Why();
  for (const std::string& address :
       {std::string("unix:path=/nonexistent/tulvor-test-bus"), emptyBus.Address()}) {
    ::setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
    std::vector<std::string> lines;
    std::mutex linesLock;
    std::vector<std::uint32_t> ids;
    std::promise<void> both;
    {
      auto server = platform::MakeFreedesktopNotificationServer([&](const std::string& line) {
        std::lock_guard lock(linesLock);
        lines.push_back(line);
      });
      auto start = std::chrono::steady_clock::now();
      for (int i = 0; i < 2; ++i)
        server->Show(platform::ShownNotification{}, [&, i](std::uint32_t id) {
          // The id is stored before the promise is set, so whoever waits finds both entries.
          // Setting it on the second call relies on replies coming in the order of the Show calls.
          ids.push_back(id);
          if (i == 1) both.set_value();
        });
      // Closing where no server answers must be harmless and add no log line of its own.
      server->Close(7);
      // The calls do not hold up the caller.
      EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(200));
      ASSERT_EQ(both.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
    }
    // An id of 0 tells the caller that nothing was shown; the callback still runs for each call.
    EXPECT_EQ(ids, (std::vector<std::uint32_t>{0, 0})) << address;
    // Two failed showings and a close share one log line, so a desktop without notifications does
    // not fill the log.
    ASSERT_EQ(lines.size(), 1u) << address;
    EXPECT_NE(lines[0].find("Notifications are not shown"), std::string::npos) << lines[0];
  }
  ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
}

}  // namespace
