#pragma once

#include <memory>
#include <span>
#include <string>
#include <vector>

#include "engine/core/Math.h"
#include "engine/text/RichDocument.h"

namespace engine {

// What a piece of laid-out rich text is drawn as.
enum class RichFace : uint8_t { Regular, Bold, Italic, Mono };

// One stretch of text on one line, in one face and size. Coordinates are the label's units
// with y growing downwards from the top of the text.
struct RichPiece {
  std::string text;
  float x = 0;
  float top = 0;
  float baseline = 0;
  float width = 0;
  float height = 0;  // its line's height
  float size = 0;    // font size
  RichFace face = RichFace::Regular;
  uint8_t style = 0;  // RunStyle bits
  int link = -1;
  bool muted = false;  // list markers, table rules, code language
  // Shaped Arabic in visual order: its text reads from the right. The pieces of such a line
  // come in reading order (the rightmost first).
  bool rightToLeft = false;
  // Part of a paragraph with Arabic letters: shaped, in visual order (in a paragraph that reads
  // from the left too, whose Arabic words read from the right).
  bool shaped = false;
  size_t block = 0;  // index of its block in the document
  // On the first piece of a line (in reading order): what the text as written has between the
  // line before and this one that no piece shows, line breaks and then spaces (the spaces a
  // right-to-left line was broken at). A wrap inside a word, or after a space a piece keeps,
  // has none.
  uint16_t newlinesBefore = 0;
  uint16_t spacesBefore = 0;
};

// Shapes behind or beside the text.
enum class RichBoxKind : uint8_t { CodePanel, InlineCode, Rule, QuoteBar, TableHeader, TableCell };
struct RichBox {
  RichBoxKind kind;
  Rect rect;  // x, y (top, downwards), width, height
};

// A code block's copy control and the text it copies.
struct RichCodeBlock {
  Rect copyArea;
  std::string source;
};

// A place between characters of laid-out rich text: a piece and a byte offset in its text.
// Places compare in reading order.
struct RichCaret {
  int piece = -1;
  size_t byte = 0;
  auto operator<=>(const RichCaret&) const = default;
};

struct RichLayoutResult {
  std::vector<RichBox> boxes;  // in drawing order, before the pieces
  std::vector<RichPiece> pieces;
  std::vector<RichCodeBlock> codeBlocks;
  std::vector<std::string> links;  // the document's addresses, by RichPiece::link
  float width = 0;
  float height = 0;

  // Where the output of each block of the document begins (before the gap above it), and the
  // size and spacing it was laid out with: what a later layout of a document that starts with
  // the same blocks keeps.
  struct BlockStart {
    size_t boxes = 0;
    size_t pieces = 0;
    size_t codeBlocks = 0;
    float y = 0;
  };
  std::vector<BlockStart> blockStarts;
  float fontSize = 0;
  float lineSpacing = 0;

  // Where a later layout of the document's last block, grown at its end, may lay it out again
  // from (when that block is a paragraph or a heading of two lines or more): the start of its
  // second last line, whose first word is whole, so every line above it stays as it is. In the
  // block's runs, in the output, and the state the layout had there.
  struct LineStart {
    size_t block = static_cast<size_t>(-1);  // none
    uint32_t run = 0;
    uint32_t byte = 0;
    size_t boxes = 0;
    size_t pieces = 0;
    int line = 0;
    bool shaped = false;        // laid out as Arabic
    bool fromTheRight = false;  // the block reads from the right
    int direction = -1;         // shaped: the first strong direction of the text before it
    char32_t joinPrevious = 0;  // what the emoji joiner had seen there
    char32_t joinBase = 0;
    int joinRegional = 0;
    uint16_t newlinesBefore = 0;  // what the line's first piece records
    uint16_t spacesBefore = 0;
  };
  LineStart growingBlock;

  // The link or code copy control at (x, y), or -1.
  int LinkAt(float x, float y) const;
  int CopyControlAt(float x, float y) const;
  // Selection: the place nearest to (x, y) in the text (markers and captions are not text;
  // piece -1 when there is no text), a place's x, and the text between two places as written:
  // a line break between blocks, a tab between table cells, and between the lines of a block
  // what the text has there (a wrap adds nothing). Shaped Arabic comes back as its letters in
  // reading order.
  RichCaret CaretAt(float x, float y) const;
  float CaretX(const RichCaret& caret) const;
  std::string TextBetween(RichCaret from, RichCaret to) const;
};

// The caption of a code block's copy control.
inline constexpr const char* kCopyCodeCaption = "Copy";

// Lays a document out `width` units wide with body text of `fontSize`: headings larger and
// bold, code in the monospace face on a panel (its long lines wrap), lists and quotes
// indented, tables with columns shared out across the width. Measured with the fonts of
// TextLayout::Shared(), so that drawing and hit tests agree.
//
// Given the layout of an earlier document in the same width, size and spacing, the blocks the
// two begin with alike are not laid out again: their output is kept (a table that may still
// grow is laid out again whole), and a last paragraph grown at its end keeps its lines above
// the last two. A streamed answer lays out its last lines only.
std::shared_ptr<const RichLayoutResult> LayOutRich(const RichDocument& document, float width,
                                                   float fontSize, float lineSpacing = 1,
                                                   const RichDocument* previousDocument = nullptr,
                                                   const RichLayoutResult* previous = nullptr);
// The same, for a document whose first `sameBlocks` blocks are those of the document the
// earlier layout `previous` was made of, and whose later blocks were `previousBlocks` (as
// GrowingMarkdown gives them). When nobody else holds `previous`, its output is taken over
// instead of copied (it is left empty then).
std::shared_ptr<const RichLayoutResult> LayOutRich(
    const RichDocument& document, float width, float fontSize, float lineSpacing, size_t sameBlocks,
    std::span<const RichBlock> previousBlocks, std::shared_ptr<const RichLayoutResult>&& previous);

}  // namespace engine
