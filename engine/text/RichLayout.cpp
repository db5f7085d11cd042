#include "engine/text/RichLayout.h"

#include <algorithm>
#include <cmath>
#include <span>
#include <utility>

#include "engine/text/TextLayout.h"
#include "engine/text/Utf.h"
#include "platform/fonts/EmojiRenderer.h"
#include "platform/fonts/FontLibrary.h"
#include "platform/text/ArabicShaper.h"
#include "platform/text/RightToLeft.h"

namespace engine {
namespace {

// Slack added to the wrap limit. A table cell's column is its measured width plus padding, and the
// padding is taken off again before wrapping; without the slack, float rounding there could wrap
// text that fits exactly.
constexpr float kWrapTolerance = 0.001f;

platform::FontWeight WeightOf(RichFace face) {
  switch (face) {
    case RichFace::Bold:
      return platform::FontWeight::Bold;
    case RichFace::Italic:
      return platform::FontWeight::Italic;
    case RichFace::Mono:
      return platform::FontWeight::Mono;
    default:
      return platform::FontWeight::Regular;
  }
}

// A run gets a single face, so the order of the tests decides: code beats bold and bold beats
// italic. Style 3 (bold and italic) gives Bold. `bold` is the caller's request for headings and
// header rows. Strikethrough picks no face; it stays readable in the piece's style bits.
RichFace FaceOf(uint8_t style, bool bold) {
  if (style & kRunCode) return RichFace::Mono;
  if ((style & kRunBold) || bold) return RichFace::Bold;
  if (style & kRunItalic) return RichFace::Italic;
  return RichFace::Regular;
}

// Levels outside 1-6 are clamped before indexing, so 0 is treated as 1 and 9 as 6. With body size
// 10, a level 2 heading is laid out at 13.5.
float HeadingScale(int level) {
  static constexpr float kScales[] = {1.6f, 1.35f, 1.18f, 1.05f, 1.0f, 1.0f};
  return kScales[std::clamp(level, 1, 6) - 1];
}

// The characters a line may wrap after, with 0x3000 being the ideographic space. A no-break space
// is not among them and so holds its neighbours together.
bool IsSpace(char32_t c) { return c == ' ' || c == '\t' || c == 0x3000; }

class Layouter {
 public:
  Layouter(const RichDocument& doc, float width, float size, float spacing)
      : doc_(doc),
        fonts_(TextLayout::Shared().Fonts()),
        width_(width),
        size_(size),
        spacing_(spacing) {}

  // `previous` is the layout of a document whose first `sameBlocks` blocks are this one's and
  // whose later blocks are `wasTail` (none when `previous` is null).
  std::shared_ptr<RichLayoutResult> Run(size_t sameBlocks, std::span<const RichBlock> wasTail,
                                        const RichLayoutResult* previous, bool mayTake) {
    out_ = std::make_shared<RichLayoutResult>();
    out_->links = doc_.links;
    out_->fontSize = size_;
    out_->lineSpacing = spacing_;
    const float lineHeight = LineHeight(size_);
    float y = 0;
    size_t first = 0;
    const RichLayoutResult::LineStart* resume = nullptr;
    const size_t wasSize = sameBlocks + wasTail.size();
    if (previous && previous->width == width_ && previous->fontSize == size_ &&
        previous->lineSpacing == spacing_ && previous->blockStarts.size() == wasSize &&
        sameBlocks <= doc_.blocks.size()) {
      // A block's output depends on it and the block before (the gap, the quote bars); only a
      // table looks further, so one that ends the shared blocks is laid out again whole.
      auto was = [&](size_t i) -> const RichBlock& { return wasTail[i - sameBlocks]; };
      const auto& is = doc_.blocks;
      size_t same = sameBlocks;
      while (same < wasSize && same < is.size() && was(same) == is[same]) ++same;
      while (same > 0 && is[same - 1].kind == RichBlockKind::TableRow) --same;
      if (same == is.size() && same == wasSize) same = 0;  // nothing new: lay out anew
      // The earlier last block, grown at its end: its lines above the last two stay.
      if (same >= sameBlocks && same + 1 == wasSize && same < is.size() &&
          previous->growingBlock.block == same &&
          Grows(was(same), is[same], previous->growingBlock))
        resume = &previous->growingBlock;
      if (same > 0 || resume) {
        // The first block laid out begins where the earlier layout had it, or at its end.
        RichLayoutResult::BlockStart at =
            same < wasSize
                ? previous->blockStarts[same]
                : RichLayoutResult::BlockStart{previous->boxes.size(), previous->pieces.size(),
                                               previous->codeBlocks.size(), previous->height};
        const size_t boxes = resume ? resume->boxes : at.boxes;
        const size_t pieces = resume ? resume->pieces : at.pieces;
        if (mayTake) {
          // Nobody else holds the earlier layout: its output moves over instead of a copy.
          auto& taken = const_cast<RichLayoutResult&>(*previous);
          out_->boxes = std::move(taken.boxes);
          out_->boxes.resize(boxes);
          out_->pieces = std::move(taken.pieces);
          out_->pieces.erase(out_->pieces.begin() + static_cast<ptrdiff_t>(pieces),
                             out_->pieces.end());
          out_->codeBlocks = std::move(taken.codeBlocks);
          out_->codeBlocks.resize(at.codeBlocks);
        } else {
          out_->boxes.assign(previous->boxes.begin(),
                             previous->boxes.begin() + static_cast<ptrdiff_t>(boxes));
          out_->pieces.assign(previous->pieces.begin(),
                              previous->pieces.begin() + static_cast<ptrdiff_t>(pieces));
          out_->codeBlocks.assign(
              previous->codeBlocks.begin(),
              previous->codeBlocks.begin() + static_cast<ptrdiff_t>(at.codeBlocks));
        }
        out_->blockStarts.assign(
            previous->blockStarts.begin(),
            previous->blockStarts.begin() + static_cast<ptrdiff_t>(resume ? same + 1 : same));
        y = at.y;
        first = same;
      }
    }
    out_->blockStarts.resize(doc_.blocks.size());
    for (size_t i = first; i < doc_.blocks.size(); ++i) {
      const RichBlock& block = doc_.blocks[i];
      const RichLayoutResult::LineStart* from = resume && i == resume->block ? resume : nullptr;
      if (!from)
        out_->blockStarts[i] = {out_->boxes.size(), out_->pieces.size(), out_->codeBlocks.size(),
                                y};
      // A paragraph that reads from the right is indented from the right, its list marker and
      // quote bars on that side.
      rightToLeft_ =
          (block.kind == RichBlockKind::Paragraph || block.kind == RichBlockKind::Heading) &&
          ReadsFromTheRight(block.runs);
      if (i > 0) {
        const RichBlock& before = doc_.blocks[i - 1];
        bool sameList = block.listDepth > 0 && block.tight && before.listDepth > 0;
        float gap = sameList ? 0.2f * lineHeight : 0.55f * lineHeight;
        if (block.kind == RichBlockKind::Heading) gap = 0.9f * lineHeight;
        y += gap;
        // Quote bars run through the gap between two quoted blocks (kept with the lines when
        // the block goes on from an earlier layout).
        if (!from)
          for (int d = 0; d < std::min(block.quoteDepth, before.quoteDepth); ++d)
            QuoteBar(d, y - gap, y);
      }
      // The paragraph or heading laid out last tells where a grown one may go on from.
      const bool growing = i + 1 == doc_.blocks.size() && (block.kind == RichBlockKind::Paragraph ||
                                                           block.kind == RichBlockKind::Heading);
      recording_ = growing;
      resumeFrom_ = from;
      recordBlock_ = i;
      const float indent = Indent(block);
      const float top = y;
      const float textX = rightToLeft_ ? 0 : indent;
      switch (block.kind) {
        case RichBlockKind::Paragraph:
          y = Inline(block.runs, textX, width_ - indent, size_, false, y, i);
          break;
        case RichBlockKind::Heading:
          y = Inline(block.runs, textX, width_ - indent, size_ * HeadingScale(block.level), true, y,
                     i);
          break;
        case RichBlockKind::CodeBlock:
          y = Code(block, indent, y, i);
          break;
        case RichBlockKind::Rule: {
          float band = 0.8f * lineHeight;
          out_->boxes.push_back(
              {RichBoxKind::Rule, {indent, y + band / 2 - 1, width_ - indent, 2}});
          y += band;
          break;
        }
        case RichBlockKind::TableRow: {
          size_t last = i;
          while (last + 1 < doc_.blocks.size() &&
                 doc_.blocks[last + 1].kind == RichBlockKind::TableRow &&
                 doc_.blocks[last + 1].table == block.table)
            ++last;
          y = Table(i, last, indent, y);
          // The rows after the first begin where the table does; no layout starts there.
          for (size_t row = i + 1; row <= last; ++row)
            out_->blockStarts[row] = out_->blockStarts[i];
          i = last;
          break;
        }
      }
      if (!block.marker.empty()) Marker(block, indent, top);
      for (int d = 0; d < block.quoteDepth; ++d) QuoteBar(d, top, y);
      rightToLeft_ = false;
    }
    out_->height = y;
    out_->width = width_;
    return out_;
  }

 private:
  // Whether each character joins the emoji before it, as a text is walked.
  struct EmojiJoiner {
    char32_t previous = 0;
    char32_t base = 0;  // the character the current emoji began with
    int regional = 0;
    bool Joins(char32_t c) {
      // `regional` counts the regional indicators directly before c, not c itself, which lets
      // flags be paired up. The first character of a text has nothing to join.
      bool joins = previous != 0 && platform::JoinsEmoji(c, previous == 0x200D, regional);
      regional = c >= 0x1F1E6 && c <= 0x1F1FF ? regional + 1 : 0;
      previous = c;
      if (!joins) base = c;
      return joins;
    }
  };

  struct Item {
    char32_t c;
    uint32_t run;
    uint32_t byte;  // in the run's text
    uint32_t bytes;
    float advance;
    EmojiJoiner join;  // the joiner before this character
  };

  // The last two line starts of a block as it is laid out.
  struct LineStarts {
    RichLayoutResult::LineStart slots[2];
    size_t count = 0;
    RichLayoutResult::LineStart& Next() { return slots[count++ % 2]; }
    const RichLayoutResult::LineStart& SecondLast() const { return slots[count % 2]; }
  };

  // Where a block's text is laid out from: its first character, or the line start an earlier
  // layout recorded (the emoji joiner as it was there).
  struct TextStart {
    uint32_t run = 0;
    size_t byte = 0;
    int line = 0;
  };
  TextStart StartAt(const RichLayoutResult::LineStart* resume) {
    if (!resume) {
      joiner_ = {};
      return {};
    }
    joiner_ = {resume->joinPrevious, resume->joinBase, resume->joinRegional};
    return {resume->run, resume->byte, resume->line};
  }

  float LineHeight(float size) const { return fonts_.LineMetrics(size).lineHeight * spacing_; }
  float Ascender(float size) const { return fonts_.LineMetrics(size).ascender; }

  // Quotes and lists add up: at size 10, a block in one quote and two lists starts at 9 + 30 = 39.
  float Indent(const RichBlock& block) const {
    return static_cast<float>(block.quoteDepth) * 0.9f * size_ +
           static_cast<float>(block.listDepth) * 1.5f * size_;
  }

  // A tab has a fixed width of four spaces, wherever on the line it falls.
  float Advance(char32_t c, RichFace face, float size) {
    if (c == '\t') return 4 * fonts_.GlyphFor(' ', WeightOf(face)).advanceEm * size;
    return fonts_.GlyphFor(c, WeightOf(face)).advanceEm * size;
  }

  // Width of the widest line when only "\n" breaks lines; nothing wraps here. Callers use it to
  // choose a column before passing the same runs to Inline. It resets joiner_, so it must not be
  // called in the middle of another walk over characters.
  float Measure(const std::vector<RichRun>& runs, float size, bool bold) {
    joiner_ = {};
    float widest = 0, x = 0;
    for (const RichRun& run : runs) {
      RichFace face = FaceOf(run.style, bold);
      size_t i = 0;
      while (i < run.text.size()) {
        DecodedCodePoint d = DecodeUtf8(run.text, i);
        // Advancing by at least one byte keeps the loop moving even if a decode reports a length
        // of zero.
        i += std::max<uint32_t>(1, d.byteLength);
        if (d.codePoint == '\n') {
          widest = std::max(widest, x);
          x = 0;
          continue;
        }
        if (joiner_.Joins(d.codePoint)) {  // part of the emoji before it
          if (d.codePoint == 0xFE0F || d.codePoint == 0x20E3)
            x += std::max(0.f, Advance(0x1F600, face, size) - Advance(joiner_.base, face, size));
          continue;
        }
        x += Advance(d.codePoint, face, size);
      }
    }
    return std::max(widest, x);
  }

  // Lays runs out from `y` in the column [x0, x0 + width), wrapping at spaces (and inside a
  // word wider than the column); returns the y under the last line.
  float Inline(const std::vector<RichRun>& runs, float x0, float width, float size, bool bold,
               float y, size_t block, bool muted = false) {
    // Only the call for the block's own text records its lines or goes on from earlier ones.
    const bool record = std::exchange(recording_, false);
    const RichLayoutResult::LineStart* resume = std::exchange(resumeFrom_, nullptr);
    if (NeedsShaping(runs))
      return RightToLeft(runs, x0, width, size, bold, y, block, record, resume);
    items_.clear();
    auto [firstRun, firstByte, lines] = StartAt(resume);
    for (uint32_t r = firstRun; r < runs.size(); ++r) {
      const RichRun& run = runs[r];
      RichFace face = FaceOf(run.style, bold);
      size_t i = r == firstRun ? firstByte : 0;
      while (i < run.text.size()) {
        DecodedCodePoint d = DecodeUtf8(run.text, i);
        uint32_t len = std::max<uint32_t>(1, d.byteLength);
        const EmojiJoiner before = joiner_;
        const bool joins = d.codePoint != '\n' && joiner_.Joins(d.codePoint);
        float advance = d.codePoint == '\n' || joins ? 0 : Advance(d.codePoint, face, size);
        // A text character made an emoji (a heart with its selector, a keycap) takes the
        // emoji's room.
        if (joins && (d.codePoint == 0xFE0F || d.codePoint == 0x20E3) && !items_.empty())
          items_.back().advance = std::max(items_.back().advance, Advance(0x1F600, face, size));
        items_.push_back({d.codePoint, r, static_cast<uint32_t>(i), len, advance, before});
        i += len;
      }
    }
    const float lineHeight = LineHeight(size);
    // Extra line spacing is shared above and below the glyphs.
    const float ascender = Ascender(size) + (lineHeight - lineHeight / spacing_) / 2;
    const float limit = std::max(width, size) + kWrapTolerance;
    size_t start = 0, breakAt = 0;
    float x = 0;
    LineStarts starts;
    // The line breaks since the last line that drew something (a piece keeps its spaces).
    uint16_t newlines = resume ? resume->newlinesBefore : 0;
    auto emit = [&](size_t from, size_t to) {
      if (record && from < items_.size()) {
        const Item& item = items_[from];
        RichLayoutResult::LineStart& at = starts.Next();
        at = {};
        at.block = recordBlock_;
        at.run = item.run;
        at.byte = item.byte;
        at.boxes = out_->boxes.size();
        at.pieces = out_->pieces.size();
        at.line = lines;
        at.fromTheRight = rightToLeft_;
        at.joinPrevious = item.join.previous;
        at.joinBase = item.join.base;
        at.joinRegional = item.join.regional;
        at.newlinesBefore = newlines;
      }
      const size_t firstPiece = out_->pieces.size();
      EmitLine(runs, from, to, x0, y + lineHeight * static_cast<float>(lines), lineHeight, ascender,
               size, bold, block, muted);
      if (out_->pieces.size() > firstPiece) {
        out_->pieces[firstPiece].newlinesBefore = newlines;
        newlines = 0;
      }
      ++lines;
    };
    for (size_t i = 0; i < items_.size(); ++i) {
      const Item& item = items_[i];
      if (item.c == '\n') {
        emit(start, i);
        ++newlines;
        start = breakAt = i + 1;
        x = 0;
        continue;
      }
      if (IsSpace(item.c)) {
        x += item.advance;
        breakAt = i + 1;
        continue;
      }
      if (x + item.advance > limit && i > start) {
        if (breakAt > start) {
          emit(start, breakAt);
          start = breakAt;
          x = 0;
          for (size_t j = start; j < i; ++j) x += items_[j].advance;
        }
        if (x + item.advance > limit && i > start) {
          emit(start, i);
          start = breakAt = i;
          x = 0;
        }
      }
      x += item.advance;
    }
    emit(start, items_.size());
    if (record && starts.count >= 2) out_->growingBlock = starts.SecondLast();
    return y + lineHeight * static_cast<float>(lines);
  }

  // Arabic letters in reading order: shaped (each run on its own, so that a run keeps its face
  // and link) and packed into lines, each line put into visual order by the bidi algorithm and
  // drawn from the column's right edge when the paragraph reads from the right.
  static bool NeedsShaping(const std::vector<RichRun>& runs) {
    // Code runs do not ask for shaping, and neither does text that already contains presentation
    // forms, as those are letters in shaped form.
    for (const RichRun& run : runs)
      if (!(run.style & kRunCode) && platform::ArabicShaper::HasArabicLetters(run.text) &&
          !platform::ArabicShaper::HasPresentationForms(run.text))
        return true;
    return false;
  }

  // Whether the runs form a paragraph that reads from the right: one with Arabic letters whose
  // first strong character is right to left.
  static bool ReadsFromTheRight(const std::vector<RichRun>& runs) {
    if (!NeedsShaping(runs)) return false;
    for (const RichRun& run : runs)
      if (int direction = platform::ArabicShaper::FirstStrongDirection(run.text); direction >= 0)
        return direction == 1;
    return true;  // no strong character: as IsRightToLeftParagraph
  }

  // Whether `is` is the block `was` grown at its end, so that the layout of `was`, which
  // recorded the line start `at`, may go on from there.
  static bool Grows(const RichBlock& was, const RichBlock& is,
                    const RichLayoutResult::LineStart& at) {
    if (was.kind != is.kind || was.level != is.level || was.quoteDepth != is.quoteDepth ||
        was.listDepth != is.listDepth || was.marker != is.marker || was.tight != is.tight ||
        was.language != is.language || !was.cells.empty() || !is.cells.empty())
      return false;
    if (was.runs.empty() || is.runs.size() < was.runs.size() || at.run >= was.runs.size())
      return false;
    const size_t last = was.runs.size() - 1;
    for (size_t r = 0; r < last; ++r)
      if (!(was.runs[r] == is.runs[r])) return false;
    const RichRun &before = was.runs[last], &now = is.runs[last];
    if (before.style != now.style || before.link != now.link || !now.text.starts_with(before.text))
      return false;
    if (NeedsShaping(is.runs) != at.shaped || ReadsFromTheRight(is.runs) != at.fromTheRight)
      return false;
    // The line's first character must not join what stands before it, and shaping the run from
    // there must treat it as shaping the whole run does.
    const RichRun& run = is.runs[at.run];
    if (at.byte >= run.text.size()) return false;
    const DecodedCodePoint first = DecodeUtf8(run.text, at.byte);
    EmojiJoiner joiner{at.joinPrevious, at.joinBase, at.joinRegional};
    if (first.codePoint != '\n' && joiner.Joins(first.codePoint)) return false;
    if (at.shaped && at.byte > 0 &&
        platform::ArabicShaper::HasArabicLetters(std::string_view(run.text).substr(at.byte)) !=
            platform::ArabicShaper::HasArabicLetters(run.text))
      return false;
    return true;
  }

  //
  // Going on from an earlier layout (`resume`), only the text from the line it names is shaped
  // and packed: a line begins after a space or a line break, which no letter joins across.
  float RightToLeft(const std::vector<RichRun>& runs, float x0, float width, float size, bool bold,
                    float y, size_t block, bool record, const RichLayoutResult::LineStart* resume) {
    // The shaped text in reading order, with the run and the advance of every UTF-16 unit (an
    // emoji's joined characters add nothing, as in the left-to-right layout).
    std::u16string text;
    std::vector<uint32_t> runOf;
    std::vector<float> advance;
    // Where each run's shaped text begins in `text`, and the byte of the run it is shaped from.
    std::vector<size_t> runBegin(runs.size(), 0);
    auto [firstRun, firstByte, lines] = StartAt(resume);
    for (uint32_t r = firstRun; r < runs.size(); ++r) {
      const RichRun& run = runs[r];
      const RichFace face = FaceOf(run.style, bold);
      runBegin[r] = text.size();
      std::u16string shaped = platform::ArabicShaper::ShapeLetters(
          platform::ArabicShaper::ToUtf16(
              std::string_view(run.text).substr(r == firstRun ? firstByte : 0)),
          false, false);
      size_t i = 0;
      while (i < shaped.size()) {
        char32_t c = shaped[i];
        size_t units = 1;
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < shaped.size() && shaped[i + 1] >= 0xDC00 &&
            shaped[i + 1] <= 0xDFFF) {
          c = 0x10000 + ((c - 0xD800) << 10) + (shaped[i + 1] - 0xDC00);
          units = 2;
        }
        float w = 0;
        if (c != '\n') {
          if (!joiner_.Joins(c)) {
            w = Advance(c, face, size);
          } else if ((c == 0xFE0F || c == 0x20E3) && !advance.empty()) {
            // A text character made an emoji takes the emoji's room.
            size_t base = advance.size() - 1;
            while (base > 0 && advance[base] == 0) --base;
            advance[base] = std::max(advance[base], Advance(0x1F600, face, size));
          }
        } else {
          joiner_ = {};
        }
        for (size_t k = 0; k < units; ++k) {
          text.push_back(shaped[i + k]);
          runOf.push_back(r);
          advance.push_back(k == 0 ? w : 0);
        }
        i += units;
      }
    }
    // The paragraph's direction is that of its first strong character, before the line gone
    // on from when the text there had one.
    const bool rightToLeft = resume && resume->direction >= 0
                                 ? resume->direction == 1
                                 : platform::ArabicShaper::IsRightToLeftParagraph(text);
    const float lineHeight = LineHeight(size);
    const float ascender = Ascender(size) + (lineHeight - lineHeight / spacing_) / 2;
    const float limit = std::max(width, size) + kWrapTolerance;
    LineStarts starts;
    std::vector<size_t> startUnits;  // `text` index of each line in `starts`
    startUnits.resize(2);
    // What the lines dropped since the last line that drew something: line breaks, and the
    // spaces lines were broken at or began with.
    uint16_t newlines = resume ? resume->newlinesBefore : 0;
    uint16_t spaces = resume ? resume->spacesBefore : 0;
    auto emit = [&](size_t from, size_t to) {
      if (record && from < text.size()) {
        startUnits[starts.count % 2] = from;
        RichLayoutResult::LineStart& at = starts.Next();
        at = {};
        at.block = recordBlock_;
        at.run = runOf[from];
        at.boxes = out_->boxes.size();
        at.pieces = out_->pieces.size();
        at.line = lines;
        at.shaped = true;
        at.fromTheRight = rightToLeft_;
        // A line begins after a space or a line break (which starts the joiner anew).
        at.joinPrevious = from > 0 ? (text[from - 1] == u'\n' ? 0 : text[from - 1])
                                   : (resume ? resume->joinPrevious : 0);
        at.newlinesBefore = newlines;
        at.spacesBefore = spaces;
      }
      const float top = y + lineHeight * static_cast<float>(lines++);
      if (to <= from) return;
      std::vector<int32_t> logical;
      std::u16string visual = platform::ArabicShaper::VisualOrder(
          std::u16string_view(text).substr(from, to - from), &logical, rightToLeft);
      if (logical.size() != visual.size()) return;
      float lineWidth = 0;
      for (size_t k = from; k < to; ++k) lineWidth += advance[k];
      float x = rightToLeft ? x0 + std::max(0.f, width - lineWidth) : x0;
      // A line that reads from the right gives its pieces in that order.
      const size_t firstPiece = out_->pieces.size();
      size_t k = 0;
      while (k < visual.size()) {
        const uint32_t run = runOf[from + static_cast<size_t>(logical[k])];
        RichPiece piece =
            PieceOf(runs[run], x, top, lineHeight, ascender, size, bold, block, false);
        std::u16string units;
        while (k < visual.size() && runOf[from + static_cast<size_t>(logical[k])] == run) {
          units.push_back(visual[k]);
          piece.width += advance[from + static_cast<size_t>(logical[k])];
          ++k;
        }
        piece.text = platform::ArabicShaper::ToUtf8(units);
        piece.rightToLeft = rightToLeft;
        piece.shaped = true;
        x += piece.width;
        AddPiece(std::move(piece));
      }
      if (rightToLeft)
        std::reverse(out_->pieces.begin() + static_cast<ptrdiff_t>(firstPiece), out_->pieces.end());
      if (out_->pieces.size() > firstPiece) {
        out_->pieces[firstPiece].newlinesBefore = newlines;
        out_->pieces[firstPiece].spacesBefore = spaces;
        newlines = spaces = 0;
      }
    };
    // Greedy packing at spaces; a word wider than the column stands alone, never split. The
    // space at a break belongs to no line.
    size_t lineStart = 0;
    float lineWidth = 0;
    size_t i = 0;
    while (i <= text.size()) {
      if (i == text.size() || text[i] == u'\n') {
        emit(lineStart, i);
        if (i < text.size()) ++newlines;
        lineStart = i + 1;
        lineWidth = 0;
        ++i;
        continue;
      }
      // The next word, and the space before it when the line has begun.
      size_t wordEnd = i;
      float wordWidth = 0;
      while (wordEnd < text.size() && text[wordEnd] != u' ' && text[wordEnd] != u'\n')
        wordWidth += advance[wordEnd++];
      if (wordEnd == i) {  // a space
        if (i == lineStart) {
          lineStart = i + 1;
          ++spaces;
        } else {
          lineWidth += advance[i];
        }
        ++i;
        continue;
      }
      if (i > lineStart && lineWidth + wordWidth > limit) {
        size_t end = i;
        while (end > lineStart && text[end - 1] == u' ') --end;
        emit(lineStart, end);
        spaces = static_cast<uint16_t>(spaces + (i - end));
        lineStart = i;
        lineWidth = 0;
      }
      lineWidth += wordWidth;
      i = wordEnd;
    }
    if (record && starts.count >= 2) {
      // The second last line, found again in its run as written: after as many spaces and
      // line breaks as its shaped text has before it.
      RichLayoutResult::LineStart at = starts.SecondLast();
      const size_t from = startUnits[starts.count % 2];
      const RichRun& run = runs[at.run];
      const size_t base = at.run == firstRun ? firstByte : 0;
      size_t breaks = 0;
      for (size_t k = runBegin[at.run]; k < from; ++k)
        if (text[k] == u' ' || text[k] == u'\n') ++breaks;
      size_t byte = base;
      for (size_t k = 0; k < breaks; ++k) byte = run.text.find_first_of(" \n", byte) + 1;
      at.byte = static_cast<uint32_t>(byte);
      at.direction = resume && resume->direction >= 0
                         ? resume->direction
                         : platform::ArabicShaper::FirstStrongDirection(
                               std::u16string_view(text).substr(0, from));
      out_->growingBlock = at;
    }
    return y + lineHeight * static_cast<float>(std::max(lines, 1));
  }

  // A piece of `run` at (x, top) on a line of the given height, its text and width to come.
  static RichPiece PieceOf(const RichRun& run, float x, float top, float lineHeight, float ascender,
                           float size, bool bold, size_t block, bool muted) {
    RichPiece piece;
    piece.x = x;
    piece.top = top;
    piece.baseline = top + ascender;
    piece.height = lineHeight;
    piece.size = size;
    piece.face = FaceOf(run.style, bold);
    piece.style = run.style;
    piece.link = run.link;
    piece.muted = muted;
    piece.block = block;
    return piece;
  }

  // Adds a piece, on its panel when it is inline code.
  void AddPiece(RichPiece piece) {
    if ((piece.style & kRunCode) && !piece.muted)
      out_->boxes.push_back(
          {RichBoxKind::InlineCode,
           {piece.x - 2, piece.top + piece.height * 0.08f, piece.width + 4, piece.height * 0.84f}});
    out_->pieces.push_back(std::move(piece));
  }

  void EmitLine(const std::vector<RichRun>& runs, size_t from, size_t to, float x0, float top,
                float lineHeight, float ascender, float size, bool bold, size_t block, bool muted) {
    float x = x0;
    size_t i = from;
    while (i < to) {
      const uint32_t run = items_[i].run;
      RichPiece piece = PieceOf(runs[run], x, top, lineHeight, ascender, size, bold, block, muted);
      const size_t firstByte = items_[i].byte;
      size_t endByte = firstByte;
      float w = 0;
      while (i < to && items_[i].run == run) {
        if (items_[i].c != '\n') w += items_[i].advance;
        endByte = items_[i].byte + items_[i].bytes;
        ++i;
      }
      piece.text = runs[run].text.substr(firstByte, endByte - firstByte);
      if (!piece.text.empty() && piece.text.back() == '\n') piece.text.pop_back();
      piece.width = w;
      x += w;
      if (piece.text.empty()) continue;
      AddPiece(std::move(piece));
    }
  }

  void Marker(const RichBlock& block, float indent, float top) {
    std::vector<RichRun> runs{{block.marker, 0, -1}};
    float size = block.kind == RichBlockKind::Heading ? size_ * HeadingScale(block.level) : size_;
    float w = Measure(runs, size, false);
    float x = rightToLeft_ ? width_ - indent + 0.45f * size_ : indent - w - 0.45f * size_;
    Inline(runs, std::max(0.f, x), w + size, size, false, top, 0, true);
  }

  void QuoteBar(int depth, float top, float bottom) {
    if (bottom <= top) return;
    float x = static_cast<float>(depth) * 0.9f * size_ + 0.15f * size_;
    const float barWidth = std::max(3.f, 0.12f * size_);
    if (rightToLeft_) x = width_ - x - barWidth;
    out_->boxes.push_back({RichBoxKind::QuoteBar, {x, top, barWidth, bottom - top}});
  }

  float Code(const RichBlock& block, float indent, float y, size_t index) {
    const float codeSize = 0.88f * size_;
    const float captionSize = 0.72f * size_;
    const float pad = 0.55f * size_;
    // The panel is added first so that it is drawn behind anything inside it, with height 0 until
    // the content is laid out. It is remembered by index because further boxes may reallocate the
    // vector.
    const size_t boxIndex = out_->boxes.size();
    out_->boxes.push_back({RichBoxKind::CodePanel, {indent, y, width_ - indent, 0}});
    // The caption row: the language on the left, the copy control on the right.
    float captionTop = y + 0.3f * pad;
    std::vector<RichRun> copy{{kCopyCodeCaption, 0, -1}};
    float copyWidth = Measure(copy, captionSize, false);
    float copyX = width_ - pad - copyWidth;
    if (!block.language.empty()) {
      std::vector<RichRun> language{{block.language, 0, -1}};
      Inline(language, indent + pad, std::max(size_, copyX - indent - 2 * pad), captionSize, false,
             captionTop, index, true);
    }
    float captionBottom =
        Inline(copy, copyX, copyWidth + size_, captionSize, false, captionTop, index, true);
    RichCodeBlock code;
    // The clickable area is larger than the caption: it starts half a pad to its left and reaches
    // the right edge of the layout, as copyX - pad / 2 + copyWidth + 1.5 * pad equals width_.
    code.copyArea = {copyX - pad / 2, y, copyWidth + pad * 1.5f, captionBottom - y + 0.3f * pad};
    // Taken from the run itself rather than the pieces, so the line wrapping done for display does
    // not get into the copied text.
    code.source = block.runs.empty() ? std::string() : block.runs.front().text;
    out_->codeBlocks.push_back(std::move(code));
    float bottom = Inline(block.runs, indent + pad, width_ - indent - 2 * pad, codeSize, false,
                          captionBottom + 0.2f * pad, index);
    bottom += pad;
    out_->boxes[boxIndex].rect.height = bottom - y;
    return bottom;
  }

  float Table(size_t first, size_t last, float indent, float y) {
    size_t columns = 0;
    for (size_t i = first; i <= last; ++i) columns = std::max(columns, doc_.blocks[i].cells.size());
    if (columns == 0) return y;
    const float pad = 0.4f * size_;
    const float available = std::max(width_ - indent, size_ * static_cast<float>(columns));
    std::vector<float> natural(columns, 2 * pad + size_);
    for (size_t i = first; i <= last; ++i) {
      const RichBlock& row = doc_.blocks[i];
      for (size_t c = 0; c < row.cells.size(); ++c)
        natural[c] = std::max(natural[c], Measure(row.cells[c], size_, row.headerRow) + 2 * pad);
    }
    float total = 0;
    for (float w : natural) total += w;
    std::vector<float> widths = natural;
    if (total > available) {
      // Share the width out: narrow columns keep their width, the rest split what is left.
      float fair = available / static_cast<float>(columns);
      float fixed = 0;
      size_t flexible = 0;
      for (float w : natural) {
        if (w <= fair)
          fixed += w;
        else
          ++flexible;
      }
      float flexTotal = total - fixed;
      for (size_t c = 0; c < columns; ++c) {
        if (natural[c] > fair && flexTotal > 0)
          widths[c] = (available - fixed) * natural[c] / flexTotal;
      }
    }
    // A table whose first row reads from the right has its first column on the right.
    bool fromTheRight = false;
    for (const auto& cell : doc_.blocks[first].cells)
      if (NeedsShaping(cell)) {
        fromTheRight = ReadsFromTheRight(cell);
        break;
      }
    float tableWidth = 0;
    for (float w : widths) tableWidth += w;
    for (size_t i = first; i <= last; ++i) {
      const RichBlock& row = doc_.blocks[i];
      float x = indent;
      float bottom = y + LineHeight(size_) + 2 * pad;
      std::vector<size_t> cellBoxes;
      for (size_t c = 0; c < columns; ++c) {
        cellBoxes.push_back(out_->boxes.size());
        const float cellX = fromTheRight ? std::max(0.f, width_ - indent - tableWidth) +
                                               (indent + tableWidth - x - widths[c])
                                         : x;
        out_->boxes.push_back({row.headerRow ? RichBoxKind::TableHeader : RichBoxKind::TableCell,
                               {cellX, y, widths[c], 0}});
        if (c < row.cells.size()) {
          float cellBottom = Inline(row.cells[c], cellX + pad, widths[c] - 2 * pad, size_,
                                    row.headerRow, y + pad, i);
          bottom = std::max(bottom, cellBottom + pad);
        }
        x += widths[c];
      }
      for (size_t b : cellBoxes) out_->boxes[b].rect.height = bottom - y;
      y = bottom;
    }
    return y;
  }

  const RichDocument& doc_;
  platform::FontLibrary& fonts_;
  float width_;
  float size_;
  float spacing_;
  std::vector<Item> items_;
  std::shared_ptr<RichLayoutResult> out_;
  // Whether the block being laid out reads from the right.
  bool rightToLeft_ = false;
  EmojiJoiner joiner_;
  // Set for the next Inline call: whether it records where its block's lines begin (for the
  // block `recordBlock_`), and the line it goes on from.
  bool recording_ = false;
  size_t recordBlock_ = 0;
  const RichLayoutResult::LineStart* resumeFrom_ = nullptr;
};

// The right and bottom edges are outside, so a point on the border of two touching rectangles is
// in only one of them.
bool Inside(const Rect& r, float x, float y) {
  return x >= r.x && x < r.x + r.width && y >= r.y && y < r.y + r.height;
}

}  // namespace

namespace {

// Width of a character for caret placement. A character that joins the emoji before it counts as
// 0, so the caller must pass on the character before and the count of regional indicators.
float PieceAdvance(const RichPiece& piece, char32_t c, char32_t previous = 0, int regional = 0) {
  if (previous != 0 && platform::JoinsEmoji(c, previous == 0x200D, regional)) return 0;
  platform::FontLibrary& fonts = TextLayout::Shared().Fonts();
  if (c == '\t') return 4 * fonts.Advance(' ', piece.size, WeightOf(piece.face));
  return fonts.Advance(c, piece.size, WeightOf(piece.face));
}

}  // namespace

RichCaret RichLayoutResult::CaretAt(float x, float y) const {
  // The line: the pieces of text whose row holds y, else the row nearest to it.
  int best = -1;
  float bestDistance = 0;
  for (size_t i = 0; i < pieces.size(); ++i) {
    const RichPiece& p = pieces[i];
    if (p.muted) continue;
    // The 0.01 makes a point exactly on a row's bottom edge count as outside it, so a row
    // beginning there wins.
    float dy = y < p.top ? p.top - y : y >= p.top + p.height ? y - (p.top + p.height) + 0.01f : 0;
    float dx = x < p.x ? p.x - x : x > p.x + p.width ? x - (p.x + p.width) : 0;
    // Rows first: a piece on the right row wins over a nearer one on another row.
    float distance = dy * 10000 + dx;
    if (best < 0 || distance < bestDistance) {
      best = static_cast<int>(i);
      bestDistance = distance;
    }
  }
  if (best < 0) return {};
  const RichPiece& p = pieces[static_cast<size_t>(best)];
  // The character boundary nearest to x.
  float pen = p.x;
  size_t byte = 0;
  char32_t previous = 0;
  int regional = 0;
  while (byte < p.text.size()) {
    DecodedCodePoint d = DecodeUtf8(p.text, byte);
    float advance = PieceAdvance(p, d.codePoint, previous, regional);
    regional = d.codePoint >= 0x1F1E6 && d.codePoint <= 0x1F1FF ? regional + 1 : 0;
    previous = d.codePoint;
    // Stops at the first character whose middle is right of x: with the piece at 100 and
    // characters 10 wide, x = 114 passes the first (105) and stops before the second (115).
    // Characters without width are passed over, so the caret does not land inside an emoji
    // sequence.
    if (advance > 0 && x < pen + advance / 2) break;
    pen += advance;
    byte += std::max<uint32_t>(1, d.byteLength);
  }
  return {best, byte};
}

// Walks the piece as CaretAt does, so a caret from there maps back to the boundary it chose. A
// caret without a valid piece gives 0, and a byte past the end gives the end of the text.
float RichLayoutResult::CaretX(const RichCaret& caret) const {
  if (caret.piece < 0 || static_cast<size_t>(caret.piece) >= pieces.size()) return 0;
  const RichPiece& p = pieces[static_cast<size_t>(caret.piece)];
  float pen = p.x;
  size_t byte = 0;
  char32_t previous = 0;
  int regional = 0;
  while (byte < p.text.size() && byte < caret.byte) {
    DecodedCodePoint d = DecodeUtf8(p.text, byte);
    pen += PieceAdvance(p, d.codePoint, previous, regional);
    regional = d.codePoint >= 0x1F1E6 && d.codePoint <= 0x1F1FF ? regional + 1 : 0;
    previous = d.codePoint;
    byte += std::max<uint32_t>(1, d.byteLength);
  }
  return pen;
}

namespace {

// The letters of shaped Arabic in visual order (a piece's text, or part of it) in reading
// order, as written.
std::string ReadingOrder(std::string_view visual, bool rightToLeft) {
  std::u16string units = platform::ArabicShaper::ToUtf16(visual);
  return platform::ArabicShaper::ToUtf8(platform::ArabicShaper::Unshape(
      platform::ArabicShaper::VisualOrder(units, nullptr, rightToLeft)));
}

}  // namespace

std::string RichLayoutResult::TextBetween(RichCaret from, RichCaret to) const {
  if (to < from) std::swap(from, to);
  std::string out;
  if (from.piece < 0) return out;
  const int last = std::min(to.piece, static_cast<int>(pieces.size()) - 1);
  const RichPiece* previous = nullptr;
  for (int i = from.piece; i <= last; ++i) {
    const RichPiece& p = pieces[static_cast<size_t>(i)];
    if (p.muted) continue;
    size_t begin = i == from.piece ? std::min(from.byte, p.text.size()) : 0;
    size_t end = i == to.piece ? std::min(to.byte, p.text.size()) : p.text.size();
    if (p.rightToLeft && from.piece != to.piece) {
      // Reading goes leftwards: after a place lies what is left of it.
      if (i == from.piece) begin = 0, end = std::min(from.byte, p.text.size());
      if (i == to.piece) begin = std::min(to.byte, p.text.size()), end = p.text.size();
    }
    if (previous) {
      const bool sameRow = previous->top == p.top;
      const bool apart = p.x > previous->x + previous->width + 1 ||
                         (p.rightToLeft && p.x + p.width + 1 < previous->x);
      if (previous->block != p.block) {
        out += '\n';
      } else if (sameRow && apart) {
        out += '\t';  // the next cell of a table row
      } else if (!sameRow) {
        // The next line of the block: what the text has at the break, nothing for a wrap.
        out.append(p.newlinesBefore, '\n');
        out.append(p.spacesBefore, ' ');
      }
    }
    if (end > begin) {
      std::string_view part = std::string_view(p.text).substr(begin, end - begin);
      out += p.shaped ? ReadingOrder(part, p.rightToLeft) : std::string(part);
    }
    previous = &p;
  }
  return out;
}

int RichLayoutResult::LinkAt(float x, float y) const {
  // A link that wraps or changes style has several pieces with the same index, and a hit on one of
  // them is enough.
  for (const RichPiece& piece : pieces)
    if (piece.link >= 0 && Inside({piece.x, piece.top, piece.width, piece.height}, x, y))
      return piece.link;
  return -1;
}

// The result is an index into codeBlocks, whose `source` is the text to copy.
int RichLayoutResult::CopyControlAt(float x, float y) const {
  for (size_t i = 0; i < codeBlocks.size(); ++i)
    if (Inside(codeBlocks[i].copyArea, x, y)) return static_cast<int>(i);
  return -1;
}

std::shared_ptr<const RichLayoutResult> LayOutRich(const RichDocument& document, float width,
                                                   float fontSize, float lineSpacing,
                                                   const RichDocument* previousDocument,
                                                   const RichLayoutResult* previous) {
  return Layouter(document, std::max(width, fontSize), fontSize, lineSpacing)
      .Run(0,
           previousDocument ? std::span<const RichBlock>(previousDocument->blocks)
                            : std::span<const RichBlock>(),
           previousDocument ? previous : nullptr, false);
}

std::shared_ptr<const RichLayoutResult> LayOutRich(
    const RichDocument& document, float width, float fontSize, float lineSpacing, size_t sameBlocks,
    std::span<const RichBlock> previousBlocks, std::shared_ptr<const RichLayoutResult>&& previous) {
  const std::shared_ptr<const RichLayoutResult> earlier = std::move(previous);
  // Held by nobody else, the earlier layout's output is taken over rather than copied.
  return Layouter(document, std::max(width, fontSize), fontSize, lineSpacing)
      .Run(sameBlocks, previousBlocks, earlier.get(), earlier && earlier.use_count() == 1);
}

}  // namespace engine
