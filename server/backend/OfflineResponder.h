#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "server/chat/ChatEndpoint.h"

namespace server {

// Answers every chat request while no language-model service is configured: a short, friendly
// note that says so and how to configure one, streamed a word or two at a time.
class OfflineResponder {
 public:
  explicit OfflineResponder(std::chrono::milliseconds delay = std::chrono::milliseconds(45))
      : delay_(delay) {}

  ChatReply operator()(const ChatCall& call) const;

  // The whole answer.
  static const std::string& AnswerText();
  // The answer in the pieces it is streamed in: one or two words each, with their spaces.
  static std::vector<std::string> Pieces();

 private:
  std::chrono::milliseconds delay_;
};

}  // namespace server
