/*
 * Turns the live scene into a tree of accessible nodes and carries out actions that come back by
 * node id. Snapshot first walks both scene roots to record where each object is drawn, then
 * Walk::Add goes down the same roots, choosing roles, states, names and text from the widgets and
 * appending nodes parent first. The ids from IdOf outlast a snapshot, while the id-to-object table
 * is rebuilt by each one, so the actions resolve only ids of the latest snapshot. They check the
 * object's state again, since it may have changed in between.
 */
#include "engine/a11y/AccessibleScene.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "engine/console/Console.h"
#include "engine/input/SceneWalk.h"
#include "engine/runtime/Runtime.h"
#include "engine/scene/SceneObject.h"
#include "engine/text/Utf.h"
#include "engine/widgets/Accessible.h"
#include "engine/widgets/Button.h"
#include "engine/widgets/Image.h"
#include "engine/widgets/InputField.h"
#include "engine/widgets/Label.h"
#include "engine/widgets/RichTextLabel.h"
#include "engine/widgets/ScrollView.h"
#include "engine/widgets/Slider.h"

namespace engine {
namespace {

using platform::a11y::Bit;
using platform::a11y::Node;
using platform::a11y::Role;
using platform::a11y::State;

// `at` must not be past the end of the text, or compare throws; near the end it compares only the
// characters left, so a cut-off tag does not match.
bool StartsWith(const std::string& text, size_t at, const char* prefix) {
  return text.compare(at, std::char_traits<char>::length(prefix), prefix) == 0;
}

// Characters (code points) in the first `bytes` bytes of UTF-8 text.
size_t CodePointCount(const std::string& text, int bytes) {
  size_t count = 0;
  // A negative count gives zero characters and one past the end is cut to the text's size.
  const size_t end = std::min(text.size(), static_cast<size_t>(std::max(0, bytes)));
  // Bytes of the form 10xxxxxx continue a character and are not counted: the first 3 bytes of "éa"
  // (C3 A9 61) give 2.
  for (size_t i = 0; i < end; ++i)
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) ++count;
  return count;
}

// Whether the text's first letter with a strong direction reads from right to left.
bool ReadsRightToLeft(const std::string& text) {
  for (size_t at = 0; at < text.size();) {
    DecodedCodePoint c = DecodeUtf8(text, at);
    // A zero length would leave `at` in place and loop forever.
    if (c.byteLength == 0) break;
    at += c.byteLength;
    const char32_t u = c.codePoint;
    // Hebrew, Arabic and their neighbours, then their presentation forms. Digits, spaces and
    // punctuation match neither test and are passed over, so "12 שלום" still reads from right to
    // left.
    if ((u >= 0x0590 && u <= 0x08FF) || (u >= 0xFB1D && u <= 0xFDFF) ||
        (u >= 0xFE70 && u <= 0xFEFF))
      return true;
    // Latin, Greek, Cyrillic and Armenian letters, then kana and the common Chinese characters,
    // settle it as left to right.
    if ((u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= 0x00C0 && u <= 0x058F) ||
        (u >= 0x3040 && u <= 0x9FFF))
      return false;
  }
  return false;
}

// A label's text as written, without the app's markup on a markup label.
std::string LabelText(const Label& label) {
  const std::string& text = label.LogicalText();
  auto* rich = dynamic_cast<const RichTextLabel*>(&label);
  // On a label of another kind "<b>" is text to be read as it stands, so only markup labels are
  // stripped.
  if (!rich || rich->kind != TextKind::Markup) return text;
  return WithoutMarkup(text);
}

std::string Trimmed(std::string text) {
  auto space = [](char c) { return c == ' ' || c == '\n' || c == '\t' || c == '\r'; };
  while (!text.empty() && space(text.back())) text.pop_back();
  size_t start = 0;
  while (start < text.size() && space(text[start])) ++start;
  return text.substr(start);
}

// The texts of the labels under a control, in tree order, for its name and description.
void CollectLabels(const SceneObject& object, std::vector<std::string>& out) {
  // Starts at the children, so a label component on the control itself is not among its captions.
  // A hidden or inactive child takes its whole subtree out.
  for (auto& child : object.Children()) {
    if (!child->ActiveSelf() || child->IsPendingDestroy()) continue;
    if (auto* info = child->GetComponent<Accessible>(); info && info->hidden) continue;
    if (auto* label = child->GetComponent<Label>()) {
      std::string text = Trimmed(LabelText(*label));
      if (!text.empty()) out.push_back(std::move(text));
    }
    CollectLabels(*child, out);
  }
}

// The working state of one snapshot. The tree and the object list belong to Snapshot and are only
// borrowed, and `drawn` must be filled before the first Add, which skips objects it does not find
// there.
struct Walk {
  AccessibleScene::Options options;
  std::unordered_map<const SceneObject*, std::pair<Rect, DrawPlacement>> drawn;
  Rect canvas;
  bool dispatcher = false;
  platform::a11y::Tree* tree = nullptr;
  std::function<uint64_t(SceneObject&)> idOf;
  std::vector<Ref<SceneObject>>* objects = nullptr;

  platform::a11y::ScreenRect ToScreen(const Rect& r) const {
    if (options.toScreen) return options.toScreen(r);
    // The canvas has y up from the bottom and the result y down from the top, so the top edge is
    // what counts: on a canvas 600 high, a rectangle at y 100 with height 50 lands at 600 - 150 =
    // 450.
    return {static_cast<int>(std::lround(r.x)),
            static_cast<int>(std::lround(canvas.height - (r.y + r.height))),
            static_cast<int>(std::lround(r.width)), static_cast<int>(std::lround(r.height))};
  }

  // Adds the accessible objects at and under `object` as children of tree node `parent`.
  void Add(SceneObject& object, size_t parent, bool inList) {
    auto where = drawn.find(&object);
    if (where == drawn.end()) return;  // inactive or going away
    auto* info = object.GetComponent<Accessible>();
    if (info && info->hidden) return;
    auto* button = object.GetComponent<Button>();
    auto* field = object.GetComponent<InputField>();
    auto* slider = object.GetComponent<Slider>();
    auto* label = object.GetComponent<Label>();
    auto* image = object.GetComponent<Image>();
    // A picture counts only when it has a name or a description; others are taken as decoration
    // and left out.
    const bool named = info && (!info->accessibleName.empty() || info->description);

    Node node;
    bool include = true;
    bool descend = true;
    // The order decides for objects with several widgets: a role given by Accessible wins, then
    // field, button, slider, label, scroll view and image.
    if (info && info->role) {
      node.role = *info->role;
    } else if (field) {
      node.role = Role::Entry;
    } else if (button) {
      // Being in a list wins over being a toggle, but such an item still gets its checked states
      // further down.
      node.role = inList                  ? Role::ListItem
                  : info && info->checked ? Role::ToggleButton
                                          : Role::PushButton;
    } else if (slider) {
      node.role = Role::Slider;
    } else if (label) {
      node.role = Role::Label;
    } else if (object.GetComponent<ScrollView>()) {
      node.role = Role::ScrollPane;
    } else if (image && named) {
      node.role = Role::Image;
    } else {
      include = false;
    }
    if (include && node.role == Role::Label && !field && !button) {
      // A label with nothing to read is left out.
      if (!label || Trimmed(LabelText(*label)).empty()) include = false;
    }
    if (!include) {
      // The children keep `inList` too, so a button wrapped in a plain layout object inside a list
      // is still a list item.
      for (int i = 0; i < object.ChildCount(); ++i) Add(*object.Child(i), parent, inList);
      return;
    }

    const auto& [rect, placement] = where->second;
    node.id = idOf(object);
    // `parent` is an index into the nodes, whereas the node stores its parent's id.
    node.parent = tree->nodes[parent].id;
    node.extents = ToScreen(rect);
    node.states = Bit(State::Visible) | Bit(State::Enabled);
    // An object scrolled out of its clip, off the canvas or fully transparent stays in the tree as
    // Visible, but without Showing.
    Rect visible = placement.clipped ? Intersect(placement.clip, rect) : rect;
    visible = Intersect(visible, canvas);
    if (visible.width > 0 && visible.height > 0 && placement.opacity > 0)
      node.states |= Bit(State::Showing);

    std::vector<std::string> captions;
    if (button || field) {
      // A control's own labels are read as its name and description, not as objects.
      descend = false;
      CollectLabels(object, captions);
    }
    if (field) {
      node.hasText = true;
      node.text = field->ShownText();
      // The field keeps its caret as a byte offset; the node counts characters.
      node.caret = static_cast<int>(CodePointCount(field->Text(), field->caret));
      const bool usable = field->interactable && dispatcher;
      if (usable) node.states |= Bit(State::Editable) | Bit(State::Sensitive);
      if (!usable) node.states &= ~Bit(State::Enabled);
      node.states |= Bit(State::Focusable);
      node.states |= Bit(field->multiLine ? State::MultiLine : State::SingleLine);
      if (field->focused) node.states |= Bit(State::Focused);
      node.name = field->placeholder ? Trimmed(LabelText(*field->placeholder)) : "";
    } else if (label && (node.role == Role::Label || !button)) {
      // A button's own label becomes text only when Accessible gives the object the Label role;
      // other buttons are named by their captions.
      node.hasText = true;
      node.text = LabelText(*label);
    }
    if (button) {
      // The single action has index 0, the only one DoAction accepts.
      node.actions = {"click"};
      // A label that takes taps is read, not used: Tab does not stop at it.
      if (node.role != Role::Label) node.states |= Bit(State::Focusable);
      if (button->interactable && dispatcher)
        node.states |= Bit(State::Sensitive);
      else
        node.states &= ~Bit(State::Enabled);
      // With captions "Save", "Now" and "All", the name is "Save" and the description "Now" and
      // "All" on two lines.
      if (!node.hasText && !captions.empty()) {
        node.name = captions.front();
        std::string rest;
        for (size_t i = 1; i < captions.size(); ++i)
          rest += (rest.empty() ? "" : "\n") + captions[i];
        node.description = rest;
      }
    }
    if (slider) {
      node.hasValue = true;
      node.value = slider->Value();
      node.minimum = slider->minValue;
      node.maximum = slider->maxValue;
      node.states |= Bit(State::Focusable);
      if (slider->interactable && dispatcher)
        node.states |= Bit(State::Sensitive);
      else
        node.states &= ~Bit(State::Enabled);
    }
    // Objects without a control have no interactable flag to read, so they count as sensitive.
    if (!button && !field && !slider) node.states |= Bit(State::Sensitive);
    if (node.hasText) node.rightToLeft = ReadsRightToLeft(node.text);
    if (node.role == Role::Dialog) node.states |= Bit(State::Modal);
    // Comes after the widgets' own values so that what Accessible says replaces them. A missing
    // name or description leaves the derived one.
    if (info) {
      if (!info->accessibleName.empty()) node.name = info->accessibleName;
      if (info->description) node.description = info->description();
      // Having the callback makes the object checkable; its result says whether it is checked now.
      // Selection below works the same way.
      if (info->checked) {
        node.states |= Bit(State::Checkable);
        if (info->checked()) node.states |= Bit(State::Checked);
      }
      if (info->selected) {
        node.states |= Bit(State::Selectable);
        if (info->selected()) node.states |= Bit(State::Selected);
      }
    }
    if (inList && node.role == Role::ListItem) node.states |= Bit(State::Selectable);
    // Runs after the Accessible name is applied, so the text is only the fallback.
    if (node.role == Role::Label && node.name.empty()) node.name = Trimmed(node.text);
    if (options.keyFocus == &object) node.states |= Bit(State::Focused);

    // The index is kept rather than a reference, because adding children can reallocate the nodes.
    // From the move below on, `node` must not be read, which is why the role is later taken from
    // the tree.
    const size_t index = tree->nodes.size();
    tree->nodes[parent].children.push_back(node.id);
    tree->nodes.push_back(std::move(node));
    objects->push_back(Ref<SceneObject>(object));
    if (!descend) {
      // Controls inside a control (a card's own button) are still reachable: under a card,
      // or beside a field (its send button), since an entry holds only its text.
      const size_t host = field ? parent : index;
      for (int i = 0; i < object.ChildCount(); ++i) AddControls(*object.Child(i), host);
      return;
    }
    const bool list = tree->nodes[index].role == Role::List;
    for (int i = 0; i < object.ChildCount(); ++i) Add(*object.Child(i), index, list);
  }

  // Under a control: only the controls, which its labels do not name.
  void AddControls(SceneObject& object, size_t parent) {
    if (!drawn.count(&object)) return;
    if (object.GetComponent<Button>() || object.GetComponent<InputField>() ||
        object.GetComponent<Slider>()) {
      // Passes false for `inList`, so a button inside a list item is a push button and not another
      // item.
      Add(object, parent, false);
      return;
    }
    for (int i = 0; i < object.ChildCount(); ++i) AddControls(*object.Child(i), parent);
  }
};

}  // namespace

std::string WithoutMarkup(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (size_t at = 0; at < text.size();) {
    // Only the listed tags are dropped, up to their '>'. "<b>Hi</b> <3" gives "Hi <3": an unknown
    // tag or a '<' that is never closed is copied as text.
    if (text[at] == '<') {
      size_t end = text.find('>', at);
      if (end != std::string::npos &&
          (StartsWith(text, at, "<c=") || StartsWith(text, at, "<e2=") ||
           StartsWith(text, at, "</c>") || StartsWith(text, at, "</e2>") ||
           StartsWith(text, at, "<b>") || StartsWith(text, at, "</b>") ||
           StartsWith(text, at, "<clear>") || StartsWith(text, at, "<link=") ||
           StartsWith(text, at, "</link>"))) {
        at = end + 1;
        continue;
      }
    }
    out += text[at++];
  }
  return out;
}

AccessibleScene::AccessibleScene(Runtime& runtime) : runtime_(runtime) {}

uint64_t AccessibleScene::IdOf(SceneObject& object) {
  auto it = ids_.find(&object);
  // A new object can get the address of a destroyed one. The expired token reveals that, and the
  // entry is then overwritten with a fresh id.
  if (it != ids_.end() && !it->second.alive.expired()) return it->second.id;
  Known known{object.AliveToken(), nextId_++};
  ids_[&object] = known;
  return known.id;
}

// Gives null for an id not in the last snapshot, and for the application and frame, which are
// never entered in the table; the actions then return false.
SceneObject* AccessibleScene::ObjectOf(uint64_t id) const {
  auto it = objects_.find(id);
  return it == objects_.end() ? nullptr : it->second.Get();
}

platform::a11y::Tree AccessibleScene::Snapshot(const Options& options) {
  platform::a11y::Tree tree;
  Walk walk;
  walk.options = options;
  const Vec2 size = runtime_.CanvasSize();
  walk.canvas = {0, 0, size.x, size.y};
  walk.dispatcher = runtime_.EventDispatcherActive();
  walk.tree = &tree;
  walk.idOf = [this](SceneObject& object) { return IdOf(object); };
  std::vector<Ref<SceneObject>> objects;
  walk.objects = &objects;
  auto remember = [&walk](SceneObject& object, const Rect& rect, const DrawPlacement& placement) {
    walk.drawn[&object] = {rect, placement};
  };
  // Both roots are recorded before any node is added, since Add looks up each object's place in
  // `drawn`.
  WalkScene(runtime_.SceneRoot(), remember);
  WalkScene(runtime_.SurvivorRoot(), remember);

  Node application;
  application.id = kApplicationId;
  application.role = Role::Application;
  application.name = options.applicationName;
  application.states =
      Bit(State::Enabled) | Bit(State::Sensitive) | Bit(State::Visible) | Bit(State::Showing);
  application.children = {kFrameId};
  Node frame;
  frame.id = kFrameId;
  frame.parent = kApplicationId;
  frame.role = Role::Frame;
  frame.name = options.frameName;
  // Copied before the application node is moved into the tree below.
  frame.states = application.states;
  if (runtime_.HasFocus()) frame.states |= Bit(State::Active);
  frame.extents = walk.ToScreen(walk.canvas);
  // The application takes index 0 and the frame index 1, which is the parent index passed to Add
  // for the top objects.
  tree.nodes.push_back(std::move(application));
  tree.nodes.push_back(std::move(frame));
  for (SceneObject* root : {&runtime_.SceneRoot(), &runtime_.SurvivorRoot()})
    for (int i = 0; i < root->ChildCount(); ++i) walk.Add(*root->Child(i), 1, false);
  tree.Index();

  // Starting empty makes ids of objects that have left the tree, such as hidden ones, stop
  // resolving even while those objects live.
  objects_.clear();
  for (auto& ref : objects)
    if (auto* object = ref.Get()) objects_[IdOf(*object)] = ref;
  // Objects gone since free their entries; their ids are not given again.
  for (auto it = ids_.begin(); it != ids_.end();)
    it = it->second.alive.expired() ? ids_.erase(it) : std::next(it);
  return tree;
}

bool AccessibleScene::DoAction(uint64_t id, int index) {
  SceneObject* object = ObjectOf(id);
  if (!object || index != 0) return false;
  auto* button = object->GetComponent<Button>();
  return button && button->Tap();
}

bool AccessibleScene::SetText(uint64_t id, const std::string& text) {
  SceneObject* object = ObjectOf(id);
  auto* field = object ? object->GetComponent<InputField>() : nullptr;
  // Needs the same conditions that make the field editable in the tree, plus being active in the
  // hierarchy, all read at the time of the call.
  if (!field || !field->interactable || !object->ActiveInHierarchy() ||
      !runtime_.EventDispatcherActive())
    return false;
  field->SetText(text);
  return true;
}

bool AccessibleScene::GrabFocus(uint64_t id) {
  SceneObject* object = ObjectOf(id);
  auto* field = object ? object->GetComponent<InputField>() : nullptr;
  if (!field || !field->interactable || !object->ActiveInHierarchy()) return false;
  // Leaves a request with the runtime instead of setting the field's focus here.
  runtime_.focusRequest = Ref<SceneObject>(*object);
  return true;
}

bool AccessibleScene::SetValue(uint64_t id, double value) {
  SceneObject* object = ObjectOf(id);
  auto* slider = object ? object->GetComponent<Slider>() : nullptr;
  // NaN and infinities are refused before the value is narrowed to float.
  if (!slider || !std::isfinite(value) || !slider->interactable || !object->ActiveInHierarchy() ||
      !runtime_.EventDispatcherActive())
    return false;
  slider->SetValue(static_cast<float>(value));
  return true;
}

void PrintAccessibleTree(const platform::a11y::Tree& tree, std::ostream& out) {
  std::unordered_map<uint64_t, int> depth;
  for (const Node& node : tree.nodes) {
    // Relies on parents coming before their children, as Snapshot adds them. A parent id of 0
    // marks the root, so the application prints 0, the frame 1 and a top button 2.
    const int d = node.parent == 0 ? 0 : depth[node.parent] + 1;
    depth[node.id] = d;
    out << d << '\t' << platform::a11y::RoleName(node.role) << '\t' << Console::Escape(node.name)
        << '\t' << platform::a11y::StateNames(node.states) << '\n';
  }
  out << std::endl;
}

}  // namespace engine
