// The server-sent-event stream of a chat answer, fed in pieces cut anywhere: the events
// must not depend on where the pieces were cut.
#include <string>
#include <vector>

#include "platform/openai/SseParser.h"
#include "tests/fuzz/FuzzTarget.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  // The first byte picks the piece length and a small cap now and then.
  std::size_t piece = 1 + data[0] % 17;
  std::size_t cap = data[0] & 0x80 ? 64 : platform::SseParser::kDefaultMaxLine;
  std::string_view stream = fuzz::Bytes(data + 1, size - 1);

  platform::SseParser whole(cap);
  std::vector<std::string> once;
  whole.Feed(stream, once);
  whole.Finish(once);

  platform::SseParser cut(cap);
  std::vector<std::string> pieces;
  for (std::size_t at = 0; at < stream.size(); at += piece)
    cut.Feed(stream.substr(at, piece), pieces);
  cut.Finish(pieces);

  fuzz::Check(once == pieces, "events depend on where the stream was cut");
  fuzz::Check(whole.Overflowed() == cut.Overflowed(), "overflow depends on the cuts");
  for (const std::string& event : once) fuzz::Check(event.size() <= cap, "an event passed the cap");
  return 0;
}
