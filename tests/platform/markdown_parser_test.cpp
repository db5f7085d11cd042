#include <gtest/gtest.h>

#include <string>

#include "platform/markdown/MarkdownParser.h"

namespace {

// Keeps every text piece and link address it is given.
class RecordingSink final : public platform::MarkdownSink {
 public:
  void EnterBlock(platform::MarkdownBlock, const platform::MarkdownBlockInfo&) override {}
  void LeaveBlock(platform::MarkdownBlock) override {}
  void EnterSpan(platform::MarkdownSpan, const platform::MarkdownSpanInfo& info) override {
    reported += info.href;
  }
  void LeaveSpan(platform::MarkdownSpan) override {}
  void Text(platform::MarkdownText, std::string_view text) override { reported += text; }

  std::string reported;
};

struct OpenEnd {
  const char* name;
  std::string text;
};

class MarkdownOpenEnd : public testing::TestWithParam<OpenEnd> {};

// The text is a view into a longer buffer whose next byte closes the construct left open at
// the end: nothing beyond the view is read or reported.
TEST_P(MarkdownOpenEnd, NothingPastTheViewIsRead) {
  const std::string& text = GetParam().text;
  std::string buffer = text + ")](x)\" >)";
  RecordingSink sink;
  EXPECT_TRUE(platform::ParseMarkdown(std::string_view(buffer.data(), text.size()), sink));
  EXPECT_LE(sink.reported.size(), 4 * text.size()) << "reported " << sink.reported.size();
  EXPECT_EQ(sink.reported.find(')'), std::string::npos) << sink.reported;

  // The same text given as it is reads the same.
  RecordingSink alone;
  EXPECT_TRUE(platform::ParseMarkdown(text, alone));
  EXPECT_EQ(alone.reported, sink.reported);
}

INSTANTIATE_TEST_SUITE_P(
    Markdown, MarkdownOpenEnd,
    testing::Values(OpenEnd{"EntityInLinkAddress", "[x](&a_"},
                    OpenEnd{"EntityInImageAddress", "![x](&a_"},
                    OpenEnd{"EntityAloneAtTheEnd", "text &amp"}, OpenEnd{"AngleAddress", "[x](<a"},
                    OpenEnd{"LinkTitle", "[x](a \"t"}, OpenEnd{"ReferenceLabel", "[x]\n\n[x]: <a"},
                    OpenEnd{"NestedBrackets", "[[x](y](&#x4"}, OpenEnd{"CodeSpan", "`a"},
                    OpenEnd{"Autolink", "see www.a.b/c"}),
    [](const testing::TestParamInfo<OpenEnd>& info) { return info.param.name; });

}  // namespace
