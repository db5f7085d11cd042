/*
 * Walks the object tree depth first and hands each drawn object's rectangle to a visitor.
 * WalkScene starts at the root's children with an identity placement, so the root itself is not
 * visited. Visit takes its placement by value, so a tween or clip applied for one object reaches
 * its descendants but not its siblings.
 */
#include "engine/input/SceneWalk.h"

#include <algorithm>

#include "engine/scene/SceneObject.h"
#include "engine/widgets/ScrollView.h"
#include "engine/widgets/Tween.h"

namespace engine {
namespace {

void Visit(SceneObject& object, DrawPlacement placement, const SceneVisitor& visit) {
  if (!object.ActiveSelf() || object.IsPendingDestroy()) return;
  Rect layoutRect = object.WorldRect();
  if (auto* tween = object.GetComponent<Tween>()) {
    TweenPose pose = tween->Pose();
    // The pose scales about the object's centre, then moves it.
    Vec2 centre{layoutRect.x + layoutRect.width / 2, layoutRect.y + layoutRect.height / 2};
    float k = pose.scale;
    Vec2 local{centre.x - centre.x * k + pose.offset.x, centre.y - centre.y * k + pose.offset.y};
    // Uses the parents' scale, so it must run before that scale is multiplied by k. Under an
    // identity parent, centre x 50 and k 0.5 give local.x 25, and a span of 0 to 100 draws at 25
    // to 75.
    placement.offset = {placement.scale * local.x + placement.offset.x,
                        placement.scale * local.y + placement.offset.y};
    placement.scale *= k;
    placement.rotation += pose.rotation;
    placement.opacity *= pose.opacity;
  }
  Rect rect = placement.Apply(layoutRect);
  visit(object, rect, placement);
  // Set after the visit, so a scroll view is clipped by outer views but not by itself.
  if (object.GetComponent<ScrollView>()) {
    placement.clip = placement.clipped ? Intersect(placement.clip, rect) : rect;
    placement.clipped = true;
  }
  // Children may be added or destroyed by nothing during the walk; index, not iterate.
  for (int i = 0; i < object.ChildCount(); ++i) Visit(*object.Child(i), placement, visit);
}

}  // namespace

Rect Intersect(const Rect& a, const Rect& b) {
  float left = std::max(a.x, b.x);
  float bottom = std::max(a.y, b.y);
  float right = std::min(a.x + a.width, b.x + b.width);
  float top = std::min(a.y + a.height, b.y + b.height);
  return {left, bottom, std::max(0.f, right - left), std::max(0.f, top - bottom)};
}

void WalkScene(SceneObject& root, const SceneVisitor& visit) {
  DrawPlacement placement;
  for (int i = 0; i < root.ChildCount(); ++i) Visit(*root.Child(i), placement, visit);
}

}  // namespace engine
