#pragma once

namespace engine {

// Keys the widgets and the app act on, with the shortcuts already told apart from typed
// letters (Copy is Ctrl+C, Undo Ctrl+Z, Redo Ctrl+Shift+Z or Ctrl+Y, New Ctrl+N). Help is F1 or
// Ctrl+/, NextRegion F6 (with Shift, the region before), ZoomIn Ctrl+= (or Ctrl++ or a Ctrl+wheel
// notch up), ZoomOut Ctrl+- (or a Ctrl+wheel notch down), ZoomReset Ctrl+0.
enum class Key {
  Backspace,
  Delete,
  Left,
  Right,
  Up,
  Down,
  Home,
  End,
  Enter,
  Escape,
  SelectAll,
  Copy,
  Cut,
  Paste,
  Tab,
  Space,
  Undo,
  Redo,
  New,
  Help,
  NextRegion,
  ZoomIn,
  ZoomOut,
  ZoomReset
};
struct KeyModifiers {
  bool shift = false;
  bool ctrl = false;
};

}  // namespace engine
