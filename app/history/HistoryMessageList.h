#pragma once

#include <string>

#include "app/core/Conversation.h"
#include "engine/routine/Routine.h"
#include "engine/scene/Component.h"

// The component on each history entry: the conversation it shows and its file.
class HistoryMessageList : public engine::Component {
 public:
  Conversation messagesOnHistory;
  std::string filePath;
  // Made by the conversation engine during this run (not read at start-up): such an entry
  // learns its file only from a save of its own conversation.
  bool madeThisRun = false;
  // A search hit's whole title; its label shows the title with the match highlighted.
  std::string shownTitle;

  // Bound to the entry's button: opens the conversation and makes it the live one.
  void Click();
  // Rebuilds the conversation view from messagesOnHistory.
  void OnClickHistoryBox();

  static engine::Routine MovePanel();
  engine::Routine CloseFrameLater();
};
