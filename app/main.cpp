#include <chrono>
#include <cstring>
#include <deque>
#include <iostream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "app/core/AppConsole.h"
#include "app/core/AppHost.h"
#include "engine/console/Console.h"

#if TULVOR_HAS_WINDOW
#include "engine/window/Window.h"
#include "engine/window/WindowCommands.h"
#endif

namespace {

void Usage() {
  std::cout << "Usage: tulvor [--headless] [--console] [--manual-clock] [--data-dir DIR]\n"
               "              [--backend-url URL] [--scale N]\n"
               "  --headless      run without a window; commands are read from standard input\n"
               "  --console       read the same commands in a windowed run\n"
               "  --manual-clock  app time advances only as frames run (1/60 s a frame)\n"
               "  --data-dir DIR  keep conversations and settings in DIR\n"
               "  --backend-url URL  use this backend instead of the embedded one\n"
               "  --scale N       window points per canvas unit (default: fit the display)\n";
}

#if TULVOR_HAS_WINDOW
// Console lines read on a thread of their own and handed to the main thread through the
// runtime's queue; the main loop runs them between frames, never inside one.
class ConsoleReader {
 public:
  explicit ConsoleReader(engine::Runtime& runtime) : shared_(std::make_shared<Shared>()) {
    shared_->runtime = &runtime;
    std::thread([shared = shared_] {
      std::string line;
      while (std::getline(std::cin, line)) {
        std::lock_guard lock(shared->lock);
        if (!shared->runtime) return;
        shared->runtime->Post([shared, line] { shared->lines.push_back(line); });
      }
    }).detach();
  }
  ~ConsoleReader() {
    std::lock_guard lock(shared_->lock);
    shared_->runtime = nullptr;
  }
  // The lines delivered so far (main thread only).
  std::deque<std::string>& Lines() { return shared_->lines; }

 private:
  struct Shared {
    std::mutex lock;
    engine::Runtime* runtime = nullptr;
    std::deque<std::string> lines;  // touched on the main thread only
  };
  std::shared_ptr<Shared> shared_;
};

int RunWindow(AppHost& host, float scale, bool console) {
  engine::window::WindowOptions options;
  options.scale = scale;
  engine::window::Window window(host.runtime(), options);
  std::string error;
  if (!window.Open(&error)) {
    std::cerr << "tulvor: cannot open a window (" << error << "); try --headless\n";
    return 1;
  }
  engine::Console commands(host.runtime(), std::cout, host.manualClock());
  commands.runFrame = [&window] { window.RunFrame(); };
  commands.idle = [&window](double seconds) { window.Idle(seconds); };
  engine::window::AddWindowCommands(commands, host.runtime(), &window);
  AddAppCommands(commands, host);
  std::unique_ptr<ConsoleReader> reader;
  if (console) reader = std::make_unique<ConsoleReader>(host.runtime());

  using Clock = std::chrono::steady_clock;
  const auto frameLength = std::chrono::duration<double>(1.0 / host.runtime().targetFrameRate);
  bool running = true;
  while (running && !window.Closed()) {
    auto start = Clock::now();
    window.RunFrame();
    while (reader && running && !reader->Lines().empty()) {
      std::string line = std::move(reader->Lines().front());
      reader->Lines().pop_front();
      running = commands.Execute(line);
    }
    double left = std::chrono::duration<double>(frameLength - (Clock::now() - start)).count();
    if (running && left > 0) window.Idle(left);
  }
  return 0;
}
#endif

}  // namespace

int main(int argc, char** argv) {
  AppOptions options;
  bool headless = false;
  bool console = false;
  float scale = 0;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--headless") {
      headless = true;
    } else if (arg == "--console") {
      console = true;
    } else if (arg == "--manual-clock") {
      options.manualClock = true;
    } else if (arg == "--data-dir" && i + 1 < argc) {
      options.dataDir = argv[++i];
    } else if (arg == "--backend-url" && i + 1 < argc) {
      options.backendUrl = argv[++i];
    } else if (arg == "--scale" && i + 1 < argc) {
      try {
        scale = std::stof(argv[++i]);
      } catch (const std::exception&) {
        scale = -1;
      }
      if (!(scale > 0 && scale <= 8)) {
        std::cerr << "tulvor: --scale takes a number above 0 and up to 8\n";
        return 2;
      }
    } else if (arg == "--help" || arg == "-h") {
      Usage();
      return 0;
    } else {
      std::cerr << "tulvor: unknown option " << arg << "\n";
      Usage();
      return 2;
    }
  }
#if TULVOR_HAS_WINDOW
  if (!headless) {
    options.headless = false;
    AppHost host(options);
    host.Start();
    return RunWindow(host, scale, console);
  }
#else
  (void)console;
  (void)scale;
  if (!headless) std::cerr << "tulvor: this build has no window; running headless\n";
#endif

  AppHost host(options);
  host.Start();
  engine::Console commands(host.runtime(), std::cout, host.manualClock());
#if TULVOR_HAS_WINDOW
  engine::window::AddWindowCommands(commands, host.runtime(), nullptr);
#endif
  AddAppCommands(commands, host);
  commands.Run(std::cin);
  return 0;
}
