#pragma once

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "platform/notification_bus_fixture.h"

// A private session bus with the file chooser portal's stand-in on it (portal_server.py), or
// with none, made the session bus of this process while it lasts.
class PortalBus : public NotificationBus {
 public:
  explicit PortalBus(bool withPortal = true)
      : NotificationBus(withPortal, TULVOR_SOURCE_DIR "/tests/platform/portal_server.py") {
    if (Ok()) ::setenv("DBUS_SESSION_BUS_ADDRESS", Address().c_str(), 1);
  }
  ~PortalBus() { ::unsetenv("DBUS_SESSION_BUS_ADDRESS"); }
  // What the stand-in answers to the next calls, one line each ("choose URI", "cancel", ...).
  void Answer(const std::vector<std::string>& answers) const {
    std::ofstream out(AnswersFile());
    for (const auto& answer : answers) out << answer << '\n';
  }
  // The calls it took, as JSON lines.
  std::vector<std::string> Logged() const {
    std::vector<std::string> lines;
    for (const auto& fields : Calls()) lines.push_back(fields.at(0));
    return lines;
  }
};
