#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace platform {

// What one streamed chunk adds to a choice. Absent (or null) members are std::nullopt.
struct ChatDelta {
  std::optional<std::string> role;
  std::optional<std::string> content;
};

struct ChatChoice {
  ChatDelta delta;
};

// The choices of one chunk, in order. A streamed answer has one choice a chunk, and hundreds of
// thousands of chunks, so the first choice is held in place and only further ones are
// allocated.
class ChatChoices {
 public:
  bool empty() const { return size_ == 0; }
  size_t size() const { return size_; }
  ChatChoice& operator[](size_t i) { return i == 0 ? first_ : rest_[i - 1]; }
  const ChatChoice& operator[](size_t i) const { return i == 0 ? first_ : rest_[i - 1]; }
  const ChatChoice& at(size_t i) const {
    if (i >= size_) throw std::out_of_range("no such choice");
    return (*this)[i];
  }
  ChatChoice& front() { return first_; }
  ChatChoice& back() { return (*this)[size_ - 1]; }
  const ChatChoice& front() const { return first_; }
  void push_back(ChatChoice choice) { emplace_back() = std::move(choice); }
  // A new, empty last choice.
  ChatChoice& emplace_back() { return size_++ == 0 ? first_ : rest_.emplace_back(); }

 private:
  ChatChoice first_;
  std::vector<ChatChoice> rest_;
  size_t size_ = 0;
};

// The tokens the server counted for a request ("usage"); a count it did not send is absent.
struct ChatUsage {
  std::optional<std::int64_t> promptTokens;
  std::optional<std::int64_t> completionTokens;
};

// One "chat.completion.chunk" of a streamed answer, as far as it is read: the delta of each
// choice. The chunk's id, object, creation time and model, and each choice's index and finish
// reason, are not kept (every chunk repeats them). A chunk may have no choices at all (the
// closing usage report); it then adds nothing to the answer, and its usage reaches the caller
// with the result.
struct ChatChunk {
  ChatChoices choices;
};

// How a chat request ended. `error` is a short reason meant for a person; it never carries
// the API key.
struct ChatResult {
  bool ok = false;
  std::string error;
  // The HTTP status, or 0 when no response arrived.
  int status = 0;
  // The server's token counts, when it reported them (a request that asks for usage).
  std::optional<ChatUsage> usage;
};

}  // namespace platform
