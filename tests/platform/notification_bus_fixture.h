#pragma once

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/PrivateSessionBus.h"

// A private session bus (dbus-daemon --session) with a small notification server on it
// (notification_server.py), for tests of the desktop notifications, or another stand-in
// (`server`, a Python script started with the log file and the answers file). Ok() is false,
// with a reason, when dbus-daemon or python3-dbus is missing.
class NotificationBus : public PrivateSessionBus {
 public:
  explicit NotificationBus(bool withServer = true, std::string server = TULVOR_SOURCE_DIR
                                                   "/tests/platform/notification_server.py")
      : PrivateSessionBus("tulvor-bus-", Activation::SessionServices),
        logFile_((Folder() / "server.log").string()) {
    if (!Ok() || !withServer) return;
    std::string line;
    server_ = Spawn({"/usr/bin/python3", server, logFile_, AnswersFile()},
                    {"DBUS_SESSION_BUS_ADDRESS=" + Address()}, &line, nullptr);
    if (line != "ready") Fail("the stand-in server did not start (python3-dbus missing?)");
  }
  ~NotificationBus() { Stop(server_); }

  // A file the stand-in reads its answers from, one a line.
  std::string AnswersFile() const { return (Folder() / "answers.txt").string(); }

  // The server's log lines so far, split at tabs.
  std::vector<std::vector<std::string>> Calls() const {
    std::vector<std::vector<std::string>> calls;
    std::ifstream in(logFile_);
    std::string line;
    while (std::getline(in, line)) {
      std::vector<std::string> fields;
      size_t start = 0;
      for (size_t tab; (tab = line.find('\t', start)) != std::string::npos; start = tab + 1)
        fields.push_back(line.substr(start, tab - start));
      fields.push_back(line.substr(start));
      calls.push_back(fields);
    }
    return calls;
  }
  // Waits (in real time, at most `seconds`) until the server has logged `count` calls.
  bool WaitForCalls(size_t count, double seconds = 10) const {
    auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (Calls().size() < count) {
      if (std::chrono::steady_clock::now() > end) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
  }

 private:
  std::string logFile_;
  pid_t server_ = -1;
};
