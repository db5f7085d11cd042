/*
 * Decides whether the device has a network and remembers the answer between questions.
 * CachedReachability first drains the netlink socket, then runs the probe again only if something
 * changed or the cached answer is too old. The probe looks at interfaces first and at the route
 * tables second. Event messages serve purely as a signal; the state itself comes from the probe.
 */
#include "platform/device/NetworkReachability.h"

#include <ifaddrs.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/device/DeviceServices.h"

namespace platform {
namespace {

// A route in the kernel's table through an interface other than loopback.
bool HasRoute() {
  std::ifstream routes("/proc/net/route");
  std::string line;
  std::getline(routes, line);  // header
  while (std::getline(routes, line)) {
    std::istringstream fields(line);
    std::string iface;
    fields >> iface;
    if (!iface.empty() && iface != "lo") return true;
  }
  // Unlike the IPv4 table, this one has no header line and names the interface in the last column,
  // so the loop keeps the last word of each line.
  std::ifstream routes6("/proc/net/ipv6_route");
  while (std::getline(routes6, line)) {
    std::istringstream fields(line);
    std::string word, iface;
    while (fields >> word) iface = word;
    if (!iface.empty() && iface != "lo") return true;
  }
  return false;
}

class NetlinkChangeEvents final : public NetworkChangeEvents {
 public:
  // A failure here is not thrown: fd_ stays at or returns to -1, Open reports false, and the cache
  // uses its shorter interval.
  NetlinkChangeEvents() {
    fd_ = ::socket(AF_NETLINK, SOCK_RAW | SOCK_NONBLOCK | SOCK_CLOEXEC, NETLINK_ROUTE);
    if (fd_ < 0) return;
    sockaddr_nl address{};
    address.nl_family = AF_NETLINK;
    // The kernel sends its change messages only to sockets bound to these groups.
    address.nl_groups = RTMGRP_LINK | RTMGRP_IPV4_IFADDR | RTMGRP_IPV6_IFADDR | RTMGRP_IPV4_ROUTE |
                        RTMGRP_IPV6_ROUTE;
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
      ::close(fd_);
      fd_ = -1;
    }
  }
  ~NetlinkChangeEvents() override {
    if (fd_ >= 0) ::close(fd_);
  }
  bool Open() const override { return fd_ >= 0; }
  // Reads until the queue is empty, so a burst of events costs one probe. The contents are never
  // parsed, so a message cut off at the buffer's size still counts as a change.
  bool Drain() override {
    if (fd_ < 0) return false;
    bool changed = false;
    char buffer[8192];
    for (;;) {
      ssize_t got = ::recv(fd_, buffer, sizeof buffer, MSG_DONTWAIT);
      if (got > 0) {
        changed = true;
        continue;
      }
      if (got < 0 && errno == EINTR) continue;
      // ENOBUFS: the kernel dropped events for a full queue; something did change.
      if (got < 0 && errno == ENOBUFS) {
        changed = true;
        continue;
      }
      break;  // EAGAIN: nothing more
    }
    return changed;
  }

 private:
  int fd_ = -1;
};

}  // namespace

bool ProbeNetworkState() {
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return false;
  bool up = false;
  for (ifaddrs* a = list; a; a = a->ifa_next) {
    // getifaddrs also lists interfaces without an address, with a null pointer here.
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

std::unique_ptr<NetworkChangeEvents> MakeNetlinkChangeEvents() {
  return std::make_unique<NetlinkChangeEvents>();
}

// The probe must be callable. The event source may be null, which means polling, and an empty
// clock selects steady_clock.
CachedReachability::CachedReachability(std::function<bool()> probe,
                                       std::unique_ptr<NetworkChangeEvents> events, Options options,
                                       Clock clock)
    : probe_(std::move(probe)),
      events_(std::move(events)),
      options_(options),
      clock_(clock ? std::move(clock) : Clock([] { return std::chrono::steady_clock::now(); })) {}

bool CachedReachability::IsReachable() {
  const auto now = clock_();
  const bool watching = events_ && events_->Open();
  // Drained on every question, so that events never pile up in the socket.
  const bool changed = watching && events_->Drain();
  // With the default options an answer lasts up to 30 seconds while events arrive, and 2 seconds
  // without an event source.
  const auto interval = watching ? options_.pollInterval : options_.fallbackInterval;
  // Events were drained before the probe runs, so a change arriving during it stays queued and
  // triggers another probe at the next question.
  if (!known_ || changed || now - checkedAt_ >= interval) {
    reachable_ = probe_();
    known_ = true;
    checkedAt_ = now;
  }
  return reachable_;
}

std::unique_ptr<Reachability> MakeNetworkReachability() {
  return std::make_unique<CachedReachability>(ProbeNetworkState, MakeNetlinkChangeEvents(),
                                              CachedReachability::Options{});
}

}  // namespace platform
