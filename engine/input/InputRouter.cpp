/*
 * Turns pointer, wheel, text and key events into actions on the widget under the pointer or the
 * one holding the focus. A press hit-tests a fresh walk of the scene in drawing order and stores
 * what it landed on; moves and the release then act on that stored target and placement. Positions
 * in a field's text are byte offsets, while layouts count in UTF-16 units, so they are converted
 * wherever the two meet. Targets are held as Ref, so one destroyed between two events reads as
 * empty.
 */
#include "engine/input/InputRouter.h"

#include <algorithm>
#include <cmath>
#include <functional>

#include "engine/runtime/Runtime.h"
#include "engine/text/Utf.h"
#include "engine/widgets/Button.h"
#include "engine/widgets/FieldDisplay.h"
#include "engine/widgets/Image.h"
#include "engine/widgets/InputField.h"
#include "engine/widgets/Label.h"
#include "engine/widgets/LabelLayout.h"
#include "engine/widgets/RichTextLabel.h"
#include "engine/widgets/ScrollBar.h"
#include "engine/widgets/ScrollView.h"
#include "engine/widgets/Slider.h"
#include "platform/device/Device.h"
#include "platform/text/TextBoundaries.h"

namespace engine {
namespace {

// Whether a press can stop at this object: something drawn that takes taps, or a widget.
bool TakesTaps(const SceneObject& object) {
  // An image that is not a raycast target doesn't settle the matter: another component on the same
  // object may still take the press.
  if (auto* image = object.GetComponent<Image>(); image && image->raycastTarget) return true;
  // A label stops a press although it is no widget; HitIn then climbs from it to the button or
  // scroll view that holds it.
  return object.GetComponent<Label>() || object.GetComponent<Button>() ||
         object.GetComponent<InputField>() || object.GetComponent<Slider>() ||
         object.GetComponent<ScrollBar>();
}

bool IsWidget(const SceneObject& object) {
  return object.GetComponent<Button>() || object.GetComponent<InputField>() ||
         object.GetComponent<Slider>() || object.GetComponent<ScrollBar>();
}

// Caret steps: a user-perceived character, or a word with Ctrl.
int PreviousBoundary(const std::string& text, int at, bool word = false) {
  // Clamped before the cast, since a negative position would become a huge unsigned offset.
  size_t from = static_cast<size_t>(std::clamp(at, 0, static_cast<int>(text.size())));
  return static_cast<int>(word ? platform::text::PreviousWordStart(text, from)
                               : platform::text::PreviousGrapheme(text, from));
}

int NextBoundary(const std::string& text, int at, bool word = false) {
  size_t from = static_cast<size_t>(std::clamp(at, 0, static_cast<int>(text.size())));
  return static_cast<int>(word ? platform::text::NextWordEnd(text, from)
                               : platform::text::NextGrapheme(text, from));
}

// Whether the keyboard can reach the object: an enabled button or field.
bool TakesKeyFocus(const SceneObject& object) {
  // A field decides alone: when it is disabled, a button on the same object is not considered.
  if (auto* field = object.GetComponent<InputField>()) return field->interactable;
  if (auto* button = object.GetComponent<Button>()) return button->CanTap();
  return false;
}

// The layout of the field's visible text, when it shows the field's text as it stands.
std::shared_ptr<const TextLayoutResult> FieldLayout(const InputField& field) {
  const Label* label = field.textComponent.Get();
  // Layout positions mean something for the field only while the label draws the very text the
  // field shows. Otherwise the result is null, and callers fall back to an end of the text or to
  // the label's whole box.
  if (!label || LabelDrawnText(*label) != field.ShownText()) return nullptr;
  return LayOutLabel(*label);
}

// What the field draws while it is edited, when its text is shaped for display (Arabic).
std::shared_ptr<const FieldDisplay> DisplayOf(const InputField& field) {
  const Label* label = field.textComponent.Get();
  // Compared with Text(), not ShownText(), so a field that draws bullets in place of its text
  // doesn't qualify and takes the plain layout.
  if (!label || LabelDrawnText(*label) != field.Text() || !FieldNeedsDisplay(field.Text()))
    return nullptr;
  const SceneObject& object = label->gameObject();
  const float scale = object.WorldScale().x;
  // Dividing by the scale gives the width in the label's own units. A scale of 0 gives a width of
  // 0 instead of a division by zero.
  return DisplayOfField(field, *label, scale != 0 ? object.WorldRect().width / scale : 0);
}

// The caret one step to the left or right of where it is drawn: the nearest place a caret may
// stand on its line in that direction, else (at the line's end) the next place in reading
// order the way the line reads. A byte offset.
int VisualStep(const InputField& field, const FieldDisplay& display, bool toTheRight) {
  const std::string& text = field.Text();
  const int32_t caret16 = field.Utf16Index(field.caret);
  const int line = display.CaretLine(caret16);
  const FieldDisplay::Line& l = display.lines[static_cast<size_t>(line)];
  const float x = display.CaretX(caret16);
  // Stays -1 until a place on the wanted side is found. With the caret at x 40 and places at 30,
  // 52 and 60, a step to the right ends on 52 and a step to the left on 30.
  int best = -1;
  float bestDistance = 0;
  int32_t bestSteps = 0;
  size_t at = ByteOffsetFromUtf16Index(text, static_cast<size_t>(std::max(0, l.from)));
  const size_t end = ByteOffsetFromUtf16Index(text, static_cast<size_t>(std::max(0, l.to)));
  while (true) {
    const auto index = static_cast<int32_t>(Utf16IndexFromByteOffset(text, at));
    const float d = display.CaretX(index) - x;
    // Places drawn at the same x (the two sides of a ligature) go to the one nearer in
    // reading order.
    const int32_t steps = std::abs(index - caret16);
    // The half unit keeps the caret's own place, and others drawn at nearly the same x, from
    // counting as a step. The 0.01 margins treat distances that differ only by rounding as equal.
    if ((toTheRight ? d > 0.5f : d < -0.5f) &&
        (best < 0 || std::abs(d) < bestDistance - 0.01f ||
         (std::abs(d) <= bestDistance + 0.01f && steps < bestSteps))) {
      best = static_cast<int>(at);
      bestDistance = std::abs(d);
      bestSteps = steps;
    }
    // Tested after the place at `end` has been looked at, because the end of the line is a caret
    // place too.
    if (at >= end || at >= text.size()) break;
    at = platform::text::NextGrapheme(text, at);
  }
  if (best >= 0) return best;
  // Right is forward in a left-to-right line and backward in a right-to-left one: true != true
  // gives false, so the step goes to the previous boundary.
  const bool forward = toTheRight != l.rightToLeft;
  return forward ? NextBoundary(text, field.caret) : PreviousBoundary(text, field.caret);
}

}  // namespace

InputRouter::InputRouter(Runtime& runtime) : runtime_(runtime) {}

bool InputRouter::Enabled() { return runtime_.EventDispatcherActive(); }

InputRouter::DrawnScene InputRouter::WalkDrawn() {
  DrawnScene scene;
  WalkScene(runtime_.SceneRoot(),
            [&](SceneObject& object, const Rect& rect, const DrawPlacement& placement) {
              // The index is the size before the push, so this line must come first. The entries
              // keep the drawing order that HitIn relies on.
              scene.index[&object] = scene.entries.size();
              scene.entries.push_back({&object, rect, placement, TakesTaps(object)});
            });
  return scene;
}

InputRouter::Hit InputRouter::HitIn(const DrawnScene& scene, Vec2 point) {
  Hit hit;
  // What is drawn last lies on top.
  for (auto it = scene.entries.rbegin(); it != scene.entries.rend(); ++it)
    if (it->takesTaps && it->rect.Contains(point) && it->placement.Visible(point)) {
      hit.top = it->object;
      hit.topPlacement = it->placement;
      break;
    }
  // Climbs from the topmost object to the nearest widget and, separately, the nearest scroll view.
  // A press on a label in a button in a list gives the label as top, the button as object and the
  // list as scroll.
  for (SceneObject* o = hit.top; o && o != &runtime_.SceneRoot(); o = o->Parent()) {
    if (!hit.object && IsWidget(*o)) {
      hit.object = o;
      // The rectangle is the widget's, not that of the part that was hit, so a slider is measured
      // along its own width. A widget that was not drawn itself leaves the defaults.
      if (const auto* entry = scene.Find(o)) {
        hit.rect = entry->rect;
        hit.placement = entry->placement;
      }
    }
    if (!hit.scroll) hit.scroll = o->GetComponent<ScrollView>();
  }
  return hit;
}

// Walks the scene anew at each call, so it sees what has moved since the last event.
// KeyboardReachable tests many points and shares one walk through HitIn instead.
InputRouter::Hit InputRouter::HitTest(Vec2 point) { return HitIn(WalkDrawn(), point); }

InputField* InputRouter::FocusedField() const {
  InputField* field = focused_.Get();
  // Code elsewhere may end the edit or hide the field while focused_ still points at it; such a
  // field counts as not focused.
  if (!field || !field->focused || !field->gameObject().ActiveInHierarchy()) return nullptr;
  return field;
}

void InputRouter::Unfocus() {
  composition_.clear();
  // The edit is ended before the reference is dropped, since FocusedField needs it.
  if (InputField* field = FocusedField()) field->EndEdit();
  focused_.Reset();
}

// Clears what the last press left and stores the new target for PointerMove and PointerUp. At most
// one of field, slider, scroll bar and button is taken; the scroll view is remembered besides, so
// that a press on a button can still turn into a drag.
void InputRouter::PointerDown(Vec2 point, PointerKind kind) {
  pressed_.Reset();
  slider_.Reset();
  bar_.Reset();
  scroll_.Reset();
  selecting_ = dragging_ = false;
  pressPoint_ = lastPoint_ = point;
  pointerKnown_ = true;
  // Set before the Enabled test, and cleared in PointerUp without one, so the flag follows the
  // pointer while input is off too.
  runtime_.pointerHeld = true;
  pressedText_.Reset();
  keyFocus_.Reset();
  if (!Enabled()) return;
  // The rectangle and placement found here serve the whole drag, so a slider keeps measuring
  // against where it stood at the press.
  press_ = HitTest(point);
  if (auto* old = selectedText_.Get())
    if (auto* rich = old->GetComponent<RichTextLabel>()) rich->ClearSelection();
  selectedText_.Reset();
  selectingText_ = false;
  if (press_.top)
    if (auto* rich = press_.top->GetComponent<RichTextLabel>(); rich && rich->RendersMarkdown()) {
      // Remembered for every kind of pointer, so that TapText can handle a tap; the selection
      // below starts for the mouse alone and leaves other pointers free to scroll.
      pressedText_.Reset(press_.top);
      pressedTextPlacement_ = press_.topPlacement;
      float x = 0, y = 0;
      if (kind == PointerKind::Mouse &&
          LabelPoint(*press_.top, press_.topPlacement, point, &x, &y)) {
        rich->SelectFrom(x, y);
        selectedText_.Reset(press_.top);
        selectingText_ = true;
      }
    }
  scroll_.Reset(press_.scroll);
  SceneObject* target = press_.object;
  InputField* field = target ? target->GetComponent<InputField>() : nullptr;
  // Ends the current edit before a button, slider or scroll bar is dealt with, also when the press
  // lands on nothing.
  if (!field || !field->interactable) {
    if (FocusedField()) Unfocus();
  }
  if (!target) return;
  if (field) {
    if (!field->interactable) return;
    // A press in the field already being edited keeps that edit going; a change of field ends the
    // old one first.
    if (focused_.Get() != field) {
      if (FocusedField()) Unfocus();
      focused_.Reset(field);
    }
    field->focused = true;
    runtime_.selectedObject = Ref<SceneObject>(*target);
    // Caret and anchor land together here, which drops the old selection; the moves that follow
    // extend from this point.
    PlaceCaret(*field, point, false);
    selecting_ = true;
    return;
  }
  if (auto* slider = target->GetComponent<Slider>()) {
    if (!slider->interactable) return;
    runtime_.selectedObject = Ref<SceneObject>(*target);
    // Must be set before PointerMove is called, which acts on it: the slider jumps to the pointer
    // at once, without waiting for a drag.
    slider_.Reset(slider);
    PointerMove(point);
    return;
  }
  if (auto* bar = target->GetComponent<ScrollBar>()) {
    runtime_.selectedObject = Ref<SceneObject>(*target);
    bar_.Reset(bar);
    PointerMove(point);
    return;
  }
  if (auto* button = target->GetComponent<Button>(); button && button->CanTap()) {
    // Nothing is tapped yet. PointerUp does that if no drag took over and the pointer is still on
    // this button.
    pressed_.Reset(target);
  }
}

// The branches are tried in order, and each kind of drag returns when done. Hovering and scrolling
// come last, when no slider, scroll bar or selection is under way.
void InputRouter::PointerMove(Vec2 point) {
  Vec2 last = lastPoint_;
  lastPoint_ = point;
  pointerKnown_ = true;
  if (!Enabled()) {
    // With input switched off, the button under the pointer still gets its exit event.
    SetHovered(nullptr);
    return;
  }
  if (auto* slider = slider_.Get()) {
    const Rect& r = press_.rect;
    // The fraction along the track, held to 0..1. With a left edge of 100, a width of 200 and the
    // pointer at 150, t is 0.25; a range of 0 to 40 then gives 10, or 30 when mirrored.
    float t = r.width > 0 ? std::clamp((point.x - r.x) / r.width, 0.f, 1.f) : 0.f;
    // A mirrored slider grows from the right.
    if (slider->gameObject().LayoutMirrored()) t = 1 - t;
    slider->SetValue(slider->minValue + (slider->maxValue - slider->minValue) * t);
    return;
  }
  if (auto* bar = bar_.Get()) {
    const Rect& r = press_.rect;
    // The pointer holds the middle of the handle, which travels in what the handle leaves free. A
    // bar 100 high with a size of 0.2 has a handle of 20 and room of 80, so a pointer 50 above the
    // bottom gives (50 - 10) / 80 = 0.5.
    float handle = r.height * std::clamp(bar->size, 0.f, 1.f);
    float room = r.height - handle;
    bar->SetValue(room > 0 ? (point.y - r.y - handle / 2) / room : 0.f);
    return;
  }
  if (selecting_) {
    // Asked again at each move, because the field may have been hidden or its edit ended since the
    // press.
    if (InputField* field = FocusedField()) PlaceCaret(*field, point, true);
    return;
  }
  if (selectingText_) {
    // A mouse drag over an answer selects its text instead of scrolling it.
    SceneObject* object = selectedText_.Get();
    float x = 0, y = 0;
    if (object && LabelPoint(*object, pressedTextPlacement_, point, &x, &y))
      if (auto* rich = object->GetComponent<RichTextLabel>()) {
        rich->SelectTo(x, y);
        if (rich->HasSelection()) pressed_.Reset();  // a drag is not a tap
      }
    return;
  }
  // Hover is settled before any scrolling, from the scene as it stands before this move.
  SetHovered(HitTest(point).object);
  if (auto* scroll = scroll_.Get()) {
    float dx = point.x - pressPoint_.x, dy = point.y - pressPoint_.y;
    if (!dragging_ && std::sqrt(dx * dx + dy * dy) > kDragThreshold) {
      dragging_ = true;
      pressed_.Reset();  // a drag is not a tap
      // Scrolling starts from the press point, so the distance covered before the threshold is not
      // lost.
      last = pressPoint_;
    }
    if (dragging_) {
      pressedText_.Reset();
      // Pointer travel is divided by the placement's scale to get the view's units: at a scale of
      // 2, 30 units of travel scroll by 15.
      float scale = press_.placement.scale != 0 ? press_.placement.scale : 1;
      // A mirrored row begins at its right: a drag to the right brings in what lies left.
      const float sideways =
          scroll->gameObject().LayoutMirrored() ? point.x - last.x : last.x - point.x;
      scroll->ScrollBy((scroll->horizontal ? sideways : point.y - last.y) / scale);
      scroll->onUserScroll.Invoke();
    }
  }
}

void InputRouter::PointerUp(Vec2 point) {
  lastPoint_ = point;
  runtime_.pointerHeld = false;
  // Copied so that the press state can be cleared before a tap's listeners run; they may lead back
  // into the router.
  Ref<SceneObject> pressed = pressed_;
  pressed_.Reset();
  slider_.Reset();
  bar_.Reset();
  scroll_.Reset();
  bool dragged = dragging_;
  if (selectingText_) {
    auto* object = selectedText_.Get();
    auto* rich = object ? object->GetComponent<RichTextLabel>() : nullptr;
    // A mouse drag that selected text counts as a drag, so its release taps nothing in the text.
    if (rich && rich->HasSelection()) dragged = true;
    selectingText_ = false;
  }
  selecting_ = dragging_ = false;
  // Text comes first: when it takes the tap, a button that holds it is not tapped as well.
  if (!dragged && Enabled() && TapText(point)) return;
  SceneObject* object = pressed.Get();
  if (!object || !Enabled()) return;
  // Tested again at the release, so the tap is lost when the pointer slid off the button, or the
  // button moved away or was covered.
  if (HitTest(point).object != object) return;
  if (auto* button = object->GetComponent<Button>()) button->Tap();
}

void InputRouter::SetHovered(SceneObject* object) {
  Ref<SceneObject> was = hovered_;
  if (was.Get() == object) return;
  // Stored before the events go out, so a listener that causes another call compares with the new
  // target. A hovered object without a button is stored but gets no event.
  hovered_.Reset(object);
  if (auto* old = was.Get())
    if (auto* button = old->GetComponent<Button>()) button->onPointerExit.Invoke();
  if (object)
    if (auto* button = object->GetComponent<Button>()) button->onPointerEnter.Invoke();
}

// Converts a pointer position into the text's own coordinates, with y running down from the top of
// the text. It returns false, and leaves x and y alone, when there is no rich text label, the
// object is scaled to 0 or nothing was rendered.
bool InputRouter::LabelPoint(SceneObject& object, const DrawPlacement& placement, Vec2 point,
                             float* x, float* y) {
  auto* label = object.GetComponent<RichTextLabel>();
  if (!label) return false;
  Rect r = object.WorldRect();
  Vec2 s = object.WorldScale();
  if (s.x == 0 || s.y == 0) return false;
  float k = placement.scale != 0 ? placement.scale : 1;
  // Undoes the placement first and the object's own position and scale after it. With an offset of
  // 10, a placement scale of 2 and the pointer at 110, p.x is 50; an object at 20 with a scale of
  // 1.5 then gives x = 20.
  Vec2 p{(point.x - placement.offset.x) / k, (point.y - placement.offset.y) / k};
  auto rendered = RenderLabel(*label);
  if (!rendered) return false;
  float offsetY = RenderedOffsetY(*label, *rendered, r.height / s.y);
  *x = (p.x - r.x) / s.x;
  *y = (r.y + r.height - p.y) / s.y - offsetY;
  return true;
}

bool InputRouter::TapText(Vec2 point) {
  SceneObject* object = pressedText_.Get();
  // Cleared whatever the outcome, so one press gives at most one tap on the text.
  pressedText_.Reset();
  if (!object || HitTest(point).top != object) return false;
  auto* label = object->GetComponent<RichTextLabel>();
  float x = 0, y = 0;
  if (!label || !LabelPoint(*object, pressedTextPlacement_, point, &x, &y)) return false;
  // A false result lets PointerUp go on to the button that was pressed.
  return label->TapAt(x, y);
}

void InputRouter::Wheel(Vec2 point, float notches) {
  if (!Enabled()) return;
  if (ScrollView* scroll = HitTest(point).scroll) {
    // Positive notches lower the offset: with a wheelStep of 40, two notches scroll by -80.
    scroll->ScrollBy(-notches * scroll->wheelStep);
    scroll->onUserScroll.Invoke();
  }
}

// Uses the shaped display if there is one, else the plain layout; with neither, the caret goes to
// the end of the text. With `extend` the anchor stays, which is what makes a drag select.
void InputRouter::PlaceCaret(InputField& field, Vec2 point, bool extend) {
  int at = static_cast<int>(field.Text().size());
  const Label* label = field.textComponent.Get();
  if (auto display = DisplayOf(field); display && label) {
    const SceneObject& object = label->gameObject();
    Rect r = object.WorldRect();
    Vec2 s = object.WorldScale();
    // The placement comes from the latest press, so this works only for the field that press
    // landed on.
    float k = press_.placement.scale != 0 ? press_.placement.scale : 1;
    Vec2 p{(point.x - press_.placement.offset.x) / k, (point.y - press_.placement.offset.y) / k};
    float x = s.x != 0 ? (p.x - r.x) / s.x : 0;
    float height = s.y != 0 ? r.height / s.y : 0;
    // The scroll is worked out from the caret's present line, and the caret moves only at the end,
    // so the point is measured against the text as it was drawn.
    const int line = display->CaretLine(field.Utf16Index(field.caret));
    float y = (s.y != 0 ? (r.y + r.height - p.y) / s.y : 0) -
              FieldScrollY(field, *display->layout, height, line);
    int32_t index = display->IndexAt(x, y);
    // The index counts UTF-16 units and the caret bytes: after a single "é" (U+00E9), index 1 is
    // byte 2.
    at = static_cast<int>(ByteOffsetFromUtf16Index(field.Text(), static_cast<size_t>(index)));
  } else if (auto layout = FieldLayout(field); layout && label) {
    const SceneObject& object = label->gameObject();
    Rect r = object.WorldRect();
    Vec2 s = object.WorldScale();
    float k = press_.placement.scale != 0 ? press_.placement.scale : 1;
    Vec2 p{(point.x - press_.placement.offset.x) / k, (point.y - press_.placement.offset.y) / k};
    float width = s.x != 0 ? r.width / s.x : 0;
    // The plain layout's x starts where the text starts, so the label's origin is taken off; the
    // display's x above is used from the left edge of the box.
    float x = (s.x != 0 ? (p.x - r.x) / s.x : 0) - LabelOriginX(*label, *layout, width);
    float height = s.y != 0 ? r.height / s.y : 0;
    float y = (s.y != 0 ? (r.y + r.height - p.y) / s.y : 0) - FieldScrollY(field, *layout, height);
    int32_t index = layout->CharacterIndexAt(x, y);
    at = static_cast<int>(ByteOffsetFromUtf16Index(field.Text(), static_cast<size_t>(index)));
  }
  MoveCaret(field, at, extend);
}

void InputRouter::MoveCaret(InputField& field, int to, bool extend) {
  // Clamped, so callers may pass a place beyond either end. The selection is what lies between
  // anchor and caret, and it is empty when they meet.
  field.caret = std::clamp(to, 0, static_cast<int>(field.Text().size()));
  if (!extend) field.selectionAnchor = field.caret;
}

// Selects the range and replaces it with nothing, so deleting takes the same path as typing. An
// empty range returns first and makes no edit.
void InputRouter::DeleteRange(InputField& field, int from, int to) {
  if (from == to) return;
  field.selectionAnchor = std::min(from, to);
  field.caret = std::max(from, to);
  field.Insert("");
}

void InputRouter::TextInput(const std::string& text) {
  composition_.clear();
  InputField* field = FocusedField();
  if (!field || !field->interactable || text.empty()) return;
  field->Insert(text);
}

SceneObject* InputRouter::KeyFocus() const {
  SceneObject* object = keyFocus_.Get();
  // An object hidden after Tab reached it reads as none, but the reference stays, so it counts
  // again once it is shown.
  if (!object || !object->ActiveInHierarchy()) return nullptr;
  return object;
}

// There is no point to place the caret by, so it goes to the end with nothing selected, also when
// the field was being edited already.
void InputRouter::FocusField(InputField& field) {
  if (focused_.Get() != &field) {
    if (FocusedField()) Unfocus();
    focused_.Reset(&field);
  }
  field.focused = true;
  field.caret = field.selectionAnchor = static_cast<int>(field.Text().size());
  runtime_.selectedObject = Ref<SceneObject>(field.gameObject());
}

void InputRouter::Sync() {
  SceneObject* target = runtime_.focusRequest.Get();
  // Cleared before it is looked at: a request for an object that is hidden or can't take the focus
  // is dropped, not tried again.
  runtime_.focusRequest.Reset();
  if (!target || !target->ActiveInHierarchy()) return;
  // A field is focused without being scrolled into view or becoming the Tab position; a button
  // below goes through FocusByKeyboard, which does both.
  if (auto* field = target->GetComponent<InputField>(); field && field->interactable) {
    FocusField(*field);
    return;
  }
  if (target->GetComponent<Button>() && TakesKeyFocus(*target)) FocusByKeyboard(*target);
}

namespace {

// The nearest scroll view holding `object` (not the object's own), or null.
ScrollView* ScrollViewAbove(const SceneObject& object) {
  for (const SceneObject* o = object.Parent(); o; o = o->Parent())
    if (auto* scroll = o->GetComponent<ScrollView>()) return scroll;
  return nullptr;
}

// The outermost scroll view holding `object`, or null.
ScrollView* OutermostScrollView(const SceneObject& object) {
  ScrollView* found = nullptr;
  for (const SceneObject* o = object.Parent(); o; o = o->Parent())
    if (auto* scroll = o->GetComponent<ScrollView>()) found = scroll;
  return found;
}

// An object counts as holding itself, and null is held by nothing.
bool Holds(const SceneObject& ancestor, const SceneObject* object) {
  for (; object; object = object->Parent())
    if (object == &ancestor) return true;
  return false;
}

// Sorts rectangles (y up) into reading order: rows from the top, each left to right, or right
// to left where the row's first item is laid out mirrored (a right-to-left interface). A row
// begins with its highest rectangle and takes each next one (highest first) while the two
// stand side by side: the middle of one lies within the other's height.
template <class T>
void SortByReadingOrder(std::vector<T>& items, const std::function<Rect(const T&)>& rectOf,
                        const std::function<bool(const T&)>& mirroredOf) {
  std::stable_sort(items.begin(), items.end(), [&](const T& a, const T& b) {
    const Rect ra = rectOf(a), rb = rectOf(b);
    return ra.y + ra.height > rb.y + rb.height;
  });
  for (size_t first = 0; first < items.size();) {
    const Rect head = rectOf(items[first]);
    size_t end = first + 1;
    while (end < items.size()) {
      const Rect r = rectOf(items[end]);
      auto within = [](const Rect& a, const Rect& b) {
        const float middle = a.y + a.height / 2;
        return middle >= b.y && middle <= b.y + b.height;
      };
      // Compared with the head of the row, not with the neighbour, so a staircase of ever lower
      // items can't chain into one row. With a head from 100 to 140, an item from 90 to 120 has
      // its middle at 105 and joins; one from 50 to 90 starts a new row.
      if (!within(r, head) && !within(head, r)) break;
      ++end;
    }
    const bool fromRight = mirroredOf(items[first]);
    std::stable_sort(items.begin() + static_cast<std::ptrdiff_t>(first),
                     items.begin() + static_cast<std::ptrdiff_t>(end), [&](const T& a, const T& b) {
                       const Rect ra = rectOf(a), rb = rectOf(b);
                       // A mirrored row begins at the right, so right edges are compared there.
                       return fromRight ? ra.x + ra.width > rb.x + rb.width : ra.x < rb.x;
                     });
    first = end;
  }
}

}  // namespace

// First gathers the fields and buttons that a press could reach, then puts them in reading order;
// one walk of the scene serves both steps.
std::vector<SceneObject*> InputRouter::KeyboardReachable() {
  const DrawnScene scene = WalkDrawn();
  // Where a rectangle is drawn, and whether a point of it can be seen.
  auto drawnRect = [&](const SceneObject& object) { return scene.Find(&object)->rect; };
  auto visibleCentre = [&](const DrawnScene::Entry& d, Vec2* centre) {
    Rect r = d.rect;
    // Only the part left after clipping counts, and the point tested later is the centre of that
    // part.
    if (d.placement.clipped) r = Intersect(r, d.placement.clip);
    if (r.width <= 0 || r.height <= 0) return false;
    *centre = {r.x + r.width / 2, r.y + r.height / 2};
    return true;
  };
  // On top where it stands: a press on it reaches it. One that a scroll view holds out of view
  // counts when a press in the view's visible part reaches the view.
  std::vector<SceneObject*> reachable;
  for (const DrawnScene::Entry& d : scene.entries) {
    SceneObject* object = d.object;
    if (!TakesKeyFocus(*object) || d.rect.width <= 0 || d.rect.height <= 0) continue;
    const Rect& full = d.rect;
    Vec2 middle{full.x + full.width / 2, full.y + full.height / 2};
    if (d.placement.Visible(middle)) {
      // A control whose middle is in sight but covered, by a dialog for instance, is out; it
      // doesn't get the milder test for scrolled-away controls below.
      if (HitIn(scene, middle).object == object) reachable.push_back(object);
      continue;
    }
    ScrollView* scroll = ScrollViewAbove(*object);
    const DrawnScene::Entry* view = scroll ? scene.Find(&scroll->gameObject()) : nullptr;
    Vec2 centre;
    if (!view || !visibleCentre(*view, &centre)) continue;
    // Nothing else lies there: what a press reaches is in the view, or what the view lies on.
    Hit hit = HitIn(scene, centre);
    if (hit.top && (Holds(scroll->gameObject(), hit.top) || Holds(*hit.top, &scroll->gameObject())))
      reachable.push_back(object);
  }
  // Reading order: a control outside scroll views stands for itself; the controls of a scroll
  // view come together, where the view stands, in their own reading order.
  struct Block {
    Rect rect;
    std::vector<SceneObject*> members;
    bool mirrored = false;
  };
  std::vector<Block> blocks;
  std::unordered_map<const ScrollView*, size_t> blockOf;
  for (SceneObject* object : reachable) {
    // The outermost view is used, so a row that scrolls sideways inside a scrolling page is sorted
    // together with the page.
    ScrollView* scroll = OutermostScrollView(*object);
    // A view that was not drawn has no rectangle to sort by. The check also makes sure that
    // drawnRect finds an entry below.
    if (!scroll || !scene.Find(&scroll->gameObject())) {
      blocks.push_back({drawnRect(*object), {object}, object->LayoutMirrored()});
      continue;
    }
    // For a new view this stores the index its block is about to get; for one seen before, it
    // returns the index already there.
    auto [it, added] = blockOf.emplace(scroll, blocks.size());
    if (added)
      blocks.push_back(
          {drawnRect(scroll->gameObject()), {}, scroll->gameObject().LayoutMirrored()});
    blocks[it->second].members.push_back(object);
  }
  std::function<Rect(SceneObject* const&)> objectRect = [&](SceneObject* const& object) {
    return drawnRect(*object);
  };
  std::function<bool(SceneObject* const&)> objectMirrored = [](SceneObject* const& object) {
    return object->LayoutMirrored();
  };
  // Members are sorted inside their block before the blocks are sorted as wholes, so Tab doesn't
  // leave a scroll view for a control beside it and then come back.
  for (Block& block : blocks)
    if (block.members.size() > 1) SortByReadingOrder(block.members, objectRect, objectMirrored);
  SortByReadingOrder<Block>(
      blocks, [](const Block& b) { return b.rect; }, [](const Block& b) { return b.mirrored; });
  std::vector<SceneObject*> ordered;
  for (const Block& block : blocks)
    ordered.insert(ordered.end(), block.members.begin(), block.members.end());
  return ordered;
}

void InputRouter::FocusByKeyboard(SceneObject& object) {
  // Set for a field too, so the next Tab goes on from it.
  keyFocus_.Reset(&object);
  if (auto* field = object.GetComponent<InputField>()) {
    FocusField(*field);
  } else if (FocusedField()) {
    Unfocus();
  }
  // Into view: each scroll view holding it, the innermost first, moves by as little as it can.
  for (SceneObject* o = object.Parent(); o; o = o->Parent()) {
    auto* scroll = o->GetComponent<ScrollView>();
    if (!scroll) continue;
    // Read again for each view, so that the move made by an inner view is taken into account.
    const Rect view = o->WorldRect();
    const Rect item = object.WorldRect();
    const Vec2 scale = o->WorldScale();
    float delta = 0;
    if (scroll->horizontal) {
      if (item.x + item.width > view.x + view.width)
        delta = item.x + item.width - view.x - view.width;
      // For an item wider than the view, the left edge wins. With a view from 0 to 100, an item
      // from 90 to 130 gives 30; one from 20 to 150 first gives 50, which would push its left edge
      // out, and ends with 20.
      if (item.x - delta < view.x) delta = item.x - view.x;
      if (scale.x != 0) delta /= scale.x;
      // A mirrored row hangs from the view's right edge and brings in what lies left of it as
      // the offset grows.
      if (auto* content = scroll->content.Get(); content && content->LayoutMirrored())
        delta = -delta;
    } else {
      // The content moves up as the offset grows: an item below the view needs more offset.
      if (item.y < view.y) delta = view.y - item.y;
      // Here the top edge wins for an item that is too tall. With a view from 0 to 100, an item
      // from -20 to 10 gives 20 and one from 90 to 120 gives -20.
      if (item.y + item.height + delta > view.y + view.height)
        delta = view.y + view.height - item.y - item.height;
      if (scale.y != 0) delta /= scale.y;
    }
    if (delta == 0) continue;
    scroll->ScrollBy(delta);
    scroll->onUserScroll.Invoke();
  }
}

void InputRouter::MoveKeyFocus(int step) {
  std::vector<SceneObject*> reachable = KeyboardReachable();
  if (reachable.empty()) return;
  // Without a Tab position the focused field counts, so Tab goes on from a field that was clicked.
  SceneObject* current = KeyFocus();
  if (!current)
    if (InputField* field = FocusedField()) current = &field->gameObject();
  auto it = std::find(reachable.begin(), reachable.end(), current);
  const int n = static_cast<int>(reachable.size());
  // Wraps at both ends; n is added because % keeps the sign. With 5 items, a step of -1 from 0
  // gives -1 + 5 = 4. A position no longer in the list starts at the first item, or at the last
  // when going back.
  int index = it == reachable.end()
                  ? (step > 0 ? 0 : n - 1)
                  : ((static_cast<int>(it - reachable.begin()) + step) % n + n) % n;
  FocusByKeyboard(*reachable[static_cast<size_t>(index)]);
}

void InputRouter::MoveToRegion(int step) {
  std::vector<SceneObject*> regions;
  for (const Ref<SceneObject>& region : runtime_.focusRegions)
    if (SceneObject* r = region.Get(); r && r->ActiveInHierarchy()) regions.push_back(r);
  if (regions.empty()) return;
  std::vector<SceneObject*> reachable = KeyboardReachable();
  SceneObject* current = KeyFocus();
  if (!current)
    if (InputField* field = FocusedField()) current = &field->gameObject();
  const int n = static_cast<int>(regions.size());
  int at = -1;
  for (int i = 0; i < n && current; ++i)
    if (Holds(*regions[static_cast<size_t>(i)], current)) at = i;
  // Tries the regions in turn and passes over those with nothing to reach. With 3 regions, from 2
  // and a step of 1, it tries 0, 1 and then 2 itself. Outside any region, it starts at the first
  // or, going back, at the last.
  for (int k = 1; k <= n; ++k) {
    const int from = at < 0 ? (step > 0 ? -1 : n) : at;
    SceneObject* region = regions[static_cast<size_t>(((from + step * k) % n + n) % n)];
    auto first = std::find_if(reachable.begin(), reachable.end(),
                              [&](SceneObject* object) { return Holds(*region, object); });
    if (first == reachable.end()) continue;
    FocusByKeyboard(**first);
    return;
  }
}

void InputRouter::KeyDown(Key key, KeyModifiers mods) {
  // The app's own handler sees a key first and may keep it from the rest of the router.
  if (runtime_.keyHandler && Enabled() && runtime_.keyHandler(key, mods)) return;
  if (key == Key::Tab) {
    if (Enabled()) MoveKeyFocus(mods.shift ? -1 : 1);
    return;
  }
  if (key == Key::NextRegion) {
    if (Enabled()) MoveToRegion(mods.shift ? -1 : 1);
    return;
  }
  InputField* field = FocusedField();
  auto* selectedLabel =
      selectedText_.Get() ? selectedText_.Get()->GetComponent<RichTextLabel>() : nullptr;
  // When a rich text and the field both have a selection, Copy goes to the field's.
  const bool fieldSelection = field && field->caret != field->selectionAnchor;
  if (key == Key::Copy && selectedLabel && selectedLabel->HasSelection() && !fieldSelection) {
    if (platform::Clipboard* clipboard = runtime_.services.clipboard)
      clipboard->SetText(selectedLabel->SelectedText());
    return;
  }
  if (!field) {
    // Enter or Space taps the button the keyboard reached.
    SceneObject* focus = KeyFocus();
    if ((key == Key::Enter || key == Key::Space) && focus && Enabled())
      if (auto* button = focus->GetComponent<Button>()) button->Tap();
    return;
  }
  const std::string& text = field->Text();
  const int size = static_cast<int>(text.size());
  // The bounds describe the text before the edit, so a case that changes the text must not use
  // them afterwards.
  const int from = std::clamp(std::min(field->caret, field->selectionAnchor), 0, size);
  const int to = std::clamp(std::max(field->caret, field->selectionAnchor), 0, size);
  platform::Clipboard* clipboard = runtime_.services.clipboard;
  const bool editable = field->interactable;
  switch (key) {
    case Key::Backspace:
      if (!editable) return;
      if (from != to) {
        DeleteRange(*field, from, to);
      } else {
        DeleteRange(*field, PreviousBoundary(text, from, mods.ctrl), from);
      }
      return;
    case Key::Delete:
      if (!editable) return;
      if (from != to) {
        DeleteRange(*field, from, to);
      } else {
        DeleteRange(*field, from, NextBoundary(text, from, mods.ctrl));
      }
      return;
    case Key::Left:
    case Key::Right: {
      // Shaped text (Arabic) moves in visual order, as drawn: Left goes left, also where
      // right-to-left text reads onwards that way.
      const bool right = key == Key::Right;
      if (auto display = DisplayOf(*field)) {
        const int32_t caret16 = field->Utf16Index(field->caret);
        const bool rtl =
            display->lines[static_cast<size_t>(display->CaretLine(caret16))].rightToLeft;
        if (from != to && !mods.shift && !mods.ctrl) {
          // A selection collapses to its end on that side.
          const float xFrom = display->CaretX(field->Utf16Index(from));
          const float xTo = display->CaretX(field->Utf16Index(to));
          // With from drawn left of to, Right gives true == true and goes to to; where the text
          // runs right to left, xFrom is the larger and Right goes to from.
          return MoveCaret(*field, (xFrom < xTo) == right ? to : from, false);
        }
        if (mods.ctrl) {
          // Word steps follow reading order, so Left is forward in a right-to-left line.
          const bool forward = right != rtl;
          return MoveCaret(*field,
                           forward ? NextBoundary(text, field->caret, true)
                                   : PreviousBoundary(text, field->caret, true),
                           mods.shift);
        }
        return MoveCaret(*field, VisualStep(*field, *display, right), mods.shift);
      }
      if (!right) {
        // With a selection, a plain arrow key only collapses it and moves no further.
        if (from != to && !mods.shift && !mods.ctrl) return MoveCaret(*field, from, false);
        return MoveCaret(*field, PreviousBoundary(text, field->caret, mods.ctrl), mods.shift);
      }
      if (from != to && !mods.shift && !mods.ctrl) return MoveCaret(*field, to, false);
      return MoveCaret(*field, NextBoundary(text, field->caret, mods.ctrl), mods.shift);
    }
    case Key::Undo:
      if (editable) field->Undo();
      return;
    case Key::Redo:
      if (editable) field->Redo();
      return;
    case Key::Space:  // arrives as typed text
    case Key::Tab:
    case Key::New:
    case Key::Help:
    case Key::NextRegion:
    case Key::ZoomIn:
    case Key::ZoomOut:
    case Key::ZoomReset:
      return;
    case Key::Home:
    case Key::End:
    case Key::Up:
    case Key::Down: {
      if (auto display = DisplayOf(*field); display && (key == Key::Up || key == Key::Down)) {
        // The place nearest to the caret's x on the line drawn above or below.
        const int32_t caret16 = field->Utf16Index(field->caret);
        const int next = display->CaretLine(caret16) + (key == Key::Up ? -1 : 1);
        // Stands when there is no line above the first or below the last.
        int target = key == Key::Up ? 0 : size;
        if (next >= 0 && next < static_cast<int>(display->lines.size())) {
          const TextLine& n = display->layout->lines[static_cast<size_t>(next)];
          const int32_t index = display->IndexAt(display->CaretX(caret16), n.top + n.height / 2);
          target = static_cast<int>(ByteOffsetFromUtf16Index(text, static_cast<size_t>(index)));
        }
        return MoveCaret(*field, target, mods.shift);
      }
      auto layout = FieldLayout(*field);
      // Without a layout the text is treated as one line, so Home and Up go to its start, End and
      // Down to its end.
      if (!layout || layout->lines.empty()) {
        bool start = key == Key::Home || key == Key::Up;
        return MoveCaret(*field, start ? 0 : size, mods.shift);
      }
      int32_t caret16 = field->Utf16Index(field->caret);
      int line = layout->LineOfCharacter(caret16);
      const TextLine& l = layout->lines[static_cast<size_t>(line)];
      int target = field->caret;
      if (key == Key::Home) {
        target = static_cast<int>(l.firstByte);
      } else if (key == Key::End) {
        // For a line of 5 bytes from byte 10 with another line after it, end is 15 and the caret
        // goes to 14; on the last line it stays 15.
        size_t end = l.firstByte + l.byteCount;
        // Stop before the line break or the wrapping space that ends the line.
        if (line + 1 < static_cast<int>(layout->lines.size()) && end > l.firstByte) --end;
        target = static_cast<int>(end);
      } else {
        int next = line + (key == Key::Up ? -1 : 1);
        if (next < 0) {
          target = 0;
        } else if (next >= static_cast<int>(layout->lines.size())) {
          target = size;
        } else {
          const TextLine& n = layout->lines[static_cast<size_t>(next)];
          // The x is taken from the caret's present place and not remembered, so passing through a
          // short line changes the column. The middle of the line's height keeps the point inside
          // that line.
          int32_t index = layout->CharacterIndexAt(layout->characterX[static_cast<size_t>(caret16)],
                                                   n.top + n.height / 2);
          target = static_cast<int>(ByteOffsetFromUtf16Index(text, static_cast<size_t>(index)));
        }
      }
      return MoveCaret(*field, target, mods.shift);
    }
    case Key::Enter:
      if (mods.shift && field->multiLine) {
        if (editable) field->Insert("\n");
        return;
      }
      composition_.clear();
      // Dropped before Submit, so a focus that a listener sets during it is not cleared
      // afterwards.
      focused_.Reset();
      field->Submit();
      return;
    case Key::Escape:
      Unfocus();
      return;
    case Key::SelectAll:
      field->selectionAnchor = 0;
      field->caret = size;
      return;
    case Key::Copy:
    case Key::Cut:
      // A secret never leaves its field.
      if (from == to || !clipboard || field->masked) return;
      clipboard->SetText(text.substr(static_cast<size_t>(from), static_cast<size_t>(to - from)));
      // On a field that can't be edited, Cut only copies.
      if (key == Key::Cut && editable) DeleteRange(*field, from, to);
      return;
    case Key::Paste:
      if (clipboard && editable) field->Insert(clipboard->GetText());
      return;
  }
}

// The result is in WorldRect's coordinates, with y up. It is false when no field is being edited
// or the field has no label.
bool InputRouter::CaretRect(Rect* out) const {
  InputField* field = FocusedField();
  if (!field) return false;
  const Label* label = field->textComponent.Get();
  if (!label) return false;
  const SceneObject& object = label->gameObject();
  Rect r = object.WorldRect();
  Vec2 s = object.WorldScale();
  if (auto display = DisplayOf(*field)) {
    const int32_t caret16 = field->Utf16Index(field->caret);
    const int lineIndex = display->CaretLine(caret16);
    const TextLine& line = display->layout->lines[static_cast<size_t>(lineIndex)];
    float x = display->CaretX(caret16);
    // Text is measured down from the top of the box, the world up from the bottom. For a box from
    // 200 to 300 at a scale of 2, a line ending 30 below the top has its lower edge at 300 - 60 =
    // 240.
    float top =
        line.top + FieldScrollY(*field, *display->layout, s.y != 0 ? r.height / s.y : 0, lineIndex);
    *out = {r.x + x * s.x, r.y + r.height - (top + line.height) * s.y, 2 * s.x, line.height * s.y};
    return true;
  }
  auto layout = FieldLayout(*field);
  // With nothing laid out, the caret stands at the left edge over the full height of the box, so
  // the caller still gets a place.
  if (!layout || layout->lines.empty()) {
    *out = {r.x, r.y, 2, r.height};
    return true;
  }
  int32_t caret16 = field->Utf16Index(field->caret);
  const TextLine& line = layout->lines[static_cast<size_t>(layout->LineOfCharacter(caret16))];
  float width = s.x != 0 ? r.width / s.x : 0;
  // The reverse of PlaceCaret, which takes the origin off.
  float x = layout->characterX[static_cast<size_t>(caret16)] + LabelOriginX(*label, *layout, width);
  float top = line.top + FieldScrollY(*field, *layout, s.y != 0 ? r.height / s.y : 0);
  *out = {r.x + x * s.x, r.y + r.height - (top + line.height) * s.y, 2 * s.x, line.height * s.y};
  return true;
}

}  // namespace engine
