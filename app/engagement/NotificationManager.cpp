/*
 * Schedules four daily reminders when the app is paused and withdraws them when it resumes, so
 * they are pending only while the app is away. Start clears what an earlier run left behind and
 * registers the channel, whose Id the reminders sent on pause refer to. Reminders works out the
 * texts and times from the clock it is given and sends nothing itself.
 */
#include "app/engagement/NotificationManager.h"

#include <ctime>

#include "app/core/Services.h"

namespace {

constexpr auto kDay = std::chrono::hours(24);

platform::Notification Reminder(const char* title, const char* text, platform::WallTime fireTime) {
  platform::Notification n;
  n.Title = title;
  n.Text = text;
  n.SmallIcon = "small";
  n.LargeIcon = "large";
  n.FireTime = fireTime;
  // The reminder repeats every 24 hours counted from FireTime, so FireTime also sets the hour of
  // the later ones.
  n.RepeatInterval = std::chrono::duration_cast<std::chrono::seconds>(kDay);
  return n;
}

// `date` at hour:00:00 local time, or the next calendar day at that time when `now` is later.
platform::WallTime TodayOrTomorrowAt(std::tm date, int hour, platform::WallTime now) {
  date.tm_hour = hour;
  date.tm_min = 0;
  date.tm_sec = 0;
  // A negative flag makes mktime work out whether daylight saving applies at the new hour, which
  // may differ from the moment the date was taken.
  date.tm_isdst = -1;
  // mktime rewrites the structure it is given, so it gets a copy and date stays as set for the
  // second calculation.
  std::tm today = date;
  auto candidate = std::chrono::system_clock::from_time_t(std::mktime(&today));
  // With hour 8, a pause at 07:15 gives 08:00 today and one at 10:30 gives 08:00 tomorrow. At
  // exactly 08:00:00 the comparison is false and today is kept.
  if (now > candidate) {
    // mktime carries the day over into the next month or year; the daylight-saving flag is
    // worked out again for the new day.
    date.tm_mday += 1;
    date.tm_isdst = -1;
    candidate = std::chrono::system_clock::from_time_t(std::mktime(&date));
  }
  return candidate;
}

}  // namespace

platform::NotificationChannel NotificationManager::Channel() {
  platform::NotificationChannel channel;
  channel.Id = "TulvorAIChannel";
  channel.Name = "Tulvor AI";
  channel.Description = "Generic notifications";
  channel.Importance = platform::Importance::High;
  return channel;
}

std::vector<platform::Notification> NotificationManager::Reminders(
    const std::function<platform::WallTime()>& now) {
  std::vector<platform::Notification> reminders;
  // This reminder and the last one count from the moment of the pause, the two between them from
  // fixed local hours. A pause at 10:00 puts this one at 09:00 the next day, unless the clocks
  // change in between.
  reminders.push_back(
      Reminder("Ask me anything!", "I'm here to assist you", now() + std::chrono::hours(23)));
  std::time_t seconds = std::chrono::system_clock::to_time_t(now());
  std::tm date{};
  localtime_r(&seconds, &date);
  reminders.push_back(
      Reminder("Morning \U0001F31E\U0001F31E",
               "Need Breakfast suggestions?\U0001F373\U0001F953\U0001F95E\U0001F9C7",
               TodayOrTomorrowAt(date, 8, now())));
  reminders.push_back(Reminder("What to watch tonight?\U0001F37F\U0001F4FA",
                               "Come and ask me Now!\U0001F4FD\uFE0F\U0001F964",
                               TodayOrTomorrowAt(date, 21, now())));
  reminders.push_back(Reminder("Tulvor AI is here! \U0001F916",
                               "I would be happy to chat about anything you ask.",
                               now() + std::chrono::hours(16)));
  return reminders;
}

void NotificationManager::Start() {
  auto* notifications = App().services.notifications;
  if (!notifications) return;
  notifications->CancelAllScheduledNotifications();
  notifications->CancelAllDisplayedNotifications();
  notifications->RegisterNotificationChannel(Channel());
}

void NotificationManager::OnApplicationPause(bool paused) {
  auto* notifications = App().services.notifications;
  if (!notifications) return;
  if (paused) {
    auto& clock = App().clock();
    for (const auto& reminder : Reminders([&clock] { return clock.WallNow(); }))
      notifications->SendNotification(reminder, Channel().Id);
  } else {
    // Clears both the reminders still waiting and those already on display; the next pause
    // schedules a new set from its own time.
    notifications->CancelAllScheduledNotifications();
    notifications->CancelAllDisplayedNotifications();
  }
}
