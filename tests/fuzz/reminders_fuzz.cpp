// The reminders' state file, read at start: whatever it holds, the schedule read from it is
// within the clock's range, survives a tick and reads back the same once saved.
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/notifications/DesktopNotifications.h"
#include "tests/fuzz/FuzzTarget.h"

namespace {

class SilentServer final : public platform::NotificationServer {
 public:
  // The callback runs before Show returns, so no answer is ever pending; next_ is raised first,
  // which makes the first id 1.
  void Show(const platform::ShownNotification&, std::function<void(std::uint32_t)> shown) override {
    shown(++next_);
  }
  void Close(std::uint32_t) override {}

 private:
  std::uint32_t next_ = 0;
};

// The folder is made on the first call and kept for the process, so each input overwrites the same
// file.
const std::string& StateFile() {
  static const std::string path = [] {
    // mkdtemp replaces the six X's in place, which is why it gets a writable string and why the
    // path is built from it afterwards.
    std::string pattern =
        (std::filesystem::temp_directory_path() / "reminders-fuzz-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) fuzz::Fail("no temporary folder");
    return pattern + "/notifications.json";
  }();
  return path;
}

std::unique_ptr<platform::DesktopNotifications> Open(platform::WallTime now) {
  platform::DesktopNotifications::Options options;
  options.stateFile = StateFile();
  // The clock stands still at the captured value, so a result depends on the input and not on when
  // it runs.
  options.now = [now] { return now; };
  return std::make_unique<platform::DesktopNotifications>(options,
                                                          std::make_unique<SilentServer>());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  {
    // The inner block closes the stream, which flushes the bytes to the file before the service
    // opens it.
    std::ofstream out(StateFile(), std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  const platform::WallTime now{std::chrono::seconds(1'800'000'000)};
  auto service = Open(now);
  for (const auto& s : service->Scheduled())
    fuzz::Check(s.notification.FireTime.time_since_epoch().count() >= 0, "a time before 1970");
  service->Tick();
  auto afterTick = service->Scheduled();
  // Far on, every repeat moves on without overflowing.
  service.reset();
  // The clock is now 876,000 hours further on, yet the schedule is read before the next Tick:
  // opening late must not by itself change what was saved.
  service = Open(now + std::chrono::hours(24 * 365 * 100));
  auto reread = service->Scheduled();
  fuzz::Check(reread.size() == afterTick.size(), "the saved schedule lost entries");
  // Entries are compared by position, so their order has to survive saving too.
  for (std::size_t i = 0; i < afterTick.size(); ++i) {
    const auto& a = afterTick[i];
    const auto& b = reread[i];
    fuzz::Check(a.id == b.id && a.notification.Title == b.notification.Title &&
                    a.notification.FireTime == b.notification.FireTime &&
                    a.notification.RepeatInterval == b.notification.RepeatInterval,
                "the saved schedule reads back otherwise");
  }
  service->Tick();
  return 0;
}
