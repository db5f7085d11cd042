#pragma once

#include "app/core/ScreenPart.h"
#include "engine/core/Ref.h"
#include "engine/routine/Routine.h"
#include "engine/widgets/Animator.h"
#include "engine/widgets/Slider.h"

namespace ui {

// The panels the header opens (settings, no connection, forced update) and the assistant
// avatar's tap animations.
class PanelNavigation : public ScreenPart {
 public:
  static PanelNavigation* Current();

  engine::Ref<engine::SceneObject> SettingPanel;
  engine::Ref<engine::Slider> SpeechSpeedSlider;
  engine::Ref<engine::SceneObject> NoConnectionPanel;
  engine::Ref<engine::SceneObject> forceUpdatePanel;
  engine::Ref<engine::Animator> robotAnimator;
  // The last tap animation played; -1 lets the first tap choose any.
  int previousAnimNumber = -1;

  void OnClickSetting();
  void OnClickCloseSetting();
  void OnClickReconnect();
  void OnClickUpdate();
  void OnRobotClicked();
  // Reloads the scene, which recreates every manager.
  void ReloadScene();

 protected:
  // Steps of the host's lifecycle.
  void StartPanelNavigation();

 private:
  // The backend session asks for an update: the update panel opens.
  void ListenToBackend();
  engine::Routine CloseSetting();
  engine::Routine ReconnectBounce();
  engine::Routine RobotAnimation();
};

}  // namespace ui
