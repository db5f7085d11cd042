/*
 * These tests check which font face serves a character and how much room it takes. The
 * parameterised suite uses the shared library with the machine's installed fonts, and the later
 * tests build their own FontLibrary, some from a FontSetup, so that faces already opened or found
 * elsewhere cannot affect the result. Lookup gives a face index and a glyph index. Face then names
 * the file behind that index, and Advance, Kerning and LineMetrics measure at a given size. Tests
 * that need particular font files skip when these are absent.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/fonts/FontLibrary.h"

namespace platform {
namespace {

const char* kDejaVu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
const char* kEmoji = "/usr/share/fonts/truetype/noto/NotoColorEmoji.ttf";
const char* kCjk = "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc";

// Lets a test skip, rather than fail, on a machine without the font package.
bool Installed(const char* path) { return std::filesystem::exists(path); }

struct CoverageCase {
  const char* name;
  char32_t codePoint;
  const char* expectedFile;
  bool bitmapOnly;
};
// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// CoverageCase; a failure then shows the case's name instead of raw bytes.
void PrintTo(const CoverageCase& c, std::ostream* os) { *os << c.name; }

class FontCoverageTest : public ::testing::TestWithParam<CoverageCase> {};

TEST_P(FontCoverageTest, CodePointIsServedByItsFallbackFace) {
  const CoverageCase& c = GetParam();
  if (!Installed(c.expectedFile)) GTEST_SKIP() << c.expectedFile << " is not installed";
  FontLibrary& fonts = FontLibrary::Shared();
  GlyphSource source = fonts.Lookup(c.codePoint);
  ASSERT_GE(source.face, 0);
  EXPECT_NE(source.glyphIndex, 0u);
  EXPECT_EQ(fonts.Face(source.face).path, c.expectedFile);
  EXPECT_EQ(fonts.Face(source.face).bitmapOnly, c.bitmapOnly);
  float advance = fonts.Advance(c.codePoint, 36);
  // Wide bounds, 7.2 to 72 at size 36, catch an unscaled or zero advance without tying the test to
  // one font version.
  EXPECT_GT(advance, 36 * 0.2f);
  EXPECT_LT(advance, 36 * 2.0f);
  // Advances scale linearly with the size.
  EXPECT_FLOAT_EQ(fonts.Advance(c.codePoint, 72), 2 * advance);
}

INSTANTIATE_TEST_SUITE_P(
    Scripts, FontCoverageTest,
    ::testing::Values(CoverageCase{"Latin", U'A', kDejaVu, false},
                      CoverageCase{"ArabicPresentationForm", U'\uFEB3', kDejaVu, false},
                      CoverageCase{"Japanese", U'\u65E5', kCjk, false},
                      CoverageCase{"Kana", U'\u30C6', kCjk, false},
                      // DejaVu has a monochrome U+1F600 too; the colour face must win.
                      CoverageCase{"Emoji", U'\U0001F600', kEmoji, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(FontLibraryTest, JoinersAndControlsTakeNoRoom) {
  FontLibrary& fonts = FontLibrary::Shared();
  for (char32_t c : {U'\u200D', U'\uFE0F', U'\n', U'\r', U'\u200B'}) {
    EXPECT_EQ(fonts.Advance(c, 36), 0.0f) << static_cast<uint32_t>(c);
    EXPECT_EQ(fonts.Lookup(c).face, -1);
  }
}

TEST(FontLibraryTest, KerningAndMetricsOfTheMainFace) {
  if (!Installed(kDejaVu)) GTEST_SKIP();
  FontLibrary& fonts = FontLibrary::Shared();
  EXPECT_LT(fonts.Kerning(U'A', U'V', 36), 0.0f);
  EXPECT_EQ(fonts.Kerning(U'A', U'\u65E5', 36), 0.0f);  // different faces never kern
  FontLineMetrics m = fonts.LineMetrics(36);
  EXPECT_GT(m.ascender, 0);
  EXPECT_LT(m.descender, 0);
  // The descender is negative, so subtracting it adds the depth below the baseline to the height
  // above it.
  EXPECT_GE(m.lineHeight, m.ascender - m.descender);
  EXPECT_GT(fonts.Advance(U'W', 36, FontWeight::Bold), fonts.Advance(U'W', 36));
}

// Only the main text face is opened at start; a fallback face (CJK, emoji) is opened by the
// first character that needs it, and serves it as if it had been open all along.
TEST(FontLibraryTest, AFallbackFaceIsOpenedByTheFirstCharacterThatNeedsIt) {
  if (!Installed(kDejaVu)) GTEST_SKIP();
  // A fresh library is needed because other tests may already have opened fallback faces in the
  // shared one.
  FontLibrary fonts;
  auto opened = [&fonts] {
    int count = 0;
    for (int i = 0; i < fonts.FaceCount(); ++i) count += fonts.FaceOpened(i) ? 1 : 0;
    return count;
  };
  EXPECT_EQ(opened(), 1);
  EXPECT_GT(fonts.Advance(U'a', 20), 0);
  EXPECT_GT(fonts.LineMetrics(20).lineHeight, 0);
  EXPECT_EQ(opened(), 1);
  const GlyphSource cjk = fonts.Lookup(U'\u65E5');
  // Face 0 is the main face, which answers with its missing-glyph box when no fallback has the
  // character, so both 0 and -1 mean that no CJK face was found.
  if (cjk.face <= 0) GTEST_SKIP() << "no CJK font installed";
  EXPECT_TRUE(fonts.FaceOpened(cjk.face));
  EXPECT_EQ(opened(), 2);
  EXPECT_GT(cjk.glyphIndex, 0u);
  EXPECT_EQ(fonts.Lookup(U'\u65E5').face, FontLibrary::Shared().Lookup(U'\u65E5').face);
  EXPECT_EQ(fonts.Advance(U'\u65E5', 36), FontLibrary::Shared().Advance(U'\u65E5', 36));
}

TEST(FontLibraryTest, MissingFontsAreReportedAndMeasuredRoughly) {
  FontSetup setup;
  setup.regular = {{"Latin", {{"/nonexistent/NoSuchFont.ttf", 0}}, false}};
  setup.bold = {{"Latin bold", {{"/nonexistent/NoSuchFont-Bold.ttf", 0}}, false}};
  FontLibrary fonts(setup);
  EXPECT_EQ(fonts.FaceCount(), 0);
  EXPECT_FALSE(fonts.Problems().empty());
  // With no face open, the expected estimate is half the size: 20 gives 10.
  EXPECT_FLOAT_EQ(fonts.Advance(U'a', 20), 10.0f);
  EXPECT_EQ(fonts.Lookup(U'a').face, -1);
  EXPECT_GT(fonts.LineMetrics(20, FontWeight::Bold).lineHeight, 0);
}

TEST(FontLibraryTest, MissingPathIsFoundByNameUnderTheScanRoots) {
  if (!Installed(kDejaVu)) GTEST_SKIP();
  FontSetup setup;
  // The folder is wrong but the file name is right, so only a search by name under the scan root
  // can find it.
  setup.regular = {{"Latin", {{"/elsewhere/DejaVuSans.ttf", 0}}, false}};
  setup.scanRoots = {"/usr/share/fonts/truetype/dejavu"};
  FontLibrary fonts(setup);
  ASSERT_EQ(fonts.FaceCount(), 1);
  EXPECT_EQ(fonts.Face(0).path, kDejaVu);
  // A character none of the faces has still takes the missing-glyph box's room.
  GlyphSource source = fonts.Lookup(U'\u65E5');
  EXPECT_EQ(source.face, 0);
  EXPECT_EQ(source.glyphIndex, 0u);
  EXPECT_GT(fonts.Advance(U'\u65E5', 36), 0);
}

TEST(FontLibraryTest, WithoutTheMainFontAnyScannedFontServes) {
  if (!Installed(kDejaVu)) GTEST_SKIP();
  FontSetup setup;
  // Here neither the path nor the file name matches, so whichever font the scan finds has to stand
  // in.
  setup.regular = {{"Latin", {{"/elsewhere/Missing.ttf", 0}}, false}};
  setup.scanRoots = {"/usr/share/fonts/truetype/dejavu"};
  FontLibrary fonts(setup);
  ASSERT_GE(fonts.FaceCount(), 1);
  EXPECT_GT(fonts.Advance(U'a', 36), 0);
  EXPECT_GE(fonts.Lookup(U'a').face, 0);
}

}  // namespace
}  // namespace platform
