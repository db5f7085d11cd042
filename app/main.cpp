#include <chrono>
#include <cstring>
#include <deque>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/core/AppConfig.h"
#include "app/core/AppConsole.h"
#include "app/core/AppHost.h"
#include "app/core/DateTime.h"
#include "app/core/ResourceFolder.h"
#include "engine/console/Console.h"
#include "engine/runtime/BackgroundAction.h"
#include "platform/cli/HelpText.h"
#include "platform/memory/Allocator.h"
#if TULVOR_HAS_WINDOW
#include "platform/a11y/AtspiBridge.h"
#endif

#if TULVOR_HAS_SDL_CAPTURE
#include "platform/sdl/SdlMicrophone.h"
#endif
#if TULVOR_HAS_WINDOW
#include "engine/a11y/AccessibleScene.h"
#include "engine/input/InputRouter.h"
#include "engine/window/CanvasScreen.h"
#include "engine/window/Window.h"
#include "engine/window/WindowCommands.h"
#endif

namespace {

#ifndef TULVOR_VERSION
#define TULVOR_VERSION "0"
#endif

struct Flag {
  const char* usage;
  const char* summary;
};

constexpr Flag kFlags[] = {
    {"--headless", "run without a window; commands are read from standard input"},
    {"--console", "read the same commands in a windowed run"},
    {"--manual-clock",
     "app time and the local date-time advance only as frames run, 1/60 s a frame"},
    {"--start-time YYYY-MM-DDTHH:MM:SS",
     "the manual clock starts at this local date and time (implies --manual-clock)"},
    {"--data-dir DIR",
     "keep conversations, preferences and logs in DIR (default $XDG_DATA_HOME/tulvor, else "
     "~/.local/share/tulvor)"},
    {"--backend-url URL",
     "use the backend at URL (for example a standalone tulvor-backend) instead of the embedded "
     "one; wins over TULVOR_BACKEND_URL"},
    {"--model-url URL",
     "ask the OpenAI-compatible language-model server at URL (the key: OPENAI_API_KEY, else the "
     "one saved in the app for URL); wins over the environment and the app's settings"},
    {"--model NAME",
     "the model to ask: of --model-url's server (default gpt-4o-mini), else of whichever "
     "connection is used"},
    {"--scale N", "window points per canvas unit, above 0 and up to 8 (default: fit the display)"},
    {"-h, --help", "print this help and exit"},
    {"--version", "print the version and exit"},
};

constexpr Flag kEnvironment[] = {
    {"OPENAI_API_KEY", "the language-model key; never written to a log or to the screen"},
    {"OPENAI_MODEL", "the model to ask when a key is set (default gpt-4o-mini)"},
    {"TULVOR_RESOURCES",
     "the resource folder (default: the build tree's, else PREFIX/share/tulvor, else tulvor "
     "in each folder of XDG_DATA_DIRS)"},
    {"TULVOR_MODULE_DIR",
     "the folder of the engine modules (text recognition, PDF, speech; default PREFIX/lib/tulvor "
     "beside the program)"},
    {"XDG_DATA_HOME", "holds the default data folder, tulvor (default ~/.local/share)"},
    {"XDG_DATA_DIRS", "folders searched for the resources (default /usr/local/share:/usr/share)"},
};

void Help(std::ostream& out) {
  out << "Usage: tulvor [OPTION]...\n"
         "Tulvor AI is a chat assistant: type a question and watch the answer stream in from a\n"
         "language model over the OpenAI API. With no key configured, the embedded backend's\n"
         "offline responder answers without any network.\n"
         "\n"
         "Options:\n";
  for (const Flag& flag : kFlags) platform::WriteHelpEntry(out, flag.usage, flag.summary);
  out << "\nEnvironment:\n"
         "  Each settings key below can be set in the environment as well; the environment\n"
         "  wins over the settings file.\n\n";
  for (const Flag& variable : kEnvironment)
    platform::WriteHelpEntry(out, variable.usage, variable.summary);
  out << "\nWhich language model answers:\n"
         "  The first of these that names one: the command line (--model-url, --model), the\n"
         "  environment (OPENAI_API_KEY, OPENAI_BASE_URL, OPENAI_MODEL), the connection saved\n"
         "  in the app (Settings, Connection; its key in the desktop's keyring, or in\n"
         "  DATA/connection-keys where no keyring answers), the backend's remote\n"
         "  configuration; else the embedded backend's offline responder answers.\n";
  out << "\nSettings:\n"
         "  settings.conf in the data folder holds one KEY=VALUE a line; # starts a comment.\n\n";
  for (const AppConfig::Key& key : AppConfig::Keys())
    platform::WriteHelpEntry(out, key.name, key.summary);
  out << "\nConsole commands:\n"
         "  With --headless or --console the app reads one command a line from standard input.\n"
         "  Words are separated by single spaces; the last argument takes the rest of the line,\n"
         "  with \\n for a line break and \\\\ for a backslash. A query prints one line; a\n"
         "  command that cannot be done prints one line beginning \"error: \". NAME is a path\n"
         "  of object names from the scene root separated by /, or a bare unique name.\n\n";
  std::vector<engine::CommandHelp> commands = engine::Console::BuiltinHelp();
#if TULVOR_HAS_WINDOW
  const auto& window = engine::window::WindowCommandHelp();
  commands.insert(commands.end(), window.begin(), window.end());
#endif
  const auto& app = AppCommandHelp();
  commands.insert(commands.end(), app.begin(), app.end());
  for (const auto& command : commands)
    platform::WriteHelpEntry(out, command.usage, command.summary);
  out << "\nFiles:\n";
  platform::WriteHelpEntry(out, "DATA/settings.conf", "the settings above");
  platform::WriteHelpEntry(out, "DATA/ChatSessions/", "one JSON file per conversation");
  platform::WriteHelpEntry(out, "DATA/preferences.txt", "the stored preferences");
  platform::WriteHelpEntry(out, "DATA/backend.sqlite", "the embedded backend's accounts");
  platform::WriteHelpEntry(out, "DATA/debug.log", "the debug log");
  platform::WriteHelpEntry(out, "DATA/connection-keys",
                           "saved language-model keys, only where no keyring answers (mode 0600)");
  platform::WriteHelpEntry(out, "PREFIX/share/tulvor/",
                           "sounds, pictures, language documents and persona data");
  out << "\n  DATA is the data folder (--data-dir).\n"
         "\nSee also:\n"
         "  tulvor-backend(1)\n";
}

void Version(std::ostream& out) {
  out << "tulvor (Tulvor AI) " TULVOR_VERSION
         "\n"
         "License GPL-3.0-or-later <https://gnu.org/licenses/gpl.html>.\n"
         "This is free software: you are free to change and redistribute it.\n"
         "There is NO WARRANTY, to the extent permitted by law.\n";
}

int BadUsage(const std::string& problem) {
  std::cerr << "tulvor: " << problem << "\nTry 'tulvor --help' for more information.\n";
  return 2;
}

#if TULVOR_HAS_WINDOW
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

int RunWindow(AppHost& host, float scale, bool console) {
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
#endif

}  // namespace

// The system's microphone, where the build captures sound.
static void UseSystemMicrophone([[maybe_unused]] AppHost& host) {
#if TULVOR_HAS_SDL_CAPTURE
  host.services().makeSystemMicrophone = [] { return platform::MakeSdlMicrophone(); };
#endif
}

int main(int argc, char** argv) {
  platform::TuneAllocator();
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
    } else if (arg == "--start-time" && i + 1 < argc) {
      options.startTime = ParseLocalIsoDateTime(argv[++i]);
      if (!options.startTime)
        return BadUsage("--start-time takes a local date and time, YYYY-MM-DDTHH:MM:SS");
      options.manualClock = true;
    } else if (arg == "--data-dir" && i + 1 < argc) {
      options.dataDir = argv[++i];
    } else if (arg == "--backend-url" && i + 1 < argc) {
      options.backendUrl = argv[++i];
    } else if (arg == "--model-url" && i + 1 < argc) {
      options.modelUrl = argv[++i];
    } else if (arg == "--model" && i + 1 < argc) {
      options.model = argv[++i];
    } else if (arg == "--scale" && i + 1 < argc) {
      try {
        scale = std::stof(argv[++i]);
      } catch (const std::exception&) {
        scale = -1;
      }
      if (!(scale > 0 && scale <= 8)) return BadUsage("--scale takes a number above 0 and up to 8");
    } else if (arg == "--help" || arg == "-h") {
      Help(std::cout);
      return 0;
    } else if (arg == "--version") {
      Version(std::cout);
      return 0;
    } else if (arg == "--data-dir" || arg == "--backend-url" || arg == "--scale" ||
               arg == "--model-url" || arg == "--model") {
      return BadUsage(arg + " needs a value");
    } else {
      return BadUsage("unknown option " + arg);
    }
  }
  // The resources are found before anything starts, so that a broken installation says so.
  const ResourceSearch search = ResourceSearch::ForThisProgram();
  const std::optional<std::string> resources = search.Find();
  if (!resources) {
    std::cerr << "tulvor: " << search.NotFoundMessage() << "\n";
    return 1;
  }
  options.resourceDir = *resources;
#if TULVOR_HAS_WINDOW
  if (!headless) {
    options.headless = false;
    AppHost host(options);
    UseSystemMicrophone(host);
    engine::window::CanvasScreen screen(host.runtime());
    host.runtime().services.screen = &screen;
    host.Start();
    int status = RunWindow(host, scale, console);
    host.runtime().services.screen = nullptr;
    return status;
  }
#else
  (void)console;
  (void)scale;
  if (!headless) std::cerr << "tulvor: this build has no window; running headless\n";
#endif

  AppHost host(options);
  UseSystemMicrophone(host);
#if TULVOR_HAS_WINDOW
  // Headless, the screen is the scene drawn in software.
  engine::window::CanvasScreen screen(host.runtime());
  host.runtime().services.screen = &screen;
#endif
  host.Start();
  engine::Console commands(host.runtime(), std::cout, host.manualClock());
#if TULVOR_HAS_WINDOW
  engine::window::AddWindowCommands(commands, host.runtime(), nullptr);
#endif
  AddAppCommands(commands, host);
  commands.Run(std::cin);
  host.runtime().services.screen = nullptr;
  return 0;
}
