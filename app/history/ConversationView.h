#pragma once

#include "app/core/Conversation.h"
#include "engine/core/Ref.h"
#include "engine/runtime/Runtime.h"
#include "engine/widgets/ScrollBar.h"

namespace ui {

// The conversation view's widgets, which each history entry builds the view in, apart from the
// history list's behaviour (which reaches the entries).
class ConversationView {
 public:
  // The view of the scene's UIManager.
  static ConversationView* Current();

  // The conversation view's panel.
  engine::Ref<engine::SceneObject> chatHistoryPanel;
  engine::Ref<engine::SceneObject> HistoryMessageParent;
  engine::Runtime::Template userBubbleTemplate;
  engine::Runtime::Template assistantBubbleTemplate;
  engine::Ref<engine::ScrollBar> HistoryScrollbar;
  // The conversation the conversation view was last built from.
  Conversation conversationInView;
};

}  // namespace ui
