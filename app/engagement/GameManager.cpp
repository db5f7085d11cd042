#include "app/engagement/GameManager.h"

#include <cstdio>
#include <ctime>

#include "app/chat/UIManager.h"
#include "app/core/Services.h"
#include "app/voice/SpeechOutput.h"
#include "engine/log/DebugLog.h"

std::string GameManager::FormatPauseTime(std::chrono::system_clock::time_point time) {
  std::time_t seconds = std::chrono::system_clock::to_time_t(time);
  auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(
                    time - std::chrono::system_clock::from_time_t(seconds))
                    .count();
  if (millis < 0) {
    millis += 1000;
    --seconds;
  }
  std::tm local{};
  localtime_r(&seconds, &local);
  char text[40];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03d", local.tm_year + 1900,
                local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec,
                static_cast<int>(millis));
  return text;
}

std::optional<std::chrono::system_clock::time_point> GameManager::ParsePauseTime(
    const std::string& text) {
  int year, month, day, hour, minute, second, millis, used = 0;
  if (std::sscanf(text.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d.%3d%n", &year, &month, &day, &hour,
                  &minute, &second, &millis, &used) != 7 ||
      used != static_cast<int>(text.size()) || text.size() != 23)
    return std::nullopt;
  if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 60)
    return std::nullopt;
  std::tm local{};
  local.tm_year = year - 1900;
  local.tm_mon = month - 1;
  local.tm_mday = day;
  local.tm_hour = hour;
  local.tm_min = minute;
  local.tm_sec = second;
  local.tm_isdst = -1;
  std::time_t seconds = std::mktime(&local);
  if (seconds == -1) return std::nullopt;
  return std::chrono::system_clock::from_time_t(seconds) + std::chrono::milliseconds(millis);
}

void GameManager::OnApplicationPause(bool paused) {
  auto now = App().clock().WallNow();
  if (paused) {
    SpeechOutput::Instance()->Stop();
    Prefs().SetString("PauseTime", FormatPauseTime(now));
    return;
  }
  std::string stored = Prefs().GetString("PauseTime", "");
  auto since = stored.empty() ? std::optional(now) : ParsePauseTime(stored);
  if (!since) {
    engine::DebugLog::Log("PauseTime could not be read: " + stored);
    return;
  }
  // "PauseTime" keeps whole milliseconds, so the time away is counted at that resolution too:
  // exactly five minutes must not come out a fraction of a millisecond longer.
  auto away = std::chrono::floor<std::chrono::milliseconds>(now) - *since;
  if (std::chrono::duration<double>(away).count() > kReloadAfterSeconds)
    UIManager::Instance()->ReloadScene();
}
