#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "engine/core/Event.h"

namespace engine {

// The stored preferences: texts, 32-bit integers and 32-bit floats under text keys, kept in one
// file that survives restarts. Every change is written at once, atomically (a crash leaves the
// old or the new file, never a torn one), so Save() is only needed after a failed write.
//
// A key has one type: reading it as another type answers the default, and setting it with
// another type replaces it. A missing file is an empty store; so is an unreadable or corrupt
// one, which is moved aside to "<path>.corrupt" and reported in the debug log. A well-formed
// line whose number cannot be read (out of range, junk) counts as absent for its key alone,
// and is reported.
//
// File format: the line "tulvor-preferences 1", then one line per key in key order:
// a type letter (s, i or f), a tab, the key, a tab, the value. Bytes below 0x20, 0x7F and the
// backslash are written as \\, \t, \n, \r or \xHH, so keys and values may hold any bytes.
// Floats are written in their shortest form that reads back to the same value.
//
// Not thread-safe: used from the main thread.
class PreferenceStore {
 public:
  // Loads the store kept at `path`. An empty path keeps the store in memory only.
  using Value = std::variant<std::string, int32_t, float>;

  explicit PreferenceStore(std::string path);

  const std::string& Path() const { return path_; }

  std::string GetString(std::string_view key, std::string_view defaultValue = {}) const;
  int32_t GetInt(std::string_view key, int32_t defaultValue = 0) const;
  float GetFloat(std::string_view key, float defaultValue = 0) const;

  void SetString(std::string_view key, std::string_view value);
  void SetInt(std::string_view key, int32_t value);
  void SetFloat(std::string_view key, float value);

  bool HasKey(std::string_view key) const;
  // The stored value of any type, or nullopt when the key is absent.
  std::optional<Value> Find(std::string_view key) const;
  // A float in its shortest form that reads back to the same value.
  static std::string FormatFloat(float value);
  void DeleteKey(std::string_view key);
  void DeleteAll();

  // Writes the store to its file. Returns false (and logs why) when the write fails.
  bool Save();

  // Raised when a write fails, with the errno value of its cause (ENOSPC for a full disk). The
  // values stay in memory; the next change, or Save(), writes them all.
  Event<int> onSaveFailed;
  // Raised when a write succeeds while an earlier one had failed.
  Event<> onSaveRecovered;
  // Whether the last write failed, and the errno value of its cause.
  bool SaveFailing() const { return saveError_ != 0; }
  int LastSaveError() const { return saveError_; }

  // The file's text for the current contents, and its reading; exposed for tests and tools.
  std::string Serialize() const;
  // Returns false on any malformed line, leaving `out` unspecified. A line whose number does
  // not read is left out of `out` and its key added to `unreadable` (when given).
  static bool Parse(std::string_view text, std::map<std::string, Value, std::less<>>& out,
                    std::vector<std::string>* unreadable = nullptr);

 private:
  void Load();
  void Changed();

  std::string path_;
  int saveError_ = 0;
  std::map<std::string, Value, std::less<>> values_;
};

}  // namespace engine
