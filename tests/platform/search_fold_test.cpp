/*
 * Checks that text and query, folded by the same function, meet in a plain byte search, and that a
 * match can be traced back to the original text. Folding can change the number of bytes, so it
 * also fills a vector with one entry for each folded byte, naming the byte of the text it came
 * from. OriginalRange uses that vector to turn a folded range into one of the original.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/text/SearchFold.h"

namespace {

using platform::FoldForSearch;

struct FoldCase {
  std::string name;
  std::string text;
  std::string query;
  bool found;
  // The part of `text` the match covers, when found.
  std::string matched;
  friend void PrintTo(const FoldCase& c, std::ostream* os) { *os << c.name; }
};

class SearchFoldMatch : public testing::TestWithParam<FoldCase> {};

TEST_P(SearchFoldMatch, FindsTheQueryAndMapsTheMatchBack) {
  const FoldCase& c = GetParam();
  std::vector<uint32_t> origin;
  const std::string folded = FoldForSearch(c.text, origin);
  // The query is folded without origins, so both overloads must give the same bytes.
  EXPECT_EQ(folded, FoldForSearch(c.text));
  ASSERT_EQ(origin.size(), folded.size());
  const std::string query = FoldForSearch(c.query);
  // An empty query would be found at 0 in any text and prove nothing.
  ASSERT_FALSE(query.empty());
  const size_t at = folded.find(query);
  ASSERT_EQ(at != std::string::npos, c.found) << "folded text: " << folded << ", query: " << query;
  if (!c.found) return;
  // The end is exclusive and may lie one past the last origin: "rome" covers 15 to 19 of a text of
  // 19 bytes.
  auto [first, last] = platform::OriginalRange(origin, c.text, at, at + query.size());
  EXPECT_EQ(c.text.substr(first, last - first), c.matched);
}

// In "FullCaseFolding" the query's ß becomes "ss"; in "SharpSInTheText" one letter of the text
// answers two of the query. In "CombiningAccentBelongsToTheMatch" the folded match stands for
// "cafe", yet the range must take in the two bytes of the accent after it, or the cut would split
// a character. "VoicingMarkIsKept" shows the limit: not every mark is dropped.
INSTANTIATE_TEST_SUITE_P(
    Cases, SearchFoldMatch,
    testing::Values(FoldCase{"AsciiCase", "Plan a Trip to ROME", "rome", true, "ROME"},
                    FoldCase{"AccentsEitherWay", "Le café de la Gare", "CAFE", true, "café"},
                    FoldCase{"AccentedQueryFindsPlainText", "a cafe nearby", "café", true, "cafe"},
                    FoldCase{"CombiningAccentBelongsToTheMatch", "cafe\xCC\x81 au lait", "cafe",
                             true, "cafe\xCC\x81"},
                    FoldCase{"FullCaseFolding", "Die STRASSE entlang", "straße", true, "STRASSE"},
                    FoldCase{"SharpSInTheText", "Große Straße", "GROSSE", true, "Große"},
                    FoldCase{"TurkishDottedCapital", "İstanbul'da", "istanbul", true, "İstanbul"},
                    FoldCase{"GreekFinalSigma", "ΟΔΟΣ", "οδος", true, "ΟΔΟΣ"},
                    FoldCase{"DifferentWordsStayApart", "a cafe nearby", "cafes", false, ""},
                    // Arabic: harakat, the hamza on alef and the tatweel do not keep a match away.
                    FoldCase{"ArabicHarakat", "مَرْحَبًا بِكُمْ", "مرحبا", true, "مَرْحَبًا"},
                    FoldCase{"ArabicHamzaOnAlef", "أحمد وإبراهيم", "احمد", true, "أحمد"},
                    FoldCase{"ArabicTatweel", "جمـــيل جدا", "جميل", true, "جمـــيل"},
                    FoldCase{"ArabicPresentationForms",
                             "\xEF\xBB\xA3\xEF\xBA\xAE\xEF\xBA\xA4\xEF\xBA\x92", "مرحب", true,
                             "\xEF\xBB\xA3\xEF\xBA\xAE\xEF\xBA\xA4\xEF\xBA\x92"},
                    FoldCase{"ArabicOtherWord", "مرحبا", "شكرا", false, ""},
                    // Japanese: katakana and hiragana meet, half-width forms are the full ones,
                    // full-width Latin is Latin.
                    FoldCase{"KatakanaFindsHiragana", "きょうは とうきょう へ", "トウキョウ", true,
                             "とうきょう"},
                    FoldCase{"HalfWidthKatakana", "ﾄｳｷｮｳ駅", "トウキョウ", true, "ﾄｳｷｮｳ"},
                    FoldCase{"FullWidthLatin", "ＴＯＫＹＯ　タワー", "tokyo", true, "ＴＯＫＹＯ"},
                    FoldCase{"VoicingMarkIsKept", "かき", "がき", false, ""},
                    FoldCase{"KanjiAsThemselves", "東京都の天気", "東京", true, "東京"},
                    FoldCase{"EmojiAfterText", "Done 😀 now", "😀 NOW", true, "😀 now"}),
    [](const testing::TestParamInfo<FoldCase>& info) { return info.param.name; });

TEST(SearchFold, NulAndBrokenBytesCannotJoinOrBreakTexts) {
  // NUL is the callers' separator between folded texts; it never comes out of a text.
  const std::string folded = FoldForSearch(std::string("a\0B", 3));
  // The length is given so that the string does not end at its NUL, which folds to a space.
  EXPECT_EQ(folded, "a b");
  // A stray byte is one replacement character and the text after it folds as usual.
  std::vector<uint32_t> origin;
  const std::string broken = FoldForSearch("x\xFFY", origin);
  EXPECT_EQ(broken, "x\xEF\xBF\xBDy");
  // The three bytes of the replacement character all point at the stray byte 1, and the "y" after
  // them at byte 2.
  EXPECT_EQ(origin, (std::vector<uint32_t>{0, 1, 1, 1, 2}));
}

}  // namespace
