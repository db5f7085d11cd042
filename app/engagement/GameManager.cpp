/*
 * Turns a pause and the return from it into a decision whether to reload the scene. The pause
 * stores a time stamp in the preferences; the return parses it and compares it with the clock. The
 * two text methods must therefore agree on one fixed form of 23 characters.
 */
#include "app/engagement/GameManager.h"

#include <cstdio>
#include <ctime>

#include "app/chat/UIManager.h"
#include "app/core/DateTime.h"
#include "app/core/PrefKeys.h"
#include "app/core/Services.h"
#include "app/voice/SpeechOutput.h"
#include "engine/log/DebugLog.h"

std::string GameManager::FormatPauseTime(std::chrono::system_clock::time_point time) {
  std::time_t seconds = std::chrono::system_clock::to_time_t(time);
  auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(
                    time - std::chrono::system_clock::from_time_t(seconds))
                    .count();
  // The conversion to whole seconds may land after `time`, which leaves a negative remainder: -250
  // ms becomes 750 ms of the second before.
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
  // The date-time, a point and exactly three digits of milliseconds.
  auto parsed = ParseIsoDateTimePrefix(text);
  // The point stands at index 19 and the digits start at 20, so ".007" gives 7 ms and a stamp
  // without milliseconds is refused. With exactly three digits left, stoi cannot throw.
  if (!parsed || text.size() != 23 || text[19] != '.' ||
      text.find_first_not_of("0123456789", 20) != std::string::npos)
    return std::nullopt;
  int millis = std::stoi(text.substr(20));
  std::tm local = *parsed;
  // mktime reads the fields as local time, the counterpart of localtime_r in FormatPauseTime; -1
  // is its error value.
  std::time_t seconds = std::mktime(&local);
  if (seconds == -1) return std::nullopt;
  return std::chrono::system_clock::from_time_t(seconds) + std::chrono::milliseconds(millis);
}

void GameManager::OnApplicationPause(bool paused) {
  auto now = App().clock().WallNow();
  if (paused) {
    if (auto* output = speech.Get()) output->StopSpeak();
    Prefs().SetString(prefs::kPauseTime, FormatPauseTime(now));
    return;
  }
  std::string stored = Prefs().GetString(prefs::kPauseTime, "");
  // Without a stamp the time away counts from now, so it is never above zero and no reload
  // follows.
  auto since = stored.empty() ? std::optional(now) : ParsePauseTime(stored);
  if (!since) {
    engine::DebugLog::Log("PauseTime could not be read: " + stored);
    return;
  }
  // "PauseTime" keeps whole milliseconds, so the time away is counted at that resolution too:
  // exactly five minutes must not come out a fraction of a millisecond longer.
  auto away = std::chrono::floor<std::chrono::milliseconds>(now) - *since;
  // Strictly more: 300.000 seconds away keeps the scene, 300.001 reloads it.
  if (std::chrono::duration<double>(away).count() > kReloadAfterSeconds)
    UIManager::Instance()->ReloadScene();
}
