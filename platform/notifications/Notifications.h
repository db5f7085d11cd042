#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform {

// Importance of a notification channel, on the scale None 0, Low 2, Default 3, High 4.
enum class Importance { None = 0, Low = 2, Default = 3, High = 4 };
// Who sees a notification's content on a locked screen.
enum class LockScreenVisibility { Private = 0, Public = 1, Secret = -1 };

struct NotificationChannel {
  std::string Id;
  std::string Name;
  std::string Description;
  platform::Importance Importance = platform::Importance::None;
  bool CanBypassDnd = false;
  bool CanShowBadge = false;
  bool EnableLights = false;
  bool EnableVibration = false;
  std::vector<long> VibrationPattern;
  platform::LockScreenVisibility LockScreenVisibility = platform::LockScreenVisibility::Private;
};

using WallTime = std::chrono::system_clock::time_point;

// A local notification: shown at FireTime, and again every RepeatInterval after it when set.
struct Notification {
  std::string Title;
  std::string Text;
  std::string SmallIcon;
  std::string LargeIcon;
  WallTime FireTime;
  std::optional<std::chrono::seconds> RepeatInterval;
};

// A notification that the service holds, with the identifier SendNotification returned.
struct ScheduledNotification {
  int id = 0;
  std::string channelId;
  Notification notification;
};

// The device's local notifications, with channels: the app schedules them, the service shows
// them when they fall due. Main thread only.
class LocalNotifications {
 public:
  virtual ~LocalNotifications() = default;
  virtual void RegisterNotificationChannel(const NotificationChannel& channel) = 0;
  // Schedules a notification on a channel; returns its identifier.
  virtual int SendNotification(const Notification& notification, const std::string& channelId) = 0;
  virtual void CancelAllScheduledNotifications() = 0;
  // Removes every notification of the app that is on screen.
  virtual void CancelAllDisplayedNotifications() = 0;
  // What is scheduled, in the order it was sent.
  virtual std::vector<ScheduledNotification> Scheduled() const = 0;
};

// One notification as a desktop notification server shows it.
struct ShownNotification {
  std::string appName;
  std::string icon;  // a file path or an icon name; empty for none
  std::string summary;
  std::string body;
  std::uint8_t urgency = 1;  // 0 low, 1 normal, 2 critical
  // The app's desktop file without ".desktop", so the server can name and group it; may be empty.
  std::string desktopEntry;
  std::uint32_t replacesId = 0;
};

// A server that shows notifications now (it cannot schedule them): the freedesktop
// notification service on the session bus, or a stand-in. Safe to call from the main thread
// without blocking it.
class NotificationServer {
 public:
  virtual ~NotificationServer() = default;
  // Shows a notification; `shown` receives the server's identifier for it, or 0 when it could
  // not be shown. It may run on another thread.
  virtual void Show(const ShownNotification& notification,
                    std::function<void(std::uint32_t id)> shown) = 0;
  virtual void Close(std::uint32_t id) = 0;
};

// Where a server writes its one-line reports (any thread).
using LogLine = std::function<void(const std::string& line)>;

// The freedesktop notification service (org.freedesktop.Notifications) on the session bus,
// through sd-bus. Calls run on a worker thread of their own, each bounded by a timeout. Without
// a session bus or a notification server one line goes to `log` (once, until the service
// answers again) and nothing is shown.
std::unique_ptr<NotificationServer> MakeFreedesktopNotificationServer(LogLine log);

// A stand-in that writes each notification to `log` instead of showing it.
std::unique_ptr<NotificationServer> MakeLoggingNotificationServer(LogLine log);

}  // namespace platform
