#pragma once

#include <functional>

#include "engine/core/Math.h"
#include "engine/scene/Component.h"

namespace engine {

// Lays a screen out for the canvas it is on: `arrange` runs on every frame with the canvas
// size and the window points per canvas unit, so that a resize re-lays the screen out at once.
// It should only set placements (cheap, and the same values when nothing changed).
class CanvasLayout : public Component {
 public:
  std::function<void(Vec2 canvas, float pixelsPerUnit)> arrange;

  void Awake() override { Arrange(); }
  void Update() override { Arrange(); }
  void Arrange();
};

}  // namespace engine
