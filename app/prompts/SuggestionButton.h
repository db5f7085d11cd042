#pragma once

#include <string>

#include "app/prompts/SuggestionChoice.h"
#include "engine/core/Ref.h"
#include "engine/scene/Component.h"
#include "engine/widgets/RichTextLabel.h"

// A suggestion on a category page. Tapped while no answer streams, it begins a new
// conversation with its role prompt and sends it at once; while an answer streams, it only
// prepares the next question. It leaves its text in `lastClickedSuggestion` (SuggestionChoice).
class SuggestionButton : public engine::Component, public SuggestionChoice {
 public:
  // The button's label (child 0).
  engine::Ref<engine::RichTextLabel> suggestion;
  // The role prompt that goes with this suggestion.
  std::string Role;
  // The suggestion as written (an Arabic label holds it shaped for display): what goes into
  // the input field and the history title.
  std::string text;

  void ClickSuggestion();

 private:
  // The label's text as the user reads it: `text` when set, else the label's own.
  std::string WrittenText() const;
};
