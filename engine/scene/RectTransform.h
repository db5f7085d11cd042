#pragma once

#include "engine/core/Math.h"

namespace engine {

// Placement of an object inside its parent's rectangle, in canvas units with y upwards.
// The anchors are fractions of the parent rectangle; with both anchors equal the object has a
// fixed size (sizeDelta), otherwise sizeDelta is added to the span between the anchors. The
// pivot (a fraction of the object's own rectangle) sits at the anchor point plus
// anchoredPosition.
struct RectTransform {
  Vec2 anchorMin{0.5f, 0.5f};
  Vec2 anchorMax{0.5f, 0.5f};
  Vec2 pivot{0.5f, 0.5f};
  Vec2 anchoredPosition{};
  Vec2 sizeDelta{100, 100};
  Vec2 scale{1, 1};
  float rotation = 0;  // degrees, counter-clockwise; drawn only, not used for hit tests

  // Stretches over the whole parent with the given margins.
  static RectTransform Fill(float left = 0, float right = 0, float top = 0, float bottom = 0) {
    RectTransform t;
    t.anchorMin = {0, 0};
    t.anchorMax = {1, 1};
    t.sizeDelta = {-(left + right), -(top + bottom)};
    t.anchoredPosition = {(left - right) / 2, (bottom - top) / 2};
    return t;
  }
  // A fixed-size rectangle at an anchor point of the parent.
  static RectTransform At(Vec2 anchor, Vec2 position, Vec2 size, Vec2 pivot = {0.5f, 0.5f}) {
    RectTransform t;
    t.anchorMin = anchor;
    t.anchorMax = anchor;
    t.anchoredPosition = position;
    t.sizeDelta = size;
    t.pivot = pivot;
    return t;
  }

  // The object's rectangle in its parent's local space (before the object's own scale).
  Rect LocalRect(const Rect& parent) const {
    float left = parent.x + parent.width * anchorMin.x;
    float right = parent.x + parent.width * anchorMax.x;
    float bottom = parent.y + parent.height * anchorMin.y;
    float top = parent.y + parent.height * anchorMax.y;
    float w = (right - left) + sizeDelta.x;
    float h = (top - bottom) + sizeDelta.y;
    float pivotX = left + (right - left) * pivot.x + anchoredPosition.x;
    float pivotY = bottom + (top - bottom) * pivot.y + anchoredPosition.y;
    return {pivotX - w * pivot.x, pivotY - h * pivot.y, w, h};
  }
};

}  // namespace engine
