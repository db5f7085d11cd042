/*
 * Prepares Arabic text for a renderer that draws characters one by one from left to right, using
 * ICU. Shape works line by line: ShapeLetters replaces letters with their joined forms while the
 * text is still in logical order, then VisualOrder rearranges the line as it is seen. Text without
 * Arabic letters leaves early and unchanged. The UTF-8 overloads convert to UTF-16, do the work
 * there and convert back. Positions are therefore UTF-16 units, and shaping may change their
 * number. The ICU objects reused between calls are kept per thread.
 */
#include "platform/text/ArabicShaper.h"

#include <unicode/ubidi.h>
#include <unicode/ubrk.h>
#include <unicode/uchar.h>
#include <unicode/ushape.h>
#include <unicode/ustring.h>
#include <unicode/utf8.h>

#include <memory>

namespace platform {
namespace {

bool IsArabicLetter(char16_t c) {
  if (c >= 0x0621 && c <= 0x064A) return true;
  if (c >= 0x066E && c <= 0x06D3) return true;
  if (c == 0x06D5 || (c >= 0x06EE && c <= 0x06FF && !(c >= 0x06F0 && c <= 0x06F9))) return true;
  if (c >= 0x0750 && c <= 0x077F) return true;
  if (c >= 0x08A0 && c <= 0x08C9) return true;
  return false;
}

// Stopping at U+FEFC leaves out U+FEFF, the byte order mark, which would otherwise make plain text
// look already shaped.
bool IsPresentationForm(char16_t c) {
  return (c >= 0xFB50 && c <= 0xFDFF) || (c >= 0xFE70 && c <= 0xFEFC);
}

struct BidiCloser {
  void operator()(UBiDi* bidi) const { ubidi_close(bidi); }
};

}  // namespace

// U+06DD, U+06DE, U+06E5, U+06E6, U+06E9 and U+08E2 lie in the gaps between these ranges, so
// ShapeLetters keeps them even when it drops diacritics.
bool ArabicShaper::IsDiacritic(char16_t c) {
  return (c >= 0x064B && c <= 0x065F) || c == 0x0670 || (c >= 0x06D6 && c <= 0x06DC) ||
         (c >= 0x06DF && c <= 0x06E4) || c == 0x06E7 || c == 0x06E8 ||
         (c >= 0x06EA && c <= 0x06ED) || (c >= 0x08D3 && c <= 0x08FF && c != 0x08E2);
}

bool ArabicShaper::HasArabicLetters(std::u16string_view text) {
  for (char16_t c : text)
    if (IsArabicLetter(c) || IsPresentationForm(c)) return true;
  return false;
}

bool ArabicShaper::HasPresentationForms(std::u16string_view text) {
  for (char16_t c : text)
    if (IsPresentationForm(c)) return true;
  return false;
}

// Arabic letters take two or three UTF-8 bytes beginning 0xD8-0xDD, 0xE0 0xA2-0xA3 or
// 0xEF 0xAD-0xBB; only those sequences are decoded, and the scan stops at the first letter.
bool ArabicShaper::HasArabicLetters(std::string_view utf8) {
  // Unsigned bytes are needed because plain char may be signed, and the comparisons with 0xD8 and
  // above would then fail.
  const auto* p = reinterpret_cast<const unsigned char*>(utf8.data());
  const size_t n = utf8.size();
  for (size_t i = 0; i < n; ++i) {
    const unsigned char b = p[i];
    char16_t c = 0;
    if (b >= 0xD8 && b <= 0xDD && i + 1 < n) {
      // For example, D8 A8 gives (0x18 << 6) | 0x28 = 0x0628, the letter beh. After a miss the
      // scan moves on by one byte only, which is harmless because a continuation byte (0x80-0xBF)
      // never matches a lead byte tested here.
      c = static_cast<char16_t>(((b & 0x1F) << 6) | (p[i + 1] & 0x3F));
    } else if ((b == 0xE0 || b == 0xEF) && i + 2 < n) {
      c = static_cast<char16_t>(((b & 0x0F) << 12) | ((p[i + 1] & 0x3F) << 6) | (p[i + 2] & 0x3F));
    } else {
      continue;
    }
    if (IsArabicLetter(c) || IsPresentationForm(c)) return true;
  }
  return false;
}

bool ArabicShaper::HasPresentationForms(std::string_view utf8) {
  // Every presentation form starts with the byte 0xEF in UTF-8, so text without that byte is
  // answered without a conversion.
  if (utf8.find('\xEF') == std::string_view::npos) return false;
  return HasPresentationForms(ToUtf16(utf8));
}

std::u16string ArabicShaper::ToUtf16(std::string_view utf8) {
  // UTF-8 never needs more UTF-16 units than it has bytes; the extra unit leaves room for ICU's
  // terminator. Malformed input becomes U+FFFD, and a failed conversion returns an empty string.
  std::u16string out(utf8.size() + 1, u'\0');
  int32_t length = 0;
  UErrorCode status = U_ZERO_ERROR;
  u_strFromUTF8WithSub(reinterpret_cast<UChar*>(out.data()), static_cast<int32_t>(out.size()),
                       &length, utf8.data(), static_cast<int32_t>(utf8.size()), 0xFFFD, nullptr,
                       &status);
  if (U_FAILURE(status)) return {};
  out.resize(static_cast<size_t>(length));
  return out;
}

std::string ArabicShaper::ToUtf8(std::u16string_view utf16) {
  // Three bytes a unit is the most UTF-8 needs: a surrogate pair takes four bytes for two units,
  // and an unpaired surrogate becomes the three bytes of U+FFFD.
  std::string out(utf16.size() * 3 + 1, '\0');
  int32_t length = 0;
  UErrorCode status = U_ZERO_ERROR;
  u_strToUTF8WithSub(out.data(), static_cast<int32_t>(out.size()), &length,
                     reinterpret_cast<const UChar*>(utf16.data()),
                     static_cast<int32_t>(utf16.size()), 0xFFFD, nullptr, &status);
  if (U_FAILURE(status)) return {};
  out.resize(static_cast<size_t>(length));
  return out;
}

// The result is still in logical order. Lam and alef may merge into one unit, so positions in the
// result need not match those in `text`. Digits change only in text that also has Arabic letters,
// because other text returns at once.
std::u16string ArabicShaper::ShapeLetters(std::u16string_view text, bool keepDiacritics,
                                          bool arabicDigits) {
  if (!HasArabicLetters(text)) return std::u16string(text);
  std::u16string source;
  source.reserve(text.size());
  // Diacritics go before shaping, so that a lam and an alef with a mark between them reach ICU as
  // neighbours.
  for (char16_t c : text)
    if (keepDiacritics || !IsDiacritic(c)) source.push_back(c);
  uint32_t options =
      U_SHAPE_LETTERS_SHAPE | U_SHAPE_LENGTH_GROW_SHRINK | U_SHAPE_TEXT_DIRECTION_LOGICAL;
  if (arabicDigits) options |= U_SHAPE_DIGITS_EN2AN | U_SHAPE_DIGIT_TYPE_AN;
  // Lam-alef only ever shrinks the text; the room is for safety.
  std::u16string out(source.size() * 2 + 8, u'\0');
  UErrorCode status = U_ZERO_ERROR;
  int32_t length = u_shapeArabic(
      reinterpret_cast<const UChar*>(source.data()), static_cast<int32_t>(source.size()),
      reinterpret_cast<UChar*>(out.data()), static_cast<int32_t>(out.size()), options, &status);
  // On failure the letters stay unjoined, but diacritics already dropped do not come back.
  if (U_FAILURE(status)) return source;
  out.resize(static_cast<size_t>(length));
  return out;
}

// The first strong character decides. A paragraph without one, such as digits alone or an empty
// text, counts as right-to-left here, whereas FirstStrongDirection reports -1 for it.
bool ArabicShaper::IsRightToLeftParagraph(std::u16string_view paragraph) {
  UBiDiDirection direction = ubidi_getBaseDirection(
      reinterpret_cast<const UChar*>(paragraph.data()), static_cast<int32_t>(paragraph.size()));
  return direction != UBIDI_LTR;
}

int ArabicShaper::FirstStrongDirection(std::u16string_view text) {
  switch (ubidi_getBaseDirection(reinterpret_cast<const UChar*>(text.data()),
                                 static_cast<int32_t>(text.size()))) {
    case UBIDI_LTR:
      return 0;
    case UBIDI_RTL:
      return 1;
    default:
      return -1;
  }
}

// Walks the UTF-8 directly and stops at the first strong character, so long text needs no
// conversion.
int ArabicShaper::FirstStrongDirection(std::string_view utf8) {
  const auto length = static_cast<int32_t>(utf8.size());
  int32_t i = 0;
  while (i < length) {
    UChar32 c = 0;
    U8_NEXT(utf8.data(), i, length, c);
    // U8_NEXT has already moved past the malformed bytes when it gives a negative value, so
    // continuing cannot loop forever.
    if (c < 0) continue;
    const UCharDirection direction = u_charDirection(c);
    if (direction == U_LEFT_TO_RIGHT) return 0;
    if (direction == U_RIGHT_TO_LEFT || direction == U_RIGHT_TO_LEFT_ARABIC) return 1;
  }
  return -1;
}

// Gives one bidi level per UTF-16 unit: even runs left to right, odd right to left. Latin letters
// get level 0 in a left-to-right line but 2 in a right-to-left one, while Arabic letters get 1 in
// both. An ICU failure gives an empty vector even for a line with text, so check the size before
// indexing.
std::vector<uint8_t> ArabicShaper::Levels(std::u16string_view line, bool rightToLeft) {
  const auto length = static_cast<int32_t>(line.size());
  std::vector<uint8_t> levels;
  if (length == 0) return levels;
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<UBiDi, BidiCloser> bidi(ubidi_open());
  if (!bidi) return levels;
  ubidi_setPara(bidi.get(), reinterpret_cast<const UChar*>(line.data()), length,
                rightToLeft ? UBIDI_RTL : UBIDI_LTR, nullptr, &status);
  const UBiDiLevel* got = U_SUCCESS(status) ? ubidi_getLevels(bidi.get(), &status) : nullptr;
  if (!got || U_FAILURE(status)) return levels;
  // The levels belong to the bidi object, which closes on return, so they are copied out.
  levels.assign(got, got + length);
  return levels;
}

namespace {

// Whether a unit may belong to a character of more than one unit: a surrogate, a joiner, a
// variation selector, a keycap, or a combining mark.
bool MayJoin(char16_t c) {
  if (c >= 0xD800 && c <= 0xDFFF) return true;
  if (c == 0x200C || c == 0x200D || c == 0x20E3 || (c >= 0xFE00 && c <= 0xFE0F)) return true;
  int8_t type = u_charType(c);
  return type == U_NON_SPACING_MARK || type == U_ENCLOSING_MARK || type == U_COMBINING_SPACING_MARK;
}

struct BreakCloser {
  void operator()(UBreakIterator* it) const { ubrk_close(it); }
};

// Appends the right-to-left run [start, start + length) of `line` in visual order: its
// user-perceived characters from last to first, each with its units in logical order, mirrored
// where the character has a mirror image (brackets).
void AppendReversedRun(std::u16string_view line, int32_t start, int32_t length, std::u16string& out,
                       std::vector<int32_t>* logicalIndex) {
  std::vector<std::pair<int32_t, int32_t>> clusters;  // [from, to) in the line
  bool joins = false;
  // One unit that may join is enough to need the break iterator; otherwise each unit is its own
  // character and that cost is avoided.
  for (int32_t i = start; i < start + length && !joins; ++i)
    joins = MayJoin(line[static_cast<size_t>(i)]);
  if (joins) {
    UErrorCode status = U_ZERO_ERROR;
    thread_local std::unique_ptr<UBreakIterator, BreakCloser> characters(
        ubrk_open(UBRK_CHARACTER, "", nullptr, 0, &status));
    // The iterator is opened only on the thread's first pass, so the status is cleared of whatever
    // opening left in it; a failed opening shows as a null iterator instead.
    status = U_ZERO_ERROR;
    if (characters)
      ubrk_setText(characters.get(), reinterpret_cast<const UChar*>(line.data() + start), length,
                   &status);
    if (characters && U_SUCCESS(status)) {
      int32_t from = ubrk_first(characters.get());
      for (int32_t to = ubrk_next(characters.get()); to != UBRK_DONE;
           to = ubrk_next(characters.get())) {
        // The iterator saw only the run, so its boundaries are shifted by start to become
        // positions in the line.
        clusters.emplace_back(start + from, start + to);
        from = to;
      }
    }
  }
  // Reached when nothing joins or the iterator failed; the run is then reversed unit by unit.
  if (clusters.empty())
    for (int32_t i = start; i < start + length; ++i) clusters.emplace_back(i, i + 1);
  // For a run of beh, fatha and "(" at 0 to 2, the clusters are [0, 2) and [2, 3). The output is
  // ")", beh, fatha and the indices are 2, 0, 1, so the mark still follows its letter.
  for (auto it = clusters.rbegin(); it != clusters.rend(); ++it) {
    auto [from, to] = *it;
    if (to - from == 1) {
      UChar32 mirrored = u_charMirror(line[static_cast<size_t>(from)]);
      out.push_back(mirrored <= 0xFFFF ? static_cast<char16_t>(mirrored)
                                       : line[static_cast<size_t>(from)]);
    } else {
      out.append(line.substr(static_cast<size_t>(from), static_cast<size_t>(to - from)));
    }
    if (logicalIndex)
      for (int32_t k = from; k < to; ++k) logicalIndex->push_back(k);
  }
}

}  // namespace

// Turns presentation forms back into ordinary letters, so U+FEFB becomes lam and alef, U+0644
// U+0627. The order of the text is not touched: a line already put in visual order stays that way.
// If ICU fails, the text comes back as it was.
std::u16string ArabicShaper::Unshape(std::u16string_view text) {
  if (!HasPresentationForms(text)) return std::u16string(text);
  // A ligature only ever grows into two letters.
  std::u16string out(text.size() * 2 + 8, u'\0');
  UErrorCode status = U_ZERO_ERROR;
  int32_t length = u_shapeArabic(
      reinterpret_cast<const UChar*>(text.data()), static_cast<int32_t>(text.size()),
      reinterpret_cast<UChar*>(out.data()), static_cast<int32_t>(out.size()),
      U_SHAPE_LETTERS_UNSHAPE | U_SHAPE_LENGTH_GROW_SHRINK | U_SHAPE_TEXT_DIRECTION_LOGICAL,
      &status);
  if (U_FAILURE(status)) return std::u16string(text);
  out.resize(static_cast<size_t>(length));
  return out;
}

// Entry i of `logicalIndex` is the position in `line` of unit i of the result, so both have the
// line's length. Callers that also shape must do so first, because the indices refer to the line
// passed in here.
std::u16string ArabicShaper::VisualOrder(std::u16string_view line,
                                         std::vector<int32_t>* logicalIndex, bool rightToLeft) {
  const auto length = static_cast<int32_t>(line.size());
  if (logicalIndex) logicalIndex->clear();
  if (length == 0) return {};
  // Arabic letters and spaces alone in a right-to-left paragraph form one right-to-left run:
  // the visual order is the reversal, without the cost of the full algorithm.
  bool simple = rightToLeft;
  // A digit, a Latin letter, a bracket or a mark such as U+064E ends the shortcut, as these need
  // run detection, mirroring or clusters kept whole.
  for (char16_t c : line)
    if (!simple || (c != u' ' && !IsArabicLetter(c) && !IsPresentationForm(c))) {
      simple = false;
      break;
    }
  if (simple) {
    std::u16string out(line.rbegin(), line.rend());
    if (logicalIndex)
      for (int32_t i = length - 1; i >= 0; --i) logicalIndex->push_back(i);
    return out;
  }
  // The fallback for any ICU failure: the line as it was, with an identity map that overwrites any
  // entries already collected.
  auto unchanged = [&] {
    if (logicalIndex) {
      logicalIndex->resize(line.size());
      for (int32_t i = 0; i < length; ++i) (*logicalIndex)[static_cast<size_t>(i)] = i;
    }
    return std::u16string(line);
  };
  UErrorCode status = U_ZERO_ERROR;
  // One bidi object per thread, reused: opening one for every line costs more than the work.
  thread_local std::unique_ptr<UBiDi, BidiCloser> bidi(ubidi_open());
  if (!bidi) return unchanged();
  // ICU keeps a pointer to the line instead of a copy, so the line must stay alive until the last
  // run is read.
  ubidi_setPara(bidi.get(), reinterpret_cast<const UChar*>(line.data()), length,
                rightToLeft ? UBIDI_RTL : UBIDI_LTR, nullptr, &status);
  if (U_FAILURE(status)) return unchanged();
  const int32_t runs = ubidi_countRuns(bidi.get(), &status);
  if (U_FAILURE(status)) return unchanged();
  std::u16string out;
  out.reserve(line.size());
  if (logicalIndex) logicalIndex->reserve(line.size());
  // Runs come in order from left to right, with start counted in the logical line. In a
  // left-to-right line of "ab " and three Arabic letters, the runs are (0, 3) and (3, 3), and the
  // indices come out as 0 1 2 5 4 3.
  for (int32_t r = 0; r < runs; ++r) {
    int32_t start = 0, runLength = 0;
    if (ubidi_getVisualRun(bidi.get(), r, &start, &runLength) == UBIDI_RTL) {
      AppendReversedRun(line, start, runLength, out, logicalIndex);
    } else {
      out.append(line.substr(static_cast<size_t>(start), static_cast<size_t>(runLength)));
      if (logicalIndex)
        for (int32_t k = start; k < start + runLength; ++k) logicalIndex->push_back(k);
    }
  }
  if (out.size() != line.size()) return unchanged();
  return out;
}

std::u16string ArabicShaper::Shape(std::u16string_view text, bool keepDiacritics,
                                   bool arabicDigits) {
  if (!HasArabicLetters(text)) return std::u16string(text);
  std::u16string out;
  out.reserve(text.size());
  size_t start = 0;
  while (true) {
    size_t end = text.find(u'\n', start);
    std::u16string_view line = text.substr(
        start, end == std::u16string_view::npos ? std::u16string_view::npos : end - start);
    // Shaping has to come before reordering, because a letter's form depends on its logical
    // neighbours. Each line takes its direction from its own first strong character, so lines of
    // one text can differ.
    if (HasArabicLetters(line))
      out += VisualOrder(ShapeLetters(line, keepDiacritics, arabicDigits), nullptr,
                         IsRightToLeftParagraph(line));
    else
      out += line;
    // The last line has no line break to copy. Text that ends in one yields an empty last line, so
    // the break is preserved.
    if (end == std::u16string_view::npos) break;
    out += u'\n';
    start = end + 1;
  }
  return out;
}

std::string ArabicShaper::Shape(std::string_view utf8, bool keepDiacritics, bool arabicDigits) {
  if (!HasArabicLetters(utf8)) return std::string(utf8);
  return ToUtf8(Shape(ToUtf16(utf8), keepDiacritics, arabicDigits));
}

std::string ArabicShaper::ShapeForDisplay(std::string_view utf8) {
  if (!HasArabicLetters(utf8)) return std::string(utf8);
  std::u16string text = ToUtf16(utf8);
  // Presentation forms are taken to mean that the text has already been shaped and reordered; a
  // second pass would reverse it again.
  if (HasPresentationForms(text)) return std::string(utf8);
  return ToUtf8(Shape(text, false, false));
}

}  // namespace platform
