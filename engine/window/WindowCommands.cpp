#include "engine/window/WindowCommands.h"

#include <memory>
#include <ostream>
#include <stdexcept>

#include "engine/console/Console.h"
#include "engine/input/InputRouter.h"
#include "engine/input/SceneWalk.h"
#include "engine/runtime/Runtime.h"
#include "engine/scene/SceneObject.h"
#include "engine/widgets/InputField.h"
#include "engine/window/OffscreenCanvas.h"
#include "engine/window/Window.h"

namespace engine::window {

const std::vector<CommandHelp>& WindowCommandHelp() {
  static const std::vector<CommandHelp> help = {
      {"screenshot FILE",
       "writes what the window shows as a PNG file (headless: the scene drawn in software)"},
      {"rect NAME",
       "where an object is drawn: x y width height in canvas units, from the bottom left"},
      {"drawn", "how many frames the window has drawn and shown (0 without a window)"},
      {"renderer", "the SDL renderer drawing the window (software, opengl, ...), or none"},
      {"focus", "the object with the keyboard focus (a field, or a control reached with Tab)"},
  };
  return help;
}

void AddWindowCommands(Console& console, Runtime& runtime, Window* window) {
  console.keyFocus = [window]() -> SceneObject* {
    return window ? window->input().KeyFocus() : nullptr;
  };
  auto offscreen = std::make_shared<std::unique_ptr<OffscreenCanvas>>();
  console.AddCommand("screenshot", 1, [&runtime, window, offscreen](auto& args, auto&) {
    if (args[0].empty()) throw std::invalid_argument("screenshot needs a file name");
    std::string error;
    if (window) {
      if (!window->SaveScreenshot(args[0], &error)) throw std::runtime_error(error);
      return;
    }
    if (!*offscreen) *offscreen = std::make_unique<OffscreenCanvas>(runtime);
    if (!(*offscreen)->Ok(&error)) throw std::runtime_error(error);
    (*offscreen)->Draw();
    if (!(*offscreen)->SavePng(args[0], &error)) throw std::runtime_error(error);
  });
  console.AddCommand("drawn", 0, [window](auto&, std::ostream& out) {
    out << (window ? window->DrawnFrames() : 0) << std::endl;
  });
  console.AddCommand("renderer", 0, [window](auto&, std::ostream& out) {
    out << (window ? window->RendererName() : std::string("none")) << std::endl;
  });
  console.AddCommand("focus", 0, [window](auto&, std::ostream& out) {
    const SceneObject* object = nullptr;
    if (window) {
      object = window->input().KeyFocus();
      if (!object)
        if (const InputField* field = window->input().FocusedField()) object = &field->gameObject();
    }
    out << (object ? object->name : std::string()) << std::endl;
  });
  console.AddCommand("rect", 1, [&console, &runtime](auto& args, std::ostream& out) {
    SceneObject& target = console.Resolve(args[0]);
    Rect found = target.WorldRect();
    auto visit = [&](SceneObject& object, const Rect& rect, const DrawPlacement&) {
      if (&object == &target) found = rect;
    };
    WalkScene(runtime.SceneRoot(), visit);
    WalkScene(runtime.SurvivorRoot(), visit);
    out << found.x << ' ' << found.y << ' ' << found.width << ' ' << found.height << std::endl;
  });
}

}  // namespace engine::window
