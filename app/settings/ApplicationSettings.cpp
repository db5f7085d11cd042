/*
 * Awake sets 60 frames per second, background running and single touch, then copies the device
 * culture into languageCode.
 */
#include "app/settings/ApplicationSettings.h"

#include "app/core/AppServices.h"
#include "app/core/Services.h"

void ApplicationSettings::Awake() {
  engine::Runtime& rt = App();
  rt.targetFrameRate = 60;
  rt.runInBackground = true;
  rt.multiTouch = false;
  SetAppLanguage();
}

void ApplicationSettings::SetAppLanguage() { languageCode = AppServices::Current().deviceCulture; }
