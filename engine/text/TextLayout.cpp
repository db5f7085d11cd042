#include "engine/text/TextLayout.h"

#include <algorithm>
#include <cmath>
#include <functional>

#include "engine/log/DebugLog.h"
#include "engine/text/Utf.h"
#include "platform/fonts/EmojiRenderer.h"
#include "platform/fonts/FontLibrary.h"

namespace engine {
namespace {

// Wrapping tolerates this much overflow, so that a text measured at exactly the wrap width
// still fits after float rounding.
constexpr float kWrapTolerance = 0.001f;
constexpr float kTabInSpaces = 4;

enum Kind : uint8_t { kOther, kSpace, kNewline };
enum Flags : uint8_t {
  kCjk = 1,            // a break may fall before and after it
  kNoBreakBefore = 2,  // closing punctuation: never starts a line
  kNoBreakAfter = 4,   // opening punctuation: never ends a line
};

bool IsBreakingSpace(char32_t c) {
  return c == ' ' || c == '\t' || c == 0x3000 || c == 0x1680 || c == 0x205F || c == 0x200B ||
         (c >= 0x2000 && c <= 0x200A && c != 0x2007);
}

bool IsCjk(char32_t c) {
  return (c >= 0x2E80 && c <= 0x2FDF) ||  // radicals
         (c >= 0x3000 && c <= 0x30FF) ||  // symbols and punctuation, kana
         (c >= 0x3100 && c <= 0x312F) ||  // bopomofo
         (c >= 0x31F0 && c <= 0x31FF) ||  // katakana extension
         (c >= 0x3400 && c <= 0x4DBF) ||  // extension A
         (c >= 0x4E00 && c <= 0x9FFF) ||  // unified ideographs
         (c >= 0xF900 && c <= 0xFAFF) ||  // compatibility ideographs
         (c >= 0xFF00 && c <= 0xFFEF) ||  // half- and full-width forms
         (c >= 0x20000 && c <= 0x3FFFF);  // supplementary ideographs
}

bool IsNoBreakBefore(char32_t c) {
  switch (c) {
    case ')':
    case ']':
    case '}':
    case ',':
    case '.':
    case '!':
    case '?':
    case ':':
    case ';':
    case '%':
    case 0x3001:
    case 0x3002:
    case 0x3009:
    case 0x300B:
    case 0x300D:
    case 0x300F:
    case 0x3011:
    case 0x3015:
    case 0x3017:
    case 0x3019:
    case 0x301F:
    case 0x3005:
    case 0x309D:
    case 0x309E:
    case 0x30FB:
    case 0x30FC:
    case 0x30FD:
    case 0x30FE:
    case 0x3041:
    case 0x3043:
    case 0x3045:
    case 0x3047:
    case 0x3049:
    case 0x3063:
    case 0x3083:
    case 0x3085:
    case 0x3087:
    case 0x308E:
    case 0x30A1:
    case 0x30A3:
    case 0x30A5:
    case 0x30A7:
    case 0x30A9:
    case 0x30C3:
    case 0x30E3:
    case 0x30E5:
    case 0x30E7:
    case 0x30EE:
    case 0x30F5:
    case 0x30F6:
    case 0xFF01:
    case 0xFF09:
    case 0xFF0C:
    case 0xFF0E:
    case 0xFF1A:
    case 0xFF1B:
    case 0xFF1F:
    case 0xFF3D:
    case 0xFF5D:
    case 0xFF61:
    case 0xFF64:
      return true;
    default:
      return false;
  }
}

bool IsNoBreakAfter(char32_t c) {
  switch (c) {
    case '(':
    case '[':
    case '{':
    case 0x3008:
    case 0x300A:
    case 0x300C:
    case 0x300E:
    case 0x3010:
    case 0x3014:
    case 0x3016:
    case 0x3018:
    case 0x301D:
    case 0xFF08:
    case 0xFF3B:
    case 0xFF5B:
    case 0xFF62:
      return true;
    default:
      return false;
  }
}

platform::FontWeight WeightOf(bool bold) {
  return bold ? platform::FontWeight::Bold : platform::FontWeight::Regular;
}

}  // namespace

struct TextLayout::Item {
  char32_t codePoint;
  uint32_t byte;   // offset of its first byte
  uint32_t utf16;  // UTF-16 index
  float advance;
  float kerning;  // adjustment before it, against the previous code point
  uint8_t kind;
  uint8_t flags;
};

TextLayout::TextLayout(platform::FontLibrary& fonts) : fonts_(fonts) {}
TextLayout::~TextLayout() = default;

TextLayout& TextLayout::Shared() {
  static TextLayout* layout = [] {
    platform::FontLibrary& fonts = platform::FontLibrary::Shared();
    for (const std::string& problem : fonts.Problems()) DebugLog::Warning("Fonts: " + problem);
    return new TextLayout(fonts);
  }();
  return *layout;
}

bool TextLayout::MeasureKeeping(std::string_view text, const TextStyle& style) {
  const platform::FontWeight weight = WeightOf(style.bold);
  const float size = style.fontSize;
  // A streamed answer grows by appending, so the items of the text measured last are kept as
  // far as the new text repeats it. An item decodes from at most four bytes of its own, so
  // items starting four bytes or more before the old end are unchanged.
  size_t keep = 0;
  const bool extends = size == measuredSize_ && style.bold == measuredBold_ &&
                       text.substr(0, measuredText_.size()) == measuredText_;
  if (extends) {
    keep = items_.size();
    while (keep > 0 && items_[keep - 1].byte + 4 > measuredText_.size()) --keep;
  }
  items_.resize(keep);
  items_.reserve(text.size());
  measuredText_.assign(text);
  measuredSize_ = size;
  measuredBold_ = style.bold;

  const float spaceAdvance = fonts_.GlyphFor(' ', weight).advanceEm * size;
  char32_t previous = 0;
  const platform::FontLibrary::Glyph* previousGlyph = nullptr;
  uint32_t utf16 = 0;
  size_t i = 0;
  if (keep > 0) {
    const Item& last = items_[keep - 1];
    previous = last.codePoint;
    previousGlyph = &fonts_.GlyphFor(previous, weight);
    utf16 = last.utf16 + static_cast<uint32_t>(Utf16UnitsOf(previous));
    i = last.byte + DecodeUtf8(text, last.byte).byteLength;
  }
  // Emoji sequences (a ZWJ family, a flag, a skin tone) draw as one picture: the characters
  // that join the one before take no room of their own.
  int regional = 0;
  for (size_t k = items_.size();
       k-- > 0 && items_[k].codePoint >= 0x1F1E6 && items_[k].codePoint <= 0x1F1FF;)
    ++regional;
  while (i < text.size()) {
    DecodedCodePoint d = DecodeUtf8(text, i);
    const char32_t c = d.codePoint;
    const platform::FontLibrary::Glyph& glyph = fonts_.GlyphFor(c, weight);
    // Fields are written in place: building the item on the stack and copying it stalls on
    // store forwarding, which once cost more than the rest of the loop.
    Item& item = items_.emplace_back();
    item.codePoint = c;
    item.byte = static_cast<uint32_t>(i);
    item.utf16 = utf16;
    uint8_t kind = kOther;
    uint8_t flags = 0;
    float advance = 0;
    float kerning = 0;
    if (c == '\n') {
      kind = kNewline;
    } else {
      if (IsBreakingSpace(c)) kind = kSpace;
      advance = c == '\t' ? spaceAdvance * kTabInSpaces : glyph.advanceEm * size;
      if (previous != 0 && platform::JoinsEmoji(c, previous == 0x200D, regional)) {
        advance = 0;
        // A text character made an emoji (a heart with its selector, a keycap) takes the
        // emoji's room.
        if ((c == 0xFE0F || c == 0x20E3) && items_.size() >= 2) {
          Item& base = items_[items_.size() - 2];
          base.advance = std::max(base.advance, fonts_.GlyphFor(0x1F600, weight).advanceEm * size);
        }
      }
      if (previousGlyph) kerning = fonts_.KerningEm(previous, *previousGlyph, c, glyph) * size;
      if (c >= 0x2E80 && IsCjk(c)) flags |= kCjk;
      if (IsNoBreakBefore(c)) flags |= kNoBreakBefore;
      if (IsNoBreakAfter(c)) flags |= kNoBreakAfter;
    }
    item.advance = advance;
    item.kerning = kerning;
    item.kind = kind;
    item.flags = flags;
    regional = c >= 0x1F1E6 && c <= 0x1F1FF ? regional + 1 : 0;
    previous = c;
    previousGlyph = &glyph;
    utf16 += static_cast<uint32_t>(Utf16UnitsOf(c));
    i += d.byteLength;
  }
  return extends;
}

std::shared_ptr<TextLayoutResult> TextLayout::Compute(std::string_view text,
                                                      const TextStyle& style) {
  const size_t previousSize = measuredText_.size();
  const bool extends = MeasureKeeping(text, style);
  // The lines before the last paragraph of the text laid out last stand as they were when
  // the new text only adds to it: breaking a line looks at nothing past the next "\n", and
  // each line's place depends on that line alone (wrapped lines align in the wrap width,
  // unwrapped ones only when aligned left; nothing is moved down).
  std::shared_ptr<const TextLayoutResult> base;
  if (extends && lastResult_ && lastStyle_ == style && previousSize > 0 &&
      (style.wrapWidth > 0 || style.alignment == TextAlignment::Left) &&
      (style.verticalAlignment == VerticalAlignment::Top || style.boxHeight <= 0) &&
      lastResult_->lastParagraphLine > 0 &&
      lastResult_->lastParagraphLine < lastResult_->lines.size())
    base = lastResult_;
  auto result = std::make_shared<TextLayoutResult>();
  const platform::FontLineMetrics metrics =
      fonts_.LineMetrics(style.fontSize, WeightOf(style.bold));
  result->ascender = metrics.ascender;
  result->descender = metrics.descender;
  result->lineHeight = metrics.lineHeight * style.lineSpacing;

  // Greedy line breaking over the items. A line is [start, end) of items with its ink width.
  struct Span {
    size_t start;
    size_t end;
    float width;
  };
  std::vector<Span> spans;
  const float limit = style.wrapWidth > 0 ? style.wrapWidth + kWrapTolerance : 0;
  const size_t n = items_.size();
  // Lines before `firstLine` come from `base`; the items from `firstItem` on are laid out.
  size_t firstLine = 0;
  size_t firstItem = 0;
  float preferred = 0;
  if (base) {
    firstLine = base->lastParagraphLine;
    const size_t byte = base->lines[firstLine].firstByte;
    firstItem = static_cast<size_t>(
        std::lower_bound(items_.begin(), items_.end(), byte,
                         [](const Item& item, size_t b) { return item.byte < b; }) -
        items_.begin());
    preferred = base->preferredBeforeLastParagraph;
  }
  size_t lineStart = firstItem;
  float x = 0;                 // pen position after the last item placed
  float inkX = 0;              // pen position after the last item that is not a space
  size_t breakAt = firstItem;  // latest place where the line may wrap; lineStart when none
  float breakInk = 0;          // the line's ink width if it wraps at breakAt
  float unwrappedX = 0;
  float unwrappedInk = 0;
  size_t lastParagraphSpan = 0;  // in `spans`
  float preferredBeforeLast = preferred;

  for (size_t i = firstItem; i < n; ++i) {
    const Item& item = items_[i];
    if (item.kind == kNewline) {
      spans.push_back({lineStart, i + 1, inkX});
      lineStart = breakAt = i + 1;
      x = inkX = 0;
      preferred = std::max(preferred, unwrappedInk);
      unwrappedX = unwrappedInk = 0;
      lastParagraphSpan = spans.size();
      preferredBeforeLast = preferred;
      continue;
    }
    unwrappedX += item.kerning + item.advance;
    if (item.kind != kSpace) unwrappedInk = unwrappedX;
    const float kerning = i > lineStart ? item.kerning : 0;
    if (item.kind == kSpace) {
      // Spaces never push a line over: they hang, and the line may wrap after them.
      x += kerning + item.advance;
      breakAt = i + 1;
      breakInk = inkX;
      continue;
    }
    if (i > lineStart && items_[i - 1].kind != kSpace) {
      const Item& before = items_[i - 1];
      bool cjkBoundary = ((item.flags | before.flags) & kCjk) != 0;
      if (cjkBoundary && !(item.flags & kNoBreakBefore) && !(before.flags & kNoBreakAfter)) {
        breakAt = i;
        breakInk = inkX;
      }
    }
    float next = x + kerning + item.advance;
    if (limit > 0 && next > limit && i > lineStart) {
      if (breakAt > lineStart) {
        spans.push_back({lineStart, breakAt, breakInk});
        lineStart = breakAt;
        // Re-walk the part of the word that moves down; it holds no spaces.
        x = 0;
        for (size_t j = lineStart; j < i; ++j) {
          x += (j > lineStart ? items_[j].kerning : 0) + items_[j].advance;
        }
        next = x + (i > lineStart ? item.kerning : 0) + item.advance;
      }
      if (next > limit && i > lineStart) {
        // A word wider than the line on its own: break it between characters.
        spans.push_back({lineStart, i, x});
        lineStart = breakAt = i;
        next = item.advance;
      }
    }
    x = inkX = next;
  }
  spans.push_back({lineStart, n, inkX});
  preferred = std::max(preferred, unwrappedInk);

  float widest = 0;
  if (base)
    for (size_t l = 0; l < firstLine; ++l) widest = std::max(widest, base->lines[l].width);
  for (const Span& s : spans) widest = std::max(widest, s.width);
  const float box = style.wrapWidth > 0 ? style.wrapWidth : widest;
  const size_t lineCount = firstLine + spans.size();
  const float totalHeight = result->lineHeight * static_cast<float>(lineCount);
  float offsetY = 0;
  if (style.boxHeight > 0) {
    if (style.verticalAlignment == VerticalAlignment::Middle) {
      offsetY = (style.boxHeight - totalHeight) / 2;
    } else if (style.verticalAlignment == VerticalAlignment::Bottom) {
      offsetY = style.boxHeight - totalHeight;
    }
  }

  const uint32_t totalUnits =
      n == 0 ? 0
             : items_.back().utf16 + static_cast<uint32_t>(Utf16UnitsOf(items_.back().codePoint));
  result->characterX.resize(totalUnits + 1);
  result->lines.reserve(lineCount);
  if (base) {
    const size_t units = static_cast<size_t>(base->lines[firstLine].firstCharacterIndex);
    std::copy(base->characterX.begin(), base->characterX.begin() + static_cast<ptrdiff_t>(units),
              result->characterX.begin());
    result->lines.assign(base->lines.begin(),
                         base->lines.begin() + static_cast<ptrdiff_t>(firstLine));
  }
  float caret = 0;
  for (size_t k = 0; k < spans.size(); ++k) {
    const Span& s = spans[k];
    const size_t l = firstLine + k;
    TextLine line;
    line.firstCharacterIndex =
        static_cast<int32_t>(s.start < n ? items_[s.start].utf16 : totalUnits);
    const uint32_t endUnit = s.end < n ? items_[s.end].utf16 : totalUnits;
    line.characterCount = static_cast<int32_t>(endUnit) - line.firstCharacterIndex;
    line.firstByte = s.start < n ? items_[s.start].byte : text.size();
    line.byteCount = (s.end < n ? items_[s.end].byte : text.size()) - line.firstByte;
    line.width = s.width;
    line.height = result->lineHeight;
    line.top = offsetY + result->lineHeight * static_cast<float>(l);
    line.baseline = line.top + metrics.ascender;
    if (style.alignment == TextAlignment::Center) {
      line.x = (box - s.width) / 2;
    } else if (style.alignment == TextAlignment::Right) {
      line.x = box - s.width;
    }
    caret = line.x;
    for (size_t j = s.start; j < s.end; ++j) {
      const Item& item = items_[j];
      if (j > s.start) caret += item.kerning;
      result->characterX[item.utf16] = caret;
      if (item.codePoint > 0xFFFF) result->characterX[item.utf16 + 1] = caret;
      caret += item.advance;
    }
    result->lines.push_back(line);
  }
  result->characterX[totalUnits] = caret;
  result->width = widest;
  result->height = totalHeight;
  result->preferredWidth = preferred;
  result->lastParagraphLine = firstLine + lastParagraphSpan;
  result->preferredBeforeLastParagraph = preferredBeforeLast;
  lastResult_ = result;
  lastStyle_ = style;
  return result;
}

std::shared_ptr<const TextLayoutResult> TextLayout::Layout(std::string_view text,
                                                           const TextStyle& requested) {
  TextStyle style = requested;
  if (style.verticalAlignment == VerticalAlignment::Top) style.boxHeight = 0;
  const size_t hash = std::hash<std::string_view>{}(text);
  for (auto it = cache_.begin(); it != cache_.end(); ++it) {
    if (it->hash == hash && it->style == style && it->text == text) {
      if (it != cache_.begin()) cache_.splice(cache_.begin(), cache_, it);
      return cache_.front().result;
    }
  }
  std::shared_ptr<const TextLayoutResult> result = Compute(text, style);
  cache_.push_front(CacheEntry{hash, style, std::string(text), result});
  if (cache_.size() > kCacheSize) cache_.pop_back();
  return result;
}

float TextLayout::TextWidth(std::string_view text, float fontSize, bool bold) {
  const platform::FontWeight weight = WeightOf(bold);
  const float spaceEm = fonts_.GlyphFor(' ', weight).advanceEm;
  float widest = 0;
  float x = 0;
  float ink = 0;
  char32_t previous = 0;
  const platform::FontLibrary::Glyph* previousGlyph = nullptr;
  int regional = 0;
  size_t i = 0;
  while (i < text.size()) {
    DecodedCodePoint d = DecodeUtf8(text, i);
    i += d.byteLength;
    const char32_t c = d.codePoint;
    if (c == '\n') {
      widest = std::max(widest, ink);
      x = ink = 0;
      previousGlyph = nullptr;
      continue;
    }
    const platform::FontLibrary::Glyph& glyph = fonts_.GlyphFor(c, weight);
    const bool joins = previousGlyph && platform::JoinsEmoji(c, previous == 0x200D, regional);
    regional = c >= 0x1F1E6 && c <= 0x1F1FF ? regional + 1 : 0;
    if (joins) {
      if (c == 0xFE0F || c == 0x20E3) {
        // A text character made an emoji takes the emoji's room.
        const float emoji = fonts_.GlyphFor(0x1F600, weight).advanceEm;
        if (emoji > previousGlyph->advanceEm) x += emoji - previousGlyph->advanceEm;
        if (!IsBreakingSpace(previous)) ink = x;
      }
      previous = c;
      previousGlyph = &glyph;
      continue;  // part of the emoji before it
    }
    if (previousGlyph) x += fonts_.KerningEm(previous, *previousGlyph, c, glyph);
    x += c == '\t' ? spaceEm * kTabInSpaces : glyph.advanceEm;
    if (!IsBreakingSpace(c)) ink = x;
    previous = c;
    previousGlyph = &glyph;
  }
  return std::max(widest, ink) * fontSize;
}

int TextLayoutResult::LineOfCharacter(int32_t index) const {
  if (lines.empty()) return 0;
  auto it = std::upper_bound(
      lines.begin(), lines.end(), index,
      [](int32_t value, const TextLine& line) { return value < line.firstCharacterIndex; });
  if (it == lines.begin()) return 0;
  return static_cast<int>(it - lines.begin()) - 1;
}

int32_t TextLayoutResult::CharacterIndexAt(float x, float y) const {
  if (lines.empty()) return 0;
  size_t l = 0;
  while (l + 1 < lines.size() && y >= lines[l].top + lines[l].height) ++l;
  const TextLine& line = lines[l];
  int32_t first = line.firstCharacterIndex;
  // On every line but the last, the caret after the final unit belongs to the next line.
  int32_t last = first + line.characterCount - (l + 1 < lines.size() ? 1 : 0);
  last = std::max(first, last);
  int32_t best = first;
  float bestDistance = std::fabs(characterX[first] - x);
  for (int32_t i = first + 1; i <= last; ++i) {
    float distance = std::fabs(characterX[i] - x);
    if (distance < bestDistance) {
      best = i;
      bestDistance = distance;
    }
  }
  return best;
}

float TextWidth(std::string_view text, float fontSize, bool bold) {
  return TextLayout::Shared().TextWidth(text, fontSize, bold);
}

}  // namespace engine
