/*
 * Places the content inside the viewport from one scroll offset. A vertical view with a bar
 * derives that offset from the bar's value; otherwise offset_ holds it. SetOffset() clamps,
 * updates whichever applies and calls Arrange(), which measures the content again before placing
 * it.
 */
#include "engine/widgets/ScrollView.h"

#include <algorithm>

#include "engine/scene/SceneObject.h"
#include "engine/widgets/Label.h"
#include "engine/widgets/LabelLayout.h"

namespace engine {

float ScrollView::ViewportHeight() const {
  float scale = gameObject().WorldScale().y;
  return scale != 0 ? gameObject().WorldRect().height / scale : 0;
}

float ScrollView::ViewportWidth() const {
  float scale = gameObject().WorldScale().x;
  return scale != 0 ? gameObject().WorldRect().width / scale : 0;
}

float ScrollView::MaxOffset() const {
  return std::max(0.f, contentHeight_ - (horizontal ? ViewportWidth() : ViewportHeight()));
}

float ScrollView::Offset() const {
  if (auto* bar = verticalScrollbar.Get(); bar && !horizontal)
    return (1 - bar->Value()) * MaxOffset();
  return std::clamp(offset_, 0.f, MaxOffset());
}

void ScrollView::SetOffset(float offset) {
  float max = MaxOffset();
  offset = std::clamp(offset, 0.f, max);
  offset_ = offset;
  if (auto* bar = verticalScrollbar.Get(); bar && !horizontal) {
    // With nothing to scroll the bar keeps its value, which also avoids dividing by zero.
    if (max > 0) bar->SetValue(1 - offset / max);
  }
  Arrange();
}

void ScrollView::ScrollBy(float delta) { SetOffset(Offset() + delta); }

void ScrollView::Arrange() {
  SceneObject* object = content.Get();
  if (!object) return;
  RectTransform& t = object->transform;
  if (horizontal) {
    t.anchorMin.x = 0;
    t.anchorMax.x = 0;
    t.pivot.x = 0;
    contentHeight_ = t.sizeDelta.x;
    t.anchoredPosition.x = -Offset();
    return;
  }
  float viewport = ViewportHeight();
  t.anchorMin.y = 1;
  t.anchorMax.y = 1;
  t.pivot.y = 1;
  if (auto* label = object->GetComponent<Label>()) {
    // The label's box spans the viewport at least; text beyond it makes the content taller.
    t.sizeDelta.y = viewport;
    float textHeight = LabelTextHeight(*label);
    t.sizeDelta.y = std::max(viewport, textHeight);
  }
  // Must be set before Offset(), which reaches it through MaxOffset() and would otherwise use the
  // last arrangement's height.
  contentHeight_ = t.sizeDelta.y;
  float offset = Offset();
  t.anchoredPosition.y = offset;
  if (auto* bar = verticalScrollbar.Get()) {
    bar->size = contentHeight_ > 0 ? std::clamp(viewport / contentHeight_, 0.f, 1.f) : 1.f;
  }
}

}  // namespace engine
