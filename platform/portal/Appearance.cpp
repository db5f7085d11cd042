#include "platform/portal/Appearance.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <functional>
#include <optional>
#include <thread>
#include <vector>

#include "platform/portal/Portal.h"

namespace platform {
namespace {

using portal::kPath;
using portal::kService;
constexpr const char* kInterface = "org.freedesktop.portal.Settings";
constexpr std::uint64_t kCallTimeoutMicroseconds = 2'000'000;

// One setting of the portal: its namespace and key.
struct Setting {
  const char* space;
  const char* key;
};

// Reads a variant holding a setting's value, a uint32 or a boolean (as 0 or 1); older portals
// wrap it in one more variant.
int ReadValueVariant(sd_bus_message* message, unsigned* value) {
  char type = 0;
  const char* contents = nullptr;
  int r = sd_bus_message_peek_type(message, &type, &contents);
  if (r <= 0) return r < 0 ? r : -EINVAL;
  if (type != SD_BUS_TYPE_VARIANT || !contents) return -EINVAL;
  r = sd_bus_message_enter_container(message, SD_BUS_TYPE_VARIANT, contents);
  if (r < 0) return r;
  if (std::strcmp(contents, "v") == 0) {
    r = ReadValueVariant(message, value);
  } else if (std::strcmp(contents, "u") == 0) {
    std::uint32_t u = 0;
    r = sd_bus_message_read(message, "u", &u);
    *value = u;
  } else if (std::strcmp(contents, "b") == 0) {
    int b = 0;
    r = sd_bus_message_read(message, "b", &b);
    *value = b ? 1 : 0;
  } else {
    r = -EINVAL;
  }
  if (r < 0) return r;
  return sd_bus_message_exit_container(message);
}

// Reads a few settings of the portal on a thread of its own and follows their SettingChanged
// signals. `told` is called on that thread with every setting's value (empty where the portal
// has no such setting, or no portal answers): once after the first reading, and after every
// change of one of them. The destructor stops the thread; no call comes after it returns.
class SettingsWatch {
 public:
  using Values = std::vector<std::optional<unsigned>>;
  using Told = std::function<void(const Values&)>;

  SettingsWatch(std::vector<Setting> settings, Told told, std::string address)
      : settings_(std::move(settings)),
        told_(std::move(told)),
        address_(std::move(address)),
        values_(settings_.size()) {
    stopFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    thread_ = std::thread([this] {
      Run();
      match_ = sd_bus_slot_unref(match_);
      bus_ = sd_bus_flush_close_unref(bus_);
    });
  }

  ~SettingsWatch() {
    stopping_ = true;
    if (stopFd_ >= 0) {
      std::uint64_t one = 1;
      [[maybe_unused]] auto written = ::write(stopFd_, &one, sizeof one);
    }
    if (thread_.joinable()) thread_.join();
    if (stopFd_ >= 0) ::close(stopFd_);
  }

  SettingsWatch(const SettingsWatch&) = delete;
  SettingsWatch& operator=(const SettingsWatch&) = delete;

 private:
  static int OnSignal(sd_bus_message* message, void* userdata, sd_bus_error*) {
    auto* self = static_cast<SettingsWatch*>(userdata);
    const char* space = nullptr;
    const char* key = nullptr;
    if (sd_bus_message_read(message, "ss", &space, &key) < 0 || !space || !key) return 0;
    for (size_t i = 0; i < self->settings_.size(); ++i) {
      const Setting& setting = self->settings_[i];
      if (std::strcmp(space, setting.space) != 0 || std::strcmp(key, setting.key) != 0) continue;
      unsigned value = 0;
      if (ReadValueVariant(message, &value) < 0) return 0;
      self->values_[i] = value;
      self->told_(self->values_);
      return 0;
    }
    return 0;
  }

  bool Open() {
    if (address_.empty()) return (bus_ = portal::OpenSessionBus(nullptr)) != nullptr;
    int r = sd_bus_new(&bus_);
    if (r >= 0) r = sd_bus_set_address(bus_, address_.c_str());
    if (r >= 0) r = sd_bus_set_bus_client(bus_, 1);
    if (r >= 0) r = sd_bus_start(bus_);
    if (r < 0) {
      bus_ = sd_bus_unref(bus_);
      return false;
    }
    return true;
  }

  // A setting's value as it stands: ReadOne where the portal has it (version 2), Read
  // otherwise; empty when the portal has no such setting or does not answer.
  std::optional<unsigned> ReadNow(const Setting& setting) {
    for (const char* method : {"ReadOne", "Read"}) {
      if (!readOne_ && std::strcmp(method, "ReadOne") == 0) continue;
      sd_bus_error error = SD_BUS_ERROR_NULL;
      sd_bus_message* reply = nullptr;
      sd_bus_message* call = nullptr;
      int r = sd_bus_message_new_method_call(bus_, &call, kService, kPath, kInterface, method);
      if (r >= 0) r = sd_bus_message_append(call, "ss", setting.space, setting.key);
      if (r >= 0) r = sd_bus_call(bus_, call, kCallTimeoutMicroseconds, &error, &reply);
      unsigned value = 0;
      if (r >= 0) r = ReadValueVariant(reply, &value);
      sd_bus_message_unref(call);
      sd_bus_message_unref(reply);
      const bool unknownMethod = sd_bus_error_has_name(&error, SD_BUS_ERROR_UNKNOWN_METHOD);
      sd_bus_error_free(&error);
      if (r >= 0) return value;
      if (!unknownMethod) break;
      readOne_ = false;
    }
    return std::nullopt;
  }

  void Run() {
    if (!Open()) {
      told_(values_);
      return;
    }
    // Listening first, so that a change made while the values are read is not lost.
    sd_bus_match_signal(bus_, &match_, kService, kPath, kInterface, "SettingChanged",
                        &SettingsWatch::OnSignal, this);
    for (size_t i = 0; i < settings_.size(); ++i) values_[i] = ReadNow(settings_[i]);
    told_(values_);
    for (;;) {
      int r = 0;
      while ((r = sd_bus_process(bus_, nullptr)) > 0) {
      }
      if (r < 0) break;  // the bus is gone: the values stay as last told
      pollfd fds[2] = {{sd_bus_get_fd(bus_), static_cast<short>(sd_bus_get_events(bus_)), 0},
                       {stopFd_, POLLIN, 0}};
      if (stopping_) break;
      std::uint64_t usec = 0;
      // Without the stop signal's descriptor the flag is looked at every second.
      int timeout = stopFd_ < 0 ? 1000 : -1;
      if (sd_bus_get_timeout(bus_, &usec) >= 0 && usec != UINT64_MAX) timeout = 1000;
      if (::poll(fds, 2, timeout) < 0 && errno != EINTR) break;
      if (fds[1].revents & POLLIN) break;
    }
  }

  const std::vector<Setting> settings_;
  const Told told_;
  const std::string address_;
  int stopFd_ = -1;
  std::atomic<bool> stopping_{false};
  std::thread thread_;
  sd_bus* bus_ = nullptr;         // the thread's
  sd_bus_slot* match_ = nullptr;  // the thread's
  bool readOne_ = true;           // the thread's: false once the portal lacks ReadOne
  Values values_;                 // the thread's
};

// A value worked out from a few settings, told once and again only when it changes.
template <class T>
class Followed {
 public:
  using From = std::function<T(const SettingsWatch::Values&)>;
  Followed(std::vector<Setting> settings, From from, std::function<void(T)> changed,
           std::string address)
      : from_(std::move(from)),
        changed_(std::move(changed)),
        watch_(
            std::move(settings),
            [this](const SettingsWatch::Values& values) { Tell(from_(values)); },
            std::move(address)) {}

 private:
  void Tell(T value) {
    if (last_ && *last_ == value) return;
    last_ = value;
    changed_(value);
  }
  From from_;
  std::function<void(T)> changed_;
  std::optional<T> last_;  // the watch's thread's
  SettingsWatch watch_;    // last: it stops before what it calls goes
};

}  // namespace

ColorScheme ColorSchemeFromValue(unsigned value) {
  if (value == 1) return ColorScheme::Dark;
  if (value == 2) return ColorScheme::Light;
  return ColorScheme::NoPreference;
}

bool ReducedMotionFromValues(std::optional<unsigned> reducedMotion,
                             std::optional<unsigned> enableAnimations) {
  return (reducedMotion && *reducedMotion == 1) || (enableAnimations && *enableAnimations == 0);
}

struct PortalAppearance::State : Followed<ColorScheme> {
  State(Changed changed, std::string address)
      : Followed(
            {{"org.freedesktop.appearance", "color-scheme"}},
            [](const SettingsWatch::Values& values) {
              return ColorSchemeFromValue(values[0].value_or(0));
            },
            std::move(changed), std::move(address)) {}
};

PortalAppearance::PortalAppearance(Changed changed, std::string busAddress)
    : state_(std::make_unique<State>(std::move(changed), std::move(busAddress))) {}

PortalAppearance::~PortalAppearance() = default;

struct PortalMotion::State : Followed<bool> {
  State(Changed changed, std::string address)
      : Followed(
            {{"org.freedesktop.appearance", "reduced-motion"},
             {"org.gnome.desktop.interface", "enable-animations"}},
            [](const SettingsWatch::Values& values) {
              return ReducedMotionFromValues(values[0], values[1]);
            },
            std::move(changed), std::move(address)) {}
};

PortalMotion::PortalMotion(Changed changed, std::string busAddress)
    : state_(std::make_unique<State>(std::move(changed), std::move(busAddress))) {}

PortalMotion::~PortalMotion() = default;

}  // namespace platform
