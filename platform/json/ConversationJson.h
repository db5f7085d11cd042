#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/openai/ChatMessage.h"

namespace platform {

// Writes a conversation in the conversation-file format: a compact JSON array (no whitespace
// between tokens) with one object per message, each with exactly the members "Role" and then
// "Content"; an absent text is the literal null. A message with a Title (the first one of a
// renamed conversation) has a third member, "Title", after them. Strings are escaped only where
// JSON requires it: quotation mark and backslash as \" and \\, the control characters U+0008,
// U+0009, U+000A, U+000C and U+000D as \b, \t, \n, \f and \r, every other control character below
// U+0020 as \u00XX with lower-case hex digits. '/' and DEL are written as they are, and so is
// every non-ASCII character (UTF-8, never \u escapes). The result is UTF-8 without a
// byte-order mark. A byte sequence in a message that is not valid UTF-8 is written as U+FFFD,
// one per maximal invalid subsequence (the Unicode recommended practice), so the file is
// always valid UTF-8 and valid JSON.
std::string EncodeConversation(const std::vector<ChatMessage>& conversation);

// Reads a conversation file. Accepts what EncodeConversation writes and, beyond it:
// - member names in any letter case ("role", "CONTENT"); when a name occurs twice in one
//   object, the last one wins;
// - members with other names, whatever their value (ignored);
// - "Title" (any letter case) as the message's Title when it is text; any other value there
//   leaves the message without one;
// - absent members (the field stays std::nullopt), null (std::nullopt);
// - insignificant whitespace;
// - a byte-order mark of UTF-8, UTF-16 LE/BE or UTF-32 LE/BE; without one the bytes are UTF-8.
// A number or true/false as Role or Content is taken as its text as written ("42", "1e3",
// "true"); an object or array there makes the input not a conversation. Texts that are not
// valid UTF-8 after decoding (stray bytes in a UTF-8 file, a lone \uDC00 escape) have each
// maximal invalid subsequence replaced with U+FFFD, so every returned text is valid UTF-8.
// Returns std::nullopt and a short reason in `error` (when given) for input that is not a
// JSON array of objects: invalid or truncated JSON, another root, an element that is not an
// object, trailing content after the array, nesting deeper than 64 levels, or text that is
// not valid in the encoding its byte-order mark names, or more than 100,000 messages.
std::optional<std::vector<ChatMessage>> DecodeConversation(std::string_view bytes,
                                                           std::string* error = nullptr);

// The same, parsing in place: `buffer` is used as scratch space and holds unspecified bytes
// afterwards. Saves a copy of the input when the caller owns it anyway, as after reading a
// whole file.
std::optional<std::vector<ChatMessage>> DecodeConversationInPlace(std::string& buffer,
                                                                  std::string* error = nullptr);

}  // namespace platform
