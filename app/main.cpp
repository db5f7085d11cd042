/*
 * Reads the command line, finds the resource folder and then runs the app either in a window or
 * headless, with commands from standard input. Both ways follow the same order: build the host,
 * give it the microphone factory and a screen, start it, run, and take the screen pointer back
 * before the screen is destroyed. The window lives in a module that a headless run opens only when
 * a screen read, a window command or the microphone asks for it. Replies to commands go to
 * standard output and the program's own complaints to standard error.
 */
#include <chrono>
#include <cstring>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/core/AppConfig.h"
#include "app/core/AppConsole.h"
#include "app/core/AppHost.h"
#include "app/core/DateTime.h"
#include "app/core/ResourceFolder.h"
#include "engine/console/Console.h"
#include "platform/cli/HelpText.h"
#include "platform/memory/Allocator.h"
#include "platform/module/ModuleLoader.h"
#if TULVOR_HAS_WINDOW
#include "app/core/WindowModule.h"
#include "engine/window/WindowCommands.h"
#endif

namespace {

#ifndef TULVOR_VERSION
// Has to be a string literal, because Version joins it to its neighbours at compile time.
#define TULVOR_VERSION "0"
#endif

// One help entry, used for options and environment variables alike. The pointers refer to string
// literals, which lets both tables be constexpr.
struct Flag {
  const char* usage;
  const char* summary;
};

// Feeds the help text only. main compares the arguments by itself, so a new option needs an entry
// here and a branch there.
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

// Also for the help text only: changing an entry here changes no lookup of the variable.
constexpr Flag kEnvironment[] = {
    {"OPENAI_API_KEY", "the language-model key; never written to a log or to the screen"},
    {"OPENAI_MODEL", "the model to ask when a key is set (default gpt-4o-mini)"},
    {"TULVOR_RESOURCES",
     "the resource folder (default: the build tree's, else PREFIX/share/tulvor, else tulvor "
     "in each folder of XDG_DATA_DIRS)"},
    {"TULVOR_MODULE_DIR",
     "the folder of the modules (text recognition, PDF, speech, the window; default "
     "PREFIX/lib/tulvor beside the program)"},
    {"XDG_DATA_HOME", "holds the default data folder, tulvor (default ~/.local/share)"},
    {"XDG_DATA_DIRS", "folders searched for the resources (default /usr/local/share:/usr/share)"},
};

// Settings and console commands are taken from the tables of the parts that own them, so an entry
// added there shows up here without a change. The options, environment variables and files are
// spelled out in this source.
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
  // A copy of the engine's list, because the window's and the app's commands are appended to it
  // before printing.
  std::vector<engine::CommandHelp> commands = engine::Console::BuiltinHelp();
#if TULVOR_HAS_WINDOW
  // Listed only where the build has the window module, as a build without it registers none of
  // these commands.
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

// Returns the exit status so that main can end with `return BadUsage(...)`. Status 2 is kept for a
// wrong command line; missing resources or a missing window module give 1.
int BadUsage(const std::string& problem) {
  std::cerr << "tulvor: " << problem << "\nTry 'tulvor --help' for more information.\n";
  return 2;
}

}  // namespace

namespace {

#if TULVOR_HAS_WINDOW
// The window module, opened on first use; nullptr with the reason on standard error.
std::shared_ptr<WindowModule> OpenWindowModule() {
  // The reason is printed here, so callers add only what the failure means for them.
  std::string error;
  auto module = platform::OpenModule<WindowModule>(&error);
  if (!module) std::cerr << "tulvor: " << error << "\n";
  return module;
}

// Headless, the screen is the scene drawn in software by the window module, which is opened
// the first time the screen is read.
class HeadlessScreen final : public engine::Screen {
 public:
  // Opens nothing yet. The runtime is held by reference and must outlive this screen, which main
  // ensures by declaring the host first.
  explicit HeadlessScreen(engine::Runtime& runtime) : runtime_(runtime) {}
  // A screen whose module cannot be opened reports 0 by 0, and ReadPixels returns false.
  int Width() override { return Canvas() ? canvas_->Width() : 0; }
  int Height() override { return Canvas() ? canvas_->Height() : 0; }
  bool ReadPixels(int x, int y, int width, int height, platform::Texture& out) override {
    return Canvas() && canvas_->ReadPixels(x, y, width, height, out);
  }

 private:
  bool Canvas() {
    // Set before the attempt, `tried_` makes a failure final: later reads return at once instead
    // of searching for the module and printing the reason again.
    if (!canvas_ && !tried_) {
      tried_ = true;
      // The module is stored in the member before the canvas is made from it, so it stays held for
      // as long as the canvas exists.
      if ((module_ = OpenWindowModule())) canvas_ = module_->MakeCanvasScreen(runtime_);
    }
    return canvas_ != nullptr;
  }

  engine::Runtime& runtime_;
  bool tried_ = false;
  std::shared_ptr<WindowModule> module_;
  std::unique_ptr<engine::Screen> canvas_;  // after module_: it goes first
};

// Headless, each window command opens the window module when it is first given, which then
// puts its own commands in their place, and the line runs again.
void AddHeadlessWindowCommands(engine::Console& commands, engine::Runtime& runtime) {
  for (const engine::CommandHelp& help : engine::window::WindowCommandHelp()) {
    const std::string usage = help.usage;
    // The usage up to its first space is the command's name. A usage without a space is taken
    // whole, since substr accepts npos as its length.
    const std::string name = usage.substr(0, usage.find(' '));
    commands.AddCommand(name, engine::Console::kRestOfLine,
                        [&commands, &runtime, name](const auto& args, std::ostream& out) {
                          auto module = OpenWindowModule();
                          if (!module) {
                            out << "error: the window module is missing" << std::endl;
                            return;
                          }
                          // The module's commands replace this one, and with it what it
                          // holds: what is needed after is taken first.
                          engine::Console& console = commands;
                          const std::string rest = args.empty() ? "" : args[0];
                          // Execute reads the line from the start again, so the argument is
                          // escaped once more; otherwise a backslash in it would be taken for the
                          // beginning of an escape.
                          const std::string line =
                              rest.empty() ? name : name + " " + engine::Console::Escape(rest);
                          module->AddHeadlessCommands(console, runtime);
                          console.Execute(line);
                        });
  }
}
#endif

}  // namespace

// The system's microphone, where the build captures sound (the window module's).
static void UseSystemMicrophone([[maybe_unused]] AppHost& host) {
#if TULVOR_HAS_WINDOW
  // Only the factory is set here. The module is opened when a microphone is asked for, and the
  // result is null when that fails.
  host.services().makeSystemMicrophone = []() -> std::unique_ptr<platform::Microphone> {
    auto module = OpenWindowModule();
    return module ? module->MakeMicrophone() : nullptr;
  };
#endif
}

// Arguments are handled strictly from left to right, and a repeated option keeps its last value.
// So "--scale 9 --help" ends with a usage error, while "--help --scale 9" prints the help.
int main(int argc, char** argv) {
  // Comes first, ahead of everything that main itself allocates.
  platform::TuneAllocator();
  AppOptions options;
  bool headless = false;
  bool console = false;
  // 0 means that no scale was given, which the option cannot produce because it refuses 0.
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
      // The increment steps over the value, so the loop doesn't read it as an option of its own.
      options.startTime = ParseLocalIsoDateTime(argv[++i]);
      if (!options.startTime)
        return BadUsage("--start-time takes a local date and time, YYYY-MM-DDTHH:MM:SS");
      options.manualClock = true;
    } else if (arg == "--data-dir" && i + 1 < argc) {
      // The next argument is the value whatever it looks like: "--data-dir --headless" names a
      // folder called "--headless" and leaves the run windowed.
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
        // Text that is no number, or one too large for a float, becomes -1 and is refused by the
        // range check below with the same message.
        scale = -1;
      }
      // Written as a negated range so that "nan", which stof accepts, is refused too: every
      // comparison with it is false.
      if (!(scale > 0 && scale <= 8)) return BadUsage("--scale takes a number above 0 and up to 8");
    } else if (arg == "--help" || arg == "-h") {
      // Help and version return from inside the loop, before the resource search, so they work
      // with a broken installation too.
      Help(std::cout);
      return 0;
    } else if (arg == "--version") {
      Version(std::cout);
      return 0;
    } else if (arg == "--data-dir" || arg == "--backend-url" || arg == "--scale" ||
               arg == "--model-url" || arg == "--model") {
      // Reached when one of these is the last argument, since the branches above require another
      // one after it.
      return BadUsage(arg + " needs a value");
    } else {
      // Words without a dash end here as well, as the program takes no plain arguments.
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
    // Opened before the host is built, so a missing module ends the run before any part of the app
    // has started. The order of declaration matters at the end too: the screen goes first, then
    // the host, then this hold on the module.
    auto window = OpenWindowModule();
    if (!window) {
      std::cerr << "tulvor: cannot open a window; try --headless\n";
      return 1;
    }
    options.headless = false;
    AppHost host(options);
    UseSystemMicrophone(host);
    auto screen = window->MakeCanvasScreen(host.runtime());
    // The services keep a plain pointer, set before Start so that the screen is in place for
    // whatever starts there.
    host.runtime().services.screen = screen.get();
    host.Start();
    int status = window->RunWindow(host, scale, console);
    // The host is destroyed after the screen, so the pointer is cleared to keep the host's
    // shutdown from following it to a dead object.
    host.runtime().services.screen = nullptr;
    return status;
  }
#else
  (void)console;
  (void)scale;
  // Only a notice: the run goes on headless, just as if --headless had been given.
  if (!headless) std::cerr << "tulvor: this build has no window; running headless\n";
#endif

  AppHost host(options);
  UseSystemMicrophone(host);
#if TULVOR_HAS_WINDOW
  // Declared after the host and therefore destroyed before it. Installing it costs no module load
  // until something reads the screen.
  HeadlessScreen screen(host.runtime());
  host.runtime().services.screen = &screen;
#endif
  host.Start();
  // Built after Start, so commands act on a running app. It is also told whether the clock is
  // manual.
  engine::Console commands(host.runtime(), std::cout, host.manualClock());
#if TULVOR_HAS_WINDOW
  AddHeadlessWindowCommands(commands, host.runtime());
#endif
  AddAppCommands(commands, host);
  // The exit status stays 0 even when commands printed errors, so a script has to look for "error:
  // " in the output.
  commands.Run(std::cin);
  host.runtime().services.screen = nullptr;
  return 0;
}
