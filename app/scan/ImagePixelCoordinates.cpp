#include "app/scan/ImagePixelCoordinates.h"

#include "app/core/Services.h"
#include "engine/scene/SceneObject.h"

void ImagePixelCoordinates::Start() { Measure(); }

void ImagePixelCoordinates::Measure() {
  auto* target = image.Get();
  if (!target) return;
  const engine::SceneObject& object = target->gameObject();
  const engine::Rect rect = object.WorldRect();
  const engine::Vec2 pivot = object.transform.pivot;
  // The canvas is 1334 units tall on every screen; the screen point is in pixels, y up.
  const float pixelsPerUnit = static_cast<float>(App().screenHeight) / 1334.f;
  const float screenY = (rect.y + rect.height * pivot.y) * pixelsPerUnit;
  // Half the rectangle's height in its own units, as the scene camera's point is taken.
  const float ownHeight = object.WorldScale().y != 0 ? rect.height / object.WorldScale().y : 0;
  bottomLeftY = static_cast<int32_t>(screenY - ownHeight / 2);
}
