#include "engine/widgets/FieldDisplay.h"

#include <algorithm>
#include <cmath>

#include "engine/text/Utf.h"
#include "engine/widgets/InputField.h"
#include "engine/widgets/Label.h"
#include "engine/widgets/LabelLayout.h"
#include "platform/text/ArabicShaper.h"

namespace engine {
namespace {

using platform::ArabicShaper;

bool IsLamAlef(char16_t c) { return c >= 0xFEF5 && c <= 0xFEFC; }

// Per unit of `logical`, the unit of `shaped` (its letters shaped in logical order) that
// draws it: one each, except a lam and the alef after it, which share their ligature. Empty
// when the two do not line up that way.
std::vector<int32_t> ShapedUnits(std::u16string_view logical, std::u16string_view shaped) {
  std::vector<int32_t> of(logical.size(), 0);
  size_t i = 0, j = 0;
  while (i < logical.size() && j < shaped.size()) {
    of[i] = static_cast<int32_t>(j);
    if (IsLamAlef(shaped[j]) && !IsLamAlef(logical[i]) && i + 1 < logical.size()) {
      of[i + 1] = static_cast<int32_t>(j);
      i += 2;
    } else {
      ++i;
    }
    ++j;
  }
  if (i != logical.size() || j != shaped.size()) return {};
  return of;
}

std::shared_ptr<FieldDisplay> Build(const std::string& utf8, const TextStyle& labelStyle,
                                    float width) {
  const std::u16string logical = ArabicShaper::ToUtf16(utf8);
  if (logical.size() != Utf16Length(utf8)) return nullptr;
  const std::u16string shaped = ArabicShaper::ShapeLetters(logical, true, false);
  const std::vector<int32_t> shapedOf = ShapedUnits(logical, shaped);
  if (shapedOf.size() != logical.size()) return nullptr;
  // The lines as the label packs the shaped text, in reading order.
  TextStyle packing = labelStyle;
  packing.alignment = TextAlignment::Left;
  packing.verticalAlignment = VerticalAlignment::Top;
  packing.boxHeight = 0;
  const std::string shapedUtf8 = ArabicShaper::ToUtf8(shaped);
  auto packed = TextLayout::Shared().Layout(shapedUtf8, packing);
  if (static_cast<size_t>(packed->CharacterCount()) != shaped.size()) return nullptr;

  auto display = std::make_shared<FieldDisplay>();
  const size_t n = logical.size();
  display->displayUnit.assign(n, 0);
  display->lineOf.assign(n, 0);
  display->rightToLeft.assign(n, 0);
  display->hidden.assign(n, 0);
  display->highSurrogate.assign(n, 0);
  // Shaped unit -> (display line, display unit), and the first logical unit of each shaped one.
  std::vector<int32_t> shapedDisplay(shaped.size(), 0), shapedLine(shaped.size(), 0);
  std::vector<uint8_t> shapedLevel(shaped.size(), 0), shapedHidden(shaped.size(), 0);
  std::u16string drawn;
  int32_t drawnStart = 0;
  bool paragraphRtl = true;
  size_t paragraphStart = std::string::npos;
  for (size_t l = 0; l < packed->lines.size(); ++l) {
    const TextLine& line = packed->lines[l];
    const auto from = static_cast<size_t>(line.firstCharacterIndex);
    size_t to = from + static_cast<size_t>(line.characterCount);
    to = std::min(to, shaped.size());
    if (paragraphStart == std::string::npos || (from > 0 && shaped[from - 1] == u'\n')) {
      paragraphStart = from;
      size_t end = shaped.find(u'\n', from);
      paragraphRtl = ArabicShaper::IsRightToLeftParagraph(std::u16string_view(shaped).substr(
          from, end == std::u16string::npos ? std::u16string::npos : end - from));
    }
    // What the line draws: without its line break and the spaces it was wrapped at.
    size_t end = to;
    if (end > from && shaped[end - 1] == u'\n') --end;
    if (l + 1 < packed->lines.size())
      while (end > from && shaped[end - 1] == u' ') --end;
    std::u16string_view part = std::u16string_view(shaped).substr(from, end - from);
    std::vector<int32_t> logicalIndex;
    std::u16string visual = ArabicShaper::VisualOrder(part, &logicalIndex, paragraphRtl);
    std::vector<uint8_t> levels = ArabicShaper::Levels(part, paragraphRtl);
    if (logicalIndex.size() != part.size() || levels.size() != part.size()) return nullptr;
    if (l > 0) {
      drawn += u'\n';
      ++drawnStart;
    }
    for (size_t v = 0; v < visual.size(); ++v) {
      const size_t s = from + static_cast<size_t>(logicalIndex[v]);
      shapedDisplay[s] = drawnStart + static_cast<int32_t>(v);
      shapedLine[s] = static_cast<int32_t>(l);
      shapedLevel[s] = levels[static_cast<size_t>(logicalIndex[v])];
    }
    // The units not drawn (the line break, the wrapping spaces) stand at the line's end.
    const int32_t lineEnd = drawnStart + static_cast<int32_t>(visual.size());
    for (size_t s = end; s < to; ++s) {
      shapedHidden[s] = 1;
      shapedDisplay[s] = paragraphRtl ? drawnStart : lineEnd;
      shapedLine[s] = static_cast<int32_t>(l);
      shapedLevel[s] = paragraphRtl ? 1 : 0;
    }
    drawn += visual;
    drawnStart = lineEnd;
    display->lines.push_back({0, 0, paragraphRtl});
  }
  if (display->lines.empty()) display->lines.push_back({0, 0, true});
  for (auto& line : display->lines) line.from = static_cast<int32_t>(n), line.to = 0;
  for (size_t i = 0; i < n; ++i) {
    const auto s = static_cast<size_t>(shapedOf[i]);
    display->displayUnit[i] = shapedDisplay[s];
    display->lineOf[i] = shapedLine[s];
    display->rightToLeft[i] = shapedLevel[s] & 1;
    display->hidden[i] = shapedHidden[s];
    display->highSurrogate[i] = logical[i] >= 0xD800 && logical[i] <= 0xDBFF;
    auto& line = display->lines[static_cast<size_t>(shapedLine[s])];
    line.from = std::min(line.from, static_cast<int32_t>(i));
    line.to = std::max(line.to, static_cast<int32_t>(i + 1));
  }
  // An empty last line (after a final line break) begins at the end.
  for (auto& line : display->lines)
    if (line.from > line.to) line.from = line.to = static_cast<int32_t>(n);

  display->text = ArabicShaper::ToUtf8(drawn);
  TextStyle drawing = labelStyle;
  drawing.wrapWidth = 0;
  display->layout = TextLayout::Shared().Layout(display->text, drawing);
  if (display->layout->lines.size() != display->lines.size()) return nullptr;
  // Unwrapped lines are aligned to the widest; the block stands in the label's width as the
  // label aligns it.
  const float room = width - display->layout->width;
  // Text that reads from the right starts at the right edge of a left-aligned label, as it
  // does when the field is not being edited.
  const bool fromTheRight = !display->lines.empty() && display->lines.front().rightToLeft;
  if (labelStyle.alignment == TextAlignment::Right ||
      (labelStyle.alignment == TextAlignment::Left && fromTheRight))
    display->originX = room;
  else if (labelStyle.alignment == TextAlignment::Center)
    display->originX = room / 2;
  return display;
}

}  // namespace

bool FieldNeedsDisplay(const std::string& text) { return ArabicShaper::HasArabicLetters(text); }

std::shared_ptr<const FieldDisplay> DisplayOfField(const InputField& field, const Label& label,
                                                   float width) {
  const std::string& text = field.Text();
  if (field.masked || !FieldNeedsDisplay(text)) return nullptr;
  TextStyle style = LabelTextStyle(label, width, 0);
  // The last few displays made, one per field being edited: the window draws a field and
  // answers its keys and clicks from the same one.
  struct Kept {
    const InputField* field = nullptr;
    std::string text;
    float width = -1;
    TextStyle style;
    std::shared_ptr<const FieldDisplay> display;
  };
  static std::vector<Kept> kept;
  for (const Kept& k : kept)
    if (k.field == &field && k.text == text && k.width == width && k.style == style)
      return k.display;
  std::shared_ptr<const FieldDisplay> display = Build(text, style, width);
  std::erase_if(kept, [&](const Kept& k) { return k.field == &field; });
  if (kept.size() >= 4) kept.erase(kept.begin());
  kept.push_back({&field, text, width, style, display});
  return display;
}

Rect FieldDisplay::GlyphBox(int32_t index) const {
  if (index < 0 || static_cast<size_t>(index) >= displayUnit.size()) return {};
  const auto& xs = layout->characterX;
  const auto i = static_cast<size_t>(index);
  const auto d = static_cast<size_t>(displayUnit[i]);
  const TextLine& line = layout->lines[static_cast<size_t>(lineOf[i])];
  const float left = d < xs.size() ? xs[d] : line.x + line.width;
  if (hidden[i]) return {originX + left, line.top, 0, line.height};
  // The glyph ends where the caret after it stands (after both units of a surrogate pair).
  size_t next = d + (highSurrogate[i] ? 2 : 1);
  const float right = next < xs.size() ? std::max(left, xs[next]) : left;
  return {originX + left, line.top, right - left, line.height};
}

int FieldDisplay::CaretLine(int32_t index) const {
  if (index >= 0 && static_cast<size_t>(index) < lineOf.size())
    return lineOf[static_cast<size_t>(index)];
  return static_cast<int>(lines.size()) - 1;
}

float FieldDisplay::CaretX(int32_t index) const {
  const int line = CaretLine(index);
  const Line& l = lines[static_cast<size_t>(line)];
  const TextLine& drawnLine = layout->lines[static_cast<size_t>(line)];
  const float lineLeft = originX + drawnLine.x;
  const float lineRight = lineLeft + drawnLine.width;
  const auto n = static_cast<int32_t>(displayUnit.size());
  // After the unit before, when it is drawn on the same line: at its trailing side.
  if (index > 0 && index - 1 < n) {
    const auto before = static_cast<size_t>(index - 1);
    if (lineOf[before] == line && !hidden[before]) {
      Rect box = GlyphBox(index - 1);
      return rightToLeft[before] ? box.x : box.x + box.width;
    }
  }
  // Before the unit itself: at its leading side.
  if (index < n && !hidden[static_cast<size_t>(index)]) {
    Rect box = GlyphBox(index);
    return rightToLeft[static_cast<size_t>(index)] ? box.x + box.width : box.x;
  }
  // An empty line, or the end of one: where its paragraph begins or ends.
  const bool atStart = l.from >= l.to || index <= l.from;
  return l.rightToLeft == atStart ? lineRight : lineLeft;
}

int32_t FieldDisplay::IndexAt(float x, float y) const {
  int line = static_cast<int>(lines.size()) - 1;
  for (size_t l = 0; l < layout->lines.size(); ++l)
    if (y < layout->lines[l].top + layout->lines[l].height) {
      line = static_cast<int>(l);
      break;
    }
  const Line& l = lines[static_cast<size_t>(line)];
  int32_t best = l.from;
  float bestDistance = -1;
  // Every place on the line where a caret may stand: before each of its units and after the
  // last (a line ending in a break or a wrapping space ends before it).
  int32_t last = l.to;
  while (last > l.from && hidden[static_cast<size_t>(last - 1)]) --last;
  for (int32_t i = l.from; i <= last; ++i) {
    if (i < static_cast<int32_t>(highSurrogate.size()) && i > 0 &&
        highSurrogate[static_cast<size_t>(i - 1)])
      continue;
    const float distance = std::abs(CaretX(i) - x);
    if (bestDistance < 0 || distance < bestDistance) {
      best = i;
      bestDistance = distance;
    }
  }
  return best;
}

}  // namespace engine
