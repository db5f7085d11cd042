/*
 * Turns a written key such as "Ctrl+C" into a Key plus the modifiers held. The text is lowercased,
 * leading modifier prefixes are peeled off into flags, and what remains must equal a table name
 * exactly.
 */
#include "engine/input/KeyNames.h"

#include <cctype>
#include <string>

namespace engine {

std::optional<KeyPress> ParseKeyPress(std::string_view text) {
  std::string rest;
  for (char c : text) rest += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  KeyModifiers modifiers;
  for (;;) {
    // The size test leaves a bare prefix in place, so "shift+" alone matches no name. Prefixes
    // come off in either order and may repeat; "ctrl++" loses five characters and leaves "+",
    // which is ZoomIn.
    if (rest.rfind("shift+", 0) == 0 && rest.size() > 6) {
      modifiers.shift = true;
      rest.erase(0, 6);
    } else if (rest.rfind("ctrl+", 0) == 0 && rest.size() > 5) {
      modifiers.ctrl = true;
      rest.erase(0, 5);
    } else {
      break;
    }
  }
  struct Named {
    const char* name;
    Key key;
    bool needsCtrl;
  };
  static constexpr Named kNames[] = {
      {"tab", Key::Tab, false},
      {"enter", Key::Enter, false},
      {"space", Key::Space, false},
      {"escape", Key::Escape, false},
      {"backspace", Key::Backspace, false},
      {"delete", Key::Delete, false},
      {"left", Key::Left, false},
      {"right", Key::Right, false},
      {"up", Key::Up, false},
      {"down", Key::Down, false},
      {"home", Key::Home, false},
      {"end", Key::End, false},
      {"f1", Key::Help, false},
      {"f6", Key::NextRegion, false},
      {"n", Key::New, true},
      {"=", Key::ZoomIn, true},
      {"+", Key::ZoomIn, true},
      {"-", Key::ZoomOut, true},
      {"0", Key::ZoomReset, true},
      {"/", Key::Help, true},
      {"a", Key::SelectAll, true},
      {"c", Key::Copy, true},
      {"x", Key::Cut, true},
      {"v", Key::Paste, true},
      {"z", Key::Undo, true},
      {"y", Key::Redo, true},
  };
  for (const Named& named : kNames) {
    // Without ctrl, a shortcut name such as "c" is passed over and yields nothing.
    if (rest != named.name || (named.needsCtrl && !modifiers.ctrl)) continue;
    Key key = named.key;
    // "ctrl+shift+z" becomes Redo, with shift still set in the returned modifiers.
    if (key == Key::Undo && modifiers.shift) key = Key::Redo;
    return KeyPress{key, modifiers};
  }
  return std::nullopt;
}

}  // namespace engine
