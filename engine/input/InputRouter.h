#pragma once

#include <string>
#include <unordered_map>
#include <vector>

#include "engine/core/Math.h"
#include "engine/core/Ref.h"
#include "engine/input/Keys.h"
#include "engine/input/SceneWalk.h"

namespace engine {

class Runtime;
class SceneObject;
class InputField;
class ScrollView;
class ScrollBar;
class Slider;

// Delivers a user's pointer, wheel, keyboard and text input to the scene's widgets, as a
// window receives them. Points are canvas units (y up). Nothing reaches the widgets while the
// scene's event dispatcher is inactive.
//
// A press goes to the topmost drawn object under the pointer that takes taps (an image with
// raycastTarget, a label or a widget), and from it to the nearest widget at or above it: a
// button is tapped when the pointer is released over the same button; an input field takes
// the keyboard focus and places its caret; a slider or scroll bar follows the pointer. A press
// that moves further than kDragThreshold inside a scroll view scrolls it instead. The widget
// last pressed becomes the runtime's selected object.
class InputRouter {
 public:
  static constexpr float kDragThreshold = 12;

  explicit InputRouter(Runtime& runtime);

  // A press from a mouse selects text in an answer by dragging; one from a finger (or a test)
  // drags a scroll view.
  enum class PointerKind { Touch, Mouse };
  void PointerDown(Vec2 point, PointerKind kind = PointerKind::Touch);
  void PointerMove(Vec2 point);
  void PointerUp(Vec2 point);
  // One wheel step is one notch; positive notches move towards the top of the content.
  void Wheel(Vec2 point, float notches);
  // A key goes first to the runtime's key handler (the app's shortcuts, Escape), then to the
  // focused input field. Tab and Shift+Tab move the keyboard focus through the buttons and
  // fields that can be reached (see KeyboardReachable); F6 (NextRegion) moves it to the next of
  // the runtime's focus regions that holds one of them, Shift+F6 to the one before. Enter or
  // Space taps the focused button. In a field, a caret step or a Backspace takes a whole
  // user-perceived character (grapheme cluster); with Ctrl, a word.
  void KeyDown(Key key, KeyModifiers modifiers = {});
  // Takes a focus the app asked for (Runtime::focusRequest): a field, or a button the
  // keyboard can reach. Runs once a frame.
  void Sync();
  // What Tab walks through, in reading order: the enabled buttons and fields that are drawn and
  // on top where they stand (not under a panel), including those that a scroll view holds out
  // of its view while the view itself can be seen. Reading order goes by rows from the top,
  // left to right in a row (right to left in a mirrored layout); a scroll view's controls come
  // together, in their own reading order, where the view stands.
  std::vector<SceneObject*> KeyboardReachable();
  // Gives the keyboard focus to `object` (a field takes editing), scrolling the views that
  // hold it until it is in view.
  void FocusByKeyboard(SceneObject& object);
  // The button or field that the keyboard reached with Tab, for the focus ring; null once the
  // pointer is used.
  SceneObject* KeyFocus() const;
  // Typed or committed input-method text, inserted at the focused field's caret.
  void TextInput(const std::string& text);
  // The input method's text being composed (not yet part of the field); empty when none.
  void SetComposition(std::string text) { composition_ = std::move(text); }
  const std::string& Composition() const { return composition_; }

  // What a press at `point` reaches.
  struct Hit {
    SceneObject* object = nullptr;  // the widget taking the press, or nullptr
    Rect rect;                      // its drawn rectangle
    DrawPlacement placement;        // its placement (for mapping points into it)
    ScrollView* scroll = nullptr;   // the nearest scroll view around the hit
    SceneObject* top = nullptr;     // the topmost object that takes taps, widget or not
    DrawPlacement topPlacement;
  };
  Hit HitTest(Vec2 point);

  // The field with the keyboard focus, if it still has it.
  InputField* FocusedField() const;
  // Ends editing of the focused field (as a press elsewhere does).
  void Unfocus();
  SceneObject* Hovered() const { return hovered_.Get(); }
  // Where the pointer was last seen (canvas units), and whether it has been seen at all.
  Vec2 PointerPosition() const { return lastPoint_; }
  bool PointerKnown() const { return pointerKnown_; }
  // The button held down under the pointer, if any.
  SceneObject* Pressed() const { return pressed_.Get(); }
  // The focused field's caret in canvas units; false when no field is focused.
  bool CaretRect(Rect* out) const;

 private:
  bool Enabled();
  // The scene as drawn, in drawing order, so that several hit tests can share one walk.
  struct DrawnScene {
    struct Entry {
      SceneObject* object;
      Rect rect;
      DrawPlacement placement;
      bool takesTaps;
    };
    std::vector<Entry> entries;
    std::unordered_map<const SceneObject*, size_t> index;
    const Entry* Find(const SceneObject* object) const {
      auto it = index.find(object);
      return it == index.end() ? nullptr : &entries[it->second];
    }
  };
  DrawnScene WalkDrawn();
  Hit HitIn(const DrawnScene& scene, Vec2 point);
  void PlaceCaret(InputField& field, Vec2 point, bool extend);
  void MoveCaret(InputField& field, int to, bool extend);
  void DeleteRange(InputField& field, int from, int to);
  // Hands a tap to the Markdown label under it; true when a link or copy control took it.
  bool TapText(Vec2 point);
  // The point in a label's units from its top-left corner (rendered Markdown's offset taken
  // off); false when the label has no rendered Markdown.
  bool LabelPoint(SceneObject& object, const DrawPlacement& placement, Vec2 point, float* x,
                  float* y);
  // Moves the hover to `object`, telling the buttons left and entered.
  void SetHovered(SceneObject* object);
  void MoveKeyFocus(int step);
  void MoveToRegion(int step);
  void FocusField(InputField& field);

  Runtime& runtime_;
  Ref<InputField> focused_;
  Ref<SceneObject> hovered_;
  Ref<SceneObject> pressed_;
  Ref<ScrollView> scroll_;
  Ref<Slider> slider_;
  Ref<ScrollBar> bar_;
  Hit press_;
  bool selecting_ = false;
  bool dragging_ = false;
  Vec2 pressPoint_{};
  Vec2 lastPoint_{};
  bool pointerKnown_ = false;
  // A label under the press whose links and copy controls take taps.
  Ref<SceneObject> pressedText_;
  Ref<SceneObject> keyFocus_;
  Ref<SceneObject> selectedText_;  // the label with a text selection, for Ctrl+C
  bool selectingText_ = false;
  DrawPlacement pressedTextPlacement_;
  std::string composition_;
};

}  // namespace engine
