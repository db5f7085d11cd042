#pragma once

#include <memory>
#include <vector>

#include "engine/console/Console.h"
#include "engine/runtime/Screen.h"
#include "platform/audio/Microphone.h"
#include "platform/module/ModuleLoader.h"

class AppHost;

// The window layer (SDL2 and the libraries it brings: X11, sound, picture codecs) as a module
// of its own, opened with OpenModule<WindowModule>: a windowed run opens it at start, a
// headless run only when the screen is first read (a screenshot, a shared screenshot) or a
// window command is first given, so that a headless run maps none of SDL. The module's code
// uses the program's own (the engine, the app), which the program exports for it. It stays
// open once opened.
class WindowModule {
 public:
  static constexpr const char* kFile = "libtulvor-window.so";
  static constexpr const char* kEntry = "tulvor_window_v1";
  static constexpr platform::Unload kUnload = platform::Unload::Never;

  // The scene drawn with the software renderer, for reading the screen headless.
  virtual std::unique_ptr<engine::Screen> MakeCanvasScreen(engine::Runtime& runtime) = 0;
  // Adds the window's console commands for a run without a window (screenshot draws the scene
  // in software).
  virtual void AddHeadlessCommands(engine::Console& console, engine::Runtime& runtime) = 0;
  // The system's microphone (SDL capture); nullptr where the build captures no sound.
  virtual std::unique_ptr<platform::Microphone> MakeMicrophone() = 0;
  // Runs the started app in a window until it is closed (with the console on standard input
  // when `console`); the program's exit status.
  virtual int RunWindow(AppHost& host, float scale, bool console) = 0;

 protected:
  ~WindowModule() = default;
};
