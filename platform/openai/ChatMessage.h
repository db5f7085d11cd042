#pragma once

#include <optional>
#include <string>

// One message of a conversation. An absent text (null in JSON) is std::nullopt.
struct ChatMessage {
  std::optional<std::string> Role;
  std::optional<std::string> Content;
  // The name the user gave the conversation, kept on its first message only (absent until
  // renamed). Stored as one more member of that message's object, which readers that know
  // only Role and Content skip; never sent to the model.
  std::optional<std::string> Title{};

  bool operator==(const ChatMessage&) const = default;
};
