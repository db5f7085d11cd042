#pragma once

#include <functional>
#include <vector>

#include "engine/scene/Component.h"
#include "platform/notifications/Notifications.h"

// Reminders that invite the user back: four are scheduled whenever the app goes to the
// background, and every notification of the app, scheduled or shown, is cancelled when it
// returns and once at scene start.
class NotificationManager : public engine::Component {
 public:
  void Start() override;
  void OnApplicationPause(bool paused) override;

  // The channel every reminder goes to.
  static platform::NotificationChannel Channel();
  // Reminders 1 to 4 for a pause now. `now` is read as the reminders are built: the morning
  // reminder takes the local date from it once, and each of the two daily reminders reads it
  // again to decide between today and tomorrow (a calendar day on, whatever its length).
  static std::vector<platform::Notification> Reminders(
      const std::function<platform::WallTime()>& now);
};
