#include "app/settings/SettingsManager.h"

#include "app/core/Services.h"

void SettingsManager::Awake() {
  engine::Runtime& rt = App();
  rt.targetFrameRate = 60;
  rt.runInBackground = true;
  rt.screenNeverSleeps = true;
  rt.multiTouch = false;
  soundEnabled = Prefs().GetInt("soundEnabled", 1) == 1;
  // The interface language is English until the language documents exist.
  if (Prefs().GetString("AppTextLanguage", "").empty()) Prefs().SetString("AppTextLanguage", "en");
}
