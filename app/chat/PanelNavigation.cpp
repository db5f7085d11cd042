/*
 * Opens and closes the settings panel, shows the update panel when the backend asks for it, and
 * plays the avatar's tap animation. Click handlers do their immediate work and hand anything that
 * takes time to a routine, which waits frames or seconds between animator changes. Widgets are
 * looked up again after each wait, since they may be gone by then.
 */
#include "app/chat/PanelNavigation.h"

#include <random>

#include "app/backend/PlayfabController.h"
#include "app/chat/ChatScreen.h"
#include "app/core/AppServices.h"
#include "app/core/PrefKeys.h"
#include "app/core/Services.h"
#include "app/core/SoundManager.h"
#include "app/engagement/FirebaseManager.h"
#include "engine/widgets/Animator.h"
#include "platform/device/Device.h"

using engine::NextFrame;
using engine::Seconds;

namespace ui {

void PanelNavigation::StartPanelNavigation() { ListenToBackend(); }

void PanelNavigation::ListenToBackend() {
  engine::Ref<engine::Component> host(Host());
  // The listener captures a bare `this`, so it checks the host reference first and touches no
  // member once the host is gone.
  PlayfabController::Instance()->onUpdateNeeded.AddListener([host, this] {
    if (!host.Get()) return;
    if (auto* panel = forceUpdatePanel.Get()) panel->SetActive(true);
  });
}

void PanelNavigation::OnClickSetting() {
  SoundManager::Instance()->PlayClickSound();
  if (auto* panel = SettingPanel.Get()) {
    panel->SetActive(true);
    // CloseSetting leaves "Close" set, so it is cleared before the opening animation plays.
    if (auto* animator = panel->GetComponent<engine::Animator>()) {
      animator->SetBool("Close", false);
      animator->Play("Setting", 0, 0);
    }
  }
  if (auto* slider = SpeechSpeedSlider.Get())
    slider->SetValue(Prefs().GetFloat(prefs::kReadSpeed, 1));
  Sibling<ChatScreen>().RefreshConnection();
  FirebaseManager::LogEvent("setting_btn_clicked");
}

void PanelNavigation::OnClickCloseSetting() {
  SoundManager::Instance()->PlayBackSound();
  StartRoutine(CloseSetting());
}

engine::Routine PanelNavigation::CloseSetting() {
  if (auto* panel = SettingPanel.Get())
    if (auto* animator = panel->GetComponent<engine::Animator>()) animator->SetBool("Close", true);
  // The panel stays active for half a second so that its closing animation can be seen before it
  // is hidden.
  co_await Seconds(0.5);
  if (auto* panel = SettingPanel.Get()) panel->SetActive(false);
}

void PanelNavigation::OnClickReconnect() {
  auto* reachability = App().services.reachability;
  if (reachability && !reachability->IsReachable()) StartRoutine(ReconnectBounce());
}

engine::Routine PanelNavigation::ReconnectBounce() {
  auto animator = [this]() -> engine::Animator* {
    auto* panel = NoConnectionPanel.Get();
    return panel ? panel->GetComponent<engine::Animator>() : nullptr;
  };
  // "Close" is held for two frames and then released, so the panel moves without being
  // deactivated.
  if (auto* a = animator()) a->SetBool("Close", true);
  co_await NextFrame();
  co_await NextFrame();
  if (auto* a = animator()) a->SetBool("Close", false);
}

void PanelNavigation::OnClickUpdate() {
  if (auto* urls = App().services.urls) urls->Open(AppServices::Current().config.storePage);
}

void PanelNavigation::OnRobotClicked() { StartRoutine(RobotAnimation()); }

engine::Routine PanelNavigation::RobotAnimation() {
  // The selection is remembered here because it may change during the waits; the object hidden now
  // is the one shown again at the end.
  engine::Ref<engine::SceneObject> target = App().selectedObject;
  if (auto* t = target.Get()) t->SetActive(false);
  static std::mt19937 rng(std::random_device{}());
  std::uniform_int_distribution<int> draw(1, 3);
  // Redrawn until it differs from the last one: after a 2, draws of 2 and 3 play 3.
  int number = draw(rng);
  while (number == previousAnimNumber) number = draw(rng);
  previousAnimNumber = number;
  auto* sound = SoundManager::Instance();
  if (number == 1) sound->PlayRobotAnimCircleSound();
  if (number == 2) sound->PlayRobotAnimFlySound();
  if (number == 3) sound->PlayRobotAnimMiddleSound();
  if (auto* animator = robotAnimator.Get()) animator->SetInteger("RobotAnimation", number);
  co_await Seconds(0.5);
  if (auto* animator = robotAnimator.Get()) animator->SetInteger("RobotAnimation", 0);
  // The hidden object returns after 3.4 seconds for animation 3 (0.5 + 1.6 + 1.3) and after 1.8
  // for the others.
  if (number == 3) {
    co_await Seconds(1.6);
    co_await Seconds(1.3);
  } else {
    co_await Seconds(1.3);
  }
  if (auto* t = target.Get()) t->SetActive(true);
}

void PanelNavigation::ReloadScene() { App().ReloadScene(); }

}  // namespace ui
