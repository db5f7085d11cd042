#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/core/AppServices.h"
#include "engine/runtime/Runtime.h"
#include "engine/time/Clock.h"
#include "server/backend/BackendSettings.h"

namespace engine {
class PreferenceStore;
}
namespace platform {
class Clipboard;
class Analytics;
class HttpClient;
class UrlOpener;
class Messaging;
class InstallAttribution;
class DesktopNotifications;
class Camera;
}  // namespace platform
namespace server {
class LocalBackend;
}  // namespace server

// Everything the app needs to run, in one place: options, the clock, the platform services,
// the backend (the embedded local one unless another is configured) and the runtime with the
// main scene. The program and the tests make one each.
struct AppOptions {
  std::string dataDir;      // empty: $XDG_DATA_HOME/tulvor or ~/.local/share/tulvor
  std::string cacheDir;     // empty: <dataDir>/cache
  std::string resourceDir;  // empty: found as ResourceSearch says
  std::string backendUrl;   // a backend to use instead of the embedded one
  // A language-model server and model named on the command line; they win over the
  // environment and over what the user saved.
  std::string modelUrl;
  std::string model;
  bool manualClock = false;
  // How reminders are shown ("dbus" or "log"); empty: as the settings say.
  std::string notifications;
  // The local date and time at which the manual clock starts (unset: now).
  std::optional<std::chrono::system_clock::time_point> startTime;
  // Headless runs record the addresses they would open instead of starting a browser.
  bool headless = true;
  // Adjusts the embedded backend's settings before it starts (tests point it elsewhere).
  std::function<void(server::BackendSettings&)> tuneBackend;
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
  AppServices& services() { return appServices_; }
  // The embedded backend, when the app runs on it.
  server::LocalBackend* embeddedBackend() { return backend_.get(); }
  // The reminders' schedule and what of it is on screen.
  platform::DesktopNotifications* notifications() { return notifications_.get(); }

  static std::string DefaultDataDir();
  // Whether a TULVOR_REDUCED_MOTION value asks for less motion ("1", "true", "yes", "on",
  // "reduce", in any case); unset, empty or anything else: no.
  static bool ReducedMotionAsked(const char* value);

 private:
  AppOptions options_;
  AppServices appServices_;
  std::unique_ptr<engine::Clock> clock_;
  engine::ManualClock* manualClock_ = nullptr;
  std::unique_ptr<engine::PreferenceStore> prefs_;
  std::unique_ptr<platform::Clipboard> clipboard_;
  std::unique_ptr<platform::Analytics> analytics_;
  std::unique_ptr<platform::Messaging> messaging_;
  std::unique_ptr<platform::InstallAttribution> attribution_;
  std::unique_ptr<platform::DesktopNotifications> notifications_;
  std::unique_ptr<platform::SwitchableReachability> network_;
  std::unique_ptr<platform::UrlOpener> urls_;
  std::unique_ptr<platform::SpeechSynthesizer> speech_;
  std::unique_ptr<server::LocalBackend> backend_;
  // What the embedded backend was started with, for a retry.
  server::BackendSettings embeddedSettings_;
  std::shared_ptr<platform::HttpClient> http_;
  // The app's own transfers (text detection); the backend client has its own.
  std::unique_ptr<platform::HttpClient> appHttp_;
  std::unique_ptr<platform::Camera> camera_;
  std::unique_ptr<platform::FileChooser> fileChooser_;
  std::unique_ptr<platform::PlayFabClient> playfab_;
  std::unique_ptr<engine::Runtime> runtime_;
};
