#pragma once

#include <string>

#include "app/core/Singleton.h"

// Engine-wide run settings and the device culture's name, recorded at creation.
class ApplicationSettings : public Singleton<ApplicationSettings> {
 public:
  // The device culture's name ("de-DE").
  std::string languageCode;

  void Awake() override;
  void SetAppLanguage();
};
