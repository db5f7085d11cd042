#pragma once

namespace engine {

// Keys the widgets and the app act on, with the shortcuts already told apart from typed
// letters (Copy is Ctrl+C, Undo Ctrl+Z, Redo Ctrl+Shift+Z or Ctrl+Y, New Ctrl+N).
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
  New
};
struct KeyModifiers {
  bool shift = false;
  bool ctrl = false;
};

}  // namespace engine
