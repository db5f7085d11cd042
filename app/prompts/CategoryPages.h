#pragma once

#include "engine/core/Ref.h"
#include "engine/runtime/Runtime.h"

namespace ui {

// The category pages as the category panel holds them: what each category's `Suggestion`
// builds its page from, apart from the panel's behaviour (which reaches the categories).
class CategoryPages {
 public:
  // The pages of the scene's UIManager.
  static CategoryPages* Current();

  engine::Ref<engine::SceneObject> CategoriesPanel;
  // The category pages: their container, the page shown, and the templates of a page (child 0
  // holds, as its child 0, the container of the buttons) and of a suggestion button.
  engine::Ref<engine::SceneObject> SuggestionBaseParent;
  engine::Ref<engine::SceneObject> lastSuggestionBase;
  engine::Runtime::Template suggestionPageTemplate;
  engine::Runtime::Template suggestionButtonTemplate;
};

}  // namespace ui
