/*
 * Cuts incoming bytes into lines and gathers their data until a blank line hands it to the current
 * sink. FeedLines finds the line ends, TakeLine reads one line and Dispatch delivers an event.
 * Partial lines and unfinished events stay in the members between calls, so one parser serves one
 * stream. Overflow or a refusing sink ends parsing for good.
 */
#include "platform/openai/SseParser.h"

namespace platform {

void SseParser::Feed(std::string_view bytes, std::vector<std::string>& events) {
  FeedEach(bytes, [&events](const std::string& data) {
    events.push_back(data);
    return true;
  });
}

void SseParser::Finish(std::vector<std::string>& events) {
  FinishEach([&events](const std::string& data) {
    events.push_back(data);
    return true;
  });
}

void SseParser::FeedLines(std::string_view bytes) {
  size_t start = 0;
  for (size_t i = 0; i < bytes.size() && !overflowed_ && !stopped_; ++i) {
    const char c = bytes[i];
    if (c != '\n' && c != '\r') continue;
    // Without this, "data: a\r\n" would read as a line plus a blank line and end the event early.
    // The flag outlives the call, so the LF may arrive in the next piece.
    if (c == '\n' && afterCr_ && i == start && line_.empty()) {
      // The LF of a CRLF whose CR ended the previous line.
      afterCr_ = false;
      start = i + 1;
      continue;
    }
    afterCr_ = c == '\r';
    if (line_.size() + (i - start) > maxLine_) {
      overflowed_ = true;
      break;
    }
    // A line that lies whole within this piece is read in place; only one begun earlier is joined
    // in `line_`.
    if (line_.empty()) {
      TakeLine(bytes.substr(start, i - start));
    } else {
      line_.append(bytes.substr(start, i - start));
      TakeLine(line_);
      line_.clear();
    }
    start = i + 1;
  }
  if (overflowed_) {
    line_.clear();
    line_.shrink_to_fit();
    data_.clear();
    data_.shrink_to_fit();
    hasData_ = false;
    return;
  }
  if (stopped_) return;
  if (start < bytes.size()) {
    afterCr_ = false;
    if (line_.size() + (bytes.size() - start) > maxLine_) {
      overflowed_ = true;
      line_.clear();
      line_.shrink_to_fit();
      return;
    }
    line_.append(bytes.substr(start));
  }
}

void SseParser::FinishLines() {
  if (overflowed_ || stopped_) return;
  // The unfinished line goes first: ending on "data: a\ndata: b" delivers just "a".
  line_.clear();
  afterCr_ = false;
  Dispatch();
}

void SseParser::TakeLine(std::string_view line) {
  if (line.empty()) {
    Dispatch();
    return;
  }
  if (line.front() == ':') return;
  const size_t colon = line.find(':');
  // With no colon the whole line is the name, so a bare "data" adds an empty value.
  const std::string_view field = line.substr(0, colon);
  if (field != "data") return;
  std::string_view value;
  if (colon != std::string_view::npos) {
    value = line.substr(colon + 1);
    if (!value.empty() && value.front() == ' ') value.remove_prefix(1);
  }
  // The extra one counts the joining newline.
  if (data_.size() + value.size() + (hasData_ ? 1 : 0) > maxLine_) {
    overflowed_ = true;
    return;
  }
  if (hasData_) data_.push_back('\n');
  data_.append(value);
  hasData_ = true;
}

void SseParser::Dispatch() {
  if (!hasData_) return;
  hasData_ = false;
  // The buffer is kept from event to event, so this reserves once for the longest event.
  if (data_.capacity() < data_.size() + kPadding) data_.reserve(data_.size() + kPadding);
  if (sink_ && !sink_(data_)) stopped_ = true;
  data_.clear();
}

}  // namespace platform
