#pragma once

#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/PrivateSessionBus.h"

// A real Secret Service for tests: a private session bus (dbus-daemon with a configuration of
// its own, which activates nothing) and gnome-keyring-daemon on it, its login keyring made and
// unlocked in a temporary home. Ok() is false with the reason when either cannot start; the
// tests then fail with it, since scripts/setup.sh installs both.
class SecretServiceBus : public PrivateSessionBus {
 public:
  SecretServiceBus() : PrivateSessionBus("tulvor-keyring-", Activation::None) {
    namespace fs = std::filesystem;
    if (!Ok()) return;
    for (const char* sub : {"home", "data", "config"}) fs::create_directories(Folder() / sub);
    for (const char* program : {"/usr/bin/gnome-keyring-daemon", "/usr/bin/gdbus"}) {
      if (!fs::exists(program)) {
        Fail(std::string(program) + " is not installed (scripts/setup.sh installs it)");
        return;
      }
    }
    // --unlock reads the login keyring's password from standard input and makes the keyring
    // when there is none; it becomes the default collection.
    keyring_ =
        Spawn({"/usr/bin/gnome-keyring-daemon", "--foreground", "--unlock", "--components=secrets"},
              Environment(), nullptr, "tulvor-test-password");
    if (keyring_ <= 0) {
      Fail("gnome-keyring-daemon did not start");
      return;
    }
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!NameOwned()) {
      int status = 0;
      if (::waitpid(keyring_, &status, WNOHANG) == keyring_) {
        keyring_ = -1;
        Fail("gnome-keyring-daemon ended without taking org.freedesktop.secrets");
        return;
      }
      if (std::chrono::steady_clock::now() > end) {
        Fail("gnome-keyring-daemon did not take org.freedesktop.secrets within 30 s");
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }

  ~SecretServiceBus() { Stop(keyring_); }

  // The keyring daemon's own files (outside any data folder of the app's).
  std::filesystem::path KeyringFolder() const { return Folder() / "data" / "keyrings"; }

 private:
  std::vector<std::string> Environment() const {
    return {"DBUS_SESSION_BUS_ADDRESS=" + Address(), "HOME=" + (Folder() / "home").string(),
            "XDG_DATA_HOME=" + (Folder() / "data").string(),
            "XDG_RUNTIME_DIR=" + (Folder() / "run").string(),
            "XDG_CONFIG_HOME=" + (Folder() / "config").string()};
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

  pid_t keyring_ = -1;
};
