#pragma once

#include <chrono>
#include <functional>
#include <memory>

#include "platform/device/Device.h"

namespace platform {

// The full check of the device's network state: an interface that is up and running, other
// than loopback, with an address, and a route beyond loopback. Costs a getifaddrs and a read
// of the kernel's route tables.
bool ProbeNetworkState();

// Tells whether the network configuration may have changed since the last call.
class NetworkChangeEvents {
 public:
  virtual ~NetworkChangeEvents() = default;
  // False when no source of events could be opened; the caller then polls.
  virtual bool Open() const = 0;
  // True when a change arrived since the last call (or when some may have been lost).
  // Never blocks.
  virtual bool Drain() = 0;
};

// Route, address and link change events of the kernel, from an rtnetlink socket.
std::unique_ptr<NetworkChangeEvents> MakeNetlinkChangeEvents();

// A reachability answered from a cached state: the full check runs at the first question,
// after every change event, and at the latest every `pollInterval` (every `fallbackInterval`
// when there is no event source), so that a question costs one non-blocking read.
class CachedReachability final : public Reachability {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;
  struct Options {
    std::chrono::milliseconds pollInterval{30000};
    std::chrono::milliseconds fallbackInterval{2000};
  };

  CachedReachability(std::function<bool()> probe, std::unique_ptr<NetworkChangeEvents> events,
                     Options options, Clock clock = {});
  bool IsReachable() override;

 private:
  std::function<bool()> probe_;
  std::unique_ptr<NetworkChangeEvents> events_;
  Options options_;
  Clock clock_;
  bool known_ = false;
  bool reachable_ = false;
  std::chrono::steady_clock::time_point checkedAt_{};
};

}  // namespace platform
