// The help of the window's console commands: text alone, part of the engine layer itself (no
// SDL), so that a program lists the commands without opening the window module.
#include <vector>

#include "engine/console/Console.h"
#include "engine/window/WindowCommands.h"

namespace engine::window {

const std::vector<CommandHelp>& WindowCommandHelp() {
  static const std::vector<CommandHelp> help = {
      {"screenshot FILE",
       "writes what the window shows as a PNG file (headless: the scene drawn in software)"},
      {"rect NAME",
       "where an object is drawn: x y width height in canvas units, from the bottom left"},
      {"drawn", "how many frames the window has drawn and shown (0 without a window)"},
      {"renderer", "the SDL renderer drawing the window (software, opengl, ...), or none"},
      {"focus [walk]",
       "the object with the keyboard focus (a field, or a control reached with Tab); with "
       "walk, every control Tab reaches, in order, one path a line, then an empty line"},
      {"key KEY",
       "presses a key as the keyboard does: tab, shift+tab, enter, space, escape, f1, f6, "
       "shift+f6, ctrl+n, ctrl+=, ctrl+-, ctrl+0, ctrl+/, ..."},
  };
  return help;
}

}  // namespace engine::window
