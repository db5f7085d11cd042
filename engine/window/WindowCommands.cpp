/*
 * Registers console commands that inspect and drive a running scene: taking screenshots, pressing
 * keys, and reporting focus, frame counts and where objects are drawn. The handlers are lambdas
 * that run long after the registering call has returned, so the runtime, the console and a given
 * window must outlive them. With a window they use its input router and its pixels; without one
 * they fall back on a router of their own and an offscreen canvas, which they share ownership of.
 */
#include "engine/window/WindowCommands.h"

#include <memory>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>

#include "engine/console/Console.h"
#include "engine/input/InputRouter.h"
#include "engine/input/KeyNames.h"
#include "engine/input/SceneWalk.h"
#include "engine/runtime/Runtime.h"
#include "engine/scene/SceneObject.h"
#include "engine/widgets/InputField.h"
#include "engine/window/OffscreenCanvas.h"
#include "engine/window/Window.h"

namespace engine::window {

namespace {

// A path `Runtime::Find` resolves to `object`: names from the scene root, "#N" where a name is
// shared with a sibling.
std::string PathOf(const SceneObject& object, const SceneObject& root) {
  std::string path;
  // Climbs from the object and puts each name in front of the path so far. The root itself is left
  // out, so asking for the root gives an empty path.
  for (const SceneObject* o = &object; o && o != &root; o = o->Parent()) {
    std::string segment = o->name;
    if (const SceneObject* parent = o->Parent()) {
      int same = 0;
      for (const auto& child : parent->Children()) same += child->name == o->name ? 1 : 0;
      // The object counts itself, so a name used once gives 1 and stays. With two siblings named
      // "Item" the count is 2 and the sibling index replaces the name.
      if (same > 1) segment = "#" + std::to_string(o->SiblingIndex());
    }
    path = path.empty() ? segment : segment + "/" + path;
  }
  return path;
}

}  // namespace

void AddWindowCommands(Console& console, Runtime& runtime, Window* window) {
  // Without a window, the keyboard's commands go through an input router of their own.
  std::shared_ptr<InputRouter> ownInput;
  if (!window) ownInput = std::make_shared<InputRouter>(runtime);
  // Copies the shared pointer, which keeps the private router alive for as long as a command still
  // holds this lambda.
  auto input = [window, ownInput]() -> InputRouter& {
    return window ? window->input() : *ownInput;
  };
  console.keyFocus = [input]() -> SceneObject* { return input().KeyFocus(); };
  // A shared pointer around the unique one keeps the lambda copyable. The canvas is built at the
  // first screenshot without a window and reused afterwards.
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
  console.AddCommand("focus", Console::kRestOfLine,
                     [input, &runtime](auto& args, std::ostream& out) {
                       InputRouter& router = input();
                       router.Sync();
                       if (args[0] == "walk") {
                         for (SceneObject* object : router.KeyboardReachable())
                           out << PathOf(*object, runtime.SceneRoot()) << '\n';
                         // The extra line end marks where a list of unknown length stops, and
                         // flushes it to the reader.
                         out << std::endl;
                         return;
                       }
                       if (!args[0].empty())
                         throw std::invalid_argument("focus takes nothing or walk");
                       // A control with the key focus comes before a focused text field. With
                       // neither, an empty line is still printed, so a reader waiting for one line
                       // gets it.
                       const SceneObject* object = router.KeyFocus();
                       if (!object)
                         if (const InputField* field = router.FocusedField())
                           object = &field->gameObject();
                       out << (object ? object->name : std::string()) << std::endl;
                     });
  console.AddCommand("key", 1, [input](auto& args, auto&) {
    // Parsed before the router is touched, so an unknown key name throws without side effects.
    const std::optional<KeyPress> press = ParseKeyPress(args[0]);
    if (!press) throw std::invalid_argument("unknown key " + args[0]);
    InputRouter& router = input();
    router.Sync();
    router.KeyDown(press->key, press->modifiers);
  });
  console.AddCommand("rect", 1, [&console, &runtime](auto& args, std::ostream& out) {
    SceneObject& target = console.Resolve(args[0]);
    // The fallback for an object that neither walk visits; a visit replaces it with the rectangle
    // the walk reports.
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
