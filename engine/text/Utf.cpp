/*
 * Converts between UTF-8 bytes and UTF-16 indexes by walking the text from its start with
 * DecodeUtf8, so a lookup's cost grows with the offset and nothing is cached between calls. The
 * walks end on malformed input too, because each decode before the end consumes at least one byte.
 */
#include "engine/text/Utf.h"

#include "platform/json/Utf8.h"

namespace engine {

size_t Utf16Length(std::string_view utf8) {
  size_t units = 0;
  size_t i = 0;
  while (i < utf8.size()) {
    // ASCII runs are the common case.
    if (static_cast<unsigned char>(utf8[i]) < 0x80) {
      ++units;
      ++i;
      continue;
    }
    DecodedCodePoint d = DecodeUtf8(utf8, i);
    units += Utf16UnitsOf(d.codePoint);
    i += d.byteLength;
  }
  return units;
}

size_t Utf16IndexFromByteOffset(std::string_view utf8, size_t byteOffset) {
  size_t units = 0;
  size_t i = 0;
  while (i < utf8.size()) {
    DecodedCodePoint d = DecodeUtf8(utf8, i);
    // Comparing with the character's end catches offsets inside it: for a two-byte character at 0,
    // offset 1 gives index 0.
    if (byteOffset < i + d.byteLength) return units;
    units += Utf16UnitsOf(d.codePoint);
    i += d.byteLength;
  }
  return units;
}

size_t ByteOffsetFromUtf16Index(std::string_view utf8, size_t utf16Index) {
  size_t units = 0;
  size_t i = 0;
  while (i < utf8.size()) {
    DecodedCodePoint d = DecodeUtf8(utf8, i);
    size_t next = units + Utf16UnitsOf(d.codePoint);
    // For a surrogate pair at the start, next is 2, so indexes 0 and 1 both return byte 0.
    if (utf16Index < next) return i;
    units = next;
    i += d.byteLength;
  }
  return utf8.size();
}

void AppendUtf8(std::string& out, char32_t c) { platform::AppendUtf8(out, c); }

std::u16string ToUtf16(std::string_view utf8) {
  std::u16string out;
  // No character has more UTF-16 units than UTF-8 bytes, so this capacity suffices.
  out.reserve(utf8.size());
  size_t i = 0;
  while (i < utf8.size()) {
    DecodedCodePoint d = DecodeUtf8(utf8, i);
    char32_t c = d.codePoint;
    if (c > 0xFFFF) {
      // U+1F600 leaves 0xF600, which splits into 0xD83D and 0xDE00.
      c -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(c));
    }
    i += d.byteLength;
  }
  return out;
}

std::string ToUtf8(std::u16string_view utf16) {
  std::string out;
  out.reserve(utf16.size());
  for (size_t i = 0; i < utf16.size(); ++i) {
    char32_t c = utf16[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < utf16.size() && utf16[i + 1] >= 0xDC00 &&
        utf16[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (utf16[i + 1] - 0xDC00);
      ++i;
    }
    AppendUtf8(out, c);  // a lone surrogate becomes U+FFFD there
  }
  return out;
}

std::string_view Utf16Substring(std::string_view utf8, size_t utf16Start, size_t utf16Count) {
  size_t begin = ByteOffsetFromUtf16Index(utf8, utf16Start);
  // Saturates instead of wrapping, so a huge count means "to the end".
  size_t endIndex = utf16Count > SIZE_MAX - utf16Start ? SIZE_MAX : utf16Start + utf16Count;
  size_t end = ByteOffsetFromUtf16Index(utf8, endIndex);
  if (end < begin) end = begin;
  // The view shares the storage of `utf8`, which must outlive it.
  return utf8.substr(begin, end - begin);
}

}  // namespace engine
