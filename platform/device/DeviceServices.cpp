#include "platform/device/DeviceServices.h"

#include <spawn.h>
#include <sys/wait.h>

#include <cctype>
#include <cstdint>
#include <fstream>
#include <random>

#include "platform/fs/AtomicFile.h"

extern char** environ;

namespace platform {
namespace {

std::string ReadFirstLine(const std::string& path) {
  std::ifstream in(path);
  std::string line;
  std::getline(in, line);
  return line;
}

bool IsDeviceId(const std::string& text) {
  if (text.size() != 16) return false;
  for (char c : text)
    if (!std::isxdigit(static_cast<unsigned char>(c)) ||
        std::isupper(static_cast<unsigned char>(c)))
      return false;
  return true;
}

// FNV-1a, 64 bits: enough to turn the machine's identifier into an app-specific one.
std::uint64_t Fnv1a(const std::string& text, std::uint64_t seed) {
  std::uint64_t h = seed;
  for (unsigned char c : text) {
    h ^= c;
    h *= 0x100000001b3ULL;
  }
  return h;
}

class DesktopUrlOpener final : public UrlOpener {
 public:
  bool Open(const std::string& url) override {
    // Only web and mail addresses, passed as one argument: nothing in them reaches a shell.
    if (url.rfind("https://", 0) != 0 && url.rfind("http://", 0) != 0 &&
        url.rfind("mailto:", 0) != 0)
      return false;
    pid_t pid = 0;
    const char* argv[] = {"xdg-open", url.c_str(), nullptr};
    if (posix_spawnp(&pid, "xdg-open", nullptr, nullptr, const_cast<char**>(argv), environ) != 0)
      return false;
    // The opener forks off the browser and ends quickly; reap it so no zombie remains.
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }
};

}  // namespace

std::string LoadOrCreateDeviceId(const std::string& dataFolder) {
  const std::string path = dataFolder + "/device-id";
  std::string stored = ReadFirstLine(path);
  if (IsDeviceId(stored)) return stored;
  std::string machine = ReadFirstLine("/etc/machine-id");
  std::uint64_t value;
  if (!machine.empty()) {
    value = Fnv1a("tulvor-device:" + machine, 0xcbf29ce484222325ULL);
  } else {
    std::random_device rd;
    value = (static_cast<std::uint64_t>(rd()) << 32) ^ rd();
  }
  char text[17];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(value));
  WriteFileAtomically(path, std::string(text) + "\n");
  return text;
}

std::unique_ptr<UrlOpener> MakeDesktopUrlOpener() { return std::make_unique<DesktopUrlOpener>(); }

}  // namespace platform
