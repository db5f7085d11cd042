#include "server/chat/TokenCount.h"

namespace server {

size_t CountTokens(std::string_view text) {
  size_t tokens = 0;
  size_t run = 0;  // length of the current run of ASCII letters and digits
  auto endRun = [&] {
    tokens += (run + 3) / 4;
    run = 0;
  };
  for (size_t i = 0; i < text.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    const bool word = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (word) {
      ++run;
      continue;
    }
    endRun();
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r') continue;
    // Continuation bytes belong to the code point their lead byte already counted.
    if ((c & 0xC0) != 0x80) ++tokens;
  }
  endRun();
  return tokens;
}

size_t CountPromptTokens(const std::vector<ChatMessage>& messages) {
  size_t tokens = 3;
  for (const ChatMessage& message : messages) {
    tokens +=
        3 + CountTokens(message.Role.value_or("")) + CountTokens(message.Content.value_or(""));
  }
  return tokens;
}

}  // namespace server
