/*
 * Opens and closes the category panel and swaps the category page on show. The panel opens when
 * the chat screen signals that it is ready for questions, or on a direct call. The page on show is
 * tracked in lastSuggestionBase, which the General category's component sets first and each
 * successful tap here moves on.
 */
#include "app/prompts/CategoryPicker.h"

#include "app/chat/ChatScreen.h"
#include "app/core/Services.h"
#include "app/core/SoundManager.h"
#include "app/prompts/Suggestion.h"
#include "engine/widgets/Animator.h"

using engine::Seconds;

namespace ui {

void CategoryPicker::StartCategoryPicker() {
  Sibling<ChatScreen>().onReadyForQuestions.AddListener(
      Listener(*this, &CategoryPicker::OnClickCategory));
}

void CategoryPicker::OnClickCategory() {
  auto* panel = CategoriesPanel.Get();
  // A panel that is already active is left alone, so a repeated signal replays neither the sound
  // nor the animation.
  if (!panel || panel->ActiveSelf()) return;
  panel->SetActive(true);
  SoundManager::Instance()->PlayClickSound();
  if (auto* animator = panel->GetComponent<engine::Animator>()) {
    animator->SetBool("Close", false);
    animator->Play("Categories", 0, 0);
  }
}

void CategoryPicker::OnClickCloseCategories() {
  SoundManager::Instance()->PlayBackSound();
  StartRoutine(CloseCategories());
}

engine::Routine CategoryPicker::CloseCategories() {
  if (auto* panel = CategoriesPanel.Get())
    if (auto* animator = panel->GetComponent<engine::Animator>()) animator->SetBool("Close", true);
  // The panel stays active while the closing animation runs, and is looked up again afterwards
  // because it may be gone by then.
  co_await Seconds(0.5);
  if (auto* panel = CategoriesPanel.Get()) panel->SetActive(false);
}

void CategoryPicker::OnClickCategoryButton() {
  SoundManager::Instance()->PlayClickSound();
  // The button just tapped; anything else selected (or nothing) leaves the page as it is.
  auto* selected = App().selectedObject.Get();
  auto* category = selected ? selected->GetComponent<Suggestion>() : nullptr;
  auto* page = category ? category->sbase.Get() : nullptr;
  if (!page) return;
  // Hiding comes before showing, so tapping the category already on show leaves its page visible.
  if (auto* shown = lastSuggestionBase.Get()) shown->SetActive(false);
  page->SetActive(true);
  lastSuggestionBase = category->sbase;
}

}  // namespace ui
