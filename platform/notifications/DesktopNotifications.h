#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/notifications/Notifications.h"

namespace platform {

// Local notifications on a desktop. A desktop notification server shows notifications but
// cannot schedule them, so the schedule is kept here, in a file (so that a restart knows what
// was scheduled and what was shown), and Tick() shows each notification through the server
// when it falls due. Repeating ones move on by their interval; one that fell due several
// times while nothing ticked is shown once. Displayed notifications are closed by the
// identifiers the server returned. Nothing fires once the app has ended: a desktop app has no
// system scheduler to hand them to.
class DesktopNotifications final : public LocalNotifications {
 public:
  struct Options {
    std::string stateFile;
    // The wall clock that decides what is due.
    std::function<WallTime()> now;
    // Turns a notification's icon name ("small", "large") into what the server shows; empty
    // for none.
    std::function<std::string(const std::string& iconName)> icon;
    // The app's desktop file id ("tulvor" for tulvor.desktop), handed to the server.
    std::string desktopEntry;
  };

  // Limits on what is kept (and read back from the file).
  static constexpr size_t kMaxScheduled = 64;
  static constexpr size_t kMaxDisplayed = 256;
  static constexpr size_t kMaxStateBytes = 256 * 1024;

  DesktopNotifications(Options options, std::unique_ptr<NotificationServer> server);
  ~DesktopNotifications() override;

  void RegisterNotificationChannel(const NotificationChannel& channel) override;
  int SendNotification(const Notification& notification, const std::string& channelId) override;
  void CancelAllScheduledNotifications() override;
  void CancelAllDisplayedNotifications() override;
  std::vector<ScheduledNotification> Scheduled() const override;

  // Shows what has fallen due and takes in the server's replies. Main thread, once a frame.
  void Tick();
  // The server's identifiers of the notifications on screen.
  std::vector<std::uint32_t> Displayed() const { return displayed_; }
  const std::map<std::string, NotificationChannel>& Channels() const { return channels_; }

 private:
  struct Entry {
    ScheduledNotification scheduled;
    WallTime next;
    std::uint32_t shownAs = 0;  // the server's id of its last showing
  };
  struct Reply {
    std::uint64_t epoch;
    int scheduledId;
    std::uint32_t serverId;
  };
  // What the server's callbacks share with the main thread; outlives this object if a reply
  // comes late.
  struct Replies {
    std::mutex lock;
    std::vector<Reply> replies;
  };

  void Show(Entry& entry);
  void TakeReplies();
  void Load();
  void Save();

  Options options_;
  std::unique_ptr<NotificationServer> server_;
  std::map<std::string, NotificationChannel> channels_;
  std::vector<Entry> scheduled_;
  std::vector<std::uint32_t> displayed_;
  int lastId_ = 0;
  // Counts the cancellations of what is displayed: a reply that arrives after one is closed.
  std::uint64_t epoch_ = 0;
  std::shared_ptr<Replies> replies_ = std::make_shared<Replies>();
};

}  // namespace platform
