/*
 * Gives a run of link characters its pointer area and passes clicks, enters and exits on. In both
 * kinds Initialize runs Setup, wires the button and then adds the first character through
 * Encapsulate, the same way in as for a later one. Grow widens bounds and calls the subclass's
 * SetBoundingBox, so the object's placement is derived from bounds alone. Button events reach the
 * handlers, which fire the event passed in and then the area's own.
 */
#include "app/richtext/LinkObject.h"

#include <algorithm>

#include "engine/scene/SceneObject.h"
#include "engine/widgets/Accessible.h"
#include "engine/widgets/Label.h"

// Keeps the addresses of the link's click event and of enter and exit, not copies, so the Link and
// both events must outlive the area's use of them.
void LinkObject::Setup(const CharInfo& charInfo, engine::Ref<LinkController> owner,
                       const std::string& name, Link& link, engine::Event<>& enter,
                       engine::Event<>& exit) {
  go = &gameObject();
  t = go;
  onClick = &link.onClick;
  onEnter = &enter;
  onExit = &exit;
  go->name = name;
  bounds = charInfo.bounds;
  controller = owner;
  // Named by the linked words, as written in the text of the label the area lies on.
  auto* parent = go->Parent();
  if (auto* label = parent ? parent->GetComponent<engine::Label>() : nullptr) {
    const std::string& text = label->LogicalText();
    const std::string open = "<link=" + link.label + ">";
    const size_t start = text.find(open);
    const size_t end = start == std::string::npos ? start : text.find("</link>", start);
    if (end != std::string::npos) {
      auto* accessible = go->GetComponent<engine::Accessible>();
      if (!accessible) accessible = &go->AddComponent<engine::Accessible>();
      // With start at 4, an opening tag of 8 characters and end at 16, the name is the 4
      // characters from position 12. A missing tag leaves end at npos, and no name is set.
      accessible->accessibleName = text.substr(start + open.size(), end - start - open.size());
    }
  }
}

void LinkObject::Grow(const CharInfo& charInfo) {
  const Bounds& c = charInfo.bounds;
  const float minX = std::min(bounds.MinX(), c.MinX()), minY = std::min(bounds.MinY(), c.MinY());
  const float maxX = std::max(bounds.MaxX(), c.MaxX()), maxY = std::max(bounds.MaxY(), c.MaxY());
  // Edges turn back into centre and half-size: 10 to 20 joined with 20 to 28 spans 10 to 28, so
  // centerX is 19 and extentX 9.
  bounds.centerX = (minX + maxX) / 2;
  bounds.centerY = (minY + maxY) / 2;
  bounds.extentX = (maxX - minX) / 2;
  bounds.extentY = (maxY - minY) / 2;
  SetBoundingBox();
  linkIndex = charInfo.linkIndex;
  // A character at index 5 taking two units gives 6. The value is overwritten, not compared, so
  // characters must be added in text order.
  lastCharacterIndex = charInfo.charIndex + charInfo.charUnits - 1;
}

void LinkObject::WireButton(engine::Button& button) {
  // The listeners go through a Ref instead of a bare this and do nothing once it yields null.
  engine::Ref<LinkObject> self(this);
  button.onClick.AddListener([self] {
    if (auto* me = self.Get()) me->OnClick();
  });
  button.onPointerEnter.AddListener([self] {
    if (auto* me = self.Get()) me->OnEnter();
  });
  button.onPointerExit.AddListener([self] {
    if (auto* me = self.Get()) me->OnExit();
  });
}

void LinkObject::OnClick() {
  if (onClick) onClick->Invoke();
  if (OnClickEvent.ListenerCount() > 0) OnClickEvent.Invoke();
}

void LinkObject::OnEnter() {
  if (onEnter) onEnter->Invoke();
  if (OnEnterEvent.ListenerCount() > 0) OnEnterEvent.Invoke();
}

void LinkObject::OnExit() {
  if (onExit) onExit->Invoke();
  if (OnExitEvent.ListenerCount() > 0) OnExitEvent.Invoke();
}

void LinkObjectUI::Initialize(const CharInfo& charInfo, engine::Ref<LinkController> owner,
                              const std::string& name, Link& link, engine::Event<>& enter,
                              engine::Event<>& exit) {
  Setup(charInfo, owner, name, link, enter, exit);
  tr = go;
  auto* picture = go->GetComponent<engine::Image>();
  if (!picture) picture = &go->AddComponent<engine::Image>();
  picture->color = {0, 0, 0, 0};
  picture->raycastTarget = true;
  image = picture;
  auto* button = go->GetComponent<engine::Button>();
  if (!button) button = &go->AddComponent<engine::Button>();
  WireButton(*button);
  SetBoundingBox();
  // Setup already took this character's box, so bounds stays as it is; the call is needed for
  // linkIndex and lastCharacterIndex, which Setup does not set.
  Encapsulate(charInfo);
}

void LinkObjectUI::Encapsulate(const CharInfo& charInfo) { Grow(charInfo); }

void LinkObjectUI::SetBoundingBox() {
  if (!tr) return;
  // Centred pivot, anchored at the label's bottom-left corner: the rectangle spans the box.
  tr->transform = engine::RectTransform::At({0, 0}, {bounds.centerX, bounds.centerY},
                                            {2 * bounds.extentX, 2 * bounds.extentY}, {0.5f, 0.5f});
}

void LinkCollider2D::Initialize(const CharInfo& charInfo, engine::Ref<LinkController> owner,
                                const std::string& name, Link& link, engine::Event<>& enter,
                                engine::Event<>& exit) {
  Setup(charInfo, owner, name, link, enter, exit);
  auto* button = go->GetComponent<engine::Button>();
  if (!button) button = &go->AddComponent<engine::Button>();
  WireButton(*button);
  SetBoundingBox();
  Encapsulate(charInfo);
}

void LinkCollider2D::Encapsulate(const CharInfo& charInfo) { Grow(charInfo); }

void LinkCollider2D::SetBoundingBox() {
  if (!t) return;
  box.size = {2 * bounds.extentX, 2 * bounds.extentY};
  // The middle of the box seen from its corner: a size of 18 by 12 gives 9 and 6.
  box.offset = {box.size.x / 2, box.size.y / 2};
  // Placed at the box's minimum corner; the collider reaches over the box from there.
  t->transform =
      engine::RectTransform::At({0, 0}, {bounds.MinX(), bounds.MinY()}, box.size, {0, 0});
}
