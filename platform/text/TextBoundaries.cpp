/*
 * Finds caret stops in UTF-8 by running ICU's break iterators over a UTF-16 copy. Past the early
 * returns for the ends of the text, a call builds that copy with a table of byte offsets, turns
 * the given offset into a UTF-16 position, asks for a neighbouring boundary and maps it back to
 * bytes. Nothing is kept between calls, so such a call costs time in proportion to the whole text.
 */
#include "platform/text/TextBoundaries.h"

#include <unicode/brkiter.h>
#include <unicode/unistr.h>

#include <memory>
#include <vector>

namespace platform::text {
namespace {

// The text in UTF-16 with the byte offset of every unit (and one past the end), so that
// boundaries found in UTF-16 map back to bytes.
struct Utf16Text {
  icu::UnicodeString text;
  std::vector<size_t> byteOf;  // per UTF-16 unit, plus the end

  explicit Utf16Text(std::string_view utf8) {
    size_t i = 0;
    while (i < utf8.size()) {
      unsigned char c = static_cast<unsigned char>(utf8[i]);
      // The lead byte's high bits give the length: 0xC3 >> 5 is 6, so two bytes. A stray
      // continuation byte, a sequence cut off by the end or one with a wrong continuation byte
      // falls back to length 1 and becomes U+FFFD, and decoding resumes at the next byte.
      size_t len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 1;
      if (i + len > utf8.size()) len = 1;
      for (size_t k = 1; k < len; ++k)
        if ((static_cast<unsigned char>(utf8[i + k]) & 0xC0) != 0x80) len = 1;
      UChar32 cp = 0xFFFD;
      if (len == 1 && c < 0x80) {
        cp = c;
      } else if (len == 2) {
        cp = ((c & 0x1F) << 6) | (utf8[i + 1] & 0x3F);
      } else if (len == 3) {
        cp = ((c & 0x0F) << 12) | ((utf8[i + 1] & 0x3F) << 6) | (utf8[i + 2] & 0x3F);
      } else if (len == 4) {
        cp = ((c & 0x07) << 18) | ((utf8[i + 1] & 0x3F) << 12) | ((utf8[i + 2] & 0x3F) << 6) |
             (utf8[i + 3] & 0x3F);
      }
      text.append(cp);
      byteOf.push_back(i);
      // A code point above 0xFFFF takes two UTF-16 units, so its offset is stored twice: a lone
      // four-byte emoji gives {0, 0, 4}.
      if (cp > 0xFFFF) byteOf.push_back(i);
      i += len;
    }
    byteOf.push_back(utf8.size());
  }

  // Binary search; of the two equal entries of a surrogate pair it finds the first. `byte` must
  // not exceed the text's size, which is the last entry.
  int32_t UnitOf(size_t byte) const {
    // The first unit at or after `byte`.
    int32_t lo = 0, hi = static_cast<int32_t>(byteOf.size()) - 1;
    while (lo < hi) {
      int32_t mid = (lo + hi) / 2;
      if (byteOf[static_cast<size_t>(mid)] < byte)
        lo = mid + 1;
      else
        hi = mid;
    }
    return lo;
  }
  size_t ByteOf(int32_t unit) const {
    if (unit < 0) return 0;
    return byteOf[std::min(static_cast<size_t>(unit), byteOf.size() - 1)];
  }
};

enum class Kind { Character, Word };

// The iterator reads `text` in place, so the string must outlive it; callers declare their
// Utf16Text first for that reason. Returns null when ICU cannot supply an iterator.
std::unique_ptr<icu::BreakIterator> Iterator(Kind kind, const icu::UnicodeString& text) {
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::BreakIterator> it(
      kind == Kind::Character
          ? icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status)
          : icu::BreakIterator::createWordInstance(icu::Locale::getRoot(), status));
  if (U_FAILURE(status) || !it) return nullptr;
  it->setText(text);
  return it;
}

}  // namespace

size_t PreviousGrapheme(std::string_view text, size_t at) {
  if (at == 0 || text.empty()) return 0;
  Utf16Text t(text);
  auto it = Iterator(Kind::Character, t.text);
  int32_t unit = t.UnitOf(std::min(at, text.size()));
  // Without an iterator, steps back one UTF-16 unit; both halves of a surrogate pair map to the
  // same byte, so the result is still a character's start.
  if (!it) return t.ByteOf(unit - 1);
  int32_t b = it->preceding(unit);
  return b == icu::BreakIterator::DONE ? 0 : t.ByteOf(b);
}

size_t NextGrapheme(std::string_view text, size_t at) {
  if (at >= text.size()) return text.size();
  Utf16Text t(text);
  auto it = Iterator(Kind::Character, t.text);
  int32_t unit = t.UnitOf(at);
  if (!it) return t.ByteOf(unit + 1);
  int32_t b = it->following(unit);
  return b == icu::BreakIterator::DONE ? text.size() : t.ByteOf(b);
}

size_t PreviousWordStart(std::string_view text, size_t at) {
  if (at == 0 || text.empty()) return 0;
  Utf16Text t(text);
  auto it = Iterator(Kind::Word, t.text);
  int32_t unit = t.UnitOf(std::min(at, text.size()));
  if (!it) return 0;
  // Walk back over boundaries until the segment after one is a word.
  for (int32_t b = it->preceding(unit); b != icu::BreakIterator::DONE; b = it->preceding(b)) {
    // In "one, two" from 5, the segments at 4 (space) and 3 (comma) are no words, so the walk ends
    // at 0. Moving the iterator here is harmless, as the loop passes `b` to preceding()
    // explicitly.
    it->following(b);  // sets the status of the segment [b, next)
    if (it->getRuleStatus() != UBRK_WORD_NONE) return t.ByteOf(b);
    if (b == 0) return 0;
  }
  return 0;
}

size_t NextWordEnd(std::string_view text, size_t at) {
  if (at >= text.size()) return text.size();
  Utf16Text t(text);
  auto it = Iterator(Kind::Word, t.text);
  int32_t unit = t.UnitOf(at);
  if (!it) return text.size();
  // In "one, two" from 3, the boundaries 4 and 5 close a comma and a space and are passed over; 8
  // closes "two" and is returned.
  for (int32_t b = it->following(unit); b != icu::BreakIterator::DONE; b = it->next()) {
    // The status belongs to the segment that ends at b.
    if (it->getRuleStatus() != UBRK_WORD_NONE) return t.ByteOf(b);
  }
  return text.size();
}

}  // namespace platform::text
