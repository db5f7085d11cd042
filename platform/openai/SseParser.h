#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace platform {

// Splits a server-sent-event stream into the data of its events. Bytes may be fed in pieces
// cut anywhere, even inside a line ending. Lines end with CRLF, LF or a lone CR; a blank line
// ends an event; "data" lines of one event are joined with "\n"; comment lines (":"), "event",
// "id", "retry" and unknown fields are skipped; an event without data yields nothing.
//
// A line, or the joined data of one event, longer than the cap ends the parse: the parser
// keeps no more than the cap, Overflowed() turns true and every later byte is ignored.
class SseParser {
 public:
  static constexpr size_t kDefaultMaxLine = 4 * 1024 * 1024;

  explicit SseParser(size_t maxLineBytes = kDefaultMaxLine) : maxLine_(maxLineBytes) {}

  // Appends the data of every event completed by `bytes` to `events`.
  void Feed(std::string_view bytes, std::vector<std::string>& events);

  // The stream has ended. An event whose lines all arrived whole but whose closing blank
  // line is missing still counts; a line cut off in the middle is dropped.
  void Finish(std::vector<std::string>& events);

  // A line or an event passed the cap; nothing more is parsed.
  bool Overflowed() const { return overflowed_; }

 private:
  void TakeLine(std::string_view line, std::vector<std::string>& events);
  void Dispatch(std::vector<std::string>& events);

  size_t maxLine_;
  bool overflowed_ = false;
  std::string line_;
  std::string data_;
  bool hasData_ = false;
  bool afterCr_ = false;
};

}  // namespace platform
