#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "app/core/Singleton.h"
#include "engine/core/Ref.h"

// Pause bookkeeping: stops read-aloud when the app goes to the background, records when, and
// reloads the scene when the app returns after more than five minutes.
class SpeechOutput;

class GameManager : public Singleton<GameManager> {
 public:
  static constexpr double kReloadAfterSeconds = 300;
  // Stopped when the app goes to the background; set by the scene.
  engine::Ref<SpeechOutput> speech;

  void OnApplicationPause(bool paused) override;

  // "PauseTime" is written as local date and time, "yyyy-MM-ddTHH:mm:ss.fff", whatever the
  // device's language, and read back the same way.
  static std::string FormatPauseTime(std::chrono::system_clock::time_point time);
  static std::optional<std::chrono::system_clock::time_point> ParsePauseTime(
      const std::string& text);
};
