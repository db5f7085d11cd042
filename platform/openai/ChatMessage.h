#pragma once

#include <optional>
#include <string>

// One message of a conversation. An absent text (null in JSON) is std::nullopt.
struct ChatMessage {
  std::optional<std::string> Role;
  std::optional<std::string> Content;

  bool operator==(const ChatMessage&) const = default;
};
