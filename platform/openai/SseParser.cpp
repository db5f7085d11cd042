#include "platform/openai/SseParser.h"

#include <algorithm>
#include <cstring>

namespace platform {

void SseParser::Feed(std::string_view bytes, std::vector<std::string>& events) {
  FeedEach(bytes, [&events](std::string_view data) {
    events.emplace_back(data);
    return true;
  });
}

void SseParser::Finish(std::vector<std::string>& events) {
  FinishEach([&events](std::string_view data) {
    events.emplace_back(data);
    return true;
  });
}

void SseParser::FeedLines(std::string_view bytes) {
  const char* at = bytes.data();
  const char* const end = at + bytes.size();
  // The next LF and CR at or after `at` (`end` when there is none), each looked for with
  // memchr only once the line before has passed it, so a piece is scanned once for each.
  const char* nextLf = nullptr;
  const char* nextCr = nullptr;
  while (at < end && !overflowed_ && !stopped_) {
    if (afterCr_) {
      // The LF of a CRLF whose CR ended the previous line, perhaps in the previous piece.
      afterCr_ = false;
      if (*at == '\n') {
        ++at;
        continue;
      }
    }
    const char* lineEnd = at;
    // A line that ends where it starts (the blank line after every event) needs no search.
    if (*at != '\n') {
      if (nextLf < at) {
        nextLf = static_cast<const char*>(std::memchr(at, '\n', static_cast<size_t>(end - at)));
        if (!nextLf) nextLf = end;
      }
      if (nextCr < at) {
        nextCr = static_cast<const char*>(std::memchr(at, '\r', static_cast<size_t>(end - at)));
        if (!nextCr) nextCr = end;
      }
      lineEnd = std::min(nextLf, nextCr);
      if (lineEnd == end) break;
    }
    const size_t length = static_cast<size_t>(lineEnd - at);
    if (line_.size() + length > maxLine_) {
      overflowed_ = true;
      break;
    }
    if (line_.empty()) {
      TakeLine(std::string_view(at, length), /*inBytes=*/true);
    } else {
      line_.append(at, length);
      TakeLine(line_, /*inBytes=*/false);
      line_.clear();
    }
    afterCr_ = *lineEnd == '\r';
    at = lineEnd + 1;
  }
  KeepPendingLine();
  if (overflowed_) {
    line_.clear();
    line_.shrink_to_fit();
    data_.clear();
    data_.shrink_to_fit();
    hasData_ = false;
    return;
  }
  if (stopped_ || at == end) return;
  // What is left is the start of a line whose end has not come yet.
  if (line_.size() + static_cast<size_t>(end - at) > maxLine_) {
    overflowed_ = true;
    line_.clear();
    line_.shrink_to_fit();
    return;
  }
  line_.append(at, static_cast<size_t>(end - at));
}

void SseParser::FinishLines() {
  if (overflowed_ || stopped_) return;
  // The unfinished line goes first: ending on "data: a\ndata: b" delivers just "a".
  line_.clear();
  afterCr_ = false;
  Dispatch();
}

void SseParser::KeepPendingLine() {
  if (!linePending_) return;
  linePending_ = false;
  data_.assign(pendingLine_);
}

void SseParser::TakeLine(std::string_view line, bool inBytes) {
  if (line.empty()) {
    Dispatch();
    return;
  }
  if (line.front() == ':') return;
  std::string_view value;
  if (line.size() >= 5 && std::memcmp(line.data(), "data:", 5) == 0) {
    // Nearly every line of a chat stream.
    value = line.substr(5);
  } else {
    const size_t colon = line.find(':');
    if (line.substr(0, colon) != "data") return;
    if (colon != std::string_view::npos) value = line.substr(colon + 1);
  }
  if (!value.empty() && value.front() == ' ') value.remove_prefix(1);
  KeepPendingLine();
  if (data_.size() + value.size() + (hasData_ ? 1 : 0) > maxLine_) {
    overflowed_ = true;
    return;
  }
  if (!hasData_ && inBytes) {
    // Most events have one data line: it is handed on from where it lies.
    pendingLine_ = value;
    linePending_ = true;
  } else {
    if (hasData_) data_.push_back('\n');
    data_.append(value);
  }
  hasData_ = true;
}

void SseParser::Dispatch() {
  if (!hasData_) return;
  hasData_ = false;
  const std::string_view data = linePending_ ? pendingLine_ : std::string_view(data_);
  linePending_ = false;
  if (sink_ && !sink_(data)) stopped_ = true;
  data_.clear();
}

}  // namespace platform
