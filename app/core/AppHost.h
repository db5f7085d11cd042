#pragma once

#include <memory>
#include <string>

#include "engine/runtime/Runtime.h"
#include "engine/time/Clock.h"

namespace engine {
class PreferenceStore;
}
namespace platform {
class Clipboard;
class Analytics;
}  // namespace platform

// Everything the app needs to run, in one place: options, the clock, the platform services and
// the runtime with the main scene. The program and the tests make one each.
struct AppOptions {
  std::string dataDir;   // empty: $XDG_DATA_HOME/tulvor or ~/.local/share/tulvor
  std::string cacheDir;  // empty: $XDG_CACHE_HOME/tulvor or ~/.cache/tulvor
  std::string resourceDir;  // empty: the resources folder of the build
  bool manualClock = false;
};

class AppHost {
 public:
  explicit AppHost(AppOptions options);
  ~AppHost();

  // Loads the main scene.
  void Start();

  engine::Runtime& runtime() { return *runtime_; }
  // Set when the clock is manual.
  engine::ManualClock* manualClock() { return manualClock_; }
  const AppOptions& options() const { return options_; }

  static std::string DefaultDataDir();
  static std::string DefaultCacheDir();

 private:
  AppOptions options_;
  std::unique_ptr<engine::Clock> clock_;
  engine::ManualClock* manualClock_ = nullptr;
  std::unique_ptr<engine::PreferenceStore> prefs_;
  std::unique_ptr<platform::Clipboard> clipboard_;
  std::unique_ptr<platform::Analytics> analytics_;
  std::unique_ptr<engine::Runtime> runtime_;
};
