#pragma once

#include <memory>
#include <vector>

#include "platform/openai/ChatMessage.h"

// A conversation: the ordered list of its messages. Holders share one list object: assigning
// shares it, appending or emptying is seen by every holder. Copies are made explicitly.
using ChatList = std::vector<ChatMessage>;
using Conversation = std::shared_ptr<ChatList>;

inline Conversation NewConversation() { return std::make_shared<ChatList>(); }
inline Conversation CopyConversation(const Conversation& c) {
  return std::make_shared<ChatList>(c ? *c : ChatList{});
}
