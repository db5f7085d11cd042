#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/device/Device.h"

namespace platform {

// The device's unique identifier: 16 lower-case hexadecimal characters, stable across runs. It
// is kept in `dataFolder`/device-id; the first run derives it from the machine's identifier
// (/etc/machine-id), or draws it at random when there is none.
std::string LoadOrCreateDeviceId(const std::string& dataFolder);

// Reachability from the device's real network state (ProbeNetworkState), kept in a cache that
// the kernel's route, address and link change events refresh, with a slow poll besides.
std::unique_ptr<Reachability> MakeNetworkReachability();

// A reachability whose answer can be forced (the console's "network on|off"), falling back to
// another source, or to "reachable" when there is none.
class SwitchableReachability final : public Reachability {
 public:
  explicit SwitchableReachability(std::unique_ptr<Reachability> source)
      : source_(std::move(source)) {}
  bool IsReachable() override {
    if (forced_) return *forced_;
    return source_ ? source_->IsReachable() : true;
  }
  void Force(std::optional<bool> reachable) { forced_ = reachable; }
  std::optional<bool> Forced() const { return forced_; }

 private:
  std::unique_ptr<Reachability> source_;
  std::optional<bool> forced_;
};

// Opens addresses with the desktop's handler (xdg-open), without a shell.
std::unique_ptr<UrlOpener> MakeDesktopUrlOpener();

// Records the addresses it is asked to open. Alone it opens nothing (headless runs); with an
// opener to pass them on to, it records them and then opens them with it (windowed runs).
class RecordingUrlOpener final : public UrlOpener {
 public:
  explicit RecordingUrlOpener(std::unique_ptr<UrlOpener> passOn = nullptr)
      : passOn_(std::move(passOn)) {}
  bool Open(const std::string& url) override {
    opened.push_back(url);
    return passOn_ ? passOn_->Open(url) : true;
  }
  std::vector<std::string> opened;

 private:
  std::unique_ptr<UrlOpener> passOn_;
};

}  // namespace platform
