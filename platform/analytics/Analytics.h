#pragma once

#include <memory>
#include <string>

namespace platform {

// Analytics events, logged by bare name.
class Analytics {
 public:
  virtual ~Analytics() = default;
  virtual void LogEvent(const std::string& name) = 0;
};

// Records events on this device: one line per event ("<UTC time> <name>") appended to a file.
std::unique_ptr<Analytics> MakeLocalAnalytics(const std::string& filePath);

}  // namespace platform
