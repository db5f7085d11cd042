#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace engine {

// The app's debug log: one line per message on standard error, prefixed with its level, and
// the same line appended to a log file once one is set. A message's own line breaks are
// written as "\n" so that every message stays one line. Safe to call from any thread.
class DebugLog {
 public:
  enum class Level { Info, Warning, Error };

  static void Log(std::string_view message);
  static void Warning(std::string_view message);
  static void Error(std::string_view message);
  static void Write(Level level, std::string_view message);
  // A line for the log file (and captures) only, never on standard error: chatter of outside
  // libraries that would otherwise fill the terminal, such as a sound system's complaints.
  static void Quiet(std::string_view message);

  // Appends every following line to the file at `path` as well (created when missing); an
  // empty path stops writing to a file. Returns false when the file cannot be opened.
  static bool SetLogFile(const std::string& path);

  // Turns the copy on standard error off or on (on by default).
  static void SetEchoToStandardError(bool echo);

  struct Entry {
    Level level;
    std::string message;  // as given, without the level prefix
  };

  // Collects the lines logged while it lives, from any thread, for tests to assert on.
  // Captures may nest; each one receives every line logged during its life.
  class Capture {
   public:
    Capture();
    ~Capture();
    Capture(const Capture&) = delete;
    Capture& operator=(const Capture&) = delete;

    std::vector<Entry> Entries() const;
    std::vector<std::string> Messages() const;
    // True when some captured message contains `fragment`.
    bool Contains(std::string_view fragment) const;
    size_t Count() const;
    void Clear();

   private:
    friend class DebugLog;
    std::vector<Entry> entries_;  // guarded by the log's mutex
  };

  // The line as written to standard error and the file: "Log: ...", "Warning: ...",
  // "Error: ...", with line breaks escaped.
  static std::string FormatLine(Level level, std::string_view message);

 private:
  static void Write(Level level, std::string_view message, bool echo);
};

}  // namespace engine
