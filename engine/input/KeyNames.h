#pragma once

#include <optional>
#include <string_view>

#include "engine/input/Keys.h"

namespace engine {

struct KeyPress {
  Key key;
  KeyModifiers modifiers;
};

// A key as the console writes it: a name ("tab", "enter", "space", "escape", "backspace",
// "delete", "left", "right", "up", "down", "home", "end", "f1", "f6") or a shortcut ("ctrl+n",
// "ctrl+=", "ctrl++", "ctrl+-", "ctrl+0", "ctrl+/", "ctrl+a", "ctrl+c", "ctrl+x", "ctrl+v",
// "ctrl+z", "ctrl+y"), with "shift+" and "ctrl+" before it as held; case does not matter.
// Nothing for anything else.
std::optional<KeyPress> ParseKeyPress(std::string_view text);

}  // namespace engine
