/*
 * Shows and closes desktop notifications over D-Bus, with a second implementation that writes them
 * to a log instead. In the D-Bus one, Show and Close only queue a job; a single worker thread
 * takes the jobs in order, makes the blocking bus calls and runs the caller's callback. The queue
 * and the stop flag are shared under one mutex, while the bus connection belongs to the worker
 * until it has been joined. The logging one has no thread and calls back before Show returns.
 */
#include <systemd/sd-bus.h>

#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>

#include "platform/notifications/Notifications.h"

namespace platform {
namespace {

constexpr const char* kService = "org.freedesktop.Notifications";
constexpr const char* kPath = "/org/freedesktop/Notifications";
constexpr const char* kInterface = "org.freedesktop.Notifications";
// No call may hold the worker longer than this.
constexpr std::uint64_t kCallTimeoutMicroseconds = 2'000'000;
// Requests beyond this many waiting are dropped, so a stuck bus cannot grow the queue.
constexpr size_t kMaxQueued = 64;

class FreedesktopServer final : public NotificationServer {
 public:
  explicit FreedesktopServer(LogLine log) : log_(std::move(log)), worker_([this] { Run(); }) {}
  ~FreedesktopServer() override {
    {
      // Set under the lock so that the worker cannot miss it between testing its condition and
      // going to sleep.
      std::lock_guard lock(lock_);
      stopping_ = true;
    }
    wake_.notify_all();
    // Waits for the job in progress; jobs still queued are dropped. Only after this may the
    // connection be touched from here.
    worker_.join();
    if (bus_) sd_bus_flush_close_unref(bus_);
  }

  void Show(const ShownNotification& notification,
            std::function<void(std::uint32_t)> shown) override {
    // The job holds its own copy of the notification, since it runs after the caller has moved on.
    Queue([this, notification, shown = std::move(shown)] {
      std::uint32_t id = Notify(notification);
      if (shown) shown(id);
    });
  }

  void Close(std::uint32_t id) override {
    // 0 stands for a notification that was never shown.
    if (id == 0) return;
    Queue([this, id] { CloseNotification(id); });
  }

 private:
  void Queue(std::function<void()> job) {
    {
      std::lock_guard lock(lock_);
      if (jobs_.size() >= kMaxQueued) return;
      jobs_.push_back(std::move(job));
    }
    wake_.notify_one();
  }

  void Run() {
    for (;;) {
      std::function<void()> job;
      {
        std::unique_lock lock(lock_);
        // The condition also covers a job queued before the wait began and wake-ups without cause.
        wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
        if (stopping_) return;
        job = std::move(jobs_.front());
        jobs_.pop_front();
      }
      // Runs outside the lock, so a slow bus call does not hold up Show or Close.
      job();
    }
  }

  // The session bus, opened on first use; reopened after it was lost.
  sd_bus* Bus() {
    if (bus_ && sd_bus_is_open(bus_) > 0) return bus_;
    // The unref returns null, so bus_ does not dangle if opening a new connection fails.
    if (bus_) bus_ = sd_bus_flush_close_unref(bus_);
    sd_bus* bus = nullptr;
    int r = sd_bus_open_user(&bus);
    if (r < 0) {
      // sd-bus reports failure as a negative errno, hence the sign change for strerror.
      Report("Notifications are not shown: no session bus (" + std::string(strerror(-r)) + ")");
      return nullptr;
    }
    sd_bus_set_method_call_timeout(bus, kCallTimeoutMicroseconds);
    bus_ = bus;
    return bus_;
  }

  // Each step runs only while `r` is not negative, so the first failure skips the rest and reaches
  // the one cleanup at the end.
  std::uint32_t Notify(const ShownNotification& n) {
    sd_bus* bus = Bus();
    if (!bus) return 0;
    sd_bus_message* call = nullptr;
    sd_bus_message* reply = nullptr;
    sd_bus_error error = SD_BUS_ERROR_NULL;
    std::uint32_t id = 0;
    int r = sd_bus_message_new_method_call(bus, &call, kService, kPath, kInterface, "Notify");
    if (r >= 0)
      r = sd_bus_message_append(call, "susss", n.appName.c_str(), n.replacesId, n.icon.c_str(),
                                n.summary.c_str(), n.body.c_str());
    // An empty array: the notification offers no actions.
    if (r >= 0) r = sd_bus_message_append(call, "as", 0);
    if (r >= 0) {
      // The number after the signature counts the dictionary entries that follow, 1 or 2, and must
      // match them.
      if (n.desktopEntry.empty())
        r = sd_bus_message_append(call, "a{sv}", 1, "urgency", "y", n.urgency);
      else
        r = sd_bus_message_append(call, "a{sv}", 2, "urgency", "y", n.urgency, "desktop-entry", "s",
                                  n.desktopEntry.c_str());
    }
    // -1 leaves the display time to the server.
    if (r >= 0) r = sd_bus_message_append(call, "i", -1);
    if (r >= 0) r = sd_bus_call(bus, call, kCallTimeoutMicroseconds, &error, &reply);
    if (r >= 0) r = sd_bus_message_read(reply, "u", &id);
    if (r < 0) {
      // A failure before the call leaves `error` without a message, so the errno text stands in.
      Report("Notifications are not shown: " + std::string(kService) + " did not answer (" +
             (error.message ? std::string(error.message) : std::string(strerror(-r))) + ")");
      id = 0;
    } else {
      // A success re-arms Report, so the next loss gets a line again.
      reported_ = false;
    }
    // These accept what was never set, so it does not matter how far the steps got.
    sd_bus_error_free(&error);
    sd_bus_message_unref(reply);
    sd_bus_message_unref(call);
    return id;
  }

  void CloseNotification(std::uint32_t id) {
    sd_bus* bus = Bus();
    if (!bus) return;
    sd_bus_error error = SD_BUS_ERROR_NULL;
    // A notification that is already gone is no failure worth a line.
    sd_bus_call_method(bus, kService, kPath, kInterface, "CloseNotification", &error, nullptr, "u",
                       id);
    sd_bus_error_free(&error);
  }

  // One line per loss of the service, not one per notification.
  void Report(const std::string& line) {
    if (reported_) return;
    reported_ = true;
    if (log_) log_(line);
  }

  std::mutex lock_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> jobs_;
  bool stopping_ = false;
  // Worker thread only.
  sd_bus* bus_ = nullptr;
  bool reported_ = false;
  LogLine log_;
  // Declared last so that the thread starts after the members it uses have been constructed.
  std::thread worker_;
};

class LoggingServer final : public NotificationServer {
 public:
  explicit LoggingServer(LogLine log) : log_(std::move(log)) {}
  void Show(const ShownNotification& n, std::function<void(std::uint32_t)> shown) override {
    // A replacement keeps its identifier; new ones count from 1, as 0 would mean "not shown".
    std::uint32_t id = n.replacesId ? n.replacesId : ++last_;
    if (log_) log_("Notification " + std::to_string(id) + ": " + n.summary + " - " + n.body);
    // Runs on the caller's own thread, so the caller must not hold a lock that the callback takes.
    if (shown) shown(id);
  }
  void Close(std::uint32_t id) override {
    if (log_) log_("Notification " + std::to_string(id) + " closed");
  }

 private:
  LogLine log_;
  std::uint32_t last_ = 0;
};

}  // namespace

std::unique_ptr<NotificationServer> MakeFreedesktopNotificationServer(LogLine log) {
  return std::make_unique<FreedesktopServer>(std::move(log));
}

std::unique_ptr<NotificationServer> MakeLoggingNotificationServer(LogLine log) {
  return std::make_unique<LoggingServer>(std::move(log));
}

}  // namespace platform
