#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

extern char** environ;

// A session bus of a test's own (dbus-daemon) in a temporary folder, with what the stand-ins
// started on it need: a way to start a program with the bus in its environment, and to stop it.
// Ok() is false, with the reason, when the bus cannot start; a fixture built on this one adds
// its own reasons with Fail().
class PrivateSessionBus {
 public:
  // What the bus starts when a name is called that nobody owns.
  enum class Activation {
    // The system's session services, as on a desktop.
    SessionServices,
    // Nothing: only what the test starts is on the bus.
    None,
  };

  PrivateSessionBus(const std::string& folderPrefix, Activation activation) {
    namespace fs = std::filesystem;
    dir_ = fs::temp_directory_path() /
           (folderPrefix + std::to_string(::getpid()) + "-" + std::to_string(++Serial()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    if (!fs::exists("/usr/bin/dbus-daemon")) {
      why_ = "/usr/bin/dbus-daemon is not installed (scripts/setup.sh installs it)";
      return;
    }
    std::vector<std::string> argv{"/usr/bin/dbus-daemon", "--nofork", "--print-address=1"};
    if (activation == Activation::SessionServices) {
      argv.push_back("--session");
    } else {
      fs::create_directories(dir_ / "run");
      ::chmod((dir_ / "run").c_str(), 0700);
      const std::string config = (dir_ / "bus.conf").string();
      std::ofstream(config)
          << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus "
             "Configuration 1.0//EN\" "
             "\"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
             "<busconfig><type>session</type><listen>unix:dir="
          << (dir_ / "run").string()
          << "</listen><auth>EXTERNAL</auth><policy context=\"default\">"
             "<allow send_destination=\"*\" eavesdrop=\"true\"/>"
             "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n";
      argv.push_back("--config-file=" + config);
    }
    std::string line;
    daemon_ = Spawn(argv, {}, &line, nullptr);
    if (line.empty()) {
      why_ = "dbus-daemon did not start";
      return;
    }
    address_ = line;
  }

  ~PrivateSessionBus() {
    Stop(daemon_);
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  PrivateSessionBus(const PrivateSessionBus&) = delete;
  PrivateSessionBus& operator=(const PrivateSessionBus&) = delete;

  bool Ok() const { return why_.empty(); }
  const std::string& Why() const { return why_; }
  const std::string& Address() const { return address_; }
  // The temporary folder, removed with the bus.
  const std::filesystem::path& Folder() const { return dir_; }

  // Points this process at the bus, as a desktop session's environment does.
  void Join() const { ::setenv("DBUS_SESSION_BUS_ADDRESS", address_.c_str(), 1); }

  // Starts a program with extra environment entries (they replace entries of the same name),
  // reads the first line it prints when `firstLine` is given (else its output is dropped), and
  // writes `input` to its standard input before closing it when `input` is given.
  static pid_t Spawn(std::vector<std::string> argv, const std::vector<std::string>& extraEnv,
                     std::string* firstLine, const char* input) {
    int out[2], in[2];
    if (::pipe(out) != 0) return -1;
    if (::pipe(in) != 0) {
      ::close(out[0]);
      ::close(out[1]);
      return -1;
    }
    const int nowhere = firstLine ? -1 : ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, firstLine ? out[1] : nowhere, 1);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    posix_spawn_file_actions_addclose(&actions, in[1]);
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
      std::string entry = *e;
      bool replaced = false;
      for (const auto& extra : extraEnv)
        replaced = replaced || entry.substr(0, entry.find('=')) == extra.substr(0, extra.find('='));
      if (!replaced) env.push_back(entry);
    }
    for (const auto& extra : extraEnv) env.push_back(extra);
    std::vector<char*> envp, args;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    for (auto& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawn(&pid, args[0], &actions, nullptr, args.data(), envp.data()) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    if (nowhere >= 0) ::close(nowhere);
    ::close(out[1]);
    ::close(in[0]);
    if (input) {
      const std::string text = input;
      [[maybe_unused]] ssize_t written = ::write(in[1], text.data(), text.size());
    }
    ::close(in[1]);
    if (firstLine) {
      // Reads up to the first line break; the program keeps writing into a pipe nobody reads
      // only if it prints more than a pipe holds, which the stand-ins do not.
      firstLine->clear();
      char c;
      while (pid > 0 && ::read(out[0], &c, 1) == 1 && c != '\n') *firstLine += c;
    }
    ::close(out[0]);
    return pid;
  }

  // Ends a program started with Spawn and waits for it.
  static void Stop(pid_t pid) {
    if (pid <= 0) return;
    ::kill(pid, SIGTERM);
    int status = 0;
    ::waitpid(pid, &status, 0);
  }

 protected:
  // Marks the fixture as not usable, for the reason given.
  void Fail(std::string why) { why_ = std::move(why); }

 private:
  static int& Serial() {
    static int serial = 0;
    return serial;
  }

  std::filesystem::path dir_;
  std::string why_;
  std::string address_;
  pid_t daemon_ = -1;
};
