#pragma once

#include <string>

// What a suggestion button leaves for the screen and the conversation engine to read, apart
// from the button itself (whose header reaches the screen's parts).
class SuggestionChoice {
 public:
  // The text of the suggestion that last started a conversation; the new history entry is
  // titled with it.
  static inline std::string lastClickedSuggestion;
};
