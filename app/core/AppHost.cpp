#include "app/core/AppHost.h"

#include <cstdlib>
#include <filesystem>

#include "app/scene/MainScene.h"
#include "engine/log/DebugLog.h"
#include "engine/prefs/PreferenceStore.h"
#include "platform/analytics/Analytics.h"
#include "platform/device/Device.h"

#ifndef TULVOR_RESOURCE_DIR
#define TULVOR_RESOURCE_DIR "resources"
#endif

namespace {
std::string XdgFolder(const char* variable, const char* fallback) {
  if (const char* v = std::getenv(variable); v && *v) return std::string(v) + "/tulvor";
  const char* home = std::getenv("HOME");
  return std::string(home && *home ? home : ".") + "/" + fallback + "/tulvor";
}
}  // namespace

std::string AppHost::DefaultDataDir() { return XdgFolder("XDG_DATA_HOME", ".local/share"); }
std::string AppHost::DefaultCacheDir() { return XdgFolder("XDG_CACHE_HOME", ".cache"); }

AppHost::AppHost(AppOptions options) : options_(std::move(options)) {
  if (options_.dataDir.empty()) options_.dataDir = DefaultDataDir();
  if (options_.cacheDir.empty()) options_.cacheDir = options_.dataDir + "/cache";
  if (options_.resourceDir.empty()) {
    const char* env = std::getenv("TULVOR_RESOURCES");
    options_.resourceDir = env && *env ? env : TULVOR_RESOURCE_DIR;
  }
  std::error_code ec;
  std::filesystem::create_directories(options_.dataDir, ec);
  std::filesystem::create_directories(options_.cacheDir, ec);
  engine::DebugLog::SetLogFile(options_.dataDir + "/debug.log");

  if (options_.manualClock) {
    auto manual = std::make_unique<engine::ManualClock>();
    manualClock_ = manual.get();
    clock_ = std::move(manual);
  } else {
    clock_ = std::make_unique<engine::RealClock>();
  }
  prefs_ = std::make_unique<engine::PreferenceStore>(options_.dataDir + "/preferences.txt");
  clipboard_ = std::make_unique<platform::MemoryClipboard>();
  analytics_ = platform::MakeLocalAnalytics(options_.dataDir + "/analytics.log");

  runtime_ = std::make_unique<engine::Runtime>(*clock_);
  auto& services = runtime_->services;
  services.prefs = prefs_.get();
  services.clipboard = clipboard_.get();
  services.analytics = analytics_.get();
  services.dataFolder = options_.dataDir;
  services.cacheFolder = options_.cacheDir;
  services.resourceFolder = options_.resourceDir;
}

AppHost::~AppHost() { runtime_.reset(); }

void AppHost::Start() { runtime_->LoadScene(scene::BuildMainScene); }
