/*
 * Walks the children with a running distance from the top edge, skipping inactive and dying ones,
 * then stores the total height.
 */
#include "engine/widgets/VerticalLayout.h"

#include "engine/scene/SceneObject.h"

namespace engine {

void VerticalLayout::Arrange() {
  float y = padding;
  bool first = true;
  for (auto& child : gameObject().Children()) {
    if (!child->ActiveSelf() || child->IsPendingDestroy()) continue;
    // Spacing goes only between children: unscaled heights 10 and 20, spacing 16 and padding 5
    // total 56.
    if (!first) y += spacing;
    first = false;
    RectTransform& t = child->transform;
    t.anchorMin = {0, 1};
    t.anchorMax = {1, 1};
    t.pivot = {0.5f, 1};
    t.anchoredPosition = {0, -y};
    if (t.sizeDelta.x > 0) t.sizeDelta.x = 0;
    y += t.sizeDelta.y * t.scale.y;
  }
  contentHeight_ = y + padding;
  if (fitHeight) gameObject().transform.sizeDelta.y = contentHeight_;
}

}  // namespace engine
