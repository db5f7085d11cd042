#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// Arabic letter shaping and right-to-left ordering for renderers that draw left to right
// (ICU: u_shapeArabic and ubidi). Counts in UTF-16 code units, as the text layout does.
//
// Text without any Arabic letter passes every operation unchanged (digits included), so
// English, code and English fallback texts are never touched.
class ArabicShaper {
 public:
  // Letter shaping in logical order: every Arabic letter in its contextual presentation form,
  // lam-alef as one ligature unit (the text gets shorter, no filler), diacritic marks dropped
  // unless `keepDiacritics`, and Western digits written as Arabic-Indic when `arabicDigits`.
  static std::u16string ShapeLetters(std::u16string_view text, bool keepDiacritics,
                                     bool arabicDigits);
  // Presentation forms back to the letters they draw (a lam-alef ligature to its two letters).
  static std::u16string Unshape(std::u16string_view text);
  // The visual order of one line for a left-to-right renderer (a right-to-left paragraph by
  // the Unicode bidi algorithm, brackets mirrored): Arabic reads from the right, while digit
  // and Latin runs keep their reading order. For pure Arabic this is plain reversal. Never
  // changes the length; `logicalIndex` (when given) receives the logical position of each
  // visual unit.
  //
  // `rightToLeft` is the direction of the paragraph the line belongs to (see
  // IsRightToLeftParagraph): a left-to-right paragraph keeps its punctuation where an English
  // reader expects it ("Enjoy!"). In right-to-left runs a user-perceived character (an emoji
  // with its skin tone or joiners, a letter with its marks) keeps its units in logical order,
  // so that it is still drawn as one.
  static std::u16string VisualOrder(std::u16string_view line,
                                    std::vector<int32_t>* logicalIndex = nullptr,
                                    bool rightToLeft = true);
  // The direction of a paragraph by the bidi algorithm's rule: that of its first strong
  // character (Arabic or Hebrew: right to left; Latin and other letters: left to right), right
  // to left when it has none.
  static bool IsRightToLeftParagraph(std::u16string_view paragraph);
  // The direction of a text's first strong character: 1 right to left, 0 left to right, -1
  // when it has none. Looks no further than that character.
  static int FirstStrongDirection(std::u16string_view text);
  static int FirstStrongDirection(std::string_view utf8);
  // The embedding level of every unit of one line (odd: right to left), in a paragraph of the
  // given direction; empty when the bidi algorithm fails.
  static std::vector<uint8_t> Levels(std::u16string_view line, bool rightToLeft);
  // Both, line by line ("\n" separates lines, which keep their order): the shaper of the
  // right-to-left layouts. Lines without an Arabic letter are left as they are.
  static std::u16string Shape(std::u16string_view text, bool keepDiacritics, bool arabicDigits);
  static std::string Shape(std::string_view utf8, bool keepDiacritics, bool arabicDigits);

  // For drawing one run of logical text: shaped (diacritics dropped, digits kept) and put in
  // visual order line by line. Text without Arabic letters, and text that already holds
  // presentation forms (shaped before), comes back unchanged, so nothing is shaped twice.
  static std::string ShapeForDisplay(std::string_view utf8);

  // Whether the text holds a letter of the Arabic blocks (not digits or punctuation alone).
  static bool HasArabicLetters(std::u16string_view text);
  static bool HasArabicLetters(std::string_view utf8);
  // Whether the text holds Arabic presentation forms (text that was shaped already).
  static bool HasPresentationForms(std::u16string_view text);
  static bool HasPresentationForms(std::string_view utf8);
  // Whether `unit` is an Arabic diacritic mark that shaping drops.
  static bool IsDiacritic(char16_t unit);

  static std::u16string ToUtf16(std::string_view utf8);
  static std::string ToUtf8(std::u16string_view utf16);
};

}  // namespace platform
