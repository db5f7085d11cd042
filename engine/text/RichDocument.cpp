/*
 * Turns Markdown into a flat list of blocks holding styled runs of text, and reparses only a tail
 * when a text grows. Builder takes the parser's nested enter, leave and text calls and writes into
 * the document it was given, reducing quotes and lists to depths and a marker.
 * GrowingMarkdown::Parse keeps the blocks before the last usable paragraph break and has ParseRest
 * read what follows. Within that tail, ParseRest also spares the parser the plain words already
 * seen on a single line. Both kept parts are dropped when the new text does not continue them.
 */
#include "engine/text/RichDocument.h"

#include <algorithm>
#include <iterator>
#include <utility>

#include "platform/markdown/MarkdownParser.h"

namespace engine {
namespace {

using platform::MarkdownBlock;
using platform::MarkdownBlockInfo;
using platform::MarkdownSpan;
using platform::MarkdownSpanInfo;
using platform::MarkdownText;

const char* BulletFor(int depth) {
  switch (depth % 3) {
    case 1:
      return "\u2022";  // •
    case 2:
      return "\u25E6";  // ◦
    default:
      return "\u25AA";  // ▪
  }
}

// Builds the flat block list from the parser's nested structure.
class Builder : public platform::MarkdownSink {
 public:
  explicit Builder(RichDocument& doc) : doc_(doc) {}

  void EnterBlock(MarkdownBlock block, const MarkdownBlockInfo& info) override {
    switch (block) {
      case MarkdownBlock::Document:
        return;
      case MarkdownBlock::Quote:
        Close();
        ++quoteDepth_;
        return;
      case MarkdownBlock::BulletList:
      case MarkdownBlock::OrderedList:
        Close();
        lists_.push_back(
            {block == MarkdownBlock::OrderedList, info.start, info.delimiter, info.tight});
        return;
      case MarkdownBlock::ListItem: {
        Close();
        if (lists_.empty()) return;
        List& list = lists_.back();
        if (info.taskMark != 0) {
          pendingMarker_ = info.taskMark == ' ' ? "\u2610" : "\u2611";  // ☐ ☑
        } else if (list.ordered) {
          // A list that starts at 3 with '.' gives "3." and then "4."; the marker waits in
          // pendingMarker_ for the next Begin.
          pendingMarker_ = std::to_string(list.next++) + list.delimiter;
        } else {
          pendingMarker_ = BulletFor(static_cast<int>(lists_.size()));
        }
        return;
      }
      case MarkdownBlock::Rule:
        Begin(RichBlockKind::Rule);
        Close();
        return;
      case MarkdownBlock::Heading:
        Begin(RichBlockKind::Heading).level = info.level;
        return;
      case MarkdownBlock::Code:
        Begin(RichBlockKind::CodeBlock).language = info.language;
        return;
      case MarkdownBlock::Paragraph:
        Begin(RichBlockKind::Paragraph);
        return;
      case MarkdownBlock::Table:
        Close();
        // Rows sit in the flat list as separate blocks; this number, counted from 0, is what ties
        // the rows of one table together.
        table_ = tables_++;
        return;
      case MarkdownBlock::TableHead:
        inHead_ = true;
        return;
      case MarkdownBlock::TableBody:
        inHead_ = false;
        return;
      case MarkdownBlock::TableRow: {
        RichBlock& row = Begin(RichBlockKind::TableRow);
        row.headerRow = inHead_;
        row.table = table_;
        return;
      }
      case MarkdownBlock::TableHeaderCell:
      case MarkdownBlock::TableCell:
        if (open_ && open_->kind == RichBlockKind::TableRow) {
          open_->cells.emplace_back();
          open_->alignments.push_back(info.alignment);
        }
        return;
    }
  }

  void LeaveBlock(MarkdownBlock block) override {
    switch (block) {
      case MarkdownBlock::Quote:
        Close();
        if (quoteDepth_ > 0) --quoteDepth_;
        return;
      case MarkdownBlock::BulletList:
      case MarkdownBlock::OrderedList:
        Close();
        if (!lists_.empty()) lists_.pop_back();
        return;
      case MarkdownBlock::ListItem:
        // Begin takes the marker away, so one still pending here means that no block has begun
        // since it was set.
        Close();
        // An item with nothing in it still shows its marker.
        if (!pendingMarker_.empty()) {
          Begin(RichBlockKind::Paragraph);
          Close();
        }
        return;
      case MarkdownBlock::Code:
        // Code text shares one style, so Text has gathered it in a single run: "a\nb\n" loses its
        // last line end and keeps the inner one.
        if (open_ && !open_->runs.empty()) {
          std::string& code = open_->runs.back().text;
          if (!code.empty() && code.back() == '\n') code.pop_back();
        }
        Close();
        return;
      case MarkdownBlock::Heading:
      case MarkdownBlock::Paragraph:
      case MarkdownBlock::TableRow:
        Close();
        return;
      default:
        return;
    }
  }

  void EnterSpan(MarkdownSpan span, const MarkdownSpanInfo& info) override {
    spans_.push_back(span);
    if (span == MarkdownSpan::Link) {
      doc_.links.push_back(info.href);
      links_.push_back(static_cast<int>(doc_.links.size()) - 1);
    }
  }

  void LeaveSpan(MarkdownSpan span) override {
    for (size_t i = spans_.size(); i-- > 0;) {
      if (spans_[i] == span) {
        spans_.erase(spans_.begin() + static_cast<long>(i));
        break;
      }
    }
    if (span == MarkdownSpan::Link && !links_.empty()) links_.pop_back();
  }

  void Text(MarkdownText kind, std::string_view text) override {
    // Text straight inside a tight list item comes without a paragraph of its own.
    if (!open_) Begin(RichBlockKind::Paragraph);
    uint8_t style = 0;
    for (MarkdownSpan s : spans_) {
      if (s == MarkdownSpan::Strong) style |= kRunBold;
      if (s == MarkdownSpan::Emphasis || s == MarkdownSpan::Image) style |= kRunItalic;
      if (s == MarkdownSpan::Code) style |= kRunCode;
      if (s == MarkdownSpan::Strikethrough) style |= kRunStrike;
    }
    if (kind == MarkdownText::Code && open_->kind != RichBlockKind::CodeBlock) style |= kRunCode;
    if (open_->kind == RichBlockKind::CodeBlock) style = kRunCode;
    int link = links_.empty() ? -1 : links_.back();
    std::vector<RichRun>* runs = &open_->runs;
    if (open_->kind == RichBlockKind::TableRow) {
      if (open_->cells.empty()) {
        open_->cells.emplace_back();
        open_->alignments.push_back(0);
      }
      runs = &open_->cells.back();
    }
    if (!runs->empty() && runs->back().style == style && runs->back().link == link) {
      runs->back().text += text;
    } else {
      runs->push_back({std::string(text), style, link});
    }
  }

 private:
  struct List {
    bool ordered;
    unsigned next;
    char delimiter;
    bool tight;
  };

  // Growing doc_.blocks may move its elements, which leaves pointers to earlier blocks stale;
  // open_ is therefore cleared and set anew on each call.
  RichBlock& Begin(RichBlockKind kind) {
    Close();
    RichBlock& block = doc_.blocks.emplace_back();
    block.kind = kind;
    block.quoteDepth = quoteDepth_;
    block.listDepth = static_cast<int>(lists_.size());
    if (!lists_.empty()) {
      block.tight = lists_.back().tight;
      // The first block of an item takes the marker, and further paragraphs of the same item get
      // an empty one. The clear is needed because a moved-from string has an unspecified value.
      block.marker = std::move(pendingMarker_);
      pendingMarker_.clear();
    }
    open_ = &block;
    return block;
  }

  void Close() { open_ = nullptr; }

  RichDocument& doc_;
  RichBlock* open_ = nullptr;  // the block text goes into; stays valid until the next Begin
  int quoteDepth_ = 0;
  std::vector<List> lists_;
  std::string pendingMarker_;
  std::vector<MarkdownSpan> spans_;
  std::vector<int> links_;
  int tables_ = 0;
  int table_ = -1;
  bool inHead_ = false;
};

}  // namespace

std::string RichDocument::PlainText(const RichBlock& block) {
  std::string out;
  for (const RichRun& run : block.runs) out += run.text;
  for (size_t i = 0; i < block.cells.size(); ++i) {
    if (i > 0) out += " | ";
    for (const RichRun& run : block.cells[i]) out += run.text;
  }
  return out;
}

RichDocument MarkdownDocument(std::string_view markdown) {
  RichDocument doc;
  Builder builder(doc);
  platform::ParseMarkdown(markdown, builder);
  return doc;
}

namespace {

// The blocks and links of `part` on the end of `doc`, whose links and tables it continues.
void AppendDocument(RichDocument& doc, RichDocument part, int tables) {
  // Taken before the part's links are added: with 3 links in `doc`, the part's link 0 becomes 3. A
  // link or table of -1 means none and is left alone.
  const int links = static_cast<int>(doc.links.size());
  auto shift = [links](std::vector<RichRun>& runs) {
    for (RichRun& run : runs)
      if (run.link >= 0) run.link += links;
  };
  for (RichBlock& block : part.blocks) {
    shift(block.runs);
    for (auto& cell : block.cells) shift(cell);
    if (block.table >= 0) block.table += tables;
    doc.blocks.push_back(std::move(block));
  }
  for (std::string& link : part.links) doc.links.push_back(std::move(link));
}

bool BlankLine(std::string_view line) {
  return line.find_first_not_of(" \t\r") == std::string_view::npos;
}

// A code fence's character and length when `line` opens or closes one (at most three spaces
// in), else 0.
std::pair<char, size_t> Fence(std::string_view line) {
  size_t i = 0;
  while (i < line.size() && i < 4 && line[i] == ' ') ++i;
  if (i > 3 || i >= line.size() || (line[i] != '`' && line[i] != '~')) return {0, 0};
  const char c = line[i];
  size_t n = 0;
  while (i + n < line.size() && line[i + n] == c) ++n;
  return n >= 3 ? std::pair{c, n} : std::pair{'\0', size_t{0}};
}

// The last top-level paragraph break of `text` after `from` (a break, or 0), or `from`.
size_t LastBreak(std::string_view text, size_t from) {
  // A "]:" may belong to a link definition, which can change how text elsewhere is read, so no new
  // break is offered.
  if (text.find("]:", from > 0 ? from - 1 : 0) != std::string_view::npos) return from;
  size_t found = from;
  char fence = 0;
  size_t fenceLength = 0;
  bool blankBefore = false;
  size_t at = from;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = text.substr(at, end - at);
    if (fence) {
      // Only a fence of the same kind, at least as long and with nothing after, closes.
      auto [c, n] = Fence(line);
      // A block opened with four backticks is thus not ended by three, nor by a line with a word
      // after the fence.
      if (c == fence && n >= fenceLength && BlankLine(line.substr(line.find_first_not_of(' ') + n)))
        fence = 0;
      blankBefore = false;
    } else {
      // An unindented letter or '#' after a blank line does not carry on a list or quote, whereas
      // "2." or an indented line might extend the list above. In "one\n\ntwo" the break is at 5.
      const auto c = static_cast<unsigned char>(line.empty() ? 0 : line[0]);
      if (blankBefore && at > from &&
          ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c >= 0x80 || c == '#'))
        found = at;
      auto [f, n] = Fence(line);
      fence = f;
      fenceLength = n;
      blankBefore = BlankLine(line);
    }
    at = end + 1;
  }
  return found;
}

// Whether a byte of a paragraph's line is read as itself wherever it stands (the "www." of an
// address is looked for apart).
bool PlainByte(char c) {
  // The bytes listed can open or close markup, a link or an entity, or end the line, so ParseRest
  // stops its scan at them and leaves them to the parser.
  switch (c) {
    case '\\':
    case '`':
    case '*':
    case '_':
    case '~':
    case '[':
    case ']':
    case '!':
    case '<':
    case '>':
    case '&':
    case '|':
    case ':':
    case '@':
    case '\n':
    case '\r':
    case '\0':
      return false;
    default:
      return true;
  }
}

// Whether a line that begins with this byte can only begin a paragraph.
bool BeginsParagraph(char c) {
  const auto b = static_cast<unsigned char>(c);
  return (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || b >= 0x80;
}

}  // namespace

// Parses the tail after the kept part. plain_ holds the opening words of its first line, already
// found to carry no markup, so the parser is given just what comes after them and the two are
// joined again at the end.
RichDocument GrowingMarkdown::ParseRest(std::string_view rest) {
  // The remainder is parsed alone, so its first byte has to be one that begins a paragraph; a '-'
  // or a digit there could be taken for a list.
  if (!rest.starts_with(plain_) || rest.size() <= plain_.size() ||
      !BeginsParagraph(rest[plain_.size()]))
    plain_.clear();
  // One line of a paragraph so far, else parsed whole.
  if (rest.empty() || !BeginsParagraph(rest[0]) ||
      rest.find_first_of("\n\r", plain_.size()) != std::string_view::npos) {
    // A second line can change the first, as an underline of '=' makes it a heading, so plain_ is
    // given up and the parser sees everything.
    plain_.clear();
    return MarkdownDocument(rest);
  }
  // The plain words grow up to the last space before a letter that plain bytes lead to.
  size_t scan = plain_.size();
  while (scan < rest.size() && PlainByte(rest[scan])) {
    if (rest[scan] == '.' && scan >= 3 && (rest[scan - 1] | 0x20) == 'w' &&
        (rest[scan - 2] | 0x20) == 'w' && (rest[scan - 3] | 0x20) == 'w')
      break;
    ++scan;
  }
  // For "Hello big wor" the search steps back from the last byte to the 'w' at 10, so plain_
  // becomes "Hello big " and the unfinished word is parsed again next time. Starting no later than
  // the last byte keeps rest[at] in range.
  for (size_t at = std::min(scan, rest.size() - 1); at > plain_.size(); --at) {
    if (rest[at - 1] == ' ' && BeginsParagraph(rest[at])) {
      plain_.append(rest.substr(plain_.size(), at - plain_.size()));
      break;
    }
  }
  if (plain_.empty()) return MarkdownDocument(rest);
  RichDocument doc = MarkdownDocument(rest.substr(plain_.size()));
  if (doc.blocks.size() != 1 || doc.blocks[0].kind != RichBlockKind::Paragraph) {
    plain_.clear();
    return MarkdownDocument(rest);
  }
  std::vector<RichRun>& runs = doc.blocks[0].runs;
  // The words can lengthen a first run that is plain too; if the remainder opens with a link or a
  // style, they need a run of their own so as not to take it on.
  if (!runs.empty() && runs.front().style == 0 && runs.front().link < 0)
    runs.front().text.insert(0, plain_);
  else
    runs.insert(runs.begin(), RichRun{plain_, 0, -1});
  return doc;
}

const RichDocument& GrowingMarkdown::Parse(std::string_view markdown) {
  // Only a text that goes on from the kept part keeps its blocks.
  if (!markdown.starts_with(prefix_)) {
    // document_ is left as it is: with the counts at zero, its blocks all move to previousTail_
    // below.
    prefix_.clear();
    prefixBlocks_ = prefixLinks_ = 0;
    prefixTables_ = 0;
  }
  const size_t from = prefix_.size();
  // After "one\n\ntwo" the prefix is 5 bytes long; "one\n\ntwo more" then finds no later break,
  // and just "two more" is parsed.
  const size_t split = LastBreak(markdown, from);
  if (split == from && from > 0 && markdown.find("]:", from - 1) != std::string_view::npos) {
    // A link reference definition may change links above the break: all is parsed again.
    prefix_.clear();
    prefixBlocks_ = prefixLinks_ = 0;
    prefixTables_ = 0;
    // The second call starts with an empty prefix_, fails the from > 0 test and so does not
    // recurse again.
    return Parse(markdown);
  }
  // Blocks from kept_ on belong to the last call's tail; they are moved out to previousTail_
  // before the list is cut, and the links are cut to match.
  kept_ = std::min(prefixBlocks_, document_.blocks.size());
  previousTail_.assign(
      std::make_move_iterator(document_.blocks.begin() + static_cast<ptrdiff_t>(kept_)),
      std::make_move_iterator(document_.blocks.end()));
  document_.blocks.resize(kept_);
  document_.links.resize(prefixLinks_);
  int tables = prefixTables_;
  if (split > from) {
    // The text up to the new break joins the kept part.
    RichDocument part = MarkdownDocument(markdown.substr(from, split - from));
    int partTables = 0;
    for (const RichBlock& block : part.blocks) partTables = std::max(partTables, block.table + 1);
    AppendDocument(document_, std::move(part), tables);
    tables += partTables;
    prefix_.append(markdown.substr(from, split - from));
    prefixBlocks_ = document_.blocks.size();
    prefixLinks_ = document_.links.size();
    prefixTables_ = tables;
    plain_.clear();
  }
  // The tail is not counted in the prefix fields, so the next call replaces it. That call also
  // changes what the returned reference shows.
  AppendDocument(document_, ParseRest(markdown.substr(split)), tables);
  return document_;
}

// Blocks are separated by a line end, rules are left out, and a marker goes before its text, so a
// bullet item a becomes "• a".
std::string MarkdownPlainText(std::string_view markdown) {
  RichDocument doc = MarkdownDocument(markdown);
  std::string out;
  for (const RichBlock& block : doc.blocks) {
    if (block.kind == RichBlockKind::Rule) continue;
    if (!out.empty()) out += '\n';
    if (!block.marker.empty()) out += block.marker + " ";
    out += RichDocument::PlainText(block);
  }
  return out;
}

}  // namespace engine
