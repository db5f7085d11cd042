#pragma once

#include <functional>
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
  // Hands the data of every event completed by `bytes` to `onEvent`, valid during the call.
  // The data of an event of one line that came whole in `bytes` is a view of `bytes` itself;
  // other events are joined in the parser's own buffer. Returns false when `onEvent` does,
  // which stops the parse; the parser then takes no more bytes.
  template <class OnEvent>
  void FeedEach(std::string_view bytes, OnEvent&& onEvent) {
    sink_ = [&onEvent](std::string_view data) { return onEvent(data); };
    FeedLines(bytes);
    sink_ = nullptr;
  }
  template <class OnEvent>
  void FinishEach(OnEvent&& onEvent) {
    sink_ = [&onEvent](std::string_view data) { return onEvent(data); };
    FinishLines();
    sink_ = nullptr;
  }

  // The stream has ended. An event whose lines all arrived whole but whose closing blank
  // line is missing still counts; a line cut off in the middle is dropped.
  void Finish(std::vector<std::string>& events);

  // A line or an event passed the cap; nothing more is parsed.
  bool Overflowed() const { return overflowed_; }

 private:
  void FeedLines(std::string_view bytes);
  void FinishLines();
  // `inBytes`: the line lies in the bytes being fed, which stay valid until FeedLines returns.
  void TakeLine(std::string_view line, bool inBytes);
  void Dispatch();
  // Copies a pending data line out of the fed bytes before they go.
  void KeepPendingLine();

  size_t maxLine_;
  bool overflowed_ = false;
  std::string line_;
  std::string data_;
  // The event's one data line so far, while it still lies in the fed bytes (data_ is then
  // empty).
  std::string_view pendingLine_;
  bool linePending_ = false;
  bool hasData_ = false;
  bool afterCr_ = false;
  bool stopped_ = false;
  std::function<bool(std::string_view)> sink_;
};

}  // namespace platform
