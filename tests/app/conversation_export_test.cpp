// A conversation exported as Markdown, and the choice of format by the file's name.
#include <gtest/gtest.h>

#include <string>

#include "app/history/ConversationExport.h"

namespace {

// PrintTo is found by argument-dependent lookup, so a failing case is reported by its name and not
// as a dump of the struct's bytes.
struct MarkdownCase {
  // Also becomes the end of the test's name, so it takes only letters, digits and underscores and
  // must be unique in the suite.
  std::string name;
  ChatList conversation;
  std::string title;
  std::string expected;
  friend void PrintTo(const MarkdownCase& c, std::ostream* os) { *os << c.name; }
};

class ConversationMarkdownCases : public testing::TestWithParam<MarkdownCase> {};

TEST_P(ConversationMarkdownCases, WritesQuestionsAsQuotedHeadingsAndAnswersAsWritten) {
  const MarkdownCase& c = GetParam();
  EXPECT_EQ(app::ConversationMarkdown(c.conversation, c.title), c.expected);
}

// In the second case the title's line break becomes a space, the question's CRLF breaks become
// quoted lines with a bare ">" for the blank one, its final break is dropped, and the answer gains
// the newline it lacked. In the third an empty title writes no heading, and a blank, absent or
// roleless text leaves no trace.
INSTANTIATE_TEST_SUITE_P(
    Cases, ConversationMarkdownCases,
    testing::Values(
        MarkdownCase{"OneExchange",
                     {{"system", "You are helpful."},
                      {"user", "Why is the sky blue?"},
                      {"assistant", "Because of **Rayleigh** scattering.\n\n- short waves\n"}},
                     "Sky",
                     "# Sky\n\n> ## Why is the sky blue?\n\nBecause of **Rayleigh** "
                     "scattering.\n\n- short waves\n"},
        MarkdownCase{"QuestionOfSeveralLines",
                     {{"user", "Fix this:\r\n\r\nint x = 1\r\n"}, {"assistant", "Add a `;`."}},
                     "Fix this:\nint x",
                     "# Fix this: int x\n\n> ## Fix this:\n>\n> int x = 1\n\nAdd a `;`.\n"},
        MarkdownCase{"SuggestionSpaceAndAbsentTextsLeftOut",
                     {{"system", "Role"},
                      {"user", " "},
                      {"assistant", "Here are three ideas."},
                      {"user", std::nullopt},
                      {std::nullopt, "orphan"}},
                     "",
                     "Here are three ideas.\n"}),
    [](const testing::TestParamInfo<MarkdownCase>& info) { return info.param.name; });

TEST(ExportFormat, TheNameSaysHow) {
  EXPECT_EQ(app::ExportFormatOf("/tmp/a.json"), app::ExportFormat::Json);
  EXPECT_EQ(app::ExportFormatOf("/tmp/A.JSON"), app::ExportFormat::Json);
  EXPECT_EQ(app::ExportFormatOf("/tmp/a.md"), app::ExportFormat::Markdown);
  // The path ends in "json" but has no dot before it, so it has no extension and falls to
  // Markdown.
  EXPECT_EQ(app::ExportFormatOf("/tmp/json"), app::ExportFormat::Markdown);
}

}  // namespace
