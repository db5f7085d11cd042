#pragma once

#include <string>

#include "app/core/Conversation.h"

namespace app {

// A conversation as a Markdown document: its title as the top heading, each question as a
// quoted heading ("> ## " and its first line, its further lines quoted under it) and each
// answer as the model wrote it, which is Markdown already. The system message is left out.
std::string ConversationMarkdown(const ChatList& conversation, const std::string& title);

// How an export is written, by the name's ending: ".json" the conversation file itself,
// anything else Markdown.
enum class ExportFormat { Markdown, Json };
ExportFormat ExportFormatOf(const std::string& path);

// Writes `conversation` to `path` (atomically, replacing what is there): the bytes of its
// stored file `storedPath` for JSON (the conversation as the app writes it when that file
// cannot be read), else ConversationMarkdown. False, with `error`, when it cannot be written.
bool ExportConversation(const ChatList& conversation, const std::string& title,
                        const std::string& storedPath, const std::string& path,
                        std::string* error = nullptr);

}  // namespace app
