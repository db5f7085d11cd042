#pragma once

#include <string>
#include <vector>

#include "platform/openai/ChatMessage.h"

namespace platform {

// One chat-completion request. On the wire each field becomes the member named after it in
// lower case with an underscore before each further capital ("max_tokens").
struct ChatRequest {
  std::string Model;
  std::vector<ChatMessage> Messages;
  float Temperature = 0.7f;
  int N = 1;
  bool Stream = true;
  // Asks a streamed answer to end with the server's token counts ("stream_options":
  // {"include_usage": true}, written after "stream"); servers that send none still answer.
  bool IncludeUsage = false;
  int MaxTokens = 1024;
  float PresencePenalty = 0;
  float FrequencyPenalty = 0;
};

}  // namespace platform
