#pragma once

#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "engine/core/Object.h"
#include "engine/core/Ref.h"
#include "engine/scene/Component.h"
#include "engine/scene/RectTransform.h"

namespace engine {

class Runtime;

// A node of the scene tree: a name, an active flag, ordered children, components and a
// rectangle transform. The parent owns its children and the object owns its components.
// Child positions matter: the app reaches widgets inside templates by child index.
class SceneObject : public Object {
 public:
  explicit SceneObject(std::string name);
  ~SceneObject() override;

  std::string name;
  RectTransform transform;

  SceneObject* Parent() const { return parent_; }
  int ChildCount() const { return static_cast<int>(children_.size()); }
  // The child at `index`, or nullptr when out of range.
  SceneObject* Child(int index) const;
  const std::vector<std::unique_ptr<SceneObject>>& Children() const { return children_; }
  int SiblingIndex() const;
  void SetSiblingIndex(int index);
  // The first direct child with this name, or nullptr.
  SceneObject* FindChild(const std::string& childName) const;

  // Creates a child as the last (or the given) position.
  SceneObject& AddChild(std::string childName, int index = -1);
  // Moves this object under `newParent` at `index` (-1: last). With keepWorldPlacement the
  // scale, size and anchored position are adjusted so that WorldRect and WorldScale stay the
  // same (the anchors and pivot are kept). Moving under itself or a descendant does nothing.
  void SetParent(SceneObject& newParent, int index = -1, bool keepWorldPlacement = true);

  bool ActiveSelf() const { return activeSelf_; }
  bool ActiveInHierarchy() const;
  // Activating an object runs the creation step of components that have not had it yet.
  void SetActive(bool active);

  template <class T, class... Args>
  T& AddComponent(Args&&... args) {
    static_assert(std::is_base_of_v<Component, T>);
    auto component = std::make_unique<T>(std::forward<Args>(args)...);
    T& ref = *component;
    Attach(std::move(component));
    return ref;
  }
  template <class T>
  T* GetComponent() const {
    for (auto& c : components_)
      if (auto* t = dynamic_cast<T*>(c.get()); t && !c->IsPendingDestroy()) return t;
    return nullptr;
  }
  // Searches this object and then its descendants depth first; includes inactive ones when
  // includeInactive is set.
  template <class T>
  T* GetComponentInChildren(bool includeInactive = false) const {
    if (!includeInactive && !ActiveInHierarchy()) return nullptr;
    if (auto* t = GetComponent<T>()) return t;
    for (auto& child : children_)
      if (auto* t = child->GetComponentInChildren<T>(includeInactive)) return t;
    return nullptr;
  }
  const std::vector<std::unique_ptr<Component>>& Components() const { return components_; }

  // Horizontal layout direction. An object marked Mirrored lays its descendants out mirrored
  // (each rectangle's x reflected inside its parent's, as a right-to-left interface wants); one
  // marked AsBuilt and its descendants keep the x they were given (areas placed over drawn
  // text, which is laid out from the left). Inherit follows the parent.
  enum class LayoutDirection : uint8_t { Inherit, Mirrored, AsBuilt };
  LayoutDirection layoutDirection = LayoutDirection::Inherit;
  // Whether this object's rectangle is mirrored inside its parent's.
  bool LayoutMirrored() const;

  // Rectangle in canvas space, following the parents' transforms and scales.
  Rect WorldRect() const;
  // Product of this object's and its parents' scales.
  Vec2 WorldScale() const;
  // Path of names from the scene root, separated by "/".
  std::string Path() const;

  Runtime* runtime() const { return runtime_; }

 private:
  friend class Runtime;
  friend class Component;
  void Attach(std::unique_ptr<Component> component);
  std::unique_ptr<SceneObject> Detach(SceneObject& child);
  void InsertChild(std::unique_ptr<SceneObject> child, int index);
  void SetRuntimeRecursive(Runtime* runtime);

  SceneObject* parent_ = nullptr;
  Runtime* runtime_ = nullptr;
  bool activeSelf_ = true;
  std::vector<std::unique_ptr<SceneObject>> children_;
  std::vector<std::unique_ptr<Component>> components_;
};

}  // namespace engine
