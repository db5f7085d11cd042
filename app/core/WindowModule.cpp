// The window layer as a module (WindowModule.h): the SDL window, its console commands, the
// software screen and the SDL microphone, built with the program's engine and app code, which
// the program exports.
#include "app/core/WindowModule.h"

#include <chrono>
#include <deque>
#include <iostream>
#include <string>
#include <thread>

#include "app/core/AppConsole.h"
#include "app/core/AppHost.h"
#include "engine/a11y/AccessibleScene.h"
#include "engine/input/InputRouter.h"
#include "engine/runtime/BackgroundAction.h"
#include "engine/window/CanvasScreen.h"
#include "engine/window/Window.h"
#include "engine/window/WindowCommands.h"
#include "platform/a11y/AtspiBridge.h"
#if TULVOR_HAS_SDL_CAPTURE
#include "platform/sdl/SdlMicrophone.h"
#endif

#ifndef TULVOR_VERSION
#define TULVOR_VERSION "0"
#endif

namespace {

// Console lines read on a thread of their own and handed to the main thread; the main loop
// runs them between frames, never inside one.
class ConsoleReader {
 public:
  ConsoleReader() {
    // A read from standard input cannot be interrupted, so the thread is left to end on its
    // own: once the reader is gone, what it still reads is dropped.
    std::thread([context = reading_.Handle(), this] {
      std::string line;
      while (!context.Cancelled() && std::getline(std::cin, line))
        context.Post([this, line] { lines_.push_back(line); });
    }).detach();
  }
  // The lines delivered so far (main thread only).
  std::deque<std::string>& Lines() { return lines_; }

 private:
  std::deque<std::string> lines_;
  engine::BackgroundAction reading_;  // last: cancelled before the lines go
};

int RunInWindow(AppHost& host, float scale, bool console) {
  engine::window::WindowOptions options;
  options.scale = scale;
  // The class the desktop entry names in StartupWMClass.
  options.windowClass = "tulvor";
  // The window's size and place are remembered in the data folder.
  std::string dataDir =
      host.options().dataDir.empty() ? AppHost::DefaultDataDir() : host.options().dataDir;
  options.geometryFile = dataDir + "/window.txt";
  engine::window::Window window(host.runtime(), options);
  std::string error;
  if (!window.Open(&error)) {
    std::cerr << "tulvor: cannot open a window (" << error << "); try --headless\n";
    return 1;
  }
  // The scene on the desktop's accessibility bus, while accessibility is switched on: after
  // every frame the tree as it now stands is handed over (nothing is made while it is off).
  engine::AccessibleScene accessible(host.runtime());
  engine::AccessibleScene::Options shape;
  shape.applicationName = "Tulvor AI";
  shape.frameName = options.title;
  shape.toScreen = [&window](const engine::Rect& r) { return window.ScreenRectOf(r); };
  platform::a11y::AtspiBridge::Options bridgeOptions;
  bridgeOptions.toolkitName = "Tulvor";
  bridgeOptions.toolkitVersion = TULVOR_VERSION;
  engine::Runtime& runtime = host.runtime();
  // A post wakes a resting window, so requests from the bus run in the next frame.
  bridgeOptions.post = [&runtime](std::function<void()> act) { runtime.Post(std::move(act)); };
  // Serving begins: a frame hands the tree over even while the window rests.
  bridgeOptions.wake = [&runtime] { runtime.Post([] {}); };
  bridgeOptions.actions = &accessible;
  platform::a11y::AtspiBridge bridge(bridgeOptions);
  auto publish = [&bridge, &accessible, &shape, &window] {
    shape.keyFocus = window.input().KeyFocus();
    bridge.Publish(accessible.Snapshot(shape));
  };
  // An announcement goes out after the tree as it stands then, so that the texts it follows
  // (the end of an answer) are reported first.
  struct PublishingAnnouncer : platform::a11y::Announcer {
    platform::a11y::AtspiBridge* bridge = nullptr;
    std::function<void()> publish;
    void Announce(const std::string& text) override {
      if (bridge->Enabled()) publish();
      bridge->Announce(text);
    }
  } announcer;
  announcer.bridge = &bridge;
  announcer.publish = publish;
  host.services().announcements.next = &announcer;
  // At most twenty trees a second: quicker than a screen reader speaks, and a third of the
  // work of one a frame.
  using Clock = std::chrono::steady_clock;
  Clock::time_point published{};
  auto frame = [&window, &bridge, &publish, &published, &runtime] {
    window.RunFrame();
    if (!bridge.Enabled()) return;
    if (Clock::now() - published < std::chrono::milliseconds(50)) {
      // What changed in this frame goes out with a later one, even if the loop rests.
      runtime.WakeAt(runtime.Time() + 0.05);
      return;
    }
    published = Clock::now();
    publish();
  };
  engine::Console commands(host.runtime(), std::cout, host.manualClock());
  commands.runFrame = frame;
  // A wait longer than a frame is a rest (see Runtime::RestSeconds), which input ends.
  commands.idle = [&window, &host](double seconds) {
    window.Idle(seconds, seconds > 1.0 / host.runtime().targetFrameRate);
  };
  engine::window::AddWindowCommands(commands, host.runtime(), &window);
  AddAppCommands(commands, host);
  std::unique_ptr<ConsoleReader> reader;
  if (console) reader = std::make_unique<ConsoleReader>();

  const auto frameLength = std::chrono::duration<double>(1.0 / host.runtime().targetFrameRate);
  bool running = true;
  while (running && !window.Closed()) {
    auto start = Clock::now();
    frame();
    while (reader && running && !reader->Lines().empty()) {
      std::string line = std::move(reader->Lines().front());
      reader->Lines().pop_front();
      running = commands.Execute(line);
    }
    double left = std::chrono::duration<double>(frameLength - (Clock::now() - start)).count();
    // At rest the loop waits for input, a post or the next frame something needs.
    const double rest = host.runtime().RestSeconds();
    if (running && rest > left)
      window.Idle(rest, true);
    else if (running && left > 0)
      window.Idle(left);
  }
  host.services().announcements.next = nullptr;
  return 0;
}

class SdlWindowModule final : public WindowModule {
 public:
  std::unique_ptr<engine::Screen> MakeCanvasScreen(engine::Runtime& runtime) override {
    return std::make_unique<engine::window::CanvasScreen>(runtime);
  }
  void AddHeadlessCommands(engine::Console& console, engine::Runtime& runtime) override {
    engine::window::AddWindowCommands(console, runtime, nullptr);
  }
  std::unique_ptr<platform::Microphone> MakeMicrophone() override {
#if TULVOR_HAS_SDL_CAPTURE
    return platform::MakeSdlMicrophone();
#else
    return nullptr;
#endif
  }
  int RunWindow(AppHost& host, float scale, bool console) override {
    return RunInWindow(host, scale, console);
  }
};

}  // namespace

extern "C" __attribute__((visibility("default"))) void* tulvor_window_v1() {
  static SdlWindowModule module;
  return &module;
}
