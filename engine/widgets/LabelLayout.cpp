#include "engine/widgets/LabelLayout.h"

#include <algorithm>

#include "engine/scene/SceneObject.h"
#include "engine/widgets/RichTextLabel.h"

namespace engine {

std::string_view LabelDrawnText(const Label& label) {
  if (auto* rich = dynamic_cast<const RichTextLabel*>(&label)) return rich->PlainText();
  return label.Text();
}

TextStyle LabelTextStyle(const Label& label, float width, float height) {
  TextStyle style;
  style.fontSize = label.fontSize;
  style.bold = label.bold;
  style.wrapWidth = label.wrap ? std::max(width, 1.f) : 0;
  style.lineSpacing = label.lineSpacing;
  style.boxHeight = std::max(height, 0.f);
  switch (label.alignment) {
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
  switch (label.alignment) {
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
  if (label.wrap) return 0;
  // Without wrapping the lines are aligned to the widest one; place that block in the box.
  switch (label.alignment) {
    case TextAlign::TopCenter:
    case TextAlign::MiddleCenter:
    case TextAlign::BottomCenter:
      return (width - layout.width) / 2;
    case TextAlign::TopRight:
    case TextAlign::MiddleRight:
    case TextAlign::BottomRight:
      return width - layout.width;
    default:
      return 0;
  }
}

std::shared_ptr<const TextLayoutResult> LayOutLabel(const Label& label) {
  const SceneObject& object = label.gameObject();
  Rect rect = object.WorldRect();
  Vec2 scale = object.WorldScale();
  float width = scale.x != 0 ? rect.width / scale.x : 0;
  float height = scale.y != 0 ? rect.height / scale.y : 0;
  return TextLayout::Shared().Layout(LabelDrawnText(label), LabelTextStyle(label, width, height));
}

}  // namespace engine
