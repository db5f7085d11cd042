#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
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

// A real Secret Service for tests: a private session bus (dbus-daemon with a configuration of
// its own, which activates nothing) and gnome-keyring-daemon on it, its login keyring made and
// unlocked in a temporary home. Ok() is false with the reason when either cannot start; the
// tests then fail with it, since scripts/setup.sh installs both.
class SecretServiceBus {
 public:
  SecretServiceBus() {
    namespace fs = std::filesystem;
    static int serial = 0;
    dir_ = fs::temp_directory_path() /
           ("tulvor-keyring-" + std::to_string(::getpid()) + "-" + std::to_string(++serial));
    fs::remove_all(dir_);
    for (const char* sub : {"home", "data", "run", "config"}) fs::create_directories(dir_ / sub);
    ::chmod((dir_ / "run").c_str(), 0700);
    for (const char* program :
         {"/usr/bin/dbus-daemon", "/usr/bin/gnome-keyring-daemon", "/usr/bin/gdbus"}) {
      if (!fs::exists(program)) {
        why_ = std::string(program) + " is not installed (scripts/setup.sh installs it)";
        return;
      }
    }
    const std::string config = (dir_ / "bus.conf").string();
    std::ofstream(config) << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus "
                             "Configuration 1.0//EN\" "
                             "\"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                             "<busconfig><type>session</type><listen>unix:dir="
                          << (dir_ / "run").string()
                          << "</listen><auth>EXTERNAL</auth><policy context=\"default\">"
                             "<allow send_destination=\"*\" eavesdrop=\"true\"/>"
                             "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n";
    std::string line;
    bus_ =
        Spawn({"/usr/bin/dbus-daemon", "--config-file=" + config, "--nofork", "--print-address=1"},
              {}, &line, nullptr);
    if (line.empty()) {
      why_ = "dbus-daemon did not start";
      return;
    }
    address_ = line;
    // --unlock reads the login keyring's password from standard input and makes the keyring
    // when there is none; it becomes the default collection.
    keyring_ =
        Spawn({"/usr/bin/gnome-keyring-daemon", "--foreground", "--unlock", "--components=secrets"},
              Environment(), nullptr, "tulvor-test-password");
    if (keyring_ <= 0) {
      why_ = "gnome-keyring-daemon did not start";
      return;
    }
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!NameOwned()) {
      int status = 0;
      if (::waitpid(keyring_, &status, WNOHANG) == keyring_) {
        keyring_ = -1;
        why_ = "gnome-keyring-daemon ended without taking org.freedesktop.secrets";
        return;
      }
      if (std::chrono::steady_clock::now() > end) {
        why_ = "gnome-keyring-daemon did not take org.freedesktop.secrets within 30 s";
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }

  ~SecretServiceBus() {
    Stop(keyring_);
    Stop(bus_);
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }

  bool Ok() const { return why_.empty(); }
  const std::string& Why() const { return why_; }
  const std::string& Address() const { return address_; }
  // The keyring daemon's own files (outside any data folder of the app's).
  std::filesystem::path KeyringFolder() const { return dir_ / "data" / "keyrings"; }

  // Points this process at the bus, as a desktop session's environment does.
  void Join() const { ::setenv("DBUS_SESSION_BUS_ADDRESS", address_.c_str(), 1); }

 private:
  std::vector<std::string> Environment() const {
    return {"DBUS_SESSION_BUS_ADDRESS=" + address_, "HOME=" + (dir_ / "home").string(),
            "XDG_DATA_HOME=" + (dir_ / "data").string(),
            "XDG_RUNTIME_DIR=" + (dir_ / "run").string(),
            "XDG_CONFIG_HOME=" + (dir_ / "config").string()};
  }

  bool NameOwned() const {
    std::string line;
    pid_t pid = Spawn({"/usr/bin/gdbus", "call", "--session", "--dest", "org.freedesktop.DBus",
                       "--object-path", "/org/freedesktop/DBus", "--method",
                       "org.freedesktop.DBus.NameHasOwner", "org.freedesktop.secrets"},
                      Environment(), &line, nullptr);
    int status = 0;
    if (pid > 0) ::waitpid(pid, &status, 0);
    return line.find("true") != std::string::npos;
  }

  // Starts a program with extra environment entries (they replace entries of the same name),
  // reads the first line it prints when `firstLine` is given, and writes `input` to its
  // standard input before closing it when `input` is given.
  static pid_t Spawn(std::vector<std::string> argv, const std::vector<std::string>& extraEnv,
                     std::string* firstLine, const char* input) {
    int out[2], in[2];
    if (::pipe(out) != 0) return -1;
    if (::pipe(in) != 0) return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, firstLine ? out[1] : ::open("/dev/null", O_WRONLY),
                                     1);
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
    ::close(out[1]);
    ::close(in[0]);
    if (input) {
      const std::string text = input;
      [[maybe_unused]] ssize_t written = ::write(in[1], text.data(), text.size());
    }
    ::close(in[1]);
    if (firstLine) {
      firstLine->clear();
      char c;
      while (pid > 0 && ::read(out[0], &c, 1) == 1 && c != '\n') *firstLine += c;
    }
    ::close(out[0]);
    return pid;
  }

  static void Stop(pid_t pid) {
    if (pid <= 0) return;
    ::kill(pid, SIGTERM);
    int status = 0;
    ::waitpid(pid, &status, 0);
  }

  std::filesystem::path dir_;
  std::string why_;
  std::string address_;
  pid_t bus_ = -1;
  pid_t keyring_ = -1;
};
