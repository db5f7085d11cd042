/*
 * Checks how text is broken into lines and where each line and caret position lands. A layout call
 * takes a text and a TextStyle and gives a result that holds lines as ranges, in UTF-8 bytes and
 * in UTF-16 units, plus one x position per unit and one for the end. The tests cover wrapping,
 * alignment, vertical placement, finding a caret from a point, and agreement with TextWidth. The
 * last ones cover reuse: text that grows piece by piece must lay out as if fresh, and a repeated
 * call must return the cached result. Tests of reuse create their own TextLayout, so that work
 * done through the shared one cannot influence them.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/text/TextLayout.h"
#include "engine/text/Utf.h"
#include "platform/fonts/FontLibrary.h"

namespace engine {
namespace {

constexpr float kSize = 36;

// The result holds only byte ranges, so the text passed here must be the one that was laid out.
std::vector<std::string> LineTexts(std::string_view text, const TextLayoutResult& r) {
  std::vector<std::string> out;
  for (const TextLine& line : r.lines)
    out.emplace_back(text.substr(line.firstByte, line.byteCount));
  return out;
}

struct WrapCase {
  const char* name;
  std::string text;
  std::string fits;  // the wrap width is this text's width plus half a unit; empty: no wrap
  // Spaces and newlines stay on the line they end, so the entries joined together give the text
  // again.
  std::vector<std::string> lines;
};
void PrintTo(const WrapCase& c, std::ostream* os) { *os << c.name; }

class TextWrapTest : public ::testing::TestWithParam<WrapCase> {};

TEST_P(TextWrapTest, BreaksLinesWhereExpected) {
  const WrapCase& c = GetParam();
  TextLayout& layout = TextLayout::Shared();
  TextStyle style;
  style.fontSize = kSize;
  // The half unit keeps rounding from pushing the sample text itself over the limit, and is too
  // little to let another character in. A width of 0 turns wrapping off.
  style.wrapWidth = c.fits.empty() ? 0 : layout.TextWidth(c.fits, kSize) + 0.5f;
  auto r = layout.Layout(c.text, style);
  EXPECT_EQ(LineTexts(c.text, *r), c.lines);

  // Line ranges tile the text in both index spaces, and no line is wider than the wrap width
  // unless it is a single character.
  int32_t nextIndex = 0;
  size_t nextByte = 0;
  for (const TextLine& line : r->lines) {
    EXPECT_EQ(line.firstCharacterIndex, nextIndex);
    EXPECT_EQ(line.firstByte, nextByte);
    EXPECT_EQ(static_cast<size_t>(line.characterCount),
              Utf16Length(std::string_view(c.text).substr(line.firstByte, line.byteCount)));
    // A line's width leaves out its trailing spaces, so "ab    " passes although its spaces hang
    // over the limit. The count is in UTF-16 units, so a lone emoji counts 2 and is checked too.
    if (style.wrapWidth > 0 && line.characterCount > 1) {
      EXPECT_LE(line.width, style.wrapWidth);
    }
    nextIndex += line.characterCount;
    nextByte += line.byteCount;
  }
  // The loop only proves that each line starts where the one before ended; these totals prove that
  // the last line reaches the end of the text.
  EXPECT_EQ(static_cast<size_t>(nextIndex), Utf16Length(c.text));
  EXPECT_EQ(nextByte, c.text.size());
}

// A long word first moves to a line of its own and is split only there: "hi abcdefghij" gives "hi
// ", then pieces of 4, 4 and 2. With room for three characters, "日本語" would fill the first line
// and leave "。" to start the next, so "語" moves down with it. Empty text still has one line, and a
// final newline opens an empty one.
INSTANTIATE_TEST_SUITE_P(
    Cases, TextWrapTest,
    ::testing::Values(
        WrapCase{"Empty", "", "", {""}},
        WrapCase{"NoWrapKeepsOneLine", "alpha beta gamma", "", {"alpha beta gamma"}},
        WrapCase{"AtSpaces", "alpha beta gamma", "alpha beta", {"alpha beta ", "gamma"}},
        WrapCase{"SpacesHangAtTheBreak", "ab    cd", "ab", {"ab    ", "cd"}},
        WrapCase{"HardBreaks", "ab\n\ncd", "", {"ab\n", "\n", "cd"}},
        WrapCase{"TrailingNewlineEndsInAnEmptyLine", "ab\n", "", {"ab\n", ""}},
        WrapCase{"HardBreakAndWrap", "a bb\ncc", "bb", {"a ", "bb\n", "cc"}},
        WrapCase{"LongWordBrokenByCharacters", "abcdefghij", "abcd", {"abcd", "efgh", "ij"}},
        WrapCase{"LongWordAfterAWord", "hi abcdefghij", "abcd", {"hi ", "abcd", "efgh", "ij"}},
        WrapCase{"CjkBreaksBetweenCharacters",
                 "日本語のテキスト",
                 "日本語",
                 {"日本語", "のテキ", "スト"}},
        WrapCase{"CjkClosingPunctuationNeverStartsALine",
                 "日本語。です",
                 "日本語",
                 {"日本", "語。で", "す"}},
        WrapCase{"CjkAfterLatin", "hello世界", "hello世", {"hello世", "界"}},
        WrapCase{"SurrogatePairsStayWhole", "😀😀😀", "😀", {"😀", "😀", "😀"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(TextLayoutTest, IndicesAreUtf16AndCharacterXFollowsThePen) {
  TextLayout& layout = TextLayout::Shared();
  const std::string text = "😀 ab\ncd";
  auto r = layout.Layout(text, TextStyle{});
  ASSERT_EQ(r->lines.size(), 2u);
  EXPECT_EQ(r->lines[1].firstCharacterIndex, 6);  // 2 + 1 + 2 + 1 units
  EXPECT_EQ(r->lines[1].firstByte, 8u);           // 4 + 1 + 2 + 1 bytes
  // Eight units have nine caret positions; characterX[8], read below, is the caret after the last
  // character.
  ASSERT_EQ(r->CharacterCount(), 8);
  EXPECT_EQ(r->characterX[0], 0);
  EXPECT_EQ(r->characterX[1], r->characterX[0]);  // second half of the emoji
  EXPECT_GT(r->characterX[2], 0);
  EXPECT_EQ(r->characterX[6], 0);  // "c" starts the second line
  EXPECT_FLOAT_EQ(r->characterX[8], layout.TextWidth("cd", TextStyle{}.fontSize));
  // Unit 5 is the newline, which belongs to the line it ends. Index 8 lies past the last unit and
  // still counts as the last line.
  EXPECT_EQ(r->LineOfCharacter(5), 0);
  EXPECT_EQ(r->LineOfCharacter(6), 1);
  EXPECT_EQ(r->LineOfCharacter(8), 1);
}

TEST(TextLayoutTest, WidthsOfArabicPresentationFormsAndEmoji) {
  TextLayout& layout = TextLayout::Shared();
  // Shaped Arabic arrives as presentation forms; colour emoji come from a bitmap-only face.
  EXPECT_GT(layout.TextWidth("\uFEE1\uFEFC\uFEB3", kSize), kSize);
  EXPECT_GT(layout.TextWidth("😀", kSize), kSize * 0.5f);
  EXPECT_GT(layout.TextWidth("日本", kSize), kSize * 1.5f);
  // Kerning is applied: "AV" is narrower than its two advances.
  platform::FontLibrary& fonts = layout.Fonts();
  EXPECT_LT(layout.TextWidth("AV", kSize), fonts.Advance('A', kSize) + fonts.Advance('V', kSize));
  // The widest line counts; trailing spaces do not.
  EXPECT_FLOAT_EQ(layout.TextWidth("ab  \nabc", kSize), layout.TextWidth("abc", kSize));
  EXPECT_GT(layout.TextWidth("Wide", kSize, true), layout.TextWidth("Wide", kSize));
}

TEST(TextLayoutTest, LayoutWidthAgreesWithTextWidth) {
  TextLayout& layout = TextLayout::Shared();
  // Mixes scripts so that the measured width runs across several font faces as well as spaces.
  const std::string text = "The quick brown fox jumps over the lazy dog. ثم 日本語 😀";
  TextStyle style;
  auto unwrapped = layout.Layout(text, style);
  EXPECT_FLOAT_EQ(unwrapped->width, layout.TextWidth(text, style.fontSize));
  style.wrapWidth = 200;
  auto wrapped = layout.Layout(text, style);
  EXPECT_GT(wrapped->lines.size(), 2u);
  // The small excess allows for rounding when the advances are summed.
  EXPECT_LE(wrapped->width, 200.001f);
  // The preferred width is what the text would take without wrapping, so setting a wrap width must
  // not change it.
  EXPECT_FLOAT_EQ(wrapped->preferredWidth, unwrapped->width);
}

struct AlignCase {
  const char* name;
  TextAlignment alignment;
  float factor;  // share of the free room left of each line
};
void PrintTo(const AlignCase& c, std::ostream* os) { *os << c.name; }

class TextAlignTest : public ::testing::TestWithParam<AlignCase> {};

TEST_P(TextAlignTest, LinesAreOffsetInsideTheWrapWidth) {
  TextLayout& layout = TextLayout::Shared();
  TextStyle style;
  style.wrapWidth = 400;
  style.alignment = GetParam().alignment;
  const std::string text = "a\nwider line";
  auto r = layout.Layout(text, style);
  ASSERT_EQ(r->lines.size(), 2u);
  for (const TextLine& line : r->lines) {
    EXPECT_FLOAT_EQ(line.x, (400 - line.width) * GetParam().factor);
    EXPECT_FLOAT_EQ(r->characterX[line.firstCharacterIndex], line.x);
  }
  // With no wrap width the widest line is the box.
  style.wrapWidth = 0;
  auto unwrapped = layout.Layout(text, style);
  // The second line is the widest and fills the box, so it has no free room and starts at 0 under
  // each alignment.
  EXPECT_FLOAT_EQ(unwrapped->lines[1].x, 0);
  EXPECT_FLOAT_EQ(unwrapped->lines[0].x,
                  (unwrapped->width - unwrapped->lines[0].width) * GetParam().factor);
}

INSTANTIATE_TEST_SUITE_P(Alignments, TextAlignTest,
                         ::testing::Values(AlignCase{"Left", TextAlignment::Left, 0},
                                           AlignCase{"Center", TextAlignment::Center, 0.5f},
                                           AlignCase{"Right", TextAlignment::Right, 1}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(TextLayoutTest, VerticalPlacementAndLineSpacing) {
  TextLayout& layout = TextLayout::Shared();
  TextStyle style;
  auto plain = layout.Layout("a\nb\nc", style);
  ASSERT_EQ(plain->lines.size(), 3u);
  const float h = plain->lineHeight;
  EXPECT_GT(h, 0);
  EXPECT_FLOAT_EQ(plain->height, 3 * h);
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_FLOAT_EQ(plain->lines[i].top, h * static_cast<float>(i));
    EXPECT_FLOAT_EQ(plain->lines[i].baseline, plain->lines[i].top + plain->ascender);
  }
  style.lineSpacing = 1.5f;
  // The spacing multiplies the height of every line, the last included: 3 lines times 1.5 make
  // 4.5.
  EXPECT_FLOAT_EQ(layout.Layout("a\nb\nc", style)->height, 4.5f * h);

  style.lineSpacing = 1;
  // Three lines in a box of ten leave seven free. Middle puts half of that above the text, so the
  // first line is at 3.5; bottom puts all of it there, so the third line is at 7 + 2 = 9.
  style.boxHeight = 10 * h;
  style.verticalAlignment = VerticalAlignment::Middle;
  EXPECT_FLOAT_EQ(layout.Layout("a\nb\nc", style)->lines[0].top, 3.5f * h);
  style.verticalAlignment = VerticalAlignment::Bottom;
  EXPECT_FLOAT_EQ(layout.Layout("a\nb\nc", style)->lines[2].top, 9 * h);
}

TEST(TextLayoutTest, CharacterIndexAtFindsTheNearestCaret) {
  TextLayout& layout = TextLayout::Shared();
  auto r = layout.Layout("abc\ndef", TextStyle{});
  // Positions 1 and 2 are the left and right edges of "b". A point just left of its middle is
  // nearer to the left edge, which gives index 1.
  const float midB = (r->characterX[1] + r->characterX[2]) / 2 - 0.1f;
  EXPECT_EQ(r->CharacterIndexAt(midB, 1), 1);
  EXPECT_EQ(r->CharacterIndexAt(1000, 1), 3);  // end of the first line, before its "\n"
  // A point left of the text takes the line's first caret. The height falls in the second line,
  // which starts at 4, after "abc" and the newline.
  EXPECT_EQ(r->CharacterIndexAt(-5, r->lineHeight * 1.5f), 4);
  EXPECT_EQ(r->CharacterIndexAt(1000, 1000), 7);  // end of the text
}

struct GrowCase {
  const char* name;
  TextStyle style;
};
void PrintTo(const GrowCase& c, std::ostream* os) { *os << c.name; }

// A wrap or box of 0 leaves that limit out.
TextStyle Grow(float wrap, TextAlignment align, VerticalAlignment vertical = VerticalAlignment::Top,
               float box = 0) {
  TextStyle style;
  style.wrapWidth = wrap;
  style.alignment = align;
  style.verticalAlignment = vertical;
  style.boxHeight = box;
  return style;
}

class GrowingTextTest : public ::testing::TestWithParam<GrowCase> {};

// Each step extends the previous text, as a streamed answer does, and the layout of the grown
// text (which reuses the lines before its last paragraph where it can) equals a fresh one in
// every line and caret position. Joins fall inside a kerning pair ("A" + "V"), inside a UTF-8
// sequence ("\xE6\x97" + "\xA5" is "日"), right after a "\n" and inside a word too long for
// a line.
TEST_P(GrowingTextTest, LaysOutAsIfFresh) {
  platform::FontLibrary& fonts = platform::FontLibrary::Shared();
  // Lives through the whole loop, so it can build each layout on the previous one; the fresh
  // layout inside the loop has nothing to reuse. Both read the same fonts, so a difference can
  // only come from the reuse.
  TextLayout streamed(fonts);
  const TextStyle style = GetParam().style;
  // After the fourth piece the text ends in a cut sequence, which counts as two replacement
  // characters; the fifth piece turns them into a single "日". The unit count thus shrinks while
  // the text grows, so the old tail cannot simply be kept.
  const std::string pieces[] = {"A",
                                "V",
                                "A lot of words ",
                                "\xE6\x97",
                                "\xA5",
                                "本 😀 more\n",
                                "end",
                                " of it\n\n",
                                "Next",
                                " part",
                                " wraps around the line at least once or twice, surely.\n",
                                "Averyveryveryveryveryverylongwordthatcannotfit",
                                "anywhere",
                                " \n",
                                "last\n"};
  std::string text;
  for (const std::string& piece : pieces) {
    text += piece;
    auto grown = streamed.Layout(text, style);
    TextLayout fresh(fonts);
    auto expected = fresh.Layout(text, style);
    SCOPED_TRACE(text);
    // Caret positions are compared exactly, with no tolerance, so reused and fresh lines must add
    // up their advances in the same way.
    EXPECT_EQ(grown->characterX, expected->characterX);
    // Stops on a mismatch because the loop indexes both line lists with the same number.
    ASSERT_EQ(grown->lines.size(), expected->lines.size());
    for (size_t l = 0; l < grown->lines.size(); ++l) {
      const TextLine &a = grown->lines[l], &b = expected->lines[l];
      EXPECT_EQ(a.firstCharacterIndex, b.firstCharacterIndex) << "line " << l;
      EXPECT_EQ(a.characterCount, b.characterCount) << "line " << l;
      EXPECT_EQ(a.firstByte, b.firstByte) << "line " << l;
      EXPECT_EQ(a.byteCount, b.byteCount) << "line " << l;
      EXPECT_FLOAT_EQ(a.x, b.x) << "line " << l;
      EXPECT_FLOAT_EQ(a.top, b.top) << "line " << l;
      EXPECT_FLOAT_EQ(a.width, b.width) << "line " << l;
    }
    EXPECT_FLOAT_EQ(grown->width, expected->width);
    EXPECT_FLOAT_EQ(grown->height, expected->height);
    EXPECT_FLOAT_EQ(grown->preferredWidth, expected->preferredWidth);
  }
}

// Some styles move lines that are already laid out. Unwrapped and right-aligned, a new widest line
// shifts all the others; at the bottom of a box, each added line raises the ones before it. Reused
// lines therefore need their positions worked out again.
INSTANTIATE_TEST_SUITE_P(
    Styles, GrowingTextTest,
    ::testing::Values(GrowCase{"WrappedLeft", Grow(300, TextAlignment::Left)},
                      GrowCase{"WrappedCentred", Grow(300, TextAlignment::Center)},
                      GrowCase{"UnwrappedLeft", Grow(0, TextAlignment::Left)},
                      GrowCase{"UnwrappedRight", Grow(0, TextAlignment::Right)},
                      GrowCase{"WrappedBottomOfABox",
                               Grow(300, TextAlignment::Left, VerticalAlignment::Bottom, 900)}),
    [](const ::testing::TestParamInfo<GrowCase>& info) { return info.param.name; });

TEST(TextLayoutTest, RepeatedLayoutIsServedFromTheCache) {
  platform::FontLibrary& fonts = platform::FontLibrary::Shared();
  TextLayout layout(fonts);
  TextStyle style;
  auto first = layout.Layout("cached text", style);
  // Comparing the returned pointers shows that the same result came back. The string is built
  // anew, so the match must be by content, not by address.
  EXPECT_EQ(layout.Layout(std::string("cached ") + "text", style), first);
  style.bold = true;
  EXPECT_NE(layout.Layout("cached text", style), first);
  // Adds as many different entries as the cache can hold, which pushes out the first one.
  for (size_t i = 0; i < TextLayout::kCacheSize; ++i) layout.Layout(std::to_string(i), style);
  // A default style is needed here, since the variable has been bold since the check above.
  auto again = layout.Layout("cached text", TextStyle{});
  // The first result stays readable after its entry has left the cache, which the comparison below
  // relies on.
  EXPECT_NE(again, first);  // evicted, laid out anew with the same answer
  EXPECT_EQ(again->characterX, first->characterX);
}

}  // namespace
}  // namespace engine
