#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

#include "platform/openai/ChatMessage.h"

namespace server {

// The backend's own token count for "usage", since it runs no real tokeniser. It is simple and
// stable, and near what the service's tokenisers give for English:
//  - a run of ASCII letters or digits counts one token for every four characters or part of
//    four ("hello" is 2, "a" is 1, "2024" is 1);
//  - every other character that is not white space counts one token on its own (punctuation,
//    and each code point of other scripts, as they are seldom merged);
//  - white space counts nothing: it rides on the token after it.
size_t CountTokens(std::string_view text);

// The tokens of a chat request's messages, counted as the service documents for its chat
// models: every message costs 3 tokens besides its role's and content's, and the reply is
// primed with 3 more.
size_t CountPromptTokens(const std::vector<ChatMessage>& messages);

}  // namespace server
