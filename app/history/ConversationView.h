#pragma once

#include <cstddef>
#include <string>

#include "app/core/Conversation.h"
#include "engine/core/Ref.h"
#include "engine/runtime/Runtime.h"
#include "engine/scene/Component.h"
#include "engine/widgets/ScrollBar.h"

namespace ui {

// Which message of which conversation a bubble shows; on the root of every bubble made by
// MakeBubble, so that the bubble's own Copy and Edit know what they act on.
class BubbleMessage : public engine::Component {
 public:
  Conversation conversation;
  size_t index = 0;

  // The message, or null when the conversation has changed under the bubble.
  const ChatMessage* Message() const;
};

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

  // The bubble of message `index` of `conversation` as the last child of `parent`, sized and
  // filled: the user template for a question, the assistant one for an answer (with the line
  // saying how it was written); null, and nothing made, for any other role.
  engine::SceneObject* MakeBubble(engine::Runtime& runtime, engine::SceneObject& parent,
                                  const Conversation& conversation, size_t index) const;

  // The line under an answer: the model, the time it was complete, how long it took, and
  // the tokens and tokens per second when the server counted them, separated by " · ". Empty
  // for a message that carries none of these (a question, an answer from an older file).
  static std::string AnswerInfoText(const ChatMessage& message);
};

}  // namespace ui
