#include "platform/device/DeviceServices.h"

#include <ifaddrs.h>
#include <net/if.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cctype>
#include <cstdint>
#include <fstream>
#include <random>
#include <sstream>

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
    if (!std::isxdigit(static_cast<unsigned char>(c)) || std::isupper(static_cast<unsigned char>(c)))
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

class NetworkReachability final : public Reachability {
 public:
  bool IsReachable() override {
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) return false;
    bool up = false;
    for (ifaddrs* a = list; a; a = a->ifa_next) {
      if (!a->ifa_addr) continue;
      unsigned flags = a->ifa_flags;
      if ((flags & IFF_UP) && (flags & IFF_RUNNING) && !(flags & IFF_LOOPBACK) &&
          (a->ifa_addr->sa_family == AF_INET || a->ifa_addr->sa_family == AF_INET6)) {
        up = true;
        break;
      }
    }
    freeifaddrs(list);
    return up && HasRoute();
  }

 private:
  // A route in the kernel's table through an interface other than loopback.
  static bool HasRoute() {
    std::ifstream routes("/proc/net/route");
    std::string line;
    std::getline(routes, line);  // header
    while (std::getline(routes, line)) {
      std::istringstream fields(line);
      std::string iface;
      fields >> iface;
      if (!iface.empty() && iface != "lo") return true;
    }
    std::ifstream routes6("/proc/net/ipv6_route");
    while (std::getline(routes6, line)) {
      std::istringstream fields(line);
      std::string word, iface;
      while (fields >> word) iface = word;
      if (!iface.empty() && iface != "lo") return true;
    }
    return false;
  }
};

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

std::unique_ptr<Reachability> MakeNetworkReachability() {
  return std::make_unique<NetworkReachability>();
}

std::unique_ptr<UrlOpener> MakeDesktopUrlOpener() { return std::make_unique<DesktopUrlOpener>(); }

}  // namespace platform
