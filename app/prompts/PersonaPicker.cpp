/*
 * Fills the model panel with persona cards at start and opens and closes that panel. The cards are
 * made by a routine spread over frames, so some may still be missing when the start step returns.
 * Closing is a routine as well: it sets the animator's flag, waits half a second and then
 * deactivates the panel.
 */
#include "app/prompts/PersonaPicker.h"

#include <string>

#include "app/core/Services.h"
#include "app/core/SoundManager.h"
#include "app/engagement/FirebaseManager.h"
#include "app/prompts/AIModel.h"
#include "engine/widgets/Animator.h"

using engine::NextFrame;
using engine::Seconds;

namespace ui {

void PersonaPicker::StartPersonaPicker() { StartRoutine(CreateModels()); }

engine::Routine PersonaPicker::CreateModels() {
  // The cards of a new scene start with the first one chosen.
  AIModel::lastSelectedAI = 0;
  co_await NextFrame();
  for (const auto& persona : ModelList) {
    if (auto* parent = ModelParent.Get()) {
      engine::SceneObject& card = App().Instantiate(persona, *parent);
      // The card's name is shown as the model's name, so the seven-character mark is cut out
      // wherever it occurs: "Chef(Clone)" becomes "Chef".
      for (size_t at; (at = card.name.find("(Clone)")) != std::string::npos;)
        card.name.erase(at, 7);
    }
    co_await NextFrame();
  }
  // Runs once, after the last card is in; the shift is relative to the container's position at
  // that moment.
  if (auto* parent = ModelParent.Get()) parent->transform.anchoredPosition.y -= 3500;
}

void PersonaPicker::OnClickModels() {
  if (auto* panel = ModelPanel.Get()) {
    panel->SetActive(true);
    if (auto* animator = panel->GetComponent<engine::Animator>()) {
      // CloseModels leaves this flag set, so it is cleared before the opening animation plays.
      animator->SetBool("Close", false);
      animator->Play("Model_Open", 0, 0);
    }
  }
  FirebaseManager::LogEvent("question_page_models_clicked");
  SoundManager::Instance()->PlayClickSound();
}

void PersonaPicker::OnClickCloseModels() {
  SoundManager::Instance()->PlayBackSound();
  StartRoutine(CloseModels());
}

engine::Routine PersonaPicker::CloseModels() {
  if (auto* panel = ModelPanel.Get())
    if (auto* animator = panel->GetComponent<engine::Animator>()) animator->SetBool("Close", true);
  co_await Seconds(0.5);
  if (auto* panel = ModelPanel.Get()) panel->SetActive(false);
}

}  // namespace ui
