#pragma once

#include <functional>

#include "engine/core/Math.h"

namespace engine {

class SceneObject;

// Where an object ends up on screen, in canvas units (y up), once the tweens of it and its
// parents and the clipping of the scroll views above it apply.
struct DrawPlacement {
  // Maps a layout point to where it is drawn: p * scale + offset.
  float scale = 1;
  Vec2 offset{};
  float rotation = 0;  // degrees, counter-clockwise
  float opacity = 1;
  bool clipped = false;
  Rect clip;  // drawn coordinates; valid when clipped

  Vec2 Apply(Vec2 p) const { return {p.x * scale + offset.x, p.y * scale + offset.y}; }
  Rect Apply(const Rect& r) const {
    return {r.x * scale + offset.x, r.y * scale + offset.y, r.width * scale, r.height * scale};
  }
  // Whether a drawn point is inside the clip (always, when nothing clips).
  bool Visible(Vec2 p) const { return !clipped || clip.Contains(p); }
};

// The intersection of two rectangles (empty, with zero size, when they do not meet).
Rect Intersect(const Rect& a, const Rect& b);

// Visits the objects that are drawn, in drawing order: an object before its children, the
// children in order, so later visits lie on top. Inactive objects and objects waiting to be
// destroyed are skipped with everything under them. `rect` is the object's drawn rectangle.
// Shared by the renderer and the pointer hit test, so that a tap lands on what is drawn.
using SceneVisitor =
    std::function<void(SceneObject& object, const Rect& rect, const DrawPlacement& placement)>;
void WalkScene(SceneObject& root, const SceneVisitor& visit);

}  // namespace engine
