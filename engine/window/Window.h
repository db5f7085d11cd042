#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "engine/core/Math.h"
#include "platform/a11y/AccessibleTree.h"

namespace engine {

class Runtime;
class InputRouter;

namespace window {

struct WindowOptions {
  // Window points per canvas unit; 0 fits the phone-shaped canvas to the display. A window
  // that would not fit the display's usable area is shrunk to fit, keeping its shape.
  float scale = 0;
  std::string title = "Tulvor AI";
  // The window's class (X11 WM_CLASS, Wayland app id), which desktops match to the program's
  // desktop entry (its StartupWMClass). Empty: SDL's default, the program's file name.
  std::string windowClass;
  // Plays the audio sources when a sound device is there.
  bool audio = true;
  // Where the window's size and place ("x y width height") are kept between runs; empty: not
  // kept. A remembered size is used when no scale is asked and it fits the display.
  std::string geometryFile;
};

// The app's window: draws the scene each frame at the drawable's full resolution (sharp on
// high-density screens), resizable, with the canvas fitted and centred; routes mouse, touch,
// wheel, keyboard and input-method text to the scene through an InputRouter; puts the system
// clipboard (and, when there is a sound device, audio output) in the runtime's services while
// it is open; and tells the runtime it is paused while minimised or hidden.
class Window {
 public:
  Window(Runtime& runtime, WindowOptions options);
  ~Window();
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;

  // Opens the window. False (with a reason) when there is no display.
  bool Open(std::string* error);
  // Handles the events that have arrived. Returns false once the window was closed.
  bool HandleEvents();
  // Draws the scene and shows it, unless the picture shown already is what it would draw.
  void Draw();
  // Frames drawn and shown so far.
  uint64_t DrawnFrames() const;
  // The SDL renderer drawing the window ("software", "opengl", ...); empty before Open.
  std::string RendererName() const;
  // One frame of the app: events, the runtime's frame, drawing.
  void RunFrame();
  // Lets `seconds` of real time pass, handling events as they arrive; with `untilEvent`, the
  // first event handled ends it sooner.
  void Idle(double seconds, bool untilEvent = false);
  bool Closed() const;
  // Draws the current frame and writes the canvas part of it as PNG.
  bool SaveScreenshot(const std::string& path, std::string* error);

  InputRouter& input();
  // Widens the runtime's canvas to the window's shape (done at the start of every frame).
  void FitCanvas();
  // Where a canvas rectangle (y up) is on the screen, in desktop pixels (y down), as last drawn.
  platform::a11y::ScreenRect ScreenRectOf(const Rect& canvas) const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace window
}  // namespace engine
