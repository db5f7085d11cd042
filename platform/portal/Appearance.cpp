#include "platform/portal/Appearance.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <thread>

#include "platform/portal/Portal.h"

namespace platform {
namespace {

using portal::kPath;
using portal::kService;
constexpr const char* kInterface = "org.freedesktop.portal.Settings";
constexpr const char* kNamespace = "org.freedesktop.appearance";
constexpr const char* kKey = "color-scheme";
constexpr std::uint64_t kCallTimeoutMicroseconds = 2'000'000;

// Reads a variant holding the value (a uint32; older portals wrap it in one more variant).
int ReadSchemeVariant(sd_bus_message* message, unsigned* value) {
  char type = 0;
  const char* contents = nullptr;
  int r = sd_bus_message_peek_type(message, &type, &contents);
  if (r <= 0) return r < 0 ? r : -EINVAL;
  if (type != SD_BUS_TYPE_VARIANT || !contents) return -EINVAL;
  r = sd_bus_message_enter_container(message, SD_BUS_TYPE_VARIANT, contents);
  if (r < 0) return r;
  if (std::strcmp(contents, "v") == 0) {
    r = ReadSchemeVariant(message, value);
  } else if (std::strcmp(contents, "u") == 0) {
    std::uint32_t u = 0;
    r = sd_bus_message_read(message, "u", &u);
    *value = u;
  } else {
    r = -EINVAL;
  }
  if (r < 0) return r;
  return sd_bus_message_exit_container(message);
}

}  // namespace

ColorScheme ColorSchemeFromValue(unsigned value) {
  if (value == 1) return ColorScheme::Dark;
  if (value == 2) return ColorScheme::Light;
  return ColorScheme::NoPreference;
}

struct PortalAppearance::State {
  Changed changed;
  std::string address;
  int stopFd = -1;
  std::atomic<bool> stopping{false};
  std::thread thread;
  sd_bus* bus = nullptr;         // the thread's
  sd_bus_slot* match = nullptr;  // the thread's
  bool told = false;             // the thread's, as `last`
  ColorScheme last = ColorScheme::NoPreference;

  static int OnSignal(sd_bus_message* message, void* userdata, sd_bus_error*) {
    auto* self = static_cast<State*>(userdata);
    const char* space = nullptr;
    const char* key = nullptr;
    if (sd_bus_message_read(message, "ss", &space, &key) < 0 || !space || !key) return 0;
    if (std::strcmp(space, kNamespace) != 0 || std::strcmp(key, kKey) != 0) return 0;
    unsigned value = 0;
    if (ReadSchemeVariant(message, &value) < 0) return 0;
    self->Tell(ColorSchemeFromValue(value));
    return 0;
  }

  // A preference told once is not told again until it changes.
  void Tell(ColorScheme scheme) {
    if (told && scheme == last) return;
    told = true;
    last = scheme;
    changed(scheme);
  }

  bool Open() {
    if (address.empty()) return (bus = portal::OpenSessionBus(nullptr)) != nullptr;
    int r = sd_bus_new(&bus);
    if (r >= 0) r = sd_bus_set_address(bus, address.c_str());
    if (r >= 0) r = sd_bus_set_bus_client(bus, 1);
    if (r >= 0) r = sd_bus_start(bus);
    if (r < 0) {
      bus = sd_bus_unref(bus);
      return false;
    }
    return true;
  }

  // The value as it stands: ReadOne where the portal has it (version 2), Read otherwise.
  ColorScheme ReadNow() {
    for (const char* method : {"ReadOne", "Read"}) {
      sd_bus_error error = SD_BUS_ERROR_NULL;
      sd_bus_message* reply = nullptr;
      sd_bus_message* call = nullptr;
      int r = sd_bus_message_new_method_call(bus, &call, kService, kPath, kInterface, method);
      if (r >= 0) r = sd_bus_message_append(call, "ss", kNamespace, kKey);
      if (r >= 0) r = sd_bus_call(bus, call, kCallTimeoutMicroseconds, &error, &reply);
      unsigned value = 0;
      if (r >= 0) r = ReadSchemeVariant(reply, &value);
      sd_bus_message_unref(call);
      sd_bus_message_unref(reply);
      const bool unknownMethod = sd_bus_error_has_name(&error, SD_BUS_ERROR_UNKNOWN_METHOD);
      sd_bus_error_free(&error);
      if (r >= 0) return ColorSchemeFromValue(value);
      if (!unknownMethod) break;
    }
    return ColorScheme::NoPreference;
  }

  void Run() {
    if (!Open()) {
      Tell(ColorScheme::NoPreference);
      return;
    }
    // Listening first, so that a change made while the value is read is not lost.
    sd_bus_match_signal(bus, &match, kService, kPath, kInterface, "SettingChanged",
                        &State::OnSignal, this);
    Tell(ReadNow());
    for (;;) {
      int r = 0;
      while ((r = sd_bus_process(bus, nullptr)) > 0) {
      }
      if (r < 0) break;  // the bus is gone: the preference stays as last told
      pollfd fds[2] = {{sd_bus_get_fd(bus), static_cast<short>(sd_bus_get_events(bus)), 0},
                       {stopFd, POLLIN, 0}};
      if (stopping) break;
      std::uint64_t usec = 0;
      // Without the stop signal's descriptor the flag is looked at every second.
      int timeout = stopFd < 0 ? 1000 : -1;
      if (sd_bus_get_timeout(bus, &usec) >= 0 && usec != UINT64_MAX) timeout = 1000;
      if (::poll(fds, 2, timeout) < 0 && errno != EINTR) break;
      if (fds[1].revents & POLLIN) break;
    }
  }
};

PortalAppearance::PortalAppearance(Changed changed, std::string busAddress)
    : state_(std::make_unique<State>()) {
  state_->changed = std::move(changed);
  state_->address = std::move(busAddress);
  state_->stopFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  state_->thread = std::thread([state = state_.get()] {
    state->Run();
    state->match = sd_bus_slot_unref(state->match);
    state->bus = sd_bus_flush_close_unref(state->bus);
  });
}

PortalAppearance::~PortalAppearance() {
  state_->stopping = true;
  if (state_->stopFd >= 0) {
    std::uint64_t one = 1;
    [[maybe_unused]] auto written = ::write(state_->stopFd, &one, sizeof one);
  }
  if (state_->thread.joinable()) state_->thread.join();
  if (state_->stopFd >= 0) ::close(state_->stopFd);
}

}  // namespace platform
