#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "engine/text/TextLayout.h"
#include "platform/text/ArabicShaper.h"
#include "platform/text/RightToLeft.h"

namespace {

using platform::ArabicShaper;

float Width(std::string_view text) { return engine::TextWidth(text, 36); }

std::vector<std::string> SplitAtSpaces(const std::string& text) {
  std::vector<std::string> words;
  size_t start = 0;
  while (true) {
    size_t end = text.find(' ', start);
    words.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) return words;
    start = end + 1;
  }
}

std::string JoinReversed(std::vector<std::string> words) {
  std::reverse(words.begin(), words.end());
  std::string out;
  for (size_t i = 0; i < words.size(); ++i) out += (i ? " " : "") + words[i];
  return out;
}

// The answer layout as first written: shape the whole text, reverse its words, pack them
// measuring each candidate line, reverse each line's words back.
std::string OriginalLayout(const std::string& text, float width) {
  std::string shaped = ArabicShaper::Shape(text, false, true);
  if (shaped.empty()) return {};
  std::vector<std::string> words = SplitAtSpaces(shaped);
  std::reverse(words.begin(), words.end());
  std::vector<std::string> lines;
  std::string line = words[0];
  for (size_t i = 1; i < words.size(); ++i) {
    std::string candidate = line + " " + words[i];
    if (Width(candidate) > width) {
      lines.push_back(line);
      line = words[i];
    } else {
      line = candidate;
    }
  }
  if (!line.empty()) lines.push_back(line);
  std::string out;
  for (size_t i = 0; i < lines.size(); ++i)
    out += JoinReversed(SplitAtSpaces(lines[i])) + (i + 1 < lines.size() ? " \n " : "");
  return out;
}

const std::string kArabic =
    "مرحبا بك في تطبيق المساعد الذكي الذي يجيب عن أسئلتك بسرعة ووضوح في كل وقت 2024";

TEST(RightToLeftTest, APureArabicParagraphIsLaidOutAsTheOriginalLayoutDoes) {
  for (float width : {200.f, 420.f, 700.f, 5000.f})
    EXPECT_EQ(platform::rtl::Wrap(kArabic, width, Width, " \n "), OriginalLayout(kArabic, width))
        << "width " << width;
}

TEST(RightToLeftTest, LinesBreakOnlyBetweenWordsAndTheFirstLineHoldsTheBeginning) {
  std::string out = platform::rtl::Wrap(kArabic, 420, Width, " \n ");
  ASSERT_NE(out.find(" \n "), std::string::npos);
  EXPECT_NE(out.substr(out.size() - 3), " \n ") << "no break after the last line";
  // The first word of the text ends the first visual line (it is read first, at the right).
  std::string firstLine = out.substr(0, out.find(" \n "));
  std::string firstWord = ArabicShaper::Shape(std::string("مرحبا"), false, true);
  EXPECT_EQ(firstLine.substr(firstLine.size() - firstWord.size()), firstWord);
  // A single word wider than the label stands alone, unsplit; one word gets no break.
  std::string wide = platform::rtl::Wrap("كلمةطويلةجدا قصير", 10, Width, " \n ");
  EXPECT_EQ(wide, ArabicShaper::Shape(std::string("كلمةطويلةجدا"), false, true) + " \n " +
                      ArabicShaper::Shape(std::string("قصير"), false, true));
  EXPECT_EQ(platform::rtl::Wrap("سلام", 10, Width, " \n "),
            ArabicShaper::Shape(std::string("سلام"), false, true));
}

TEST(RightToLeftTest, ParagraphsKeepTheirOrderAndMixedLinesKeepTheirReadingOrder) {
  std::string out = platform::rtl::Wrap("سلام\n\nشكرا", 400, Width, " \n ");
  EXPECT_EQ(out, ArabicShaper::Shape(std::string("سلام"), false, true) + "\n\n" +
                     ArabicShaper::Shape(std::string("شكرا"), false, true));
  // English words in an Arabic answer: each packed line is put into visual order on its own,
  // so the English lines read in order, top to bottom.
  std::string mixed = "مرحبا one two three four five six seven eight nine ten";
  std::vector<std::string> lines = platform::rtl::PackParagraph(mixed, 260, Width);
  ASSERT_GE(lines.size(), 2u);
  EXPECT_NE(lines[0].find("one"), std::string::npos);
  EXPECT_NE(lines.back().find("ten"), std::string::npos);
  for (const auto& line : lines) EXPECT_LE(Width(line), 260 + 1) << line;
  // Text without Arabic letters is left for the label to wrap.
  EXPECT_EQ(platform::rtl::Wrap("Plain English\nanswer", 50, Width, " \n "),
            "Plain English\nanswer");
  EXPECT_EQ(platform::rtl::Wrap("", 50, Width, " \n "), "");
}

// A text that grows by chunks of random length, wrapped each time by one GrowingWrap, is
// wrapped as a fresh Wrap of the same text would be: Arabic with lam-alef, diacritics, Latin
// runs, digits, brackets, emoji, double spaces, paragraphs, a text that begins with Latin or
// with no strong letter at all. A change of width, or a text that is not the one before
// grown, is wrapped as fresh too.
TEST(RightToLeftTest, AGrowingTextIsWrappedAsAFreshOne) {
  auto repeated = [](const std::string& text, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += text;
    return out;
  };
  const std::string texts[] = {
      repeated(std::string("مرحبا بك في تطبيق Tulvor AI ") + "الإصدار 2024 (أقواس) " +
                   "لا سلام 😀 ❤️ " + "كَلِمَةٌ  3.14 ",
               12) +
          "\n\n" + repeated("جزء جديد. ", 40) + "\n" + repeated("نعم ", 30),
      "OK " + repeated("نعم هذا ok 12 ", 30),
      "123 ... " + repeated("789 ", 30) + repeated("نعم هذا ", 30),
  };
  std::mt19937 random(7);
  for (const std::string& whole : texts) {
    for (float width : {180.f, 420.f}) {
      platform::rtl::GrowingWrap growing;
      std::string text;
      size_t at = 0;
      while (at < whole.size()) {
        size_t end = at;
        for (int n = std::uniform_int_distribution<int>(1, 9)(random); n > 0 && end < whole.size();
             --n) {
          ++end;
          while (end < whole.size() && (static_cast<unsigned char>(whole[end]) & 0xC0) == 0x80)
            ++end;
        }
        text.append(whole, at, end - at);
        at = end;
        ASSERT_EQ(growing.Wrap(text, width, Width, 36, " \n "),
                  platform::rtl::Wrap(text, width, Width, " \n "))
            << "width " << width << ": " << text;
      }
      const float other = width * 1.5f;
      EXPECT_EQ(growing.Wrap(text, other, Width, 36, " \n "),
                platform::rtl::Wrap(text, other, Width, " \n "));
      const std::string shorter = text.substr(0, text.size() / 2 - text.size() / 2 % 2);
      const std::string changed = "سطر آخر " + shorter;
      EXPECT_EQ(growing.Wrap(changed, other, Width, 36, " \n "),
                platform::rtl::Wrap(changed, other, Width, " \n "));
    }
  }
}

TEST(RightToLeftTest, MarkupTagsStayAroundTheLettersTheyEnclose) {
  std::string out = platform::rtl::ShapeMarkedUp("اقرأ <link=terms>الشروط</link> الآن", true);
  std::string link = ArabicShaper::Shape(std::string("الشروط"), false, true);
  EXPECT_NE(out.find("<link=terms>" + link + "</link>"), std::string::npos) << out;
  EXPECT_EQ(out.find("<link=terms>"), out.rfind("<link=terms>"));
  // Packed into lines when it needs more than one, with each line's tags balanced.
  std::string packed = platform::rtl::ShapeMarkedUp(
      "<c=Title>باستخدامك التطبيق فإنك توافق على الشروط</c>", true, 150, Width);
  ASSERT_NE(packed.find('\n'), std::string::npos);
  size_t opens = 0, closes = 0;
  for (size_t at = 0; (at = packed.find("<c=Title>", at)) != std::string::npos; ++at) ++opens;
  for (size_t at = 0; (at = packed.find("</c>", at)) != std::string::npos; ++at) ++closes;
  EXPECT_EQ(opens, closes);
  EXPECT_GE(opens, 2u);
  EXPECT_EQ(platform::rtl::ShapeMarkedUp("<b>Hello</b>", true), "<b>Hello</b>");
}

}  // namespace
