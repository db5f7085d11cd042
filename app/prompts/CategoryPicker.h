#pragma once

#include "app/core/ScreenPart.h"
#include "engine/core/Ref.h"
#include "engine/routine/Routine.h"
#include "engine/runtime/Runtime.h"

namespace ui {

// The category panel: the category buttons and the page of suggestions of the one tapped.
class CategoryPicker : public ScreenPart {
 public:
  static CategoryPicker* Current();

  engine::Ref<engine::SceneObject> CategoriesPanel;
  // The category pages: their container, the page shown, and the templates of a page (child 0
  // holds, as its child 0, the container of the buttons) and of a suggestion button.
  engine::Ref<engine::SceneObject> SuggestionBaseParent;
  engine::Ref<engine::SceneObject> lastSuggestionBase;
  engine::Runtime::Template suggestionPageTemplate;
  engine::Runtime::Template suggestionButtonTemplate;

  void OnClickCategory();
  void OnClickCloseCategories();
  // Bound to every category button: shows the page of the button just tapped.
  void OnClickCategoryButton();

 private:
  engine::Routine CloseCategories();
};

}  // namespace ui
