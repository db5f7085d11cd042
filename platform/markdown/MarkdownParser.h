#pragma once

#include <string>
#include <string_view>

namespace platform {

// The structure of a Markdown text as the parser reports it (CommonMark with the GitHub
// tables, strikethrough, task lists and bare-address autolinks). Raw HTML is not recognised:
// it arrives as ordinary text, so that a model's "<b>" stays visible as written.
enum class MarkdownBlock {
  Document,
  Quote,
  BulletList,
  OrderedList,
  ListItem,
  Rule,
  Heading,
  Code,
  Paragraph,
  Table,
  TableHead,
  TableBody,
  TableRow,
  TableHeaderCell,
  TableCell
};
enum class MarkdownSpan { Emphasis, Strong, Link, Code, Strikethrough, Image };
enum class MarkdownText {
  Normal,     // ordinary text, entities already decoded
  Break,      // a hard line break
  SoftBreak,  // a line break in the source that is not one in the text
  Code,       // text of inline code or of a code block (code blocks include their "\n")
};

struct MarkdownBlockInfo {
  int level = 0;         // heading level 1-6
  unsigned start = 1;    // first number of an ordered list
  char delimiter = '.';  // ordered list delimiter, '.' or ')'
  bool tight = true;     // list without blank lines between its items
  std::string language;  // code block info word
  char taskMark = 0;     // list item of a task list: ' ', 'x' or 'X'; else 0
  int alignment = 0;     // table cell: 0 default, 1 left, 2 centre, 3 right
};
struct MarkdownSpanInfo {
  std::string href;  // link address, entities decoded
};

// Receives the structure in document order.
class MarkdownSink {
 public:
  virtual ~MarkdownSink() = default;
  virtual void EnterBlock(MarkdownBlock block, const MarkdownBlockInfo& info) = 0;
  virtual void LeaveBlock(MarkdownBlock block) = 0;
  virtual void EnterSpan(MarkdownSpan span, const MarkdownSpanInfo& info) = 0;
  virtual void LeaveSpan(MarkdownSpan span) = 0;
  virtual void Text(MarkdownText kind, std::string_view text) = 0;
};

// Parses `text` (UTF-8) and reports it to `sink`; any text is accepted. Returns false only
// when the parser gave up (out of memory), after reporting what it had.
bool ParseMarkdown(std::string_view text, MarkdownSink& sink);

}  // namespace platform
