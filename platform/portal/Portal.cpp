/*
 * Helpers over sd-bus with which a portal client opens the session bus, fills the options of a
 * call and waits for an answer that arrives later as a signal. A caller works out the Request's
 * path with RequestPath, gives it to ListenForResponse, makes its call and then runs
 * WaitForResponse. That loop dispatches the signal to OnResponse, which fills the caller's
 * Response on the same thread, so the struct needs no lock. PathFromFileUri turns an address from
 * the answer into a local path.
 */
#include "platform/portal/Portal.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

namespace platform::portal {

// The caller owns the returned connection and has to unref it. `error` may be null when the reason
// is of no interest.
sd_bus* OpenSessionBus(std::string* error) {
  sd_bus* bus = nullptr;
  int r = sd_bus_open_user(&bus);
  if (r < 0) {
    if (error) *error = "no session bus (" + std::string(strerror(-r)) + ")";
    return nullptr;
  }
  return bus;
}

std::string RequestPath(sd_bus* bus, const std::string& token) {
  const char* unique = nullptr;
  if (sd_bus_get_unique_name(bus, &unique) < 0 || !unique) return {};
  // An object path element can hold neither ':' nor '.', so ":1.42" becomes "1_42", and with the
  // token "t1" the path ends in "/request/1_42/t1".
  std::string sender = unique[0] == ':' ? unique + 1 : unique;
  for (char& c : sender)
    if (c == '.') c = '_';
  return std::string(kPath) + "/request/" + sender + "/" + token;
}

namespace {

// Walks the signal's body, a uint32 code and then an a{sv} dictionary. At the dictionary's end
// entering the next entry gives 0, which ends the loop without an error; a negative r ends it as a
// failure, reported as code 2 so that the waiting loop still stops.
int OnResponse(sd_bus_message* m, void* userdata, sd_bus_error*) {
  auto* response = static_cast<Response*>(userdata);
  uint32_t code = 2;
  std::vector<std::string> uris;
  int r = sd_bus_message_read(m, "u", &code);
  if (r >= 0) r = sd_bus_message_enter_container(m, 'a', "{sv}");
  while (r > 0 && (r = sd_bus_message_enter_container(m, 'e', "sv")) > 0) {
    const char* key = nullptr;
    r = sd_bus_message_read(m, "s", &key);
    if (r >= 0 && key && std::strcmp(key, "uris") == 0) {
      r = sd_bus_message_enter_container(m, 'v', "as");
      char** list = nullptr;
      if (r >= 0) r = sd_bus_message_read_strv(m, &list);
      // sd_bus_message_read_strv hands over both the array and its strings, so each is freed once
      // copied.
      if (list) {
        for (char** item = list; *item; ++item) {
          uris.emplace_back(*item);
          free(*item);
        }
        free(list);
      }
      if (r >= 0) r = sd_bus_message_exit_container(m);
    } else if (r >= 0) {
      // An entry can be left only after its value has been consumed, so values of other keys are
      // skipped explicitly.
      r = sd_bus_message_skip(m, "v");
    }
    if (r >= 0) r = sd_bus_message_exit_container(m);
  }
  if (r < 0) {
    response->error = "an unreadable answer (" + std::string(strerror(-r)) + ")";
    response->code = 2;
    return 0;
  }
  response->uris = std::move(uris);
  response->code = static_cast<int>(code);
  return 0;
}

// `value` follows sd_bus_message_append_basic: for 's' it is the string itself, for 'b' a pointer
// to an int. After a failing step the rest are skipped and its error is returned.
int AppendVariant(sd_bus_message* m, const char* key, char type, const void* value) {
  int r = sd_bus_message_open_container(m, 'e', "sv");
  if (r >= 0) r = sd_bus_message_append(m, "s", key);
  const char signature[2] = {type, 0};
  if (r >= 0) r = sd_bus_message_open_container(m, 'v', signature);
  if (r >= 0) r = sd_bus_message_append_basic(m, type, value);
  if (r >= 0) r = sd_bus_message_close_container(m);
  if (r >= 0) r = sd_bus_message_close_container(m);
  return r;
}

}  // namespace

// `into` is kept as a bare pointer for OnResponse, so it must outlive the slot. Null when the
// subscription fails.
sd_bus_slot* ListenForResponse(sd_bus* bus, const std::string& path, Response* into) {
  sd_bus_slot* slot = nullptr;
  // Any sender: the path names the one Request, and the portal signals from its unique name.
  if (sd_bus_match_signal(bus, &slot, nullptr, path.c_str(), kRequestInterface, "Response",
                          OnResponse, into) < 0)
    return nullptr;
  return slot;
}

// Also returns when the bus fails; the code is then still negative, as it is after a stop, and the
// caller has to tell the two apart.
void WaitForResponse(sd_bus* bus, const Response& response, const std::atomic<bool>& stop,
                     std::uint64_t pollMicroseconds) {
  while (response.code < 0 && !stop.load()) {
    int r = sd_bus_process(bus, nullptr);
    if (r < 0) return;
    // More messages may already be queued, so the wait comes only once nothing is left to process.
    if (r > 0) continue;
    if (sd_bus_wait(bus, pollMicroseconds) < 0) return;
  }
}

int AppendStringOption(sd_bus_message* m, const char* key, const std::string& text) {
  return AppendVariant(m, key, 's', text.c_str());
}

int AppendBoolOption(sd_bus_message* m, const char* key, bool value) {
  // sd-bus reads a boolean through an int pointer, so the address of a bool would not do.
  int b = value ? 1 : 0;
  return AppendVariant(m, key, 'b', &b);
}

int AppendPathOption(sd_bus_message* m, const char* key, const std::string& text) {
  int r = sd_bus_message_open_container(m, 'e', "sv");
  if (r >= 0) r = sd_bus_message_append(m, "s", key);
  if (r >= 0) r = sd_bus_message_open_container(m, 'v', "ay");
  if (r >= 0) r = sd_bus_message_append_array(m, 'y', text.c_str(), text.size() + 1);
  if (r >= 0) r = sd_bus_message_close_container(m);
  if (r >= 0) r = sd_bus_message_close_container(m);
  return r;
}

std::string PathFromFileUri(const std::string& uri) {
  constexpr std::string_view kScheme = "file://";
  if (uri.compare(0, kScheme.size(), kScheme) != 0) return {};
  std::string rest = uri.substr(kScheme.size());
  // "file://localhost/a" names the same file as "file:///a"; another host is not local.
  if (rest.compare(0, 9, "localhost") == 0) rest.erase(0, 9);
  if (rest.empty() || rest[0] != '/') return {};
  std::string path;
  for (size_t i = 0; i < rest.size(); ++i) {
    if (rest[i] == '%' && i + 2 < rest.size() &&
        std::isxdigit(static_cast<unsigned char>(rest[i + 1])) &&
        std::isxdigit(static_cast<unsigned char>(rest[i + 2]))) {
      // For "%20" the digits "20" give 32, a space; i then moves past both digits and the loop's
      // own step past the '%'. A '%' without two hex digits after it is copied as it stands.
      const char c = static_cast<char>(std::stoi(rest.substr(i + 1, 2), nullptr, 16));
      // A NUL in a path would cut it short where the system reads it.
      if (c == '\0') return {};
      path += c;
      i += 2;
    } else if (rest[i] == '?' || rest[i] == '#') {
      // A query or fragment is no part of the path; these characters within a file name come
      // escaped, as "%3F" and "%23".
      break;
    } else {
      path += rest[i];
    }
  }
  return path;
}

}  // namespace platform::portal
