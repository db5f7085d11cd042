/*
 * Formats each message into one line and sends it to standard error, an optional file and the live
 * captures. The public entry points funnel into the three-argument Write, which does the output
 * while holding the mutex of one process-wide LogState. The settings functions and the Capture
 * methods take the same mutex, so they never see a half-delivered line.
 */
#include "engine/log/DebugLog.h"

#include <algorithm>
#include <cstdio>
#include <mutex>

namespace engine {
namespace {

// The mutex guards the other fields and the entries of each capture. Captures are borrowed
// pointers that each Capture adds and removes itself.
struct LogState {
  std::mutex mutex;
  std::FILE* file = nullptr;
  bool echo = true;
  std::vector<DebugLog::Capture*> captures;
};

LogState& State() {
  // Never destroyed, so that logging from static destructors or late threads stays safe.
  static LogState* state = new LogState();
  return *state;
}

}  // namespace

// A message "a", line break, "b" at Info level becomes "Log: a\nb" with a visible backslash and n,
// then one real line break that ends the line.
std::string DebugLog::FormatLine(Level level, std::string_view message) {
  std::string line;
  switch (level) {
    case Level::Info:
      line = "Log: ";
      break;
    case Level::Warning:
      line = "Warning: ";
      break;
    case Level::Error:
      line = "Error: ";
      break;
  }
  line.reserve(line.size() + message.size() + 1);
  for (char c : message) {
    if (c == '\n') {
      line += "\\n";
    } else if (c == '\r') {
      line += "\\r";
    } else {
      line.push_back(c);
    }
  }
  line.push_back('\n');
  return line;
}

void DebugLog::Quiet(std::string_view message) { Write(Level::Info, message, false); }

void DebugLog::Write(Level level, std::string_view message) { Write(level, message, true); }

void DebugLog::Write(Level level, std::string_view message, bool echo) {
  std::string line = FormatLine(level, message);
  LogState& state = State();
  // Held over all three outputs, so concurrent messages appear in the same order in each. The
  // mutex is not recursive: nothing below may log.
  std::lock_guard<std::mutex> lock(state.mutex);
  if (state.echo && echo) {
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
  }
  if (state.file) {
    std::fwrite(line.data(), 1, line.size(), state.file);
    std::fflush(state.file);
  }
  for (Capture* capture : state.captures) {
    // Captures receive the raw message whatever the echo settings are, without prefix or escaping.
    capture->entries_.push_back(Entry{level, std::string(message)});
  }
}

void DebugLog::Log(std::string_view message) { Write(Level::Info, message); }
void DebugLog::Warning(std::string_view message) { Write(Level::Warning, message); }
void DebugLog::Error(std::string_view message) { Write(Level::Error, message); }

bool DebugLog::SetLogFile(const std::string& path) {
  std::FILE* file = nullptr;
  if (!path.empty()) {
    // Opened before the lock is taken and before the old file is closed, so a failure leaves the
    // current log file in use.
    file = std::fopen(path.c_str(), "ae");
    if (!file) return false;
  }
  LogState& state = State();
  std::lock_guard<std::mutex> lock(state.mutex);
  if (state.file) std::fclose(state.file);
  state.file = file;
  return true;
}

void DebugLog::SetEchoToStandardError(bool echo) {
  LogState& state = State();
  std::lock_guard<std::mutex> lock(state.mutex);
  state.echo = echo;
}

// Registers its own address, which is why a Capture cannot be copied.
DebugLog::Capture::Capture() {
  LogState& state = State();
  std::lock_guard<std::mutex> lock(state.mutex);
  state.captures.push_back(this);
}

DebugLog::Capture::~Capture() {
  LogState& state = State();
  std::lock_guard<std::mutex> lock(state.mutex);
  state.captures.erase(std::remove(state.captures.begin(), state.captures.end(), this),
                       state.captures.end());
}

// Returns a copy, since other threads may append as soon as the lock is released.
std::vector<DebugLog::Entry> DebugLog::Capture::Entries() const {
  std::lock_guard<std::mutex> lock(State().mutex);
  return entries_;
}

std::vector<std::string> DebugLog::Capture::Messages() const {
  std::lock_guard<std::mutex> lock(State().mutex);
  std::vector<std::string> out;
  out.reserve(entries_.size());
  for (const Entry& e : entries_) out.push_back(e.message);
  return out;
}

bool DebugLog::Capture::Contains(std::string_view fragment) const {
  std::lock_guard<std::mutex> lock(State().mutex);
  return std::any_of(entries_.begin(), entries_.end(),
                     [&](const Entry& e) { return e.message.find(fragment) != std::string::npos; });
}

size_t DebugLog::Capture::Count() const {
  std::lock_guard<std::mutex> lock(State().mutex);
  return entries_.size();
}

void DebugLog::Capture::Clear() {
  std::lock_guard<std::mutex> lock(State().mutex);
  entries_.clear();
}

}  // namespace engine
