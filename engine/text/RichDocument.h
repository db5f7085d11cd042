#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace engine {

// Inline styles of a run, as bits.
enum RunStyle : uint8_t {
  kRunBold = 1,
  kRunItalic = 2,
  kRunCode = 4,
  kRunStrike = 8,
};

// A piece of text in one inline style.
struct RichRun {
  std::string text;
  uint8_t style = 0;
  int link = -1;  // index into RichDocument::links, or -1

  bool operator==(const RichRun&) const = default;
};

enum class RichBlockKind { Paragraph, Heading, CodeBlock, Rule, TableRow };

// One block of a rendered Markdown text, flattened: the quotes and lists around it are
// counted in, so that blocks can be laid out one after another.
struct RichBlock {
  RichBlockKind kind = RichBlockKind::Paragraph;
  int level = 0;       // heading level 1-6
  int quoteDepth = 0;  // block quotes around it
  int listDepth = 0;   // lists around it
  std::string marker;  // list item marker drawn before it ("•", "2."), on an item's first block
  bool tight = false;  // in a tight list: no gap before it
  std::vector<RichRun> runs;                // paragraph, heading, code block (one run)
  std::string language;                     // code block: its info word
  std::vector<std::vector<RichRun>> cells;  // table row
  std::vector<int> alignments;  // table row: per cell 0 default, 1 left, 2 centre, 3 right
  bool headerRow = false;
  int table = -1;  // table rows: which table of the document

  bool operator==(const RichBlock&) const = default;
};

// What a Markdown text shows: display only; the text itself stays the source.
struct RichDocument {
  std::vector<RichBlock> blocks;
  std::vector<std::string> links;  // link addresses, by RichRun::link

  // The text of all runs of a block (a row's cells joined by " | ").
  static std::string PlainText(const RichBlock& block);
};

// Renders Markdown (CommonMark with GitHub tables, strikethrough and task lists). Raw HTML is
// text. Unfinished constructs of a text still streaming render as far as they go: an open
// code fence is a code block to the end, a table's header row without its delimiter row is a
// paragraph until the delimiter arrives.
RichDocument MarkdownDocument(std::string_view markdown);

// The Markdown document of a text that grows at its end, as a streamed answer does. The text
// is parsed in two parts at its last top-level paragraph break: a blank line, then a line that
// can only begin a paragraph or a heading (a letter, any character beyond ASCII, or "#"), with
// no code fence open, in a text without link reference definitions (whose "]:" may change
// links anywhere). The blocks before that break are those of the text before it alone; they
// are kept from one text to the next, and only the text after the break is parsed again.
// When that text is one line of a paragraph so far, its words up to a space followed by a
// letter hold nothing Markdown reads there (no emphasis, code, link, escape, entity or address
// marks), and only the words after them are parsed: the plain words are the paragraph's first
// run as written.
class GrowingMarkdown {
 public:
  // The document of `markdown`, as MarkdownDocument gives it. Its first `Kept()` blocks stand
  // as they did in the document given last time; that document's later blocks are
  // `PreviousTail()` (until the next call).
  const RichDocument& Parse(std::string_view markdown);
  size_t Kept() const { return kept_; }
  const std::vector<RichBlock>& PreviousTail() const { return previousTail_; }

 private:
  RichDocument document_;
  std::string prefix_;  // the text before the break, whose blocks begin document_
  size_t prefixBlocks_ = 0;
  size_t prefixLinks_ = 0;
  int prefixTables_ = 0;
  size_t kept_ = 0;
  std::vector<RichBlock> previousTail_;
  // The plain words the text after the break began with last time (see above).
  std::string plain_;
  RichDocument ParseRest(std::string_view rest);
};

// The words of a Markdown text without its syntax, blocks joined by line breaks: for places
// that show a short plain preview of it.
std::string MarkdownPlainText(std::string_view markdown);

}  // namespace engine
