#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// UTF-8 decoding and the UTF-16 view of UTF-8 text. The app's rules count characters in
// UTF-16 code units, so every index the engine hands to app code is a UTF-16 index; the text
// itself is stored as UTF-8.
//
// Malformed UTF-8 (a stray continuation byte, a truncated sequence, an overlong form, an
// encoded surrogate, a value above U+10FFFF) decodes as U+FFFD, one byte at a time, and that
// U+FFFD counts as one UTF-16 unit. Every function here agrees on that.
namespace engine {

struct DecodedCodePoint {
  char32_t codePoint = 0;
  uint32_t byteLength = 0;  // bytes consumed, at least 1 unless at the end of the text
};

inline constexpr char32_t kReplacementCharacter = 0xFFFD;

// Decodes the code point that starts at `offset`. At or past the end returns {0, 0}.
inline DecodedCodePoint DecodeUtf8(std::string_view text, size_t offset) {
  if (offset >= text.size()) return {0, 0};
  const auto* s = reinterpret_cast<const unsigned char*>(text.data()) + offset;
  size_t left = text.size() - offset;
  unsigned char b0 = s[0];
  if (b0 < 0x80) return {b0, 1};
  auto cont = [&](size_t i) { return i < left && (s[i] & 0xC0) == 0x80; };
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    if (cont(1)) return {static_cast<char32_t>(((b0 & 0x1F) << 6) | (s[1] & 0x3F)), 2};
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    if (cont(1) && cont(2)) {
      char32_t c = ((b0 & 0x0F) << 12) | ((s[1] & 0x3F) << 6) | (s[2] & 0x3F);
      if (c >= 0x800 && (c < 0xD800 || c > 0xDFFF)) return {c, 3};
    }
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    if (cont(1) && cont(2) && cont(3)) {
      char32_t c =
          ((b0 & 0x07) << 18) | ((s[1] & 0x3F) << 12) | ((s[2] & 0x3F) << 6) | (s[3] & 0x3F);
      if (c >= 0x10000 && c <= 0x10FFFF) return {c, 4};
    }
  }
  return {kReplacementCharacter, 1};
}

// Number of UTF-16 code units a code point takes (2 for those above U+FFFF).
inline constexpr size_t Utf16UnitsOf(char32_t codePoint) { return codePoint > 0xFFFF ? 2 : 1; }

// Length of `utf8` in UTF-16 code units.
size_t Utf16Length(std::string_view utf8);

// The UTF-16 index of the character that starts at or contains byte `byteOffset`; the text's
// UTF-16 length for offsets at or past the end.
size_t Utf16IndexFromByteOffset(std::string_view utf8, size_t byteOffset);

// The byte offset of the character holding UTF-16 unit `utf16Index` (an index on the second
// half of a surrogate pair gives the pair's start); the text's byte length for indexes at or
// past the end.
size_t ByteOffsetFromUtf16Index(std::string_view utf8, size_t utf16Index);

// Appends the UTF-8 form of `codePoint` (U+FFFD for surrogates and values above U+10FFFF).
void AppendUtf8(std::string& out, char32_t codePoint);

std::u16string ToUtf16(std::string_view utf8);
// Unpaired surrogates become U+FFFD.
std::string ToUtf8(std::u16string_view utf16);

// The UTF-16 range [utf16Start, utf16Start + utf16Count) of `utf8`, as UTF-8 (clamped).
std::string_view Utf16Substring(std::string_view utf8, size_t utf16Start, size_t utf16Count);

}  // namespace engine
