/*
 * Turns a label's fields and rectangle into a TextStyle and a layout, and works out where the text
 * sits in its box. LabelDrawnText picks the string, LabelTextStyle builds the style, and
 * LayOutLabelText asks the shared TextLayout only when the result kept on the label no longer
 * matches. Rendered Markdown takes its own path through RenderLabel, which LabelTextHeight tries
 * first. Labels and fields come in as const, yet their mutable caches and firstShownLine are
 * updated here.
 */
#include "engine/widgets/LabelLayout.h"

#include <algorithm>

#include "engine/scene/SceneObject.h"
#include "engine/widgets/RichTextLabel.h"
#include "platform/text/ArabicShaper.h"
#include "platform/text/RightToLeft.h"

namespace engine {

std::string_view LabelDrawnText(const Label& label) {
  if (auto* rich = dynamic_cast<const RichTextLabel*>(&label)) return rich->PlainText();
  return label.Text();
}

std::string_view LabelDisplayText(const Label& label, float width, bool* shaped) {
  std::string_view text = LabelDrawnText(label);
  if (shaped) *shaped = false;
  Label::DisplayCache& cache = label.displayCache;
  // Looked at once per text, not once per frame.
  if (cache.checkedRevision != label.Revision()) {
    cache.checkedRevision = label.Revision();
    cache.needsShaping = platform::ArabicShaper::HasArabicLetters(text) &&
                         !platform::ArabicShaper::HasPresentationForms(text);
  }
  if (!cache.needsShaping) return text;
  if (cache.revision != label.Revision() || cache.width != width ||
      cache.fontSize != label.fontSize || cache.bold != label.bold) {
    cache.revision = label.Revision();
    cache.width = width;
    cache.fontSize = label.fontSize;
    cache.bold = label.bold;
    if (label.wrap) {
      const float size = label.fontSize;
      const bool bold = label.bold;
      // Lines are packed by widths measured at the label's own size and weight, which is why both
      // are part of the cache key along with the width.
      cache.text = platform::rtl::Wrap(
          text, std::max(width, 1.f),
          [size, bold](std::string_view t) { return TextWidth(t, size, bold); }, "\n", false);
    } else {
      cache.text = platform::ArabicShaper::ShapeForDisplay(text);
    }
  }
  if (shaped) *shaped = true;
  // The view points into the label's cache, so it holds only until this label is shaped again, for
  // example for another width.
  return cache.text;
}

namespace {

// The label's alignment as drawn: left and right change places in a mirrored layout, so that
// a caption stands on the side its place moved to.
TextAlign DrawnAlignment(const Label& label) {
  if (!label.gameObject().LayoutMirrored()) return label.alignment;
  switch (label.alignment) {
    case TextAlign::TopLeft:
      return TextAlign::TopRight;
    case TextAlign::MiddleLeft:
      return TextAlign::MiddleRight;
    case TextAlign::BottomLeft:
      return TextAlign::BottomRight;
    case TextAlign::TopRight:
      return TextAlign::TopLeft;
    case TextAlign::MiddleRight:
      return TextAlign::MiddleLeft;
    case TextAlign::BottomRight:
      return TextAlign::BottomLeft;
    default:
      return label.alignment;
  }
}

}  // namespace

TextStyle LabelTextStyle(const Label& label, float width, float height) {
  const TextAlign alignment = DrawnAlignment(label);
  TextStyle style;
  style.fontSize = label.fontSize;
  style.bold = label.bold;
  // Zero stands for no wrapping, so a wrapping label with no width gets 1 instead.
  style.wrapWidth = label.wrap ? std::max(width, 1.f) : 0;
  style.lineSpacing = label.lineSpacing;
  style.boxHeight = std::max(height, 0.f);
  switch (alignment) {
    case TextAlign::TopLeft:
    case TextAlign::MiddleLeft:
    case TextAlign::BottomLeft:
      style.alignment = TextAlignment::Left;
      break;
    case TextAlign::TopCenter:
    case TextAlign::MiddleCenter:
    case TextAlign::BottomCenter:
      style.alignment = TextAlignment::Center;
      break;
    default:
      style.alignment = TextAlignment::Right;
      break;
  }
  switch (alignment) {
    case TextAlign::TopLeft:
    case TextAlign::TopCenter:
    case TextAlign::TopRight:
      style.verticalAlignment = VerticalAlignment::Top;
      break;
    case TextAlign::MiddleLeft:
    case TextAlign::MiddleCenter:
    case TextAlign::MiddleRight:
      style.verticalAlignment = VerticalAlignment::Middle;
      break;
    default:
      style.verticalAlignment = VerticalAlignment::Bottom;
      break;
  }
  return style;
}

float LabelOriginX(const Label& label, const TextLayoutResult& layout, float width) {
  // Wrapped lines are aligned inside wrapWidth by the layout itself, so the block needs no shift.
  if (label.wrap) return 0;
  const TextAlign alignment = DrawnAlignment(label);
  // Without wrapping the lines are aligned to the widest one; place that block in the box.
  switch (alignment) {
    case TextAlign::TopCenter:
    case TextAlign::MiddleCenter:
    case TextAlign::BottomCenter:
      // A block 60 wide in a box of 100 starts at 20; one 140 wide starts at -20 and overhangs
      // both sides equally.
      return (width - layout.width) / 2;
    case TextAlign::TopRight:
    case TextAlign::MiddleRight:
    case TextAlign::BottomRight:
      return width - layout.width;
    default:
      return 0;
  }
}

const InputField* FieldOfLabel(const Label& label) {
  const SceneObject* parent = label.gameObject().Parent();
  auto* field = parent ? parent->GetComponent<InputField>() : nullptr;
  // The parent's other labels, such as its placeholder, fail this comparison and give null.
  return field && field->textComponent.Get() == &label ? field : nullptr;
}

float FieldScrollY(const InputField& field, const TextLayoutResult& layout, float height,
                   int caretLineKnown) {
  const auto& lines = layout.lines;
  if (lines.empty()) return 0;
  auto bottom = [&](size_t i) { return lines[i].top + lines[i].height; };
  const size_t last = lines.size() - 1;
  // Half a unit of overflow is tolerated, but a first line above the box's top counts as not
  // fitting.
  if (lines[0].top >= 0 && bottom(last) <= height + 0.5f) {
    field.firstShownLine = 0;
    return 0;
  }
  const size_t caretLine = static_cast<size_t>(
      caretLineKnown >= 0 ? std::min(caretLineKnown, static_cast<int>(last))
                          : layout.LineOfCharacter(field.Utf16Index(field.caret)));
  size_t from = static_cast<size_t>(std::clamp(field.firstShownLine, 0, static_cast<int>(last)));
  while (from > 0 && bottom(last) - lines[from - 1].top <= height + 0.5f) --from;
  // A caret above the view becomes the first line at once. The loop after it stops at the caret's
  // line, so a box lower than one line still shows that line.
  if (caretLine < from) from = caretLine;
  while (from < caretLine && bottom(caretLine) - lines[from].top > height + 0.5f) ++from;
  field.firstShownLine = static_cast<int>(from);
  return -lines[from].top;
}

std::shared_ptr<const TextLayoutResult> LayOutLabelText(const Label& label, std::string_view text,
                                                        const TextStyle& requested) {
  TextStyle style = requested;
  // As in TextLayout: a top-aligned text does not depend on its box's height.
  if (style.verticalAlignment == VerticalAlignment::Top) style.boxHeight = 0;
  Label::LayoutCache& cache = label.layoutCache;
  // Compares the text's address and length, not its characters, to stay cheap; the revision is
  // what reveals a new text stored at the same address.
  if (cache.result && cache.revision == label.Revision() && cache.text == text.data() &&
      cache.size == text.size() && cache.style == style)
    return cache.result;
  cache.result = TextLayout::Shared().Layout(text, style);
  cache.revision = label.Revision();
  cache.text = text.data();
  cache.size = text.size();
  cache.style = style;
  return cache.result;
}

std::shared_ptr<const TextLayoutResult> LayOutLabel(const Label& label) {
  const SceneObject& object = label.gameObject();
  Rect rect = object.WorldRect();
  Vec2 scale = object.WorldScale();
  // Dividing by the scale gives the label's own units: 300 at scale 1.5 is 200. A zero scale gives
  // zero size instead of a division by zero.
  float width = scale.x != 0 ? rect.width / scale.x : 0;
  float height = scale.y != 0 ? rect.height / scale.y : 0;
  return LayOutLabelText(label, LabelDrawnText(label), LabelTextStyle(label, width, height));
}

}  // namespace engine

namespace engine {

std::shared_ptr<const RichLayoutResult> RenderLabel(const Label& label) {
  auto* rich = dynamic_cast<const RichTextLabel*>(&label);
  // A rich-text label that does not render Markdown also gives null, and callers then use the
  // plain layout.
  if (!rich || !rich->RendersMarkdown()) return nullptr;
  const SceneObject& object = label.gameObject();
  float scale = object.WorldScale().x;
  float width = scale != 0 ? object.WorldRect().width / scale : 0;
  return rich->Rendered(width);
}

float RenderedOffsetY(const Label& label, const RichLayoutResult& rendered, float height) {
  float room = height - rendered.height;
  // Only the vertical alignment is read from this style, so the width of 0 has no effect.
  switch (LabelTextStyle(label, 0, height).verticalAlignment) {
    case VerticalAlignment::Middle:
      // Rendered text 60 high in a box of 100 starts at 20, or at 40 when bottom-aligned. If it is
      // taller than the box, the room is negative and it starts at the top, so its beginning stays
      // in view.
      return std::max(0.f, room / 2);
    case VerticalAlignment::Bottom:
      return std::max(0.f, room);
    default:
      return 0;
  }
}

float LabelTextHeight(const Label& label) {
  if (auto rendered = RenderLabel(label)) return rendered->height;
  return LayOutLabel(label)->height;
}

}  // namespace engine
