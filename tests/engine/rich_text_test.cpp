#include <gtest/gtest.h>

#include <random>
#include <string>

#include "engine/input/InputRouter.h"
#include "engine/text/RichDocument.h"
#include "engine/text/RichLayout.h"
#include "engine/widgets/EventSystem.h"
#include "engine/widgets/LabelLayout.h"
#include "engine/widgets/RichTextLabel.h"
#include "platform/device/Device.h"
#include "runtime_fixture.h"

namespace engine {
namespace {

// A compact picture of a document: blocks separated by " / "; each block is its quote depth
// as '>', list depth as '-', the marker in braces, a kind (P, H1-H6, C(lang), R, T, TH) and
// its runs: **bold**, _italic_, `code`, ~struck~, [text](link index); table cells joined
// by '|' (a short row gets empty cells).
std::string Runs(const std::vector<RichRun>& runs) {
  // The marks are added from the inside out in a fixed order, so a run with several styles has one
  // spelling: bold italic "x" is always **_x_**, and a link encloses the rest.
  std::string out;
  for (const RichRun& run : runs) {
    std::string t = run.text;
    if (run.style & kRunCode) t = "`" + t + "`";
    if (run.style & kRunItalic) t = "_" + t + "_";
    if (run.style & kRunBold) t = "**" + t + "**";
    if (run.style & kRunStrike) t = "~" + t + "~";
    // Links are numbered from 0, so 0 is a real link and a negative number means none.
    if (run.link >= 0) t = "[" + t + "](" + std::to_string(run.link) + ")";
    out += t;
  }
  return out;
}

std::string Describe(const RichDocument& doc) {
  std::string out;
  for (const RichBlock& b : doc.blocks) {
    if (!out.empty()) out += " / ";
    // The depth is the repeat count: a quote within a quote gives ">>", and a block outside quotes
    // and lists gives nothing.
    out += std::string(static_cast<size_t>(b.quoteDepth), '>');
    out += std::string(static_cast<size_t>(b.listDepth), '-');
    if (!b.marker.empty()) out += "{" + b.marker + "}";
    switch (b.kind) {
      case RichBlockKind::Paragraph:
        out += "P:" + Runs(b.runs);
        break;
      case RichBlockKind::Heading:
        out += "H" + std::to_string(b.level) + ":" + Runs(b.runs);
        break;
      case RichBlockKind::CodeBlock:
        out += "C(" + b.language + "):" + Runs(b.runs);
        break;
      case RichBlockKind::Rule:
        out += "R";
        break;
      case RichBlockKind::TableRow: {
        out += b.headerRow ? "TH:" : "T:";
        // The bar goes before every cell but the first, so an empty last cell still shows: a "3"
        // followed by an empty cell reads "3|".
        for (size_t i = 0; i < b.cells.size(); ++i) out += (i ? "|" : "") + Runs(b.cells[i]);
        break;
      }
    }
  }
  return out;
}

// The pointers refer to string literals, which live as long as the program, so cases can be copied
// freely.
struct MappingCase {
  const char* name;
  const char* markdown;
  const char* expected;
};

void PrintTo(const MappingCase& c, std::ostream* os) { *os << c.name; }

class MarkdownMapping : public ::testing::TestWithParam<MappingCase> {};

TEST_P(MarkdownMapping, GivesBlocksAndRuns) {
  EXPECT_EQ(Describe(MarkdownDocument(GetParam().markdown)), GetParam().expected);
}

// Several cases are text cut off while it is still arriving. An open fence already counts as code
// up to the end, a table header stays a paragraph until its delimiter row is there, and an
// unclosed ** is shown as typed. A single newline in a paragraph becomes a space, while two spaces
// before it keep the break. A second paragraph in a list item keeps the depth but has no marker,
// hence "-P:more".
INSTANTIATE_TEST_SUITE_P(
    Markdown, MarkdownMapping,
    ::testing::Values(
        MappingCase{"InlineStyles", "# Title\nSome **bold**, *it*, `a<b`, ~~gone~~.",
                    "H1:Title / P:Some **bold**, _it_, `a<b`, ~gone~."},
        MappingCase{"TagsStayText", "<b>bold</b> and <c=Copy>x</c>",
                    "P:<b>bold</b> and <c=Copy>x</c>"},
        MappingCase{"HtmlBlockStaysText", "<div>\nhi\n</div>", "P:<div> hi </div>"},
        MappingCase{"Entities", "&lt;b&gt; &amp; &#x41; &bogus;", "P:<b> & A &bogus;"},
        MappingCase{"NestedLists", "- a\n  - b\n    1. c\n- d",
                    "-{\u2022}P:a / --{\u25E6}P:b / ---{1.}P:c / -{\u2022}P:d"},
        MappingCase{"OrderedStartAndLooseItems", "3) x\n\n4) y\n\n   more",
                    "-{3)}P:x / -{4)}P:y / -P:more"},
        MappingCase{"TaskList", "- [ ] todo\n- [x] done", "-{\u2610}P:todo / -{\u2611}P:done"},
        MappingCase{"Quotes", "> one\n>\n> > two", ">P:one / >>P:two"},
        MappingCase{"FencedCode", "```py\nif a < b:\n  **x**\n```\nafter",
                    "C(py):`if a < b:\n  **x**` / P:after"},
        MappingCase{"OpenFenceWhileStreaming", "Intro\n\n```js\nlet a = 1;\nlet",
                    "P:Intro / C(js):`let a = 1;\nlet`"},
        MappingCase{"Rule", "a\n\n---\n\nb", "P:a / R / P:b"},
        MappingCase{"Table", "| a | **b** |\n|---|:-:|\n| 1 | 2 |\n| 3 |",
                    "TH:a|**b** / T:1|2 / T:3|"},
        MappingCase{"TableHeaderBeforeItsDelimiter", "| a | b |\n|--", "P:| a | b | |--"},
        MappingCase{"TableRowHalfWay", "| a | b |\n|---|---|\n| 1 ", "TH:a|b / T:1|"},
        MappingCase{"Links", "[site](https://x.org) and https://y.org/p",
                    "P:[site](0) and [https://y.org/p](1)"},
        MappingCase{"UnclosedBoldStaysAsWritten", "some **bold", "P:some **bold"},
        MappingCase{"HardBreak", "a  \nb", "P:a\nb"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(MarkdownDocument, KeepsLinkAddresses) {
  // The entity in the first address is decoded, so &amp; becomes a plain &. The parentheses inside
  // the second address balance, so the inner closing one does not end the link, and the address is
  // kept whatever its scheme.
  RichDocument doc = MarkdownDocument("[a](https://x.org/?q=1&amp;r=2) [b](javascript:alert(1))");
  ASSERT_EQ(doc.links.size(), 2u);
  EXPECT_EQ(doc.links[0], "https://x.org/?q=1&r=2");
  EXPECT_EQ(doc.links[1], "javascript:alert(1)");
}

TEST(RichLayout, StaysInsideItsWidthAndStacksBlocks) {
  // Each block strains the width in its own way: a heading that must wrap, a word longer than the
  // column, a table with three columns and a code line with no good place to break.
  RichDocument doc = MarkdownDocument(
      "# A heading long enough to wrap across lines\n\n"
      "- item with `code` and a verylongwordthatcannotfitinsidethecolumnatall\n\n"
      "| col | another column | third |\n|---|---|---|\n| 1 | two words | 3 |\n\n"
      "```\nint main() { return a_very_long_line_of_code_that_wraps_somewhere(); }\n```");
  const float width = 300;
  auto layout = LayOutRich(doc, width, 20);
  ASSERT_FALSE(layout->pieces.empty());
  for (const RichPiece& p : layout->pieces) {
    EXPECT_GE(p.x, 0) << p.text;
    // Half a unit is allowed for rounding when widths are added up.
    EXPECT_LE(p.x + p.width, width + 0.5f) << p.text;
    EXPECT_LE(p.top + p.height, layout->height + 0.01f) << p.text;
  }
  for (const RichBox& b : layout->boxes) EXPECT_LE(b.rect.x + b.rect.width, width + 0.5f);
  // The blocks come one under another.
  float headingBottom = 0, codeTop = 1e9f;
  // Finds the lowest edge of the heading, block 0, and the highest edge of the fenced code, the
  // last block. The block number is needed beside the face because the list item also holds inline
  // code.
  for (const RichPiece& p : layout->pieces) {
    if (p.block == 0) headingBottom = std::max(headingBottom, p.top + p.height);
    if (p.face == RichFace::Mono && p.block == doc.blocks.size() - 1)
      codeTop = std::min(codeTop, p.top);
  }
  EXPECT_LT(headingBottom, codeTop);
  ASSERT_EQ(layout->codeBlocks.size(), 1u);
  // The source for copying is the code as written: the wrapping on screen adds no line breaks to
  // it, and the newline before the closing fence is left out.
  EXPECT_EQ(layout->codeBlocks[0].source,
            "int main() { return a_very_long_line_of_code_that_wraps_somewhere(); }");
}

// Two layouts of one document alike: pieces, boxes, copy controls, height and links.
void ExpectSameLayout(const RichLayoutResult& grown, const RichLayoutResult& fresh) {
  ASSERT_EQ(grown.pieces.size(), fresh.pieces.size());
  for (size_t i = 0; i < fresh.pieces.size(); ++i) {
    const RichPiece &a = grown.pieces[i], &b = fresh.pieces[i];
    EXPECT_EQ(a.text, b.text) << i;
    EXPECT_FLOAT_EQ(a.x, b.x) << i;
    EXPECT_FLOAT_EQ(a.top, b.top) << i;
    EXPECT_FLOAT_EQ(a.baseline, b.baseline) << i;
    EXPECT_FLOAT_EQ(a.width, b.width) << i;
    EXPECT_EQ(a.face, b.face) << i;
    EXPECT_EQ(a.style, b.style) << i;
    EXPECT_EQ(a.link, b.link) << i;
    EXPECT_EQ(a.block, b.block) << i;
    EXPECT_EQ(a.rightToLeft, b.rightToLeft) << i;
    EXPECT_EQ(a.shaped, b.shaped) << i;
    EXPECT_EQ(a.muted, b.muted) << i;
    EXPECT_EQ(a.newlinesBefore, b.newlinesBefore) << i;
    EXPECT_EQ(a.spacesBefore, b.spacesBefore) << i;
  }
  ASSERT_EQ(grown.boxes.size(), fresh.boxes.size());
  for (size_t i = 0; i < fresh.boxes.size(); ++i) {
    EXPECT_EQ(grown.boxes[i].kind, fresh.boxes[i].kind) << i;
    EXPECT_FLOAT_EQ(grown.boxes[i].rect.x, fresh.boxes[i].rect.x) << i;
    EXPECT_FLOAT_EQ(grown.boxes[i].rect.y, fresh.boxes[i].rect.y) << i;
    EXPECT_FLOAT_EQ(grown.boxes[i].rect.width, fresh.boxes[i].rect.width) << i;
    EXPECT_FLOAT_EQ(grown.boxes[i].rect.height, fresh.boxes[i].rect.height) << i;
  }
  ASSERT_EQ(grown.codeBlocks.size(), fresh.codeBlocks.size());
  for (size_t i = 0; i < fresh.codeBlocks.size(); ++i)
    EXPECT_EQ(grown.codeBlocks[i].source, fresh.codeBlocks[i].source);
  EXPECT_FLOAT_EQ(grown.height, fresh.height);
  EXPECT_EQ(grown.links, fresh.links);
}

// A Markdown answer growing piece by piece, laid out each time from the layout before, comes
// out as a fresh layout of the same text would: pieces, boxes and copy controls alike.
// Pieces end inside words, inside a list, inside an open code fence, inside a table that
// gains rows and inside a quote.
TEST(RichLayout, GrowingDocumentLaysOutAsIfFresh) {
  const std::string pieces[] = {"# Title\n\nSome **bold** te",
                                "xt and a [link](https://example.org).\n\n",
                                "- one\n- two\n",
                                "  - nested\n\n> quoted line\n",
                                "> more quoted\n\n",
                                "```cpp\nint main() {\n",
                                "  return 0;\n}\n```\n\n",
                                "| a | b |\n|---|---|\n",
                                "| 1 | 2 |\n",
                                "| 3 | a wider cell |\n\n",
                                "Closing para",
                                "graph, the end.\n\n---\n"};
  std::string text;
  RichDocument before;
  std::shared_ptr<const RichLayoutResult> previous;
  for (const std::string& piece : pieces) {
    text += piece;
    SCOPED_TRACE(text);
    RichDocument doc = MarkdownDocument(text);
    auto grown = LayOutRich(doc, 420, 20, 1.1f, previous ? &before : nullptr, previous.get());
    auto fresh = LayOutRich(doc, 420, 20, 1.1f);
    ExpectSameLayout(*grown, *fresh);
    before = std::move(doc);
    previous = grown;
  }
  // Another width keeps nothing and still lays out right.
  auto narrow = LayOutRich(before, 300, 20, 1.1f, &before, previous.get());
  EXPECT_FLOAT_EQ(narrow->height, LayOutRich(before, 300, 20, 1.1f)->height);
}

// A long answer streamed in chunks of random length, laid out each time from the layout
// before, comes out as a fresh layout of the same text: paragraphs many lines long that grow
// inside a word, after a space, inside an emoji sequence, a link or a stretch of bold, in
// English Markdown and in Arabic mixed with Latin runs, digits, brackets and emoji. Half the
// rounds parse with GrowingMarkdown and hand the earlier layout over to be taken, half parse
// the whole text and keep the earlier layout. Laid out again in another width, the whole text
// is as fresh too.
struct GrowingCase {
  const char* name;
  std::string text;
  float width;
};

void PrintTo(const GrowingCase& c, std::ostream* os) { *os << c.name; }

std::string Repeated(const std::string& text, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += text;
  return out;
}

class GrowingParagraphs : public ::testing::TestWithParam<GrowingCase> {};

TEST_P(GrowingParagraphs, LayOutAsIfFresh) {
  const GrowingCase& c = GetParam();
  std::mt19937 random(20270101);
  for (int round = 0; round < 4; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    const bool handOver = round % 2 == 1;
    std::string text;
    RichDocument before;
    GrowingMarkdown markdown;
    std::shared_ptr<const RichLayoutResult> previous;
    size_t at = 0;
    while (at < c.text.size()) {
      // A chunk of 1 to 12 characters, never ending inside one.
      size_t end = at;
      for (int n = std::uniform_int_distribution<int>(1, 12)(random); n > 0 && end < c.text.size();
           --n) {
        ++end;
        while (end < c.text.size() && (static_cast<unsigned char>(c.text[end]) & 0xC0) == 0x80)
          ++end;
      }
      text.append(c.text, at, end - at);
      at = end;
      RichDocument doc = MarkdownDocument(text);
      std::shared_ptr<const RichLayoutResult> grown;
      if (handOver) {
        const RichDocument& parsed = markdown.Parse(text);
        ASSERT_EQ(Describe(parsed), Describe(doc));
        grown = LayOutRich(parsed, c.width, 20, 1.1f, markdown.Kept(), markdown.PreviousTail(),
                           std::move(previous));
      } else {
        grown = LayOutRich(doc, c.width, 20, 1.1f, previous ? &before : nullptr, previous.get());
      }
      auto fresh = LayOutRich(doc, c.width, 20, 1.1f);
      SCOPED_TRACE(text);
      ExpectSameLayout(*grown, *fresh);
      if (HasFailure()) return;
      before = std::move(doc);
      previous = grown;
    }
    auto resized = LayOutRich(before, c.width * 0.6f, 20, 1.1f, &before, previous.get());
    ExpectSameLayout(*resized, *LayOutRich(before, c.width * 0.6f, 20, 1.1f));
  }
}

INSTANTIATE_TEST_SUITE_P(
    RichLayout, GrowingParagraphs,
    ::testing::Values(
        GrowingCase{"EnglishMarkdown",
                    Repeated("Streamed answers grow **one chunk at a time**, with `inline code`, "
                             "a [link to somewhere](https://example.org/path) and emoji "
                             "\U0001F44D\U0001F3FD \u2764\uFE0F 1\uFE0F\u20E3 "
                             "\U0001F1EB\U0001F1F7 \U0001F468\u200D\U0001F469\u200D\U0001F467 "
                             "then averyveryverylongwordthatcannotfitononelineatall and  two "
                             "spaces. ",
                             6) +
                        "\n\n# A heading that is long enough to wrap onto a second line "
                        "here\n\n- a list item that goes on " +
                        Repeated("and on ", 12) + "\n\n> quoted " + Repeated("words ", 20),
                    300},
        GrowingCase{"ArabicWithLatinDigitsAndEmoji",
                    Repeated("\u0645\u0631\u062D\u0628\u0627 \u0628\u0643 \u0641\u064A "
                             "**\u0627\u0644\u062A\u0637\u0628\u064A\u0642** Tulvor AI "
                             "\u0627\u0644\u0625\u0635\u062F\u0627\u0631 2024 "
                             "(\u0623\u0642\u0648\u0627\u0633) \u0644\u0627 "
                             "\u0633\u0644\u0627\u0645 \U0001F600 \u2764\uFE0F "
                             "\u0643\u064E\u0644\u0650\u0645\u064E\u0629\u064C "
                             "[\u0631\u0627\u0628\u0637](https://example.org) 3.14 ",
                             8) +
                        "\n\n# \u0639\u0646\u0648\u0627\u0646 " +
                        Repeated("\u0637\u0648\u064A\u0644 ", 10) + "\n\n" +
                        Repeated("\u062C\u0632\u0621 \u062C\u062F\u064A\u062F. ", 30),
                    320},
        GrowingCase{"LatinFirstThenArabic",
                    "OK " + Repeated("\u0646\u0639\u0645 \u0647\u0630\u0627 ok 12 ", 30), 260},
        GrowingCase{"NeutralFirstThenArabic",
                    "123 456 ... " + Repeated("789 ", 20) +
                        Repeated("\u0646\u0639\u0645 \u0647\u0630\u0627 ", 20),
                    200}),
    [](const ::testing::TestParamInfo<GrowingCase>& info) { return std::string(info.param.name); });

// A Markdown text streamed in chunks of random length and parsed by one GrowingMarkdown each
// time gives the blocks and links of the whole text parsed at once, around what may carry a
// block across a blank line or reach back to an earlier one: a fence with blank lines and
// letters inside it, a loose list and a list whose item goes on after a blank line, a quote,
// a table, a setext heading, a link reference definition that arrives late, and one long line
// of a paragraph whose plain words are followed by every inline mark and then become a
// heading or a table's header.
struct GrowingMarkdownCase {
  const char* name;
  std::string text;
};

void PrintTo(const GrowingMarkdownCase& c, std::ostream* os) { *os << c.name; }

class GrowingMarkdownTest : public ::testing::TestWithParam<GrowingMarkdownCase> {};

TEST_P(GrowingMarkdownTest, ParsesAsTheWholeText) {
  const std::string& whole = GetParam().text;
  std::mt19937 random(11);
  for (int round = 0; round < 3; ++round) {
    GrowingMarkdown markdown;
    size_t at = 0;
    while (at < whole.size()) {
      at = std::min(whole.size(), at + std::uniform_int_distribution<size_t>(1, 7)(random));
      const std::string text = whole.substr(0, at);
      const RichDocument& parsed = markdown.Parse(text);
      const RichDocument fresh = MarkdownDocument(text);
      ASSERT_EQ(Describe(parsed), Describe(fresh)) << text;
      ASSERT_TRUE(parsed.blocks == fresh.blocks) << text;
      ASSERT_EQ(parsed.links, fresh.links) << text;
      ASSERT_LE(markdown.Kept(), parsed.blocks.size());
    }
  }
  // Another text altogether is parsed anew.
  GrowingMarkdown markdown;
  markdown.Parse(whole);
  const std::string other = "Other\n\n" + whole.substr(0, whole.size() / 2);
  EXPECT_EQ(Describe(markdown.Parse(other)), Describe(MarkdownDocument(other)));
}

INSTANTIATE_TEST_SUITE_P(
    RichLayout, GrowingMarkdownTest,
    ::testing::Values(
        GrowingMarkdownCase{"FencesWithBlankLines",
                            "Intro text.\n\n```\ncode\n\nnot a paragraph\n\n# nor a heading\n"
                            "```\n\nAfter the fence.\n\n~~~~ py\nx = 1\n\n~~~\nstill code\n"
                            "~~~~\n\nEnd [a](https://a.example) and [b](https://b.example).\n"},
        GrowingMarkdownCase{"ListsAndQuotes",
                            "1. one\n\n2. two\n\n   more of two\n\nText between.\n\n- a\n"
                            "- b\n\n  b goes on\n\n> quoted\n\n> again\n\nPlain.\n\n"
                            "3. three\n4. four\n\nLast.\n"},
        GrowingMarkdownCase{"TablesAndHeadings",
                            "Title\n=====\n\n| a | b |\n|---|---|\n| 1 | [x](https://x.example) |"
                            "\n\nNext para\n---\n\n| c |\n|---|\n| 2 |\n\n# Heading\n\n"
                            "Words after https://www.example.org and more.\n"},
        GrowingMarkdownCase{"LateReferenceDefinition",
                            "See [the docs][d] first.\n\nThen more text.\n\nAnd more.\n\n"
                            "[d]: https://docs.example\n\nAfter it.\n"},
        GrowingMarkdownCase{
            "OneLongLineThatTurnsIntoAHeading",
            "Plain words go on and on, (with brackets) 12.5 # and - signs " +
                std::string("then **bold** and _it_ `code` [a link](https://l.example) ") +
                "www.example.org and (www.example.net) name@mail.example https://u.example/x " +
                "&amp; \\*not\\* ~~struck~~ ![pic](p.png) <https://a.example> a|b wide  " +
                "spaces\tand a tab, then plain words again for a while\n=====\n\nNext."},
        GrowingMarkdownCase{"PlainWordsThenAddresses",
                            "Plain words before an address www.example.org then more plain "
                            "words after it, WWW.Second.example and the end of it all"},
        GrowingMarkdownCase{"OneLineThatTurnsIntoATable",
                            "Column one goes here | column two here\n|---|---|\n| 1 | 2 |\n"},
        GrowingMarkdownCase{"ArabicOneLine",
                            "\u0645\u0631\u062D\u0628\u0627 \u0628\u0643 \u0641\u064A "
                            "\u0627\u0644\u062A\u0637\u0628\u064A\u0642 2024 "
                            "**\u063A\u0627\u0645\u0642** \u062C\u0632\u0621 "
                            "\u062C\u062F\u064A\u062F. \u0622\u062E\u0631 "
                            "[\u0631\u0627\u0628\u0637](https://r.example) "
                            "\u062C\u0632\u0621 \u062C\u062F\u064A\u062F."},
        GrowingMarkdownCase{"ArabicParagraphs",
                            "\u0645\u0631\u062D\u0628\u0627 **\u0628\u0643**.\n\n"
                            "\u062C\u0632\u0621 [\u0631\u0627\u0628\u0637](https://r.example)"
                            "\n\n\u0622\u062E\u0631 \u062C\u0632\u0621.\n"}),
    [](const ::testing::TestParamInfo<GrowingMarkdownCase>& info) {
      return std::string(info.param.name);
    });

TEST(RichLayout, ShapesArabicRunsAndKeepsTheStructure) {
  RichDocument doc = MarkdownDocument(
      "# \u0645\u0631\u062D\u0628\u0627\n\n- \u0643\u064A\u0641 **\u062D\u0627\u0644\u0643**");
  auto layout = LayOutRich(doc, 400, 20);
  ASSERT_EQ(doc.blocks.size(), 2u);
  int shaped = 0;
  float itemRight = 0;
  for (const RichPiece& p : layout->pieces) {
    if (p.muted) continue;  // the list marker
    // Presentation forms, the heading against the column's right edge, the list item against
    // its indent from the right.
    EXPECT_NE(p.text.find("\xEF"), std::string::npos) << p.text;
    if (p.block == 0) {
      EXPECT_NEAR(p.x + p.width, 400, 0.5f);
    }
    if (p.block == 1) itemRight = std::max(itemRight, p.x + p.width);
    ++shaped;
  }
  EXPECT_NEAR(itemRight, 400 - 1.5f * 20, 0.5f);
  // The heading, and the list item's two runs, the second still bold.
  EXPECT_EQ(shaped, 3);
  EXPECT_EQ(layout->pieces.front().face, RichFace::Bold);  // the heading
  int bold = 0;
  for (const RichPiece& p : layout->pieces) bold += p.block == 1 && p.face == RichFace::Bold;
  EXPECT_EQ(bold, 1);
}

// An answer in Arabic with the structure the English layout gives: headings, lists and
// paragraphs from the right edge, the list marker on the right, the table's first column on
// the right, code left to right, links that answer taps, and an English line with its
// punctuation where it was written.
TEST(RichLayout, AnArabicAnswerKeepsItsMarkdownStructureReadingFromTheRight) {
  const std::string source =
      "## \u0639\u0646\u0648\u0627\u0646\n\n"
      "- \u0627\u0644\u0623\u0648\u0644 \u0647\u0646\u0627\n\n"
      "\u0627\u0642\u0631\u0623 [\u0627\u0644\u0631\u0627\u0628\u0637](https://example.org) "
      "\u0627\u0644\u0622\u0646\n\n"
      "| \u0627\u0644\u0627\u0633\u0645 | \u0627\u0644\u0639\u0645\u0631 |\n|---|---|\n"
      "| \u0623\u062D\u0645\u062F | 30 |\n\n"
      "```\nint x = 1;\n```\n\n"
      "Enjoy!";
  RichDocument doc = MarkdownDocument(source);
  auto layout = LayOutRich(doc, 500, 20);
  const RichPiece* heading = nullptr;
  for (const RichPiece& p : layout->pieces)
    if (!heading && doc.blocks[p.block].kind == RichBlockKind::Heading) heading = &p;
  ASSERT_NE(heading, nullptr);
  EXPECT_EQ(heading->face, RichFace::Bold);
  EXPECT_NEAR(heading->x + heading->width, 500, 0.5f);
  EXPECT_NE(heading->text.find("\xEF"), std::string::npos) << "shaped";

  // The list item: its text ends at the indent from the right, its marker beyond it.
  const RichPiece* item = nullptr;
  for (const RichPiece& p : layout->pieces)
    if (!p.muted && !doc.blocks[p.block].marker.empty()) item = &p;
  ASSERT_NE(item, nullptr);
  const RichPiece* marker = nullptr;
  for (const RichPiece& p : layout->pieces)
    if (p.muted && p.top == item->top) marker = &p;
  ASSERT_NE(marker, nullptr);
  EXPECT_LT(item->x + item->width, 500 - 1);
  EXPECT_GT(marker->x, item->x + item->width);

  // The link keeps its address and answers a tap where it is drawn.
  const RichPiece* link = nullptr;
  for (const RichPiece& p : layout->pieces)
    if (p.link >= 0) link = &p;
  ASSERT_NE(link, nullptr);
  EXPECT_NE(link->text.find("\xEF"), std::string::npos);
  EXPECT_EQ(layout->LinkAt(link->x + link->width / 2, link->top + link->height / 2), link->link);
  EXPECT_EQ(layout->links.at(static_cast<size_t>(link->link)), "https://example.org");

  // The table's first column stands on the right.
  std::vector<Rect> header;
  for (const RichBox& box : layout->boxes)
    if (box.kind == RichBoxKind::TableHeader) header.push_back(box.rect);
  ASSERT_EQ(header.size(), 2u);
  EXPECT_GT(header[0].x, header[1].x);
  EXPECT_NEAR(header[0].x + header[0].width, 500, 0.5f);

  // Code reads left to right from the panel's left side; English keeps "Enjoy!".
  const RichPiece* code = nullptr;
  const RichPiece* english = nullptr;
  for (const RichPiece& p : layout->pieces) {
    if (p.face == RichFace::Mono && p.text.find("int") != std::string::npos) code = &p;
    if (p.text == "Enjoy!") english = &p;
  }
  ASSERT_NE(code, nullptr);
  EXPECT_EQ(code->text, "int x = 1;");
  EXPECT_LT(code->x, 50);
  ASSERT_NE(english, nullptr) << "punctuation stays where it was written";
  EXPECT_FLOAT_EQ(english->x, 0);
}

// An emoji inside right-to-left text is one picture, as in left-to-right text: its characters
// stay together in their order and it takes the room of its first one.
TEST(RichLayout, EmojiInsideArabicTextDrawAndMeasureAsInEnglishText) {
  const std::string arabic = "\u0634\u0643\u0631\u0627 ";
  const std::string english = "thanks ";
  for (const char* emoji : {"\U0001F44D\U0001F3FD", "\U0001F468\u200D\U0001F469\u200D\U0001F467",
                            "\u2764\uFE0F", "\U0001F1F9\U0001F1F7"}) {
    auto rtl = LayOutRich(MarkdownDocument(arabic + emoji), 600, 20);
    auto ltr = LayOutRich(MarkdownDocument(english + emoji), 600, 20);
    ASSERT_EQ(rtl->pieces.size(), 1u) << emoji;
    ASSERT_EQ(ltr->pieces.size(), 1u) << emoji;
    EXPECT_NE(rtl->pieces[0].text.find(emoji), std::string::npos) << "kept whole: " << emoji;
    const float arabicWidth = LayOutRich(MarkdownDocument(arabic), 600, 20)->pieces[0].width;
    const float englishWidth = LayOutRich(MarkdownDocument(english), 600, 20)->pieces[0].width;
    // The space and the emoji add the same room to each.
    EXPECT_NEAR(rtl->pieces[0].width - arabicWidth, ltr->pieces[0].width - englishWidth, 0.01f)
        << emoji;
  }
}

// A selection over Arabic drawn from the right gives the text as written, in reading order,
// across runs and wrapped lines.
TEST(RichLayout, SelectedArabicIsGivenAsWritten) {
  const std::string text =
      "\u0645\u0631\u062D\u0628\u0627 \u0628\u0643 \u0641\u064A "
      "**\u0627\u0644\u062A\u0637\u0628\u064A\u0642** \u0627\u0644\u062C\u062F\u064A\u062F "
      "(2024)";
  const std::string plain =
      "\u0645\u0631\u062D\u0628\u0627 \u0628\u0643 \u0641\u064A "
      "\u0627\u0644\u062A\u0637\u0628\u064A\u0642 \u0627\u0644\u062C\u062F\u064A\u062F "
      "(2024)";
  for (float width : {900.f, 160.f}) {
    auto layout = LayOutRich(MarkdownDocument(text), width, 20);
    ASSERT_FALSE(layout->pieces.empty());
    // From the right end of the first line to the left end of the last one.
    const RichPiece& first = layout->pieces.front();
    const RichPiece& last = layout->pieces.back();
    RichCaret from = layout->CaretAt(width - 0.5f, first.top + first.height / 2);
    RichCaret to = layout->CaretAt(0.5f, last.top + last.height / 2);
    EXPECT_EQ(layout->TextBetween(from, to), plain) << "width " << width;
    EXPECT_EQ(layout->TextBetween(to, from), plain) << "width " << width;
  }
}

// Copying a selection from the first character to the last gives the text as written: a line
// wrapped by the layout adds nothing (not a line break, nor a space it did not have), a line
// break of the text stays one, in Arabic from the right, in a left-to-right paragraph with
// Arabic words, and in code wrapped inside a word.
struct CopyCase {
  const char* name;
  std::string markdown;
  std::string written;
  float width;
};

void PrintTo(const CopyCase& c, std::ostream* os) { *os << c.name; }

class CopiedText : public ::testing::TestWithParam<CopyCase> {};

TEST_P(CopiedText, IsTheTextAsWritten) {
  const CopyCase& c = GetParam();
  auto layout = LayOutRich(MarkdownDocument(c.markdown), c.width, 20);
  ASSERT_GE(layout->pieces.size(), 2u);
  const RichPiece& first = layout->pieces.front();
  const RichPiece& last = layout->pieces.back();
  ASSERT_LT(first.top, last.top) << "more than one line";
  // Reading begins at the right end of a piece that reads from the right.
  const RichCaret from{0, first.rightToLeft ? first.text.size() : 0};
  const RichCaret to{static_cast<int>(layout->pieces.size()) - 1,
                     last.rightToLeft ? 0 : last.text.size()};
  EXPECT_EQ(layout->TextBetween(from, to), c.written);
}

const std::string kArabicWords =
    "\u0645\u0631\u062D\u0628\u0627 \u0628\u0643 \u0641\u064A "
    "\u0627\u0644\u062A\u0637\u0628\u064A\u0642 \u0627\u0644\u062C\u062F\u064A\u062F";

INSTANTIATE_TEST_SUITE_P(
    RichLayout, CopiedText,
    ::testing::Values(
        CopyCase{"ArabicWrapped", kArabicWords + " " + kArabicWords + " " + kArabicWords,
                 kArabicWords + " " + kArabicWords + " " + kArabicWords, 160},
        CopyCase{"ArabicHardBreak", kArabicWords + "  \n" + kArabicWords,
                 kArabicWords + "\n" + kArabicWords, 900},
        CopyCase{"LeftToRightParagraphWithArabicWords",
                 "Hello " + kArabicWords + " and more words after them here",
                 "Hello " + kArabicWords + " and more words after them here", 160},
        CopyCase{"EnglishWrapped", "Plain words that wrap onto more than one line here",
                 "Plain words that wrap onto more than one line here", 120},
        CopyCase{"CodeWrappedInsideAWord",
                 "```\nshort\n\naveryveryverylongidentifierthatmustwrapinsideitself\n```",
                 "short\n\naveryveryverylongidentifierthatmustwrapinsideitself", 200}),
    [](const ::testing::TestParamInfo<CopyCase>& info) { return std::string(info.param.name); });

// Inside namespace engine, "testing" means engine::testing, where the runtime fixture lives;
// GoogleTest's own names need the leading colons.
class RichLabelTest : public testing::RuntimeTest {
 protected:
  SceneObject& scene() { return rt.SceneRoot(); }
};

TEST_F(RichLabelTest, ContentAfterTheAppsMarkupIsShownAsWritten) {
  auto& label = scene().AddChild("L").AddComponent<RichTextLabel>();
  label.colorPresets["Copy"] = Color{1, 0, 0, 1};
  // The first argument is read as markup and the second is shown literally. Text() gives both
  // joined, while PlainText() drops just the tag from the first.
  label.SetText("<c=Copy>", "<b>bold</b> <c=Title>x</c>");
  EXPECT_EQ(label.Text(), "<c=Copy><b>bold</b> <c=Title>x</c>");
  EXPECT_EQ(label.PlainText(), "<b>bold</b> <c=Title>x</c>");
  // One run means that the tags in the content split nothing. The colour opened by the first part
  // is never closed, so it covers all of the content.
  ASSERT_EQ(label.Runs().size(), 1u);
  EXPECT_FALSE(label.Runs()[0].bold);
  EXPECT_EQ(label.Runs()[0].color, (Color{1, 0, 0, 1}));

  label.kind = TextKind::Literal;
  label.SetText("<b>all literal</b>");
  EXPECT_EQ(label.PlainText(), "<b>all literal</b>");
  // Back to markup with the one-argument form: the tags are read again, so neither the literal
  // kind nor the earlier literal part lingers.
  label.kind = TextKind::Markup;
  label.SetText("<b>own</b>");
  EXPECT_EQ(label.PlainText(), "own");
}

TEST_F(RichLabelTest, MarkdownLabelKeepsTheSourceAndAnswersTaps) {
  auto& object = scene().AddChild("L");
  object.transform = RectTransform::At({0, 0}, {0, 0}, {400, 600}, {0, 0});
  auto& label = object.AddComponent<RichTextLabel>();
  label.kind = TextKind::Markdown;
  label.fontSize = 20;
  const std::string source = "[link](https://x.org)\n\n```\ncode <b>\n```";
  label.SetText(source);
  EXPECT_EQ(label.Text(), source);
  std::string opened, copied;
  label.onLinkClicked.AddListener([&](const std::string& a) { opened = a; });
  label.onCodeCopied.AddListener([&](const std::string& c) { copied = c; });
  // The layout is asked for at the label's own width, 400, so its positions are the ones that taps
  // are tested against.
  auto layout = label.Rendered(400);
  const RichPiece& link = layout->pieces.front();
  ASSERT_EQ(link.link, 0);
  // Two units in from the piece's corner is clearly inside the link and not on its border.
  EXPECT_TRUE(label.TapAt(link.x + 2, link.top + 2));
  EXPECT_EQ(opened, "https://x.org");
  const Rect& copy = layout->codeBlocks.at(0).copyArea;
  EXPECT_TRUE(label.TapAt(copy.x + copy.width / 2, copy.y + copy.height / 2));
  // The copied code has neither fence nor final newline, and its "<b>" is plain text.
  EXPECT_EQ(copied, "code <b>");
  // A point near the lower right corner is inside the label but on neither a link nor a copy
  // control, so the tap is reported as not handled.
  EXPECT_FALSE(label.TapAt(390, 590));
}

// A mouse drag over an answer selects what it shows; Ctrl+C copies that; a finger's drag
// does not select.
TEST_F(RichLabelTest, MouseDragSelectsTheShownTextAndCtrlCCopiesIt) {
  // An in-memory clipboard lets the test read back what was copied and leaves the system clipboard
  // alone.
  platform::MemoryClipboard clipboard;
  rt.services.clipboard = &clipboard;
  RichTextLabel* label = nullptr;
  rt.LoadScene([&](SceneObject& root) {
    auto& object = root.AddChild("Answer");
    object.transform = RectTransform::At({0, 1}, {0, 0}, {700, 600}, {0, 1});
    label = &object.AddComponent<RichTextLabel>();
    label->kind = TextKind::Markdown;
    label->fontSize = 20;
    root.AddChild("Events").AddComponent<EventSystem>();
  });
  Step(2);
  label->SetText("**Hello** world\n\n```\nline one\nline two\n```");
  InputRouter input(rt);
  auto layout = RenderLabel(*label);
  ASSERT_TRUE(layout);
  // Label units from the top-left corner to canvas points (y up; the label hangs from the top).
  auto at = [&](float x, float y) { return Vec2{x, 1334 - y}; };
  const RichPiece& first = layout->pieces.front();
  const RichPiece& last = layout->pieces.back();
  // The press lands half a unit into the first letter, so the selection starts before "H". The
  // release lies 5 units past the end of the last piece, so its final letter is taken in too.
  input.PointerDown(at(first.x + 0.5f, first.top + 2), InputRouter::PointerKind::Mouse);
  input.PointerMove(at(last.x + last.width + 5, last.top + 2));
  input.PointerUp(at(last.x + last.width + 5, last.top + 2));
  // The selection holds what is shown: the bold marks and the fence are gone, and the blocks are
  // parted by a single newline.
  EXPECT_EQ(label->SelectedText(), "Hello world\nline one\nline two");
  input.KeyDown(Key::Copy, {.ctrl = true});
  EXPECT_EQ(clipboard.GetText(), "Hello world\nline one\nline two");
  // Selecting and copying leave the Markdown source as it was.
  EXPECT_EQ(label->Text(), "**Hello** world\n\n```\nline one\nline two\n```");

  input.PointerDown(at(first.x + 0.5f, first.top + 2));  // a finger: no selection
  input.PointerMove(at(first.x + 200, first.top + 2));
  input.PointerUp(at(first.x + 200, first.top + 2));
  // The false result covers two things: the finger's drag selected nothing, and the mouse's
  // earlier selection is no longer there.
  EXPECT_FALSE(label->HasSelection());
}

}  // namespace
}  // namespace engine

namespace engine {
namespace {

// An emoji sequence takes the room of one picture: what joins its first character adds none.
TEST(EmojiSequences, TakeTheRoomOfOnePicture) {
  struct Case {
    const char* sequence;
    const char* first;
  };
  // The first three join by different means: a skin tone, zero-width joiners, and a pair of
  // regional indicators that form one flag. Indicators pair off from the left, so the four in the
  // last check make two flags and twice the room.
  for (const Case& c : {Case{"\U0001F44D\U0001F3FD", "\U0001F44D"},
                        Case{"\U0001F468\u200D\U0001F469\u200D\U0001F467", "\U0001F468"},
                        Case{"\U0001F1F9\U0001F1F7", "\U0001F1F9"},
                        // A text heart made an emoji takes an emoji's room.
                        Case{"\u2764\uFE0F", "\U0001F600"}}) {
    // The letters on both sides make the check cover the joins too: a sequence that added a gap
    // before or after itself would show in the total.
    EXPECT_FLOAT_EQ(TextWidth(std::string("a") + c.sequence + "b", 30),
                    TextWidth(std::string("a") + c.first + "b", 30))
        << c.sequence;
  }
  // Two flags side by side are two pictures.
  EXPECT_FLOAT_EQ(TextWidth("\U0001F1F9\U0001F1F7\U0001F1E9\U0001F1EA", 30),
                  2 * TextWidth("\U0001F1F9", 30));
}

}  // namespace
}  // namespace engine
