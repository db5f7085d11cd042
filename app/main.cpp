#include <cstring>
#include <iostream>
#include <string>

#include "app/core/AppConsole.h"
#include "app/core/AppHost.h"
#include "engine/console/Console.h"

namespace {

void Usage() {
  std::cout << "Usage: tulvor [--headless] [--console] [--manual-clock] [--data-dir DIR]\n"
               "  --headless      run without a window; commands are read from standard input\n"
               "  --console       read the same commands in a windowed run\n"
               "  --manual-clock  app time advances only as frames run (1/60 s a frame)\n"
               "  --data-dir DIR  keep conversations and settings in DIR\n"
               "  --backend-url URL  use this backend instead of the embedded one\n";
}

}  // namespace

int main(int argc, char** argv) {
  AppOptions options;
  bool headless = false;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--headless") {
      headless = true;
    } else if (arg == "--console") {
      // The console is always on in headless runs; the window reads it too once it exists.
    } else if (arg == "--manual-clock") {
      options.manualClock = true;
    } else if (arg == "--data-dir" && i + 1 < argc) {
      options.dataDir = argv[++i];
    } else if (arg == "--backend-url" && i + 1 < argc) {
      options.backendUrl = argv[++i];
    } else if (arg == "--help" || arg == "-h") {
      Usage();
      return 0;
    } else {
      std::cerr << "tulvor: unknown option " << arg << "\n";
      Usage();
      return 2;
    }
  }
  if (!headless) std::cerr << "tulvor: this build has no window yet; running headless\n";

  AppHost host(options);
  host.Start();
  engine::Console console(host.runtime(), std::cout, host.manualClock());
  AddAppCommands(console, host);
  console.Run(std::cin);
  return 0;
}
