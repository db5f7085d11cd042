#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace platform {

// The desktop's colour preference, as the portal's org.freedesktop.appearance color-scheme
// setting gives it (0, 1, 2).
enum class ColorScheme { NoPreference = 0, Dark = 1, Light = 2 };

// Reads the desktop's colour preference from the XDG desktop portal's Settings interface
// (org.freedesktop.portal.Settings on org.freedesktop.portal.Desktop, session bus) and follows
// its SettingChanged signal. Everything runs on a thread of its own; `changed` is called on that
// thread, once with the preference read at the start (NoPreference when no portal answers) and
// again at every change (a preference is not told twice in a row). The destructor stops the
// thread; no call comes after it returns.
class PortalAppearance {
 public:
  using Changed = std::function<void(ColorScheme)>;
  // `busAddress` empty: the user's session bus.
  explicit PortalAppearance(Changed changed, std::string busAddress = {});
  ~PortalAppearance();
  PortalAppearance(const PortalAppearance&) = delete;
  PortalAppearance& operator=(const PortalAppearance&) = delete;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// The scheme a color-scheme value stands for; anything but 1 and 2 is no preference.
ColorScheme ColorSchemeFromValue(unsigned value);

// Whether the desktop asks for less motion, read from the same portal's Settings and followed
// in the same way as PortalAppearance: org.freedesktop.appearance reduced-motion 1, or
// org.gnome.desktop.interface enable-animations false. A setting the portal lacks asks for
// nothing, and so does a desktop without a portal. `changed` is called on the reader's thread,
// once at the start and again at every change of the answer.
class PortalMotion {
 public:
  using Changed = std::function<void(bool reduced)>;
  explicit PortalMotion(Changed changed, std::string busAddress = {});
  ~PortalMotion();
  PortalMotion(const PortalMotion&) = delete;
  PortalMotion& operator=(const PortalMotion&) = delete;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// The answer for the two settings' values (a boolean as 0 or 1), either of them missing.
bool ReducedMotionFromValues(std::optional<unsigned> reducedMotion,
                             std::optional<unsigned> enableAnimations);

}  // namespace platform
