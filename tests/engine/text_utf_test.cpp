/*
 * Checks the conversions between UTF-8 and UTF-16 and between positions in the two. Parameterised
 * cases compare the counted length with the size of a real conversion, malformed input included.
 * The other tests map offsets in both directions, encode and decode single code points, and
 * convert UTF-16 with unpaired surrogates. Malformed input turns into U+FFFD.
 */
#include <gtest/gtest.h>

#include <string>

#include "engine/text/Utf.h"

namespace engine {
namespace {

struct Utf16Case {
  const char* name;
  std::string utf8;
  size_t utf16Length;
};
void PrintTo(const Utf16Case& c, std::ostream* os) { *os << c.name; }

class Utf16LengthTest : public ::testing::TestWithParam<Utf16Case> {};

TEST_P(Utf16LengthTest, CountsCodeUnitsAndAgreesWithConversion) {
  const Utf16Case& c = GetParam();
  EXPECT_EQ(Utf16Length(c.utf8), c.utf16Length);
  EXPECT_EQ(ToUtf16(c.utf8).size(), c.utf16Length);
}

// The joined emoji is 2 + 1 + 2 units: two surrogate pairs around a joiner. Malformed sequences
// count per byte, not per sequence, so the four bytes that would encode a value above U+10FFFF
// give 4.
INSTANTIATE_TEST_SUITE_P(
    Texts, Utf16LengthTest,
    ::testing::Values(
        Utf16Case{"Empty", "", 0}, Utf16Case{"Ascii", "hello", 5}, Utf16Case{"TwoByte", "Açık", 4},
        Utf16Case{"ArabicPresentationForms", "\uFEB3\uFEFC\uFEE1", 3},
        Utf16Case{"Japanese", "日本語", 3}, Utf16Case{"EmojiIsASurrogatePair", "a😀b", 4},
        Utf16Case{"EmojiZwjSequence", "👩‍💻", 5},
        // Each bad byte is one U+FFFD.
        Utf16Case{"StrayContinuation", "a\x80z", 3}, Utf16Case{"TruncatedSequence", "\xE6\x97", 2},
        Utf16Case{"Overlong", "\xC0\xAF", 2}, Utf16Case{"EncodedSurrogate", "\xED\xA0\x80", 3},
        Utf16Case{"AboveMaximum", "\xF4\x90\x80\x80", 4}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(UtfTest, IndexConversionRoundTripsAtEveryCharacterStart) {
  const std::string text = "a😀é日\n";  // bytes 1,4,2,3,1; units 1,2,1,1,1
  const size_t byteStarts[] = {0, 1, 5, 7, 10, 11};
  const size_t unitStarts[] = {0, 1, 3, 4, 5, 6};
  // The last pair, 11 and 6, is the end of the text, which is a valid position too.
  for (size_t i = 0; i < 6; ++i) {
    EXPECT_EQ(Utf16IndexFromByteOffset(text, byteStarts[i]), unitStarts[i]) << i;
    EXPECT_EQ(ByteOffsetFromUtf16Index(text, unitStarts[i]), byteStarts[i]) << i;
  }
  // Inside a character: the character's start.
  EXPECT_EQ(Utf16IndexFromByteOffset(text, 3), 1u);
  EXPECT_EQ(ByteOffsetFromUtf16Index(text, 2), 1u);  // low half of the surrogate pair
  // Past the end: clamped.
  EXPECT_EQ(Utf16IndexFromByteOffset(text, 99), 6u);
  EXPECT_EQ(ByteOffsetFromUtf16Index(text, 99), text.size());
  // The third argument is a length in units: 2 for the emoji and 1 for "é".
  EXPECT_EQ(Utf16Substring(text, 1, 3), "😀é");
}

TEST(UtfTest, DecodeAndEncodeRoundTrip) {
  // Covers encodings of one to four bytes, with the zero character, the first three-byte value and
  // the highest code point among them.
  for (char32_t c : {U'\0', U'A', U'\u00E9', U'\u0800', U'\uFFFD', U'\U0001F600', U'\U0010FFFF'}) {
    std::string s;
    AppendUtf8(s, c);
    DecodedCodePoint d = DecodeUtf8(s, 0);
    EXPECT_EQ(d.codePoint, c);
    EXPECT_EQ(d.byteLength, s.size());
  }
  std::string s;
  AppendUtf8(s, 0xD800);
  EXPECT_EQ(s, "\uFFFD");
  // At the end of the text the length is 0, so a loop that advances by it must test for the end
  // itself.
  EXPECT_EQ(DecodeUtf8("abc", 3).byteLength, 0u);
}

TEST(UtfTest, Utf16ToUtf8ReplacesLoneSurrogates) {
  EXPECT_EQ(ToUtf8(u"a\U0001F600b"), "a😀b");
  // Only the unpaired half is replaced; the "b" after it is kept.
  EXPECT_EQ(ToUtf8(std::u16string{u'a', char16_t(0xD83D), u'b'}), "a\uFFFDb");
  EXPECT_EQ(ToUtf8(std::u16string{char16_t(0xDE00)}), "\uFFFD");
}

}  // namespace
}  // namespace engine
