#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/text/ArabicShaper.h"

namespace platform {
namespace {

std::string Shape(const std::string& text, bool keep = false, bool digits = true) {
  return ArabicShaper::Shape(text, keep, digits);
}

TEST(ArabicShaperTest, LettersTakeTheirContextualFormsAndLamAlefIsOneUnit) {
  // "سلام": seen initial, lam-alef final ligature, meem isolated; read right to left.
  std::u16string shaped = ArabicShaper::ShapeLetters(u"سلام", false, false);
  EXPECT_EQ(shaped, u"\uFEB3\uFEFC\uFEE1");
  EXPECT_EQ(Shape("سلام"), "\uFEE1\uFEFC\uFEB3");
  // "لا" alone is the isolated ligature, one code point.
  EXPECT_EQ(ArabicShaper::ShapeLetters(u"لا", false, false), u"\uFEFB");
}

TEST(ArabicShaperTest, DiacriticsAreDroppedBeforeShaping) {
  // "كَتَبَ" with fathas gives the same as "كتب".
  EXPECT_EQ(Shape("كَتَبَ"), Shape("كتب"));
}

TEST(ArabicShaperTest, DigitsAndLatinRunsKeepTheirReadingOrderAndBracketsMirror) {
  // Arabic-Indic digits stay in reading order inside the reversed line.
  std::string digits = Shape("عام 2024");
  EXPECT_NE(digits.find("\u0662\u0660\u0662\u0664"), std::string::npos);
  EXPECT_EQ(digits.rfind("\u0662\u0660\u0662\u0664", 0), 0u) << "digits stand at the left end";
  // Western digits are kept when asked.
  EXPECT_NE(Shape("عام 2024", false, false).find("2024"), std::string::npos);
  // A Latin word keeps its letters in order; the bracket pair is mirrored.
  std::string mixed = Shape("كلمة (Tulvor)");
  EXPECT_NE(mixed.find("(Tulvor)"), std::string::npos);
  EXPECT_EQ(mixed.rfind("(Tulvor) ", 0), 0u);
  std::string bracket = Shape("(سلام)");
  EXPECT_EQ(bracket, "(\uFEE1\uFEFC\uFEB3)");
}

TEST(ArabicShaperTest, TextWithoutArabicLettersPassesUnchangedAndLinesKeepTheirOrder) {
  for (std::string text : {"Hello, world 123 (x)", "", "int main() { return 0; }", "١٢٣"})
    EXPECT_EQ(Shape(text), text);
  EXPECT_EQ(ArabicShaper::ShapeForDisplay("Hello 42"), "Hello 42");
  // Lines are shaped one by one; an English line between them is left alone.
  EXPECT_EQ(Shape("سلام\nHello.\nلا"), "\uFEE1\uFEFC\uFEB3\nHello.\n\uFEFB");
}

TEST(ArabicShaperTest, DisplayShapingNeverShapesTwice) {
  std::string once = ArabicShaper::ShapeForDisplay("مرحبا 12");
  EXPECT_NE(once, "مرحبا 12");
  EXPECT_NE(once.find("12"), std::string::npos) << "display shaping keeps Western digits";
  EXPECT_EQ(ArabicShaper::ShapeForDisplay(once), once);
  EXPECT_TRUE(ArabicShaper::HasPresentationForms(once));
  EXPECT_FALSE(ArabicShaper::HasArabicLetters(std::string("café 123")));
}

TEST(ArabicShaperTest, VisualOrderReportsWhereEachUnitCameFrom) {
  std::vector<int32_t> logical;
  std::u16string visual = ArabicShaper::VisualOrder(u"\uFEB3\uFEFC ab", &logical);
  EXPECT_EQ(visual, u"ab \uFEFC\uFEB3");
  EXPECT_EQ(logical, (std::vector<int32_t>{3, 4, 2, 1, 0}));
}

// The visual order of one line: the paragraph's direction comes from its first strong
// character, and in right-to-left runs a user-perceived character keeps its units in order.
struct VisualCase {
  const char* name;
  std::u16string line;
  std::u16string visual;
};
void PrintTo(const VisualCase& c, std::ostream* os) { *os << c.name; }

class VisualOrderTest : public ::testing::TestWithParam<VisualCase> {};

TEST_P(VisualOrderTest, GivesTheLineAsARendererDrawingLeftToRightShowsIt) {
  const VisualCase& c = GetParam();
  const bool rightToLeft = ArabicShaper::IsRightToLeftParagraph(c.line);
  std::vector<int32_t> logical;
  std::u16string visual = ArabicShaper::VisualOrder(c.line, &logical, rightToLeft);
  EXPECT_EQ(ArabicShaper::ToUtf8(visual), ArabicShaper::ToUtf8(c.visual));
  // Every unit comes from one place of the line, and each place gives one unit.
  ASSERT_EQ(logical.size(), c.line.size());
  std::vector<int32_t> sorted = logical;
  std::sort(sorted.begin(), sorted.end());
  for (size_t i = 0; i < sorted.size(); ++i) EXPECT_EQ(sorted[i], static_cast<int32_t>(i));
}

INSTANTIATE_TEST_SUITE_P(
    Lines, VisualOrderTest,
    ::testing::Values(
        VisualCase{"EnglishKeepsItsPunctuation", u"Enjoy!", u"Enjoy!"},
        VisualCase{"EnglishHeadingMarksStayInFront", u"### Emoji line", u"### Emoji line"},
        VisualCase{"ArabicIsReversed", u"\uFEB3\uFEFC \uFEE1", u"\uFEE1 \uFEFC\uFEB3"},
        VisualCase{"ArabicSentenceEndsOnTheLeft", u"\uFEE1\uFEFC!", u"!\uFEFC\uFEE1"},
        VisualCase{"SkinToneStaysAfterItsEmoji", u"\uFEE1 \U0001F44D\U0001F3FD",
                   u"\U0001F44D\U0001F3FD \uFEE1"},
        VisualCase{"ZwjSequenceStaysInOrder", u"\uFEE1 \U0001F468\u200D\U0001F469",
                   u"\U0001F468\u200D\U0001F469 \uFEE1"},
        VisualCase{"FlagStaysInOrder", u"\uFEE1 \U0001F1F9\U0001F1F7",
                   u"\U0001F1F9\U0001F1F7 \uFEE1"},
        VisualCase{"LetterKeepsItsMark", u"\uFEE1\u064E\uFEB3", u"\uFEB3\uFEE1\u064E"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace platform
