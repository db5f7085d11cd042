#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

// A private session bus (dbus-daemon --session) with a small notification server on it
// (notification_server.py), for tests of the desktop notifications, or another stand-in
// (`server`, a Python script started with the log file and the answers file). Ok() is false,
// with a reason, when dbus-daemon or python3-dbus is missing.
class NotificationBus {
 public:
  explicit NotificationBus(bool withServer = true, std::string server = TULVOR_SOURCE_DIR
                                                   "/tests/platform/notification_server.py") {
    namespace fs = std::filesystem;
    dir_ = fs::temp_directory_path() /
           ("tulvor-bus-" + std::to_string(::getpid()) + "-" + std::to_string(++Serial()));
    fs::create_directories(dir_);
    logFile_ = (dir_ / "server.log").string();
    if (!fs::exists("/usr/bin/dbus-daemon")) {
      why_ = "dbus-daemon is not installed";
      return;
    }
    std::string line;
    daemon_ =
        Spawn({"/usr/bin/dbus-daemon", "--session", "--nofork", "--print-address=1"}, {}, &line);
    if (line.empty()) {
      why_ = "dbus-daemon did not start";
      return;
    }
    address_ = line;
    if (!withServer) return;
    server_ = Spawn({"/usr/bin/python3", server, logFile_, AnswersFile()},
                    {"DBUS_SESSION_BUS_ADDRESS=" + address_}, &line);
    if (line != "ready") {
      why_ = "the stand-in server did not start (python3-dbus missing?)";
      return;
    }
  }
  ~NotificationBus() {
    Stop(server_);
    Stop(daemon_);
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }

  bool Ok() const { return why_.empty(); }
  const std::string& Why() const { return why_; }
  const std::string& Address() const { return address_; }
  // A file the stand-in reads its answers from, one a line.
  std::string AnswersFile() const { return (dir_ / "answers.txt").string(); }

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
  static int& Serial() {
    static int serial = 0;
    return serial;
  }

  // Starts a program with extra environment entries and reads the first line it prints.
  static pid_t Spawn(std::vector<std::string> argv, const std::vector<std::string>& extraEnv,
                     std::string* firstLine) {
    int pipeFds[2];
    if (::pipe(pipeFds) != 0) return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
    posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) env.emplace_back(*e);
    for (const auto& extra : extraEnv) env.push_back(extra);
    std::vector<char*> envp, args;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    for (auto& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawn(&pid, args[0], &actions, nullptr, args.data(), envp.data()) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeFds[1]);
    firstLine->clear();
    if (pid > 0) {
      // Reads up to the first line break; the child keeps writing into a pipe nobody reads
      // only if it prints more than a pipe holds, which these two do not.
      char c;
      while (::read(pipeFds[0], &c, 1) == 1 && c != '\n') *firstLine += c;
    }
    ::close(pipeFds[0]);
    return pid;
  }

  static void Stop(pid_t pid) {
    if (pid <= 0) return;
    ::kill(pid, SIGTERM);
    int status = 0;
    ::waitpid(pid, &status, 0);
  }

  std::filesystem::path dir_;
  std::string logFile_;
  std::string address_;
  std::string why_;
  pid_t daemon_ = -1;
  pid_t server_ = -1;
};
