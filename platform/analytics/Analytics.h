#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace platform {

// Whether the analytics service can run, as its dependency check reports it.
enum class DependencyStatus {
  Available,
  UnavailableDisabled,
  UnavailableInvalid,
  UnavailableMissing,
  UnavailablePermission,
  UnavailableUpdaterequired,
  UnavailableUpdating,
  UnavailableOther,
};
// The status's name as written in logs ("Available", "UnavailablePermission", ...).
std::string_view DependencyStatusName(DependencyStatus status);

// Analytics events, logged by bare name.
class Analytics {
 public:
  virtual ~Analytics() = default;
  virtual void LogEvent(const std::string& name) = 0;
  // Checks (and where it can, fixes) what the service needs. `done` is called once, on a
  // worker thread, with the outcome.
  virtual void CheckAndFixDependencies(std::function<void(DependencyStatus)> done) = 0;
};

// An event name made safe for a line-based log: every control character (C0, DEL, and the C1
// range as UTF-8) becomes '_', so a name built from scene or user text stays one line.
std::string SanitizeEventName(std::string_view name);

// Records events on this device: one line per event ("<UTC time> <name>") appended to a file.
// Its dependency check is whether that file can be written.
std::unique_ptr<Analytics> MakeLocalAnalytics(const std::string& filePath);

}  // namespace platform
