#pragma once

#include <string>

#include "engine/core/Ref.h"
#include "engine/scene/Component.h"
#include "engine/widgets/Button.h"
#include "engine/widgets/Image.h"
#include "engine/widgets/RichTextLabel.h"

// A persona card of the model panel: an assistant with its own role prompt and temperature.
// Choosing it ends the conversation on screen; the next question begins a new one with it.
// The card's object name is the persona's name.
class AIModel : public engine::Component {
 public:
  float Temperature = 0.7f;
  std::string Role;
  // The greeting shown in the answer label when the persona is chosen.
  std::string InitialText;
  engine::Ref<engine::Image> TopFrame;
  engine::Ref<engine::Image> BottomFrame;
  // Frame pictures of a chosen and of a not chosen card, under the resource folder.
  std::string SelectedSprite;
  std::string UnSelectedSprite;
  // Position among the cards of the card chosen last.
  static inline int lastSelectedAI = 0;
  engine::Ref<engine::Button> selectButton;
  engine::Ref<engine::RichTextLabel> Description;
  // Spoken when the persona is chosen.
  std::string ShortDescription;

  void OnSelectModel();
};
