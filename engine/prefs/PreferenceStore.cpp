/*
 * Keeps typed values in a sorted map and mirrors them to a text file. The constructor loads the
 * file through Parse, and from then on the map answers the reads. A setter or delete that alters
 * the map goes through Changed to Save, which rewrites the whole file from Serialize. Parse and
 * Serialize must stay in step, as must the two escaping helpers beneath them. A failed save leaves
 * the map as it is and is remembered in saveError_ until a later save succeeds.
 */
#include "engine/prefs/PreferenceStore.h"

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <system_error>

#include "engine/log/DebugLog.h"
#include "platform/fs/AtomicFile.h"

namespace engine {
namespace {

constexpr std::string_view kHeader = "tulvor-preferences 1";

// Escapes tabs and line breaks so that a raw tab or newline in the file is always a separator,
// which lets Parse split lines before unescaping.
void AppendEscaped(std::string& out, std::string_view bytes) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  for (char ch : bytes) {
    // Unsigned, so bytes from 0x80 up do not compare as negative and pass through unchanged, which
    // keeps UTF-8 text readable.
    const auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '\\':
        out += "\\\\";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      default:
        // Two hex digits, high half first: 0x1F is written as \x1F.
        if (c < 0x20 || c == 0x7F) {
          out += "\\x";
          out.push_back(kHex[c >> 4]);
          out.push_back(kHex[c & 0xF]);
        } else {
          out.push_back(ch);
        }
    }
  }
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Reverses AppendEscaped. Returns false on an unknown escape or one cut off by the end of the
// text, and `out` then holds only the part decoded so far.
bool Unescape(std::string_view in, std::string& out) {
  out.clear();
  for (size_t i = 0; i < in.size(); ++i) {
    char c = in[i];
    if (c != '\\') {
      out.push_back(c);
      continue;
    }
    if (++i >= in.size()) return false;
    switch (in[i]) {
      case '\\':
        out.push_back('\\');
        break;
      case 't':
        out.push_back('\t');
        break;
      case 'n':
        out.push_back('\n');
        break;
      case 'r':
        out.push_back('\r');
        break;
      case 'x': {
        // Both digits must lie inside the text: for "\x1F" i is 1 here, and i + 2 = 3 is the last
        // valid index of 4 characters.
        if (i + 2 >= in.size()) return false;
        int hi = HexDigit(in[i + 1]);
        int lo = HexDigit(in[i + 2]);
        if (hi < 0 || lo < 0) return false;
        out.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
        break;
      }
      default:
        return false;
    }
  }
  return true;
}

template <class T>
bool ParseNumber(std::string_view text, T& value) {
  if (text.empty()) return false;
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, value);
  // The whole text must be consumed, so "12x" fails, as does 2147483648 for an int32_t, which is
  // out of range.
  return ec == std::errc() && ptr == end;
}

}  // namespace

PreferenceStore::PreferenceStore(std::string path) : path_(std::move(path)) { Load(); }

void PreferenceStore::Load() {
  if (path_.empty()) return;
  std::string text;
  if (!platform::ReadWholeFile(path_, text)) {
    DebugLog::Log("Preferences: no stored preferences at " + path_ + "; starting empty.");
    return;
  }
  // Parsed into a local map, so a file rejected halfway leaves values_ empty rather than partly
  // filled.
  std::map<std::string, Value, std::less<>> parsed;
  std::vector<std::string> unreadable;
  if (Parse(text, parsed, &unreadable)) {
    values_ = std::move(parsed);
    for (const auto& key : unreadable)
      DebugLog::Warning("Preferences: the stored value of \"" + key +
                        "\" cannot be read; it counts as absent.");
    return;
  }
  // Keep the unreadable file for inspection rather than overwriting it on the next change.
  std::string aside = path_ + ".corrupt";
  // When the rename fails the file stays at its path, and the next successful save replaces it.
  bool moved = std::rename(path_.c_str(), aside.c_str()) == 0;
  DebugLog::Warning("Preferences: " + path_ + " is corrupt; starting empty" +
                    (moved ? " (kept as " + aside + ")." : "."));
}

bool PreferenceStore::Parse(std::string_view text, std::map<std::string, Value, std::less<>>& out,
                            std::vector<std::string>* unreadable) {
  out.clear();
  if (unreadable) unreadable->clear();
  // Also erases a value read from an earlier line with the same key, so the key ends up absent as
  // reported.
  auto skip = [&](const std::string& k) {
    out.erase(k);
    if (unreadable) unreadable->push_back(k);
  };
  size_t pos = 0;
  bool first = true;
  std::string key;
  std::string value;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    // This also rejects a file whose last line was cut short.
    if (end == std::string_view::npos) return false;  // every line ends with a line break
    std::string_view line = text.substr(pos, end - pos);
    pos = end + 1;
    if (first) {
      if (line != kHeader) return false;
      first = false;
      continue;
    }
    // The shortest valid line is a type letter and two tabs, meaning an empty key with an empty
    // value.
    if (line.size() < 3 || line[1] != '\t') return false;
    // The search starts after the first tab. In "i", tab, "volume", tab, "80" it finds index 8, so
    // the key is the 6 characters from index 2 and the value is the rest.
    size_t tab = line.find('\t', 2);
    if (tab == std::string_view::npos) return false;
    if (!Unescape(line.substr(2, tab - 2), key)) return false;
    if (!Unescape(line.substr(tab + 1), value)) return false;
    switch (line[0]) {
      case 's':
        // A repeated key keeps its last readable line's value.
        out[key] = value;
        break;
      case 'i': {
        int32_t v = 0;
        if (ParseNumber(value, v))
          out[key] = v;
        else
          skip(key);
        break;
      }
      case 'f': {
        float v = 0;
        if (ParseNumber(value, v))
          out[key] = v;
        else
          skip(key);
        break;
      }
      default:
        return false;
    }
  }
  // Text without a header line, such as an empty file, is malformed rather than an empty store.
  return !first;
}

std::string PreferenceStore::Serialize() const {
  std::string out(kHeader);
  out.push_back('\n');
  char number[64];
  for (const auto& [key, value] : values_) {
    // Views either the stored string or the `number` buffer, which the next entry reuses, so it
    // must be appended within the same pass.
    std::string_view text;
    if (const auto* s = std::get_if<std::string>(&value)) {
      out += "s\t";
      text = *s;
    } else if (const auto* i = std::get_if<int32_t>(&value)) {
      out += "i\t";
      auto r = std::to_chars(number, number + sizeof number, *i);
      text = std::string_view(number, static_cast<size_t>(r.ptr - number));
    } else {
      out += "f\t";
      auto r = std::to_chars(number, number + sizeof number, std::get<float>(value));
      text = std::string_view(number, static_cast<size_t>(r.ptr - number));
    }
    AppendEscaped(out, key);
    out.push_back('\t');
    AppendEscaped(out, text);
    out.push_back('\n');
  }
  return out;
}

bool PreferenceStore::Save() {
  // A memory-only store has nothing to write and counts as saved.
  if (path_.empty()) return true;
  std::string error;
  if (!platform::WriteFileAtomically(path_, Serialize(), &error)) {
    // Never zero, because zero means no failure to SaveFailing. It is set before the event is
    // raised, so handlers already see the new state.
    saveError_ = errno ? errno : EIO;
    DebugLog::Warning("Preferences: could not be saved: " + error);
    onSaveFailed.Invoke(saveError_);
    return false;
  }
  if (saveError_) {
    // Cleared before the event, so a handler sees a healthy store, and recovery is raised once per
    // run of failures.
    saveError_ = 0;
    onSaveRecovered.Invoke();
  }
  return true;
}

void PreferenceStore::Changed() { Save(); }

std::string PreferenceStore::GetString(std::string_view key, std::string_view defaultValue) const {
  // The map's std::less<> compares string_view directly, so lookups build no temporary string.
  auto it = values_.find(key);
  if (it != values_.end()) {
    if (const auto* s = std::get_if<std::string>(&it->second)) return *s;
  }
  return std::string(defaultValue);
}

int32_t PreferenceStore::GetInt(std::string_view key, int32_t defaultValue) const {
  auto it = values_.find(key);
  if (it != values_.end()) {
    if (const auto* i = std::get_if<int32_t>(&it->second)) return *i;
  }
  return defaultValue;
}

float PreferenceStore::GetFloat(std::string_view key, float defaultValue) const {
  auto it = values_.find(key);
  if (it != values_.end()) {
    if (const auto* f = std::get_if<float>(&it->second)) return *f;
  }
  return defaultValue;
}

void PreferenceStore::SetString(std::string_view key, std::string_view value) {
  auto it = values_.find(key);
  if (it != values_.end()) {
    // Storing the same text again returns before Changed, so it costs no file write. A value of
    // another type fails get_if and is replaced.
    if (const auto* s = std::get_if<std::string>(&it->second); s && *s == value) return;
    it->second = std::string(value);
  } else {
    values_.emplace(std::string(key), std::string(value));
  }
  Changed();
}

void PreferenceStore::SetInt(std::string_view key, int32_t value) {
  auto it = values_.find(key);
  if (it != values_.end()) {
    if (const auto* i = std::get_if<int32_t>(&it->second); i && *i == value) return;
    it->second = value;
  } else {
    values_.emplace(std::string(key), value);
  }
  Changed();
}

void PreferenceStore::SetFloat(std::string_view key, float value) {
  auto it = values_.find(key);
  if (it != values_.end()) {
    // Compared bitwise, so that storing -0 over 0 or a NaN is still written.
    if (const auto* f = std::get_if<float>(&it->second);
        f && std::memcmp(f, &value, sizeof value) == 0) {
      return;
    }
    it->second = value;
  } else {
    values_.emplace(std::string(key), value);
  }
  Changed();
}

bool PreferenceStore::HasKey(std::string_view key) const {
  return values_.find(key) != values_.end();
}

void PreferenceStore::DeleteKey(std::string_view key) {
  auto it = values_.find(key);
  // Deleting an absent key leaves the file untouched.
  if (it == values_.end()) return;
  values_.erase(it);
  Changed();
}

void PreferenceStore::DeleteAll() {
  if (values_.empty()) return;
  values_.clear();
  Changed();
}

}  // namespace engine

namespace engine {

std::optional<PreferenceStore::Value> PreferenceStore::Find(std::string_view key) const {
  auto it = values_.find(key);
  if (it == values_.end()) return std::nullopt;
  return it->second;
}

std::string PreferenceStore::FormatFloat(float value) {
  char number[32];
  auto r = std::to_chars(number, number + sizeof number, value);
  // to_chars adds no terminating zero, so the end comes from r.ptr.
  return std::string(number, r.ptr);
}

}  // namespace engine
