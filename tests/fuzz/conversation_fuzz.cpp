// A conversation file: whatever is read back is written as valid UTF-8 JSON that reads back
// the same, in place as well as from a copy.
#include <string>

#include "platform/json/ConversationJson.h"
#include "tests/fuzz/FuzzTarget.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view bytes = fuzz::Bytes(data, size);
  std::string error;
  auto conversation = platform::DecodeConversation(bytes, &error);
  std::string buffer(bytes);
  auto inPlace = platform::DecodeConversationInPlace(buffer);
  fuzz::Check(conversation.has_value() == inPlace.has_value(), "in place reads otherwise");
  if (!conversation) {
    fuzz::Check(!error.empty(), "a refusal without a reason");
    return 0;
  }
  fuzz::Check(*conversation == *inPlace, "in place reads other messages");
  std::string written = platform::EncodeConversation(*conversation);
  auto again = platform::DecodeConversation(written);
  fuzz::Check(again.has_value(), "what was written does not read back");
  fuzz::Check(*again == *conversation, "what was written reads back otherwise");
  fuzz::Check(platform::EncodeConversation(*again) == written, "writing is not stable");
  return 0;
}
