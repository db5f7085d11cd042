#pragma once

#include "app/core/Singleton.h"

// The settings panel and the stored preferences behind it.
class SettingsManager : public Singleton<SettingsManager> {
 public:
  // The sound switch; mirrors the stored "soundEnabled".
  bool soundEnabled = true;

  void Awake() override;
};
