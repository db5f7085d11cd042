#include "platform/json/ConversationJson.h"

#include <simdjson.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/json/JsonScan.h"
#include "platform/json/Utf8.h"

// rapidjson scans strings and whitespace 16 bytes at a time with SSE2; the insitu buffer is
// padded (see kSimdPadding) so that those aligned loads stay inside the allocation.
#if defined(__SSE2__) && !defined(RAPIDJSON_SSE2)
#define RAPIDJSON_SSE2
#endif
#include <rapidjson/encodedstream.h>
#include <rapidjson/encodings.h>
#include <rapidjson/error/en.h>
#include <rapidjson/memorystream.h>
#include <rapidjson/reader.h>
#include <rapidjson/stream.h>

namespace platform {
namespace {

// Both readers scan ahead of the current position: rapidjson 16 bytes at a time, simdjson up
// to SIMDJSON_PADDING bytes past the end of the input.
constexpr size_t kSimdPadding = simdjson::SIMDJSON_PADDING;
constexpr int kMaxDepth = 64;  // nesting of arrays and objects, the root array included
// Far more than any conversation holds; a file of more (each costs a message's memory however
// small it is in the file) is not read.
constexpr size_t kMaxMessages = 100000;

// --- UTF-8 ---------------------------------------------------------------------------------

// Length (1..4) of the well-formed UTF-8 sequence at p, or 0 when it is ill-formed; then
// `bad` is the length of its maximal subpart, the bytes that one U+FFFD replaces.
inline size_t Utf8SequenceLength(const unsigned char* p, size_t left, size_t* bad) {
  const unsigned char lead = p[0];
  if (lead < 0x80) return 1;
  size_t trail;
  unsigned char lo = 0x80;
  unsigned char hi = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    trail = 1;
  } else if (lead == 0xE0) {
    trail = 2;
    lo = 0xA0;
  } else if ((lead >= 0xE1 && lead <= 0xEC) || lead == 0xEE || lead == 0xEF) {
    trail = 2;
  } else if (lead == 0xED) {
    trail = 2;
    hi = 0x9F;
  } else if (lead == 0xF0) {
    trail = 3;
    lo = 0x90;
  } else if (lead >= 0xF1 && lead <= 0xF3) {
    trail = 3;
  } else if (lead == 0xF4) {
    trail = 3;
    hi = 0x8F;
  } else {
    *bad = 1;
    return 0;
  }
  for (size_t i = 1; i <= trail; ++i) {
    if (i >= left || p[i] < lo || p[i] > hi) {
      *bad = i;
      return 0;
    }
    lo = 0x80;
    hi = 0xBF;
  }
  return trail + 1;
}

// Number of leading ASCII bytes, eight at a time.
inline size_t AsciiPrefix(const unsigned char* p, size_t n) {
  size_t i = 0;
  while (i + 8 <= n) {
    uint64_t word;
    std::memcpy(&word, p + i, 8);
    if (word & 0x8080808080808080ull) break;
    i += 8;
  }
  while (i < n && p[i] < 0x80) ++i;
  return i;
}

constexpr char kReplacement[] = "\xEF\xBF\xBD";

// Appends the UTF-8 sequence at p, or U+FFFD for the bytes of a broken one; returns the
// number of bytes read.
size_t AppendSequenceOrReplacement(std::string& out, const unsigned char* p, size_t left) {
  size_t bad = 0;
  const size_t len = Utf8SequenceLength(p, left, &bad);
  if (len == 0) {
    out.append(kReplacement, 3);
    return bad;
  }
  out.append(reinterpret_cast<const char*>(p), len);
  return len;
}

// --- Writing -------------------------------------------------------------------------------

// Bytes that can be copied into a JSON string as they are: printable ASCII except '"' and '\'.
inline bool IsPlainAscii(unsigned char c) { return c >= 0x20 && c < 0x80 && c != '"' && c != '\\'; }

void AppendEscapedControl(std::string& out, unsigned char c) {
  switch (c) {
    case '"':
      out += "\\\"";
      return;
    case '\\':
      out += "\\\\";
      return;
    case '\b':
      out += "\\b";
      return;
    case '\f':
      out += "\\f";
      return;
    case '\n':
      out += "\\n";
      return;
    case '\r':
      out += "\\r";
      return;
    case '\t':
      out += "\\t";
      return;
    default: {
      static constexpr char kHex[] = "0123456789abcdef";
      const char escape[6] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 0xF]};
      out.append(escape, 6);
    }
  }
}

void AppendJsonString(std::string& out, std::string_view text) {
  out.push_back('"');
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const size_t n = text.size();
  size_t i = 0;
  while (i < n) {
    size_t run = i;
    while (run < n && IsPlainAscii(p[run])) ++run;
    out.append(text.data() + i, run - i);
    i = run;
    if (i == n) break;
    if (p[i] < 0x80) {
      AppendEscapedControl(out, p[i]);
      ++i;
      continue;
    }
    i += AppendSequenceOrReplacement(out, p + i, n - i);
  }
  out.push_back('"');
}

void AppendOptional(std::string& out, const std::optional<std::string>& text) {
  if (text) {
    AppendJsonString(out, *text);
  } else {
    out += "null";
  }
}

void AppendNumber(std::string& out, double value) {
  char buffer[32];
  // Milliseconds are as fine as a duration needs; a value that is not finite is not JSON.
  if (!std::isfinite(value)) value = 0;
  const int n = std::snprintf(buffer, sizeof buffer, "%.3f", value);
  std::string_view text(buffer, n > 0 ? static_cast<size_t>(n) : 0);
  // "2.500" reads as "2.5", "3.000" as "3".
  while (text.size() > 1 && text.back() == '0' && text.find('.') != std::string_view::npos)
    text.remove_suffix(1);
  if (!text.empty() && text.back() == '.') text.remove_suffix(1);
  out.append(text);
}

// The notes on how an answer was written, after "Content", each only when known.
void AppendAnswerInfo(std::string& out, const ChatMessage& message) {
  if (message.Model) {
    out += ",\"Model\":";
    AppendJsonString(out, *message.Model);
  }
  if (message.Time) {
    out += ",\"Time\":";
    AppendJsonString(out, *message.Time);
  }
  if (message.Duration) {
    out += ",\"Duration\":";
    AppendNumber(out, *message.Duration);
  }
  if (message.PromptTokens) out += ",\"PromptTokens\":" + std::to_string(*message.PromptTokens);
  if (message.CompletionTokens)
    out += ",\"CompletionTokens\":" + std::to_string(*message.CompletionTokens);
}

// --- Reading -------------------------------------------------------------------------------

// The member of a message that a name stands for (in any letter case).
enum class Member {
  kNone,
  kRole,
  kContent,
  kTitle,
  kModel,
  kTime,
  kDuration,
  kPromptTokens,
  kCompletionTokens,
  kOther
};

bool EqualsIgnoringAsciiCase(std::string_view a, std::string_view b);

Member MemberNamed(std::string_view name) {
  if (name == "Role" || EqualsIgnoringAsciiCase(name, "role")) return Member::kRole;
  if (name == "Content" || EqualsIgnoringAsciiCase(name, "content")) return Member::kContent;
  if (name == "Title" || EqualsIgnoringAsciiCase(name, "title")) return Member::kTitle;
  if (EqualsIgnoringAsciiCase(name, "model")) return Member::kModel;
  if (EqualsIgnoringAsciiCase(name, "time")) return Member::kTime;
  if (EqualsIgnoringAsciiCase(name, "duration")) return Member::kDuration;
  if (EqualsIgnoringAsciiCase(name, "prompttokens")) return Member::kPromptTokens;
  if (EqualsIgnoringAsciiCase(name, "completiontokens")) return Member::kCompletionTokens;
  return Member::kOther;
}

// A note's value as written in the file. A note of the wrong kind (a text where a number
// belongs, a negative count) is left out: the notes are a courtesy, and the message stays.
void SetNoteText(ChatMessage& message, Member member, std::optional<std::string> text) {
  if (member == Member::kModel) message.Model = std::move(text);
  if (member == Member::kTime) message.Time = std::move(text);
}
void SetNoteNumber(ChatMessage& message, Member member, double value) {
  if (!std::isfinite(value) || value < 0) return;
  if (member == Member::kDuration) message.Duration = value;
  // Counts beyond 2^53 are not token counts.
  if (value > 9007199254740992.0 || value != std::floor(value)) return;
  if (member == Member::kPromptTokens) message.PromptTokens = static_cast<std::int64_t>(value);
  if (member == Member::kCompletionTokens)
    message.CompletionTokens = static_cast<std::int64_t>(value);
}

bool EqualsIgnoringAsciiCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i];
    char y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

// Builds the messages from the reader's events. Depth 1 is the root array, depth 2 a message
// object; anything deeper is the value of an ignored member.
class ConversationHandler {
 public:
  using Ch = char;

  explicit ConversationHandler(std::vector<ChatMessage>& out) : out_(out) { out_.reserve(16); }

  const std::string& Error() const { return error_; }

  bool Null() { return Scalar(std::nullopt); }
  bool Bool(bool value) { return Scalar(std::string(value ? "true" : "false")); }
  // Numbers arrive as RawNumber (kParseNumbersAsStringsFlag); these never run.
  bool Int(int) { return Scalar(std::nullopt); }
  bool Uint(unsigned) { return Scalar(std::nullopt); }
  bool Int64(int64_t) { return Scalar(std::nullopt); }
  bool Uint64(uint64_t) { return Scalar(std::nullopt); }
  bool Double(double) { return Scalar(std::nullopt); }
  bool RawNumber(const char* str, rapidjson::SizeType length, bool) {
    if (AtNote()) {
      const std::string text(str, length);
      char* end = nullptr;
      const double value = std::strtod(text.c_str(), &end);
      if (end && *end == '\0') SetNoteNumber(out_.back(), field_, value);
      return Scalar(std::nullopt);
    }
    return Scalar(std::string(str, length));
  }
  bool String(const char* str, rapidjson::SizeType length, bool) {
    if (AtNote()) {
      std::string_view text(str, length);
      SetNoteText(out_.back(), field_,
                  IsValidUtf8(text) ? std::string(text) : ReplaceInvalidUtf8(text));
      return Scalar(std::nullopt);
    }
    const bool title = depth_ == 2 && field_ == Member::kTitle;
    if (!AtMessageMember() && !title) return Scalar(std::nullopt);
    std::string_view text(str, length);
    std::string value = IsValidUtf8(text) ? std::string(text) : ReplaceInvalidUtf8(text);
    if (title) {
      out_.back().Title = std::move(value);
      return true;
    }
    return Scalar(std::move(value));
  }

  bool Key(const char* str, rapidjson::SizeType length, bool) {
    if (depth_ == 2) field_ = MemberNamed(std::string_view(str, length));
    return true;
  }

  bool StartObject() {
    if (!Open(/*isObject=*/true)) return false;
    if (depth_ == 2) {
      out_.emplace_back();
      field_ = Member::kNone;
    }
    return true;
  }
  bool EndObject(rapidjson::SizeType) {
    --depth_;
    return true;
  }
  bool StartArray() {
    if (depth_ == 0) {
      depth_ = 1;
      return true;
    }
    return Open(/*isObject=*/false);
  }
  bool EndArray(rapidjson::SizeType) {
    --depth_;
    return true;
  }

 private:
  bool AtMessageMember() const {
    return depth_ == 2 && (field_ == Member::kRole || field_ == Member::kContent);
  }
  bool AtNote() const {
    return depth_ == 2 && field_ != Member::kNone && field_ != Member::kRole &&
           field_ != Member::kContent && field_ != Member::kTitle && field_ != Member::kOther;
  }

  // A nested object or array begins (the root array is handled by StartArray).
  bool Open(bool isObject) {
    if (depth_ == 0) return Fail("not a JSON array");
    if (depth_ == 1) {
      if (!isObject)
        return Fail("element " + std::to_string(out_.size() + 1) + " is not an object");
      if (out_.size() >= kMaxMessages)
        return Fail("more than " + std::to_string(kMaxMessages) + " messages");
      depth_ = 2;
      return true;
    }
    if (depth_ == 2 && field_ == Member::kTitle) out_.back().Title.reset();
    if (AtMessageMember()) {
      return Fail(std::string(field_ == Member::kRole ? "Role" : "Content") + " of message " +
                  std::to_string(out_.size()) + " is not text");
    }
    if (++depth_ > kMaxDepth) return Fail("nested too deeply");
    return true;
  }

  bool Scalar(std::optional<std::string> value) {
    if (depth_ == 0) return Fail("not a JSON array");
    if (depth_ == 1)
      return Fail("element " + std::to_string(out_.size() + 1) + " is not an object");
    if (depth_ == 2) {
      if (field_ == Member::kRole) out_.back().Role = std::move(value);
      if (field_ == Member::kContent) out_.back().Content = std::move(value);
      // A title is text; null or a number there leaves the conversation without one.
      if (field_ == Member::kTitle) out_.back().Title.reset();
    }
    return true;
  }

  bool Fail(std::string reason) {
    error_ = std::move(reason);
    return false;
  }

  std::vector<ChatMessage>& out_;
  int depth_ = 0;
  Member field_ = Member::kNone;
  std::string error_;
};

// Whether the document holds more than kMaxMessages objects directly inside its root array,
// counted without parsing. A file of many tiny messages would otherwise cost the fast reader's
// whole document tree (several times the file's size) before its message count is known; the
// streaming reader then refuses it holding no more than the messages it may keep.
bool HoldsTooManyMessages(const char* data, size_t size) {
  // Each message takes at least three bytes ("{}" and a comma).
  if (size < 3 * kMaxMessages) return false;
  size_t objects = 0;
  return !ForEachJsonOpening(std::string_view(data, size), [&objects](char bracket, int depth) {
    return !(bracket == '{' && depth == 2 && ++objects > kMaxMessages);
  });
}

// --- Reading UTF-8 fast -------------------------------------------------------------------

// Reused between files so that reading a folder allocates its buffers once. A document larger
// than this gets a parser of its own, so that one huge file does not pin its memory.
constexpr size_t kReusedParserCapacity = size_t{1} << 20;

// Decodes a UTF-8 document (without its byte-order mark) with simdjson. `data` must be
// followed by kSimdPadding readable bytes. Returns false, with `out` unspecified, when the
// document is anything but a well-formed conversation whose every value this reader can take
// as it is: invalid JSON or UTF-8, too deep, another root, a number as Role or Content (its
// text as written is not kept here), an object or array there. The caller then hands the input
// to the rapidjson reader, which decides and explains. simdjson accepts only strict JSON,
// every document of which the rapidjson reader accepts too, and what it accepts it reads to
// the same messages.
bool DecodeStrictUtf8(const char* data, size_t size, std::vector<ChatMessage>& out) {
  if (HoldsTooManyMessages(data, size)) return false;
  thread_local simdjson::dom::parser reusedParser;
  std::optional<simdjson::dom::parser> ownParser;
  simdjson::dom::parser* parser = &reusedParser;
  if (size > kReusedParserCapacity) parser = &ownParser.emplace();
  if (parser->max_depth() != kMaxDepth || parser->capacity() < size) {
    const size_t capacity = std::max(size, parser == &reusedParser ? size_t{64} << 10 : size);
    if (parser->allocate(capacity, kMaxDepth) != simdjson::SUCCESS) return false;
  }

  simdjson::dom::element root;
  if (parser->parse(data, size, /*realloc_if_needed=*/false).get(root) != simdjson::SUCCESS)
    return false;
  simdjson::dom::array messages;
  if (root.get_array().get(messages) != simdjson::SUCCESS) return false;
  if (messages.size() > kMaxMessages) return false;
  out.clear();
  out.reserve(messages.size());
  for (simdjson::dom::element item : messages) {
    simdjson::dom::object members;
    if (item.get_object().get(members) != simdjson::SUCCESS) return false;
    ChatMessage& message = out.emplace_back();
    for (simdjson::dom::key_value_pair member : members) {
      std::optional<std::string>* field;
      const Member name = MemberNamed(member.key);
      if (name == Member::kRole) {
        field = &message.Role;
      } else if (name == Member::kContent) {
        field = &message.Content;
      } else if (name == Member::kTitle) {
        // A title is text; any other value leaves the conversation without one.
        std::string_view text;
        if (member.value.get_string().get(text) == simdjson::SUCCESS) {
          message.Title.emplace(text);
        } else {
          message.Title.reset();
        }
        continue;
      } else if (name == Member::kOther) {
        continue;
      } else {
        // A note: its text or number; anything else is left out, as the slow reading does.
        std::string_view text;
        double number = 0;
        if (member.value.is_string()) {
          if (member.value.get_string().get(text) != simdjson::SUCCESS) return false;
          SetNoteText(message, name, std::string(text));
        } else if (member.value.is_number()) {
          if (member.value.get_double().get(number) != simdjson::SUCCESS) return false;
          SetNoteNumber(message, name, number);
        } else if (!member.value.is_null() && !member.value.is_bool()) {
          // An object or an array is read by the slow reading, which skips it.
          return false;
        }
        continue;
      }
      switch (member.value.type()) {
        case simdjson::dom::element_type::STRING: {
          std::string_view text;
          if (member.value.get_string().get(text) != simdjson::SUCCESS) return false;
          if (*field) {
            (*field)->assign(text);
          } else {
            field->emplace(text);
          }
          break;
        }
        case simdjson::dom::element_type::BOOL: {
          bool value = false;
          if (member.value.get_bool().get(value) != simdjson::SUCCESS) return false;
          *field = value ? "true" : "false";
          break;
        }
        case simdjson::dom::element_type::NULL_VALUE:
          field->reset();
          break;
        default:
          return false;
      }
    }
  }
  return true;
}

// --- Reading with rapidjson ----------------------------------------------------------------

template <unsigned kFlags, typename SourceEncoding, typename Stream>
std::optional<std::vector<ChatMessage>> Parse(Stream& stream, std::string* error) {
  std::vector<ChatMessage> messages;
  ConversationHandler handler(messages);
  rapidjson::GenericReader<SourceEncoding, rapidjson::UTF8<>> reader;
  const rapidjson::ParseResult result =
      reader.template Parse<kFlags | rapidjson::kParseNumbersAsStringsFlag>(stream, handler);
  if (!result) {
    if (error) {
      if (!handler.Error().empty()) {
        *error = handler.Error();
      } else {
        *error = std::string(rapidjson::GetParseError_En(result.Code())) + " (at byte " +
                 std::to_string(result.Offset()) + ")";
      }
    }
    return std::nullopt;
  }
  return messages;
}

enum class Bom { kNone, kUtf8, kUtf16Le, kUtf16Be, kUtf32Le, kUtf32Be };

Bom DetectBom(std::string_view b) {
  auto at = [&](size_t i) { return static_cast<unsigned char>(b[i]); };
  if (b.size() >= 4 && at(0) == 0xFF && at(1) == 0xFE && at(2) == 0 && at(3) == 0)
    return Bom::kUtf32Le;
  if (b.size() >= 4 && at(0) == 0 && at(1) == 0 && at(2) == 0xFE && at(3) == 0xFF)
    return Bom::kUtf32Be;
  if (b.size() >= 3 && at(0) == 0xEF && at(1) == 0xBB && at(2) == 0xBF) return Bom::kUtf8;
  if (b.size() >= 2 && at(0) == 0xFF && at(1) == 0xFE) return Bom::kUtf16Le;
  if (b.size() >= 2 && at(0) == 0xFE && at(1) == 0xFF) return Bom::kUtf16Be;
  return Bom::kNone;
}

template <typename StreamEncoding, typename SourceEncoding>
std::optional<std::vector<ChatMessage>> ParseTranscoded(std::string_view bytes,
                                                        std::string* error) {
  // The stream would pad a cut-off last code unit with zero bytes and read on.
  if (bytes.size() % sizeof(typename StreamEncoding::Ch) != 0) {
    if (error) *error = "the file ends inside a code unit";
    return std::nullopt;
  }
  rapidjson::MemoryStream memory(bytes.data(), bytes.size());
  rapidjson::EncodedInputStream<StreamEncoding, rapidjson::MemoryStream> stream(
      memory);  // takes the BOM
  return Parse<rapidjson::kParseDefaultFlags, SourceEncoding>(stream, error);
}

}  // namespace

bool IsValidUtf8(std::string_view text) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const size_t n = text.size();
  size_t i = 0;
  while (i < n) {
    i += AsciiPrefix(p + i, n - i);
    if (i == n) break;
    size_t bad = 0;
    const size_t len = Utf8SequenceLength(p + i, n - i, &bad);
    if (len == 0) return false;
    i += len;
  }
  return true;
}

std::string ReplaceInvalidUtf8(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 8);
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const size_t n = text.size();
  size_t i = 0;
  while (i < n) i += AppendSequenceOrReplacement(out, p + i, n - i);
  return out;
}

std::string EncodeConversation(const std::vector<ChatMessage>& conversation) {
  size_t estimate = 2;
  for (const auto& message : conversation) {
    estimate += 32 + (message.Role ? message.Role->size() : 0) +
                (message.Content ? message.Content->size() + message.Content->size() / 16 : 0);
  }
  std::string out;
  out.reserve(estimate);
  out.push_back('[');
  for (size_t i = 0; i < conversation.size(); ++i) {
    if (i > 0) out.push_back(',');
    out += "{\"Role\":";
    AppendOptional(out, conversation[i].Role);
    out += ",\"Content\":";
    AppendOptional(out, conversation[i].Content);
    if (conversation[i].Title) {
      out += ",\"Title\":";
      AppendJsonString(out, *conversation[i].Title);
    }
    AppendAnswerInfo(out, conversation[i]);
    out.push_back('}');
  }
  out.push_back(']');
  return out;
}

std::optional<std::vector<ChatMessage>> DecodeConversationInPlace(std::string& buffer,
                                                                  std::string* error) {
  switch (DetectBom(buffer)) {
    case Bom::kUtf16Le:
      return ParseTranscoded<rapidjson::UTF16LE<char16_t>, rapidjson::UTF16<char16_t>>(buffer,
                                                                                       error);
    case Bom::kUtf16Be:
      return ParseTranscoded<rapidjson::UTF16BE<char16_t>, rapidjson::UTF16<char16_t>>(buffer,
                                                                                       error);
    case Bom::kUtf32Le:
      return ParseTranscoded<rapidjson::UTF32LE<char32_t>, rapidjson::UTF32<char32_t>>(buffer,
                                                                                       error);
    case Bom::kUtf32Be:
      return ParseTranscoded<rapidjson::UTF32BE<char32_t>, rapidjson::UTF32<char32_t>>(buffer,
                                                                                       error);
    case Bom::kUtf8:
    case Bom::kNone:
      break;
  }
  const size_t start = DetectBom(buffer) == Bom::kUtf8 ? 3 : 0;
  if (buffer.capacity() < buffer.size() + kSimdPadding)
    buffer.reserve(buffer.size() + kSimdPadding);
  {
    std::vector<ChatMessage> messages;
    if (DecodeStrictUtf8(buffer.data() + start, buffer.size() - start, messages)) return messages;
  }
  // Everything else, well-formed or not, is read the thorough way; simdjson left the buffer
  // as it was. The reader stops at the terminating NUL; a NUL byte inside the text therefore
  // ends the input early and is reported as truncated or malformed JSON, which it is.
  rapidjson::InsituStringStream stream(buffer.data() + start);
  return Parse<rapidjson::kParseInsituFlag, rapidjson::UTF8<>>(stream, error);
}

std::optional<std::vector<ChatMessage>> DecodeConversation(std::string_view bytes,
                                                           std::string* error) {
  std::string buffer;
  buffer.reserve(bytes.size() + kSimdPadding);
  buffer.assign(bytes.data(), bytes.size());
  return DecodeConversationInPlace(buffer, error);
}

}  // namespace platform
