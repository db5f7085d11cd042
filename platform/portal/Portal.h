#pragma once

// What the XDG desktop portal's interfaces share: the service, its object, opening the session
// bus, and the Request object through which a portal answers a call that involves the user
// (a file chooser) with its Response signal. For the platform's own portal clients; nothing
// outside platform/ includes it.
#include <systemd/sd-bus.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

namespace platform::portal {

inline constexpr const char* kService = "org.freedesktop.portal.Desktop";
inline constexpr const char* kPath = "/org/freedesktop/portal/desktop";
inline constexpr const char* kRequestInterface = "org.freedesktop.portal.Request";

// The session bus (DBUS_SESSION_BUS_ADDRESS, else the user's), or null with the reason.
sd_bus* OpenSessionBus(std::string* error);

// The path at which the portal will place the Request of a call carrying `token` as its
// "handle_token": /org/freedesktop/portal/desktop/request/SENDER/TOKEN, SENDER being this
// connection's unique name without its ':' and with '.' turned into '_'. Empty without a name.
std::string RequestPath(sd_bus* bus, const std::string& token);

// A portal's answer to a call made through a Request.
struct Response {
  // 0 done, 1 cancelled by the user, 2 ended another way; -1 when no answer came (`error` says
  // why).
  int code = -1;
  // The results' "uris" entry (the file choosers' answer), empty when there is none.
  std::vector<std::string> uris;
  std::string error;
};

// Subscribes to the Response signal of the Request at `path`. Call it before the method whose
// Request it is, so that an answer cannot come first. The subscription lasts as long as the
// returned slot; release it with sd_bus_slot_unref.
sd_bus_slot* ListenForResponse(sd_bus* bus, const std::string& path, Response* into);

// Processes the bus until the Response listened for has come (its code set) or `stop` is set;
// `stop` is checked every `pollMicroseconds`.
void WaitForResponse(sd_bus* bus, const Response& response, const std::atomic<bool>& stop,
                     std::uint64_t pollMicroseconds = 100'000);

// Appends the dictionary entry {key: variant of `text`} to an open a{sv} container.
int AppendStringOption(sd_bus_message* m, const char* key, const std::string& text);
int AppendBoolOption(sd_bus_message* m, const char* key, bool value);
// {key: variant ay} holding `text` and the NUL after it, as the portals write paths.
int AppendPathOption(sd_bus_message* m, const char* key, const std::string& text);

// "file:///a%20b" as "/a b"; empty for anything but a local file address.
std::string PathFromFileUri(const std::string& uri);

}  // namespace platform::portal
