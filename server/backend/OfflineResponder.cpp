/*
 * Replies to any chat call with the same fixed text, whatever the call holds. The text is cut at
 * its spaces into words, the words are grouped into pieces, and the pieces go into the reply's
 * chunks together with the delay set at construction.
 */
#include "server/backend/OfflineResponder.h"

namespace server {

const std::string& OfflineResponder::AnswerText() {
  static const std::string kText =
      "Hello! I'm running offline right now: no language-model service is connected, so I "
      "can't answer your question yet. To connect one, open Settings, then Connection: enter "
      "your server's address and API key and choose a model, or pick a local server found on "
      "this computer, and press Save. No restart is needed. I'll be happy to help as soon as "
      "that's done.";
  return kText;
}

std::vector<std::string> OfflineResponder::Pieces() {
  // Words keep their trailing space; the pieces take one word, then two, in turn, so the
  // text grows unevenly, as a real stream does.
  std::vector<std::string> words;
  const std::string& text = AnswerText();
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find(' ', start);
    // The end goes one past the space, so joining the words gives back the exact text; the last
    // word has no space and runs to the end.
    end = end == std::string::npos ? text.size() : end + 1;
    words.push_back(text.substr(start, end - start));
    start = end;
  }
  std::vector<std::string> pieces;
  for (size_t i = 0; i < words.size();) {
    // Four words give pieces of one, two and one: the inner loop also stops when the words run
    // out.
    const size_t take = (pieces.size() % 2 == 0) ? 1 : 2;
    std::string piece;
    for (size_t k = 0; k < take && i < words.size(); ++k) piece += words[i++];
    pieces.push_back(std::move(piece));
  }
  return pieces;
}

ChatReply OfflineResponder::operator()(const ChatCall&) const {
  ChatReply reply;
  reply.chunks = Pieces();
  reply.delay = delay_;
  return reply;
}

}  // namespace server
