/*
 * Turns a conversation into the bytes of an export and writes them out. The target name's ending
 * picks the form: JSON prefers the stored file's own bytes, while Markdown is built message by
 * message from text whose line breaks are first made uniform. Both forms end in the same atomic
 * write, whose result goes back to the caller.
 */
#include "app/history/ConversationExport.h"

#include <algorithm>
#include <cctype>

#include "platform/fs/AtomicFile.h"
#include "platform/json/ConversationJson.h"

namespace app {
namespace {

std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

// Line breaks of any kind as "\n", without the ones at the end.
std::string Lines(std::string text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    // "\r\n" becomes one break and a lone "\r" becomes one too, so the quoting below can split on
    // "\n" alone.
    if (text[i] == '\r') {
      out.push_back('\n');
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else {
      out.push_back(text[i]);
    }
  }
  while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
  return out;
}

}  // namespace

std::string ConversationMarkdown(const ChatList& conversation, const std::string& title) {
  std::string out;
  const std::string heading = Lines(title);
  if (!heading.empty()) {
    std::string line = heading;
    // A Markdown heading ends at its line break, so a title of several lines is joined into one.
    std::replace(line.begin(), line.end(), '\n', ' ');
    out += "# " + line + "\n";
  }
  for (const ChatMessage& message : conversation) {
    if (!message.Content) continue;
    const std::string role = message.Role.value_or("");
    const std::string text = Lines(*message.Content);
    if (role == "user") {
      // A suggestion's question is a single space: nothing to show.
      if (text.find_first_not_of(" \t\n") == std::string::npos) continue;
      if (!out.empty()) out += "\n";
      size_t start = text.find_first_not_of(" \t\n");
      bool first = true;
      // "a\n\nb" gives "> ## a", ">" and "> b". The last line sets `end` to the size, so `start`
      // passes it and the loop stops.
      while (start <= text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(start, end - start);
        out += first ? "> ## " + line + "\n" : (line.empty() ? ">\n" : "> " + line + "\n");
        first = false;
        start = end + 1;
      }
    } else if (role == "assistant") {
      if (text.empty()) continue;
      if (!out.empty()) out += "\n";
      out += text + "\n";
    }
  }
  return out;
}

ExportFormat ExportFormatOf(const std::string& path) {
  const std::string lower = Lower(path);
  // The length test comes first because `size() - 5` would wrap around on a shorter name.
  // "Chat.JSON" counts as JSON, since the case is folded above.
  return lower.size() >= 5 && lower.compare(lower.size() - 5, 5, ".json") == 0
             ? ExportFormat::Json
             : ExportFormat::Markdown;
}

bool ExportConversation(const ChatList& conversation, const std::string& title,
                        const std::string& storedPath, const std::string& path,
                        std::string* error) {
  std::string bytes;
  if (ExportFormatOf(path) == ExportFormat::Json) {
    if (storedPath.empty() || !platform::ReadWholeFile(storedPath, bytes))
      bytes = platform::EncodeConversation(conversation);
  } else {
    bytes = ConversationMarkdown(conversation, title);
  }
  return platform::WriteFileAtomically(path, bytes, error);
}

}  // namespace app
