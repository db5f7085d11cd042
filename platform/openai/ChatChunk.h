#pragma once

#include <cstdint>
#include <optional>
#include <string>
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

// One "chat.completion.chunk" of a streamed answer, as far as it is read: the delta of each
// choice. The chunk's id, object, creation time and model, and each choice's index and finish
// reason, are not kept (every chunk repeats them). A chunk may have no choices at all (the
// closing usage report); it then adds nothing to the answer.
struct ChatChunk {
  std::vector<ChatChoice> choices;
};

// How a chat request ended. `error` is a short reason meant for a person; it never carries
// the API key.
struct ChatResult {
  bool ok = false;
  std::string error;
  // The HTTP status, or 0 when no response arrived.
  int status = 0;
};

}  // namespace platform
