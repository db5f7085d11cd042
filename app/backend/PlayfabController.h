#pragma once

#include <string>

#include "app/core/Singleton.h"

// The backend session: login, remote configuration and the ready mark.
class PlayfabController : public Singleton<PlayfabController> {
 public:
  std::string myID;
  std::string UserName;
  // The app-wide ready mark.
  bool isLoggedIn = false;
  std::string DecodedKey;
  std::string EngineModel;

  void Start() override;
};
