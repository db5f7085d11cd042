#pragma once

// Stored conversations for the benchmarks: English-looking prose, and folders of conversation
// files written the way the app writes them.

#include <chrono>
#include <cstdlib>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "app/history/SessionFiles.h"

namespace bench {

constexpr int kMessagesPerConversation = 20;
constexpr size_t kBytesPerMessage = 500;

// English-looking prose with the odd quotation, line break and apostrophe.
inline std::string Prose(std::mt19937& rng, size_t length) {
  static const char* const kWords[] = {
      "the",     "model",   "answer",  "question", "because",   "simple",   "example", "function",
      "value",   "however", "you",     "can",      "should",    "return",   "list",    "which",
      "between", "data",    "first",   "then",     "a",         "of",       "to",      "and",
      "in",      "is",      "that",    "it",       "for",       "with",     "as",      "on",
      "this",    "be",      "are",     "from",     "using",     "approach", "result",  "error",
      "file",    "string",  "number",  "time",     "code",      "consider", "note",    "each",
      "step",    "when",    "there's", "doesn't",  "important", "usually"};
  std::uniform_int_distribution<size_t> word(0, std::size(kWords) - 1);
  std::uniform_int_distribution<int> percent(0, 99);
  std::string text;
  bool sentenceStart = true;
  while (text.size() < length) {
    std::string w = kWords[word(rng)];
    if (sentenceStart) w[0] = static_cast<char>(w[0] - 'a' + 'A');
    if (!text.empty()) text += ' ';
    const int roll = percent(rng);
    if (roll < 2) w = "\"" + w + "\"";
    text += w;
    sentenceStart = false;
    if (roll >= 90) {
      text += '.';
      sentenceStart = true;
      if (roll >= 98) text += "\n\n";
    } else if (roll >= 84) {
      text += ',';
    }
  }
  text.resize(length);
  return text;
}

inline ChatList MakeConversation(std::mt19937& rng) {
  ChatList conversation;
  conversation.push_back({"system", Prose(rng, kBytesPerMessage)});
  for (int i = 1; i < kMessagesPerConversation; ++i) {
    conversation.push_back({i % 2 == 1 ? "user" : "assistant", Prose(rng, kBytesPerMessage)});
  }
  return conversation;
}

// Writes `count` conversations of kMessagesPerConversation messages into `folder` (which must
// exist), one minute apart from a fixed date, and returns their paths, oldest first. The same
// seed gives the same files.
inline std::vector<std::string> WriteStoredConversations(const std::string& folder, int count,
                                                         unsigned seed = 1234) {
  app::SessionFiles files(folder);
  std::mt19937 rng(seed);
  const auto when = std::chrono::system_clock::from_time_t(1700000000);
  std::vector<std::string> paths;
  for (int i = 0; i < count; ++i) {
    const app::SaveResult saved =
        files.Save("", MakeConversation(rng), when + std::chrono::minutes(i));
    if (!saved.Ok()) std::abort();
    paths.push_back(saved.path);
  }
  return paths;
}

}  // namespace bench
