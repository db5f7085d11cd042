/*
 * Builds and rearranges the scene tree and works out where an object lies on the canvas. Moves
 * within the tree pass through Detach and InsertChild, which keep parent_, runtime_ and the child
 * list in step and report the change with Runtime::TreeChanged. Attach, SetActive and SetParent
 * then ask for the creation step if the object is active in the hierarchy and the runtime's
 * batchDepth_ is zero. Placement is not stored: WorldRect and WorldScale compute it from the chain
 * of parents, and SetParent compares their results before and after a move.
 */
#include "engine/scene/SceneObject.h"

#include <algorithm>

#include "engine/runtime/Runtime.h"
#include "engine/scene/Component.h"

namespace engine {

SceneObject::SceneObject(std::string objectName) : name(std::move(objectName)) {}

SceneObject::~SceneObject() {
  // Children first, then components, so that nothing outlives its owner's members.
  children_.clear();
  components_.clear();
}

SceneObject* SceneObject::Child(int index) const {
  if (index < 0 || index >= ChildCount()) return nullptr;
  return children_[static_cast<size_t>(index)].get();
}

int SceneObject::SiblingIndex() const {
  if (!parent_) return 0;
  auto& siblings = parent_->children_;
  for (size_t i = 0; i < siblings.size(); ++i)
    if (siblings[i].get() == this) return static_cast<int>(i);
  return 0;
}

void SceneObject::SetSiblingIndex(int index) {
  if (!parent_) return;
  SceneObject* parent = parent_;
  // The index counts positions after this object has been taken out: with A, B, C, moving A to 1
  // gives B, A, C. `self` owns the object between the two calls, so it is not destroyed on the
  // way.
  auto self = parent->Detach(*this);
  parent->InsertChild(std::move(self), index);
}

SceneObject* SceneObject::FindChild(const std::string& childName) const {
  for (auto& c : children_)
    if (c->name == childName) return c.get();
  return nullptr;
}

SceneObject& SceneObject::AddChild(std::string childName, int index) {
  auto child = std::make_unique<SceneObject>(std::move(childName));
  SceneObject& ref = *child;
  InsertChild(std::move(child), index);
  return ref;
}

void SceneObject::InsertChild(std::unique_ptr<SceneObject> child, int index) {
  child->parent_ = this;
  child->SetRuntimeRecursive(runtime_);
  // Counted before the insertion, so with three children index 3 appends, and -1 or 7 ends up
  // there too.
  int count = ChildCount();
  if (index < 0 || index > count) index = count;
  children_.insert(children_.begin() + index, std::move(child));
  Runtime::TreeChanged();
}

// Hands ownership to the caller, so dropping the result destroys the whole subtree. runtime_ keeps
// its old value until InsertChild sets it again. An object that is not a direct child gives
// nullptr.
std::unique_ptr<SceneObject> SceneObject::Detach(SceneObject& child) {
  for (auto it = children_.begin(); it != children_.end(); ++it) {
    if (it->get() == &child) {
      auto owned = std::move(*it);
      children_.erase(it);
      Runtime::TreeChanged();
      owned->parent_ = nullptr;
      return owned;
    }
  }
  return nullptr;
}

void SceneObject::SetRuntimeRecursive(Runtime* rt) {
  runtime_ = rt;
  for (auto& c : children_) c->SetRuntimeRecursive(rt);
}

void SceneObject::SetParent(SceneObject& newParent, int index, bool keepWorldPlacement) {
  if (!parent_ || &newParent == this) return;
  for (auto* p = &newParent; p; p = p->parent_)
    if (p == this) return;  // would make a cycle
  // Both are read while the old parents are still linked, since they are computed from that chain.
  Rect before = WorldRect();
  Vec2 scaleBefore = WorldScale();
  auto self = parent_->Detach(*this);
  newParent.InsertChild(std::move(self), index);
  if (keepWorldPlacement) {
    Vec2 parentScale = newParent.WorldScale();
    // With scaleBefore 1 and a new parent at 2 this becomes 0.5, so the product stays 1. For a
    // parent scale of zero no such factor exists, and the scale is left as it was.
    if (parentScale.x != 0) transform.scale.x = scaleBefore.x / parentScale.x;
    if (parentScale.y != 0) transform.scale.y = scaleBefore.y / parentScale.y;
    // Stretched anchors span a different width in the new parent: correct the size first
    // (it moves the rectangle around its pivot), then the position.
    Rect after = WorldRect();
    float unitX = scaleBefore.x, unitY = scaleBefore.y;  // world units per local unit
    // A width of 100 that became 160 at a scale of 2 takes 30 off sizeDelta, as 30 local units are
    // 60 on the canvas.
    if (unitX != 0) transform.sizeDelta.x += (before.width - after.width) / unitX;
    if (unitY != 0) transform.sizeDelta.y += (before.height - after.height) / unitY;
    after = WorldRect();
    // Shift by the world offset, expressed in the new parent's units.
    // In a mirrored layout a larger x places the rectangle further left.
    const float direction = LayoutMirrored() ? -1.f : 1.f;
    if (parentScale.x != 0)
      transform.anchoredPosition.x += direction * (before.x - after.x) / parentScale.x;
    if (parentScale.y != 0) transform.anchoredPosition.y += (before.y - after.y) / parentScale.y;
  }
  // Comes after the placement is settled, so an Awake sees the final transform. The move may have
  // brought the object out from under an inactive parent.
  if (runtime_ && runtime_->batchDepth_ == 0 && ActiveInHierarchy()) runtime_->AwakeTree(*this);
}

bool SceneObject::ActiveInHierarchy() const {
  for (const SceneObject* o = this; o; o = o->parent_)
    if (!o->activeSelf_) return false;
  return true;
}

void SceneObject::SetActive(bool active) {
  if (activeSelf_ == active) return;
  activeSelf_ = active;
  Runtime::TreeChanged();
  if (active && runtime_ && runtime_->batchDepth_ == 0 && ActiveInHierarchy())
    runtime_->AwakeTree(*this);
}

void SceneObject::Attach(std::unique_ptr<Component> component) {
  // Set first, because gameObject() dereferences owner_ and the Awake that may run at the end can
  // call it.
  component->owner_ = this;
  Component& ref = *component;
  components_.push_back(std::move(component));
  Runtime::TreeChanged();
  if (runtime_ && runtime_->batchDepth_ == 0 && ActiveInHierarchy()) runtime_->AwakeComponent(ref);
}

Vec2 SceneObject::WorldScale() const {
  Vec2 s = transform.scale;
  for (auto* p = parent_; p; p = p->parent_) {
    s.x *= p->transform.scale.x;
    s.y *= p->transform.scale.y;
  }
  return s;
}

// The object's own Mirrored mark concerns its children, so the walk starts at the parent; the
// nearest ancestor that is not Inherit decides.
bool SceneObject::LayoutMirrored() const {
  if (layoutDirection == LayoutDirection::AsBuilt) return false;
  for (const SceneObject* p = parent_; p; p = p->parent_) {
    if (p->layoutDirection == LayoutDirection::Mirrored) return true;
    if (p->layoutDirection == LayoutDirection::AsBuilt) return false;
  }
  return false;
}

namespace {

// The rectangle of `object` in canvas space and whether it lays its children out mirrored,
// found on the one walk up the parents.
Rect WorldRectOf(const SceneObject& object, bool* childrenMirrored);

}  // namespace

Rect SceneObject::WorldRect() const {
  bool childrenMirrored = false;
  return WorldRectOf(*this, &childrenMirrored);
}

namespace {

Rect WorldRectOf(const SceneObject& object, bool* childrenMirrored) {
  using Direction = SceneObject::LayoutDirection;
  const RectTransform& transform = object.transform;
  const SceneObject* parent = object.Parent();
  if (!parent) {
    *childrenMirrored = object.layoutDirection == Direction::Mirrored;
    // A root spans the canvas: its size is its sizeDelta, placed at the origin.
    return {0, 0, transform.sizeDelta.x * transform.scale.x,
            transform.sizeDelta.y * transform.scale.y};
  }
  bool parentMirrorsChildren = false;
  Rect parentRect = WorldRectOf(*parent, &parentMirrorsChildren);
  const bool mirrored = parentMirrorsChildren && object.layoutDirection != Direction::AsBuilt;
  *childrenMirrored = object.layoutDirection == Direction::Mirrored ||
                      (object.layoutDirection == Direction::Inherit && parentMirrorsChildren);
  Vec2 parentScale = parent->WorldScale();
  // Lay out in the parent's unscaled space, then map back to canvas space.
  Rect unscaledParent{0, 0, parentScale.x ? parentRect.width / parentScale.x : 0,
                      parentScale.y ? parentRect.height / parentScale.y : 0};
  Rect local = transform.LocalRect(unscaledParent);
  // The object's own scale acts around its pivot.
  float pivotX = local.x + local.width * transform.pivot.x;
  float pivotY = local.y + local.height * transform.pivot.y;
  // A width of 100 at x 0 with a centred pivot and scale 2 becomes 200 at x -50: the pivot point
  // at 50 stays put.
  float w = local.width * transform.scale.x;
  float h = local.height * transform.scale.y;
  local = {pivotX - w * transform.pivot.x, pivotY - h * transform.pivot.y, w, h};
  // In a parent 400 wide, x 10 with width 100 becomes 290, so the gap of 10 moves to the right
  // side.
  if (mirrored) local.x = unscaledParent.width - local.x - local.width;
  return {parentRect.x + local.x * parentScale.x, parentRect.y + local.y * parentScale.y,
          local.width * parentScale.x, local.height * parentScale.y};
}

}  // namespace

std::string SceneObject::Path() const {
  std::vector<const SceneObject*> chain;
  // The root is left out of the chain, so its own path is empty and its children's paths are just
  // their names.
  for (auto* o = this; o && o->parent_; o = o->parent_) chain.push_back(o);
  std::string path;
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
    if (!path.empty()) path += '/';
    path += (*it)->name;
  }
  return path;
}

}  // namespace engine
