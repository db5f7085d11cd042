#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

// One message of a conversation. An absent text (null in JSON) is std::nullopt.
//
// An answer also records how it was written, where that is known: the model that wrote it,
// when it was complete (local "yyyy-MM-ddTHH:mm:ss"), how long the request took, and the
// tokens the server counted for it. These travel only in conversation files, never in a
// request, and are absent for questions and for answers stored before they were kept.
struct ChatMessage {
  ChatMessage() = default;
  ChatMessage(std::optional<std::string> role, std::optional<std::string> content)
      : Role(std::move(role)), Content(std::move(content)) {}
  ChatMessage(std::optional<std::string> role, std::optional<std::string> content,
              std::optional<std::string> title)
      : Role(std::move(role)), Content(std::move(content)), Title(std::move(title)) {}

  std::optional<std::string> Role;
  std::optional<std::string> Content;
  // The name the user gave the conversation, kept on its first message only (absent until
  // renamed). Stored as one more member of that message's object, which readers that know
  // only Role and Content skip; never sent to the model.
  std::optional<std::string> Title{};
  std::optional<std::string> Model;
  std::optional<std::string> Time;
  std::optional<double> Duration;  // seconds from the request to the end of the answer
  std::optional<std::int64_t> PromptTokens;
  std::optional<std::int64_t> CompletionTokens;

  // The same message: the same role, text and title. How an answer was written is a note about it,
  // not part of it.
  bool operator==(const ChatMessage& other) const {
    return Role == other.Role && Content == other.Content && Title == other.Title;
  }
  // Whether any of the notes on how an answer was written is present.
  bool HasAnswerInfo() const {
    return Model || Time || Duration || PromptTokens || CompletionTokens;
  }
};
