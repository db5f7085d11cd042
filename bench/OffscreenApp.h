#pragma once

// The app with its chat screen up, on a manual clock, drawn offscreen with the software
// renderer at 1 pixel per unit (no window, no vsync). Shared by the benchmarks that time
// frames of the main scene.

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <thread>

#include "app/core/AppHost.h"
#include "engine/runtime/Runtime.h"
#include "engine/time/Clock.h"
#include "engine/window/OffscreenCanvas.h"

namespace bench {

struct OffscreenApp {
  // Its data in a folder of its own, "tulvor-NAME-PID" in the temporary folder.
  explicit OffscreenApp(const std::string& name) {
    dataDir = (std::filesystem::temp_directory_path() /
               ("tulvor-" + name + "-" + std::to_string(::getpid())))
                  .string();
    std::filesystem::remove_all(dataDir);
    AppOptions options;
    options.dataDir = dataDir;
    options.manualClock = true;
    host = std::make_unique<AppHost>(options);
    host->Start();
    // The splash hands over after the login (real loopback transfers, so real time passes
    // too) and the start-up routines' seconds; the chat screen is then what is drawn.
    auto* loading = host->runtime().Find("LoadingPanel");
    for (int i = 0; i < 60 * 30 && (i < 60 * 8 || (loading && loading->ActiveInHierarchy())); ++i) {
      Frame();
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    canvas = std::make_unique<engine::window::OffscreenCanvas>(host->runtime());
  }
  ~OffscreenApp() {
    canvas.reset();
    host.reset();
    std::filesystem::remove_all(dataDir);
  }
  void Frame() {
    host->manualClock()->Advance(1.0 / 60);
    host->runtime().Frame();
  }
  void FrameAndDraw() {
    Frame();
    canvas->Draw();
  }

  std::string dataDir;
  std::unique_ptr<AppHost> host;
  std::unique_ptr<engine::window::OffscreenCanvas> canvas;
};

// The one app of a benchmark program, made on first use. It is never torn down (its threads
// may still be busy at exit), but its data folder goes when the program ends, so the benchmark
// leaves nothing behind.
template <class App>
App& SharedApp() {
  struct FolderRemover {
    std::string folder;
    ~FolderRemover() {
      std::error_code ec;
      std::filesystem::remove_all(folder, ec);
    }
  };
  static App* app = new App();
  static const FolderRemover remover{app->dataDir};
  return *app;
}

}  // namespace bench
