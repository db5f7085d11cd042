/*
 * Compares reachability with the panel's state on each physics step. Going offline shows the panel
 * at once, while coming back starts ClosePopUp, which spreads the closing over half a second.
 */
#include "app/engagement/InternetConnection.h"

#include "app/backend/PlayfabController.h"
#include "app/chat/UIManager.h"
#include "app/core/Services.h"
#include "engine/widgets/Animator.h"
#include "platform/device/Device.h"

namespace {
bool Reachable() {
  auto* reachability = App().services.reachability;
  // Without a reachability service the device counts as online.
  return !reachability || reachability->IsReachable();
}
}  // namespace

void InternetConnection::FixedUpdate() {
  auto* panel = UIManager::Instance()->NoConnectionPanel.Get();
  if (!panel) return;
  bool reachable = Reachable();
  if (!reachable && !panel->ActiveSelf()) {
    panel->SetActive(true);
    if (auto* animator = panel->GetComponent<engine::Animator>()) animator->SetBool("Close", false);
    return;
  }
  if (reachable && !cWorking && panel->ActiveSelf()) StartRoutine(ClosePopUp());
}

engine::Routine InternetConnection::ClosePopUp() {
  // Keeps FixedUpdate from starting a second closing while the panel is still active during the
  // wait below.
  cWorking = true;
  auto* ui = UIManager::Instance();
  // Held as a reference and resolved again after the wait, because the panel may be gone by then.
  engine::Ref<engine::SceneObject> panel = ui->NoConnectionPanel;
  if (auto* p = panel.Get())
    if (auto* animator = p->GetComponent<engine::Animator>()) animator->SetBool("Close", true);
  co_await engine::Seconds(0.5);
  if (auto* p = panel.Get()) p->SetActive(false);
  if (!PlayfabController::Instance()->isLoggedIn) UIManager::Instance()->ReloadScene();
  cWorking = false;
  if (auto* p = panel.Get())
    if (auto* second = p->Child(1)) second->transform.scale = {1, 1};
}
