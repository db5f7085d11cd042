#pragma once

#include <string>

#include "engine/scene/Component.h"

// One suggestion category page and its buttons.
class Suggestion : public engine::Component {
 public:
  // The text of the suggestion that last started a conversation.
  static inline std::string lastClickedSuggestion;
};
