/*
 * Tap checks CanTap first, then selects the button's object before onClick runs, so handlers
 * already see the new selection.
 */
#include "engine/widgets/Button.h"

#include "engine/runtime/Runtime.h"

namespace engine {

bool Button::CanTap() const {
  return interactable && !IsPendingDestroy() && gameObject().ActiveInHierarchy() &&
         runtime().EventDispatcherActive();
}

bool Button::Tap() {
  if (!CanTap()) return false;
  runtime().selectedObject = Ref<SceneObject>(gameObject());
  onClick.Invoke();
  return true;
}

}  // namespace engine
