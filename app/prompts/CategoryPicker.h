#pragma once

#include "app/core/ScreenPart.h"
#include "app/prompts/CategoryPages.h"
#include "engine/core/Ref.h"
#include "engine/routine/Routine.h"
#include "engine/runtime/Runtime.h"

namespace ui {

// The category panel: the category buttons and the page of suggestions of the one tapped (the
// pages themselves are in CategoryPages, which each category builds its page in).
class CategoryPicker : public ScreenPart, public CategoryPages {
 public:
  static CategoryPicker* Current();

  void OnClickCategory();
  void OnClickCloseCategories();
  // Bound to every category button: shows the page of the button just tapped.
  void OnClickCategoryButton();

 protected:
  // Steps of the host's lifecycle.
  void StartCategoryPicker();

 private:
  engine::Routine CloseCategories();
};

}  // namespace ui
