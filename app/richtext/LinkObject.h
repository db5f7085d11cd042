#pragma once

#include <string>

#include "app/richtext/Link.h"
#include "engine/core/Ref.h"
#include "engine/scene/Component.h"
#include "engine/widgets/Button.h"
#include "engine/widgets/Image.h"

class LinkController;

// The clickable area over one run of a link's characters on one line: a child of the label,
// placed over the run's box, firing the link's click and the controller's enter and exit.
class LinkObject : public engine::Component {
 public:
  engine::SceneObject* t = nullptr;  // its transform's object (the same as go)
  engine::SceneObject* go = nullptr;
  // The box in the label's units, from its bottom-left corner, y up.
  Bounds bounds;
  engine::Event<>* onClick = nullptr;
  engine::Event<>* onEnter = nullptr;
  engine::Event<>* onExit = nullptr;
  engine::Event<> OnClickEvent;
  engine::Event<> OnEnterEvent;
  engine::Event<> OnExitEvent;
  int linkIndex = -1;
  // UTF-16 index of the last unit covered.
  int lastCharacterIndex = -1;
  engine::Ref<LinkController> controller;

  // `owner` is the controller that made the area; the area keeps it as `controller`.
  virtual void Initialize(const CharInfo& charInfo, engine::Ref<LinkController> owner,
                          const std::string& name, Link& link, engine::Event<>& enter,
                          engine::Event<>& exit) = 0;
  virtual void Encapsulate(const CharInfo& charInfo) = 0;
  virtual void OnClick();
  virtual void OnEnter();
  virtual void OnExit();

 protected:
  // Shared by both kinds: parent, name, events and the first character.
  void Setup(const CharInfo& charInfo, engine::Ref<LinkController> owner, const std::string& name,
             Link& link, engine::Event<>& enter, engine::Event<>& exit);
  // The smallest box holding the current one and the character's.
  void Grow(const CharInfo& charInfo);
  virtual void SetBoundingBox() = 0;
  // Wires the object's button (the router's and the console's way in) to the handlers.
  void WireButton(engine::Button& button);
};

// The area for a label on a UI canvas: a transparent image that catches the pointer.
class LinkObjectUI : public LinkObject {
 public:
  engine::SceneObject* tr = nullptr;
  engine::Ref<engine::Image> image;

  void Initialize(const CharInfo& charInfo, engine::Ref<LinkController> owner,
                  const std::string& name, Link& link, engine::Event<>& enter,
                  engine::Event<>& exit) override;
  void Encapsulate(const CharInfo& charInfo) override;
  void OnPointerClick() { OnClick(); }
  void OnPointerEnter() { OnEnter(); }
  void OnPointerExit() { OnExit(); }

 protected:
  void SetBoundingBox() override;
};

// The area for a label in world space: a box collider spanning the run from its corner.
class LinkCollider2D : public LinkObject {
 public:
  struct BoxCollider {
    engine::Vec2 size{};
    engine::Vec2 offset{};
  };
  BoxCollider box;

  void Initialize(const CharInfo& charInfo, engine::Ref<LinkController> owner,
                  const std::string& name, Link& link, engine::Event<>& enter,
                  engine::Event<>& exit) override;
  void Encapsulate(const CharInfo& charInfo) override;

 protected:
  void SetBoundingBox() override;
};
