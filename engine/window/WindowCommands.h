#pragma once

#include <vector>

#include "engine/console/Console.h"

namespace engine {

class Runtime;

namespace window {

class Window;

// Adds the window's console commands:
//   screenshot FILE   writes the current frame as PNG: the window's own pixels when `window`
//                     is given, otherwise the scene drawn with the software renderer.
//   rect NAME         prints where an object is drawn: "x y width height" in canvas units
//                     (y up, from the bottom left of the 750 × 1334 canvas).
void AddWindowCommands(Console& console, Runtime& runtime, Window* window);
// The help of the commands AddWindowCommands adds.
const std::vector<CommandHelp>& WindowCommandHelp();

}  // namespace window
}  // namespace engine
