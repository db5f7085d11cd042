#pragma once

#include "app/core/Singleton.h"
#include "engine/routine/Routine.h"

// Watches the device's reachability on every physics step: shows the no-connection panel while
// offline and closes it when the connection returns, reloading the scene when the backend
// login never finished.
class InternetConnection : public Singleton<InternetConnection> {
 public:
  // A closing of the no-connection panel is in progress.
  bool cWorking = false;

  void FixedUpdate() override;

 private:
  engine::Routine ClosePopUp();
};
