/*
 * Serves a snapshot of the app's accessible objects over D-Bus and turns the differences between
 * snapshots into events. One thread owns both bus connections, the served tree and the record of
 * text already reported; other threads leave trees and announcements under a mutex and wake it
 * through an eventfd. That thread connects when the session bus says accessibility is on,
 * registers with the registry, and only then are trees accepted. Requests that change something
 * are posted to the app, and the served tree changes only when a new one is published.
 */
#include "platform/a11y/AtspiBridge.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_map>
#include <vector>

namespace platform::a11y {
namespace {

constexpr const char* kRootPath = "/org/a11y/atspi/accessible/root";
constexpr const char* kPathPrefix = "/org/a11y/atspi/accessible";
constexpr const char* kNullPath = "/org/a11y/atspi/null";
constexpr const char* kAccessible = "org.a11y.atspi.Accessible";
constexpr const char* kApplication = "org.a11y.atspi.Application";
constexpr const char* kComponent = "org.a11y.atspi.Component";
constexpr const char* kAction = "org.a11y.atspi.Action";
constexpr const char* kText = "org.a11y.atspi.Text";
constexpr const char* kEditableText = "org.a11y.atspi.EditableText";
constexpr const char* kValue = "org.a11y.atspi.Value";
constexpr const char* kSelection = "org.a11y.atspi.Selection";
constexpr const char* kProperties = "org.freedesktop.DBus.Properties";
constexpr const char* kEventObject = "org.a11y.atspi.Event.Object";
// The application's node must carry this id and its frame the next one, 2: window coordinates, the
// live-region attribute and announcements all count on it.
constexpr uint64_t kApplicationId = 1;
// A growing text unchanged for this long is reported even without a sentence end.
constexpr auto kTextSettle = std::chrono::milliseconds(600);
// How long a call to the buses may take before it counts as failed.
constexpr uint64_t kCallTimeoutUsec = 5'000'000;
// How often, and how far apart, the registry is asked to take the application.
constexpr int kEmbedAttempts = 20;
// With 20 attempts there are at most 19 waits between them, so the pauses add up to 9.5 seconds
// before the bridge gives up.
constexpr auto kEmbedRetry = std::chrono::milliseconds(500);

using Clock = std::chrono::steady_clock;

// Lets a unique pointer hold one reference to a message, so that early returns release it.
struct MessageUnref {
  void operator()(sd_bus_message* m) const { sd_bus_message_unref(m); }
};
using Message = std::unique_ptr<sd_bus_message, MessageUnref>;

// sd-bus may put allocated strings in the error. They are freed when this goes out of scope, so
// its message must be copied before then.
struct ErrorFree {
  sd_bus_error error = SD_BUS_ERROR_NULL;
  ~ErrorFree() { sd_bus_error_free(&error); }
};

// UTF-8 helpers: AT-SPI counts offsets in characters.
size_t CharCount(const std::string& text) {
  // Counts the bytes that are not UTF-8 continuation bytes (10xxxxxx). "é" is C3 A9: C3 counts, A9
  // does not, so the result is 1.
  size_t count = 0;
  for (unsigned char c : text)
    if ((c & 0xC0) != 0x80) ++count;
  return count;
}
// The byte offset of character `index` (clamped to the text).
size_t ByteOf(const std::string& text, long index) {
  // In "éa" index 1 gives byte 2, and an index past the end gives the size, 3. A returned offset
  // is where a character starts or the end of the text, so cutting there keeps valid UTF-8 valid.
  if (index <= 0) return 0;
  long seen = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
      if (seen == index) return i;
      ++seen;
    }
  }
  return text.size();
}
// Offsets are in characters, and a negative end means the end of the text: Chars("abc", 1, -1)
// gives "bc". An end at or before the start gives an empty string.
std::string Chars(const std::string& text, long start, long end) {
  const size_t from = ByteOf(text, start);
  const size_t to = end < 0 ? text.size() : ByteOf(text, end);
  return to > from ? text.substr(from, to - from) : std::string();
}

bool IsSpace(char c) { return c == ' ' || c == '\n' || c == '\t' || c == '\r'; }

// Where the last whole sentence of `text` ends at or after byte `from` (the byte after its end
// and the spaces following it), or npos.
size_t LastSentenceEnd(const std::string& text, size_t from) {
  // ASCII marks count only with white space after them, so "3.5" is not split, and a full stop
  // that is the last byte so far is not yet taken as an end. A line break and the wide marks need
  // no space. "Hi. The" from 0 gives 4, the byte where "The" begins.
  size_t found = std::string::npos;
  static const char* const kWideEnds[] = {"\u3002", "\uFF01", "\uFF1F", "\u061F", "\u2026"};
  for (size_t i = from; i < text.size(); ++i) {
    const char c = text[i];
    size_t after = std::string::npos;
    if (c == '\n') {
      after = i + 1;
    } else if ((c == '.' || c == '!' || c == '?' || c == ':' || c == ';') && i + 1 < text.size() &&
               IsSpace(text[i + 1])) {
      after = i + 1;
    } else {
      for (const char* end : kWideEnds) {
        const size_t n = std::strlen(end);
        if (text.compare(i, n, end) == 0) {
          after = i + n;
          break;
        }
      }
    }
    if (after == std::string::npos) continue;
    while (after < text.size() && IsSpace(text[after])) ++after;
    // The scan goes on, so a later end replaces an earlier one and several finished sentences are
    // reported together.
    found = after;
  }
  return found;
}

// Text boundaries of AT-SPI's Text interface.
enum class Granularity { Char, Word, Sentence, Line, Paragraph };

// The [start, end) characters of the unit of `text` at character `offset`.
std::pair<long, long> UnitAt(const std::string& text, long offset, Granularity unit) {
  // Walks back from the offset to the nearest start of a unit and forward to the next start, so
  // the spaces after a word belong to that word. In "one two" offset 1 with Word gives [0, 4).
  const long length = static_cast<long>(CharCount(text));
  offset = std::clamp(offset, 0L, length);
  if (unit == Granularity::Char) return {offset, std::min(offset + 1, length)};
  // Work on characters as code point starts in bytes.
  std::vector<size_t> starts;
  // One entry for each character CharCount counted, so indices from 0 to length - 1 are valid.
  // Looking at a character's first byte is enough, as the tests below compare with ASCII.
  for (size_t i = 0; i < text.size(); ++i)
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) starts.push_back(i);
  auto at = [&](long i) { return text[starts[static_cast<size_t>(i)]]; };
  auto breaksBefore = [&](long i) -> bool {
    // The two ends of the text count as breaks. This check also keeps the reads below in range.
    if (i <= 0 || i >= length) return true;
    const char previous = at(i - 1), current = at(i);
    switch (unit) {
      case Granularity::Word:
        return IsSpace(previous) && !IsSpace(current);
      case Granularity::Sentence:
        // A sentence starts after a line break, or after a space that follows a closing mark. The
        // test for i >= 2 guards the look two characters back. In "Ah. No" the break is before
        // character 4.
        return (previous == '\n' || ((at(i - 1) == ' ') && i >= 2 &&
                                     (at(i - 2) == '.' || at(i - 2) == '!' || at(i - 2) == '?'))) &&
               !IsSpace(current);
      case Granularity::Line:
      case Granularity::Paragraph:
        return previous == '\n';
      case Granularity::Char:
        return true;
    }
    return true;
  };
  long start = offset;
  while (start > 0 && !breaksBefore(start)) --start;
  long end = offset + 1;
  while (end < length && !breaksBefore(end)) ++end;
  // At an offset equal to the length, end starts one past the text; the limit turns that into an
  // empty unit at the end.
  return {start, std::min(end, length)};
}

}  // namespace

// The state behind the bridge, shared between threads under three rules. The options and the wake
// descriptor are set before the thread starts, the atomics may be read anywhere, and the fields
// below the mutex need it held. Everything after those belongs to the bridge thread and takes no
// lock, so no public method may touch it.
struct AtspiBridge::Impl {
  Options options;
  // True from a successful registration until the connection is dropped. Publish and Announce
  // discard their input while it is false.
  std::atomic<bool> serving{false};
  std::atomic<bool> stopping{false};
  int wakeFd = -1;
  std::thread thread;

  std::mutex lock;  // guards the fields below it
  // Holds the newest tree not yet taken. A tree published before the last one was picked up
  // replaces it, so events describe the step between served trees and skip the ones in between.
  std::optional<Tree> pending;
  // Unlike trees, announcements queue up and are spoken in the order they came.
  std::vector<std::string> announcements;
  std::string status = "off";

  // The bridge thread's own.
  sd_bus* session = nullptr;
  sd_bus* bus = nullptr;  // the accessibility bus, while serving
  sd_bus_slot* objects = nullptr;
  std::string uniqueName;
  std::string desktopName;
  std::string desktopPath;
  // Set over the bus through the Id property and given back on request; the bridge makes no other
  // use of it.
  int32_t applicationId = 0;
  Tree tree;
  bool haveTree = false;
  std::optional<Clock::time_point> embedRetryAt;  // when to ask the registry again
  int embedAttempts = 0;
  sd_bus_slot* embedding = nullptr;  // the registration request waiting for its reply
  const Node emptyApplication = [] {
    Node node;
    node.id = kApplicationId;
    node.role = Role::Application;
    return node;
  }();
  struct Reported {
    std::string text;  // what text-changed events have said so far
    // When the text last changed or was last reported. The settling time is measured from here.
    Clock::time_point changed;
  };
  // Keyed by node id. The text in an entry is what a client has built up from the events, so
  // offsets in new events are counted against it and not against the served tree.
  std::unordered_map<uint64_t, Reported> reported;

  // Takes the mutex itself, and it is not recursive, so a caller must not hold it already.
  void SetStatus(std::string text) {
    std::lock_guard guard(lock);
    status = std::move(text);
  }

  // Raises the eventfd's counter, which makes the descriptor readable and ends the poll. Several
  // wakes before the next read merge into one. The result can be ignored: a write refused for a
  // full counter finds the descriptor readable anyway.
  void Wake() {
    uint64_t one = 1;
    [[maybe_unused]] ssize_t n = write(wakeFd, &one, sizeof one);
  }

  // ---- the session bus: is accessibility on? ----

  // The flag's value; nothing when the bus did not answer in time, which says neither on nor
  // off (a loaded desktop can be slow to answer; that must not switch accessibility off).
  std::optional<bool> ReadStatusFlag(const char* property) {
    // The call is built by hand because the auto-start flag has to be set on the message before it
    // is sent.
    Message call;
    sd_bus_message* raw = nullptr;
    if (sd_bus_message_new_method_call(session, &raw, "org.a11y.Bus", "/org/a11y/bus", kProperties,
                                       "Get") < 0)
      return false;
    call.reset(raw);
    // Asking must not start the accessibility bus: only a running one says it is on.
    sd_bus_message_set_auto_start(call.get(), 0);
    if (sd_bus_message_append(call.get(), "ss", "org.a11y.Status", property) < 0) return false;
    ErrorFree error;
    sd_bus_message* reply = nullptr;
    // A timeout alone gives no answer. Other errors, such as nobody owning the name, count as off.
    if (const int r = sd_bus_call(session, call.get(), kCallTimeoutUsec, &error.error, &reply);
        r < 0)
      return r == -ETIMEDOUT ? std::nullopt : std::optional<bool>(false);
    Message owned(reply);
    // sd-bus writes a D-Bus boolean into an int, so a bool variable here would be overrun.
    int value = 0;
    if (sd_bus_message_read(reply, "v", "b", &value) < 0) return false;
    return value != 0;
  }

  // On, off, or nothing when the bus could not say.
  std::optional<bool> AccessibilityOn() {
    // Either flag is enough for on. Off needs an answer from both: a false and a timeout together
    // give nothing, and the connection stays as it is.
    const auto enabled = ReadStatusFlag("IsEnabled");
    if (enabled.value_or(false)) return true;
    const auto reader = ReadStatusFlag("ScreenReaderEnabled");
    if (reader.value_or(false)) return true;
    if (!enabled || !reader) return std::nullopt;
    return false;
  }

  // Both signal matches lead here. The signal's content is not read; the flags are asked for
  // afresh, so one handler serves both.
  static int OnStatusSignal(sd_bus_message*, void* userdata, sd_bus_error*) {
    static_cast<Impl*>(userdata)->Reconsider();
    return 0;
  }

  // Compares the wanted state with whether a bus is open, so repeated signals with the same answer
  // do nothing. After a failed connection the bus is null again, and the next signal can try once
  // more.
  void Reconsider() {
    const auto on = AccessibilityOn();
    if (!on) return;
    if (*on && !bus) Connect();
    if (!*on && bus) Disconnect("off");
  }

  // ---- the accessibility bus ----

  void Connect() {
    // Asks for the accessibility bus's address, opens a connection to it, installs the call
    // handler and then asks the registry for registration. The handler comes before the request,
    // so that calls made in return find the objects. Unlike the flag queries, this call leaves
    // auto-start on.
    ErrorFree error;
    sd_bus_message* reply = nullptr;
    if (sd_bus_call_method(session, "org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress",
                           &error.error, &reply, "") < 0) {
      SetStatus(std::string("no accessibility bus address: ") +
                (error.error.message ? error.error.message : "no reply"));
      return;
    }
    // The address points into this reply, so the reply has to live until its last use below.
    Message owned(reply);
    const char* address = nullptr;
    if (sd_bus_message_read(reply, "s", &address) < 0 || !address || !*address) {
      SetStatus("the accessibility bus gave no address");
      return;
    }
    if (sd_bus_new(&bus) < 0 || sd_bus_set_address(bus, address) < 0 ||
        sd_bus_set_bus_client(bus, 1) < 0 || sd_bus_start(bus) < 0) {
      // The unref call returns null, which clears the member and marks the bridge as not
      // connected.
      if (bus) bus = sd_bus_flush_close_unref(bus);
      SetStatus(std::string("cannot connect to the accessibility bus at ") + address);
      return;
    }
    const char* unique = nullptr;
    sd_bus_get_unique_name(bus, &unique);
    // References to objects are pairs of a bus name and a path, and this name is the first half of
    // each one handed out for this application's own objects.
    uniqueName = unique ? unique : "";
    // A fallback handler receives calls for the prefix and all paths below it, so objects need no
    // registering or removing as trees come and go.
    sd_bus_add_fallback(bus, &objects, kPathPrefix, &Impl::OnCall, this);
    embedAttempts = 0;
    Embed();
  }

  // Registered: the registry lists the application among the desktop's children. The registry
  // starts on first use and may be slow to answer on a loaded desktop, so the request is sent
  // without waiting (the bridge keeps answering calls meanwhile), and a refusal is tried again a
  // few times before the bridge gives up.
  void Embed() {
    // Clearing the retry time keeps the loop from asking again while this request waits. Dropping
    // an older slot cancels its callback, so a late reply cannot be mistaken for the new one.
    embedRetryAt.reset();
    if (embedding) embedding = sd_bus_slot_unref(embedding);
    if (sd_bus_call_method_async(bus, &embedding, "org.a11y.atspi.Registry", kRootPath,
                                 "org.a11y.atspi.Socket", "Embed", &Impl::OnEmbedded, this, "(so)",
                                 uniqueName.c_str(), kRootPath) < 0)
      EmbedFailed("the request could not be sent");
  }

  static int OnEmbedded(sd_bus_message* reply, void* userdata, sd_bus_error*) {
    auto* self = static_cast<Impl*>(userdata);
    // The reply has come, so the slot is released and cleared before anything below can start
    // another request or disconnect.
    self->embedding = sd_bus_slot_unref(self->embedding);
    if (const sd_bus_error* error = sd_bus_message_get_error(reply)) {
      std::string why = error->name ? error->name : "no reply";
      if (error->message) why += std::string(": ") + error->message;
      self->EmbedFailed(why);
      return 0;
    }
    const char* name = nullptr;
    const char* path = nullptr;
    // The reply names the desktop object, which becomes the application's parent in AppendParent.
    // Without readable names the registration still counts, and the earlier names stay.
    if (sd_bus_message_read(reply, "(so)", &name, &path) >= 0 && name && path) {
      self->desktopName = name;
      self->desktopPath = path;
    }
    // Reset before serving turns on, so that the next tree is taken as a first one and not
    // compared with a tree from an earlier connection. The wake callback runs last, on the bridge
    // thread, so a tree published because of it is not discarded.
    self->haveTree = false;
    self->reported.clear();
    self->serving = true;
    self->SetStatus("serving");
    if (self->options.wake) self->options.wake();
    return 0;
  }

  // Counts failures since Connect. The first 19 set a time for the loop to ask again; the 20th
  // closes the connection.
  void EmbedFailed(const std::string& why) {
    if (++embedAttempts < kEmbedAttempts) {
      embedRetryAt = Clock::now() + kEmbedRetry;
      SetStatus("waiting for the registry (" + why + ")");
    } else {
      Disconnect("the registry refused the application: " + why);
    }
  }

  // Serving goes off first, so other threads stop queuing. The slots are released before the bus
  // they belong to. Each step checks for null, so this works from a half-made connection too. The
  // old tree object stays, but clearing haveTree makes the next one count as the first.
  void Disconnect(std::string why) {
    serving = false;
    embedRetryAt.reset();
    if (embedding) embedding = sd_bus_slot_unref(embedding);
    if (objects) objects = sd_bus_slot_unref(objects);
    if (bus) bus = sd_bus_flush_close_unref(bus);
    haveTree = false;
    reported.clear();
    SetStatus(std::move(why));
  }

  // ---- references and paths ----

  std::string PathOf(uint64_t id) const {
    // Id 1 gives the root path and id 7 gives "/org/a11y/atspi/accessible/7". IdOfPath is the
    // reverse, and the two must change together.
    return id == kApplicationId ? kRootPath : std::string(kPathPrefix) + "/" + std::to_string(id);
  }
  static std::optional<uint64_t> IdOfPath(const char* path) {
    if (!path) return std::nullopt;
    if (std::strcmp(path, kRootPath) == 0) return kApplicationId;
    const size_t prefix = std::strlen(kPathPrefix);
    // The slash is checked apart from the prefix, so a path that merely begins with the same
    // letters, such as the prefix followed by "x", is not accepted. Reading at that position is in
    // range because the prefix has just matched.
    if (std::strncmp(path, kPathPrefix, prefix) != 0 || path[prefix] != '/') return std::nullopt;
    const char* digits = path + prefix + 1;
    if (!*digits) return std::nullopt;
    uint64_t id = 0;
    for (const char* p = digits; *p; ++p) {
      if (*p < '0' || *p > '9') return std::nullopt;
      id = id * 10 + static_cast<uint64_t>(*p - '0');
    }
    return id;
  }

  int AppendReference(sd_bus_message* m, const Node* node) {
    // "No object" is still a full reference, with the null path, since a D-Bus struct cannot be
    // left out.
    if (!node) return sd_bus_message_append(m, "(so)", uniqueName.c_str(), kNullPath);
    return sd_bus_message_append(m, "(so)", uniqueName.c_str(), PathOf(node->id).c_str());
  }
  int AppendParent(sd_bus_message* m, const Node& node) {
    // The application's parent lives in another process: the desktop the registry named on
    // registration. Until a name is known, the reference is null.
    if (node.id == kApplicationId) {
      if (desktopName.empty()) return AppendReference(m, nullptr);
      return sd_bus_message_append(m, "(so)", desktopName.c_str(), desktopPath.c_str());
    }
    return AppendReference(m, tree.Find(node.parent));
  }

  int IndexInParent(const Node& node) const {
    const Node* parent = tree.Find(node.parent);
    // The application is the one node expected to have no parent here, so it answers 0. Another
    // node without a parent, or one missing from its parent's list, gives -1.
    if (!parent) return node.id == kApplicationId ? 0 : -1;
    auto it = std::find(parent->children.begin(), parent->children.end(), node.id);
    return it == parent->children.end() ? -1 : static_cast<int>(it - parent->children.begin());
  }

  // The single place that decides what a node can do. Dispatch, GetInterfaces and introspection
  // all use it, so a handler for Text or Value can rely on the node having text or a value.
  std::vector<const char*> InterfacesOf(const Node& node) const {
    std::vector<const char*> names{kAccessible};
    if (node.id == kApplicationId)
      names.push_back(kApplication);
    else
      names.push_back(kComponent);
    if (!node.actions.empty()) names.push_back(kAction);
    if (node.hasText) names.push_back(kText);
    if (node.role == Role::Entry) names.push_back(kEditableText);
    if (node.hasValue) names.push_back(kValue);
    if (node.role == Role::List) names.push_back(kSelection);
    return names;
  }
  bool Implements(const Node& node, const char* interface) const {
    for (const char* name : InterfacesOf(node))
      if (std::strcmp(name, interface) == 0) return true;
    return false;
  }

  // The extents in the coordinates asked for: 0 the screen, 1 the window, 2 the parent.
  ScreenRect ExtentsOf(const Node& node, uint32_t coordinates) const {
    // Moves the origin and leaves the size alone. A node at (130, 250) in a frame at (100, 200) is
    // at (30, 50) in window coordinates. If the frame or parent is not in the tree, screen
    // coordinates are returned.
    ScreenRect r = node.extents;
    const Node* origin = nullptr;
    if (coordinates == 1)
      origin = tree.Find(kApplicationId + 1);  // the frame
    else if (coordinates == 2)
      origin = tree.Find(node.parent);
    if (origin) {
      r.x -= origin->extents.x;
      r.y -= origin->extents.y;
    }
    return r;
  }

  const Node* DeepestAt(const Node& node, int x, int y) const {
    // Children are tried from last to first, so where siblings overlap the later one wins. The
    // node itself is not tested, which leaves that to the caller, and children of a node that
    // misses the point are not searched.
    for (auto it = node.children.rbegin(); it != node.children.rend(); ++it) {
      const Node* child = tree.Find(*it);
      if (!child) continue;
      const ScreenRect& r = child->extents;
      if (x >= r.x && y >= r.y && x < r.x + r.width && y < r.y + r.height)
        return DeepestAt(*child, x, y);
    }
    return &node;
  }

  // ---- property values ----

  // Appends the variant of `interface`.`property`; false when there is none.
  bool AppendProperty(sd_bus_message* m, const Node& node, const std::string& interface,
                      const std::string& property) {
    // Opens a variant, appends the value and closes it, stopping at the first failure. False from
    // AppendProperty can therefore mean an unknown property or a failed append, and the message
    // may be half written, so callers must drop it.
    auto variant = [m](const char* type, auto&&... values) {
      return sd_bus_message_open_container(m, 'v', type) >= 0 &&
             sd_bus_message_append(m, type, values...) >= 0 &&
             sd_bus_message_close_container(m) >= 0;
    };
    if (interface == kAccessible) {
      if (property == "Name") return variant("s", node.name.c_str());
      if (property == "Description") return variant("s", node.description.c_str());
      if (property == "HelpText") return variant("s", "");
      if (property == "Locale") return variant("s", "");
      if (property == "AccessibleId") return variant("s", std::to_string(node.id).c_str());
      if (property == "ChildCount") return variant("i", static_cast<int32_t>(node.children.size()));
      if (property == "Parent") {
        return sd_bus_message_open_container(m, 'v', "(so)") >= 0 && AppendParent(m, node) >= 0 &&
               sd_bus_message_close_container(m) >= 0;
      }
    } else if (interface == kApplication) {
      if (property == "ToolkitName") return variant("s", options.toolkitName.c_str());
      if (property == "Version") return variant("s", options.toolkitVersion.c_str());
      if (property == "AtspiVersion") return variant("s", "2.1");
      if (property == "Id") return variant("i", applicationId);
    } else if (interface == kAction) {
      if (property == "NActions") return variant("i", static_cast<int32_t>(node.actions.size()));
    } else if (interface == kText) {
      if (property == "CharacterCount")
        return variant("i", static_cast<int32_t>(CharCount(node.text)));
      if (property == "CaretOffset") return variant("i", static_cast<int32_t>(node.caret));
    } else if (interface == kValue) {
      if (property == "MinimumValue") return variant("d", node.minimum);
      if (property == "MaximumValue") return variant("d", node.maximum);
      if (property == "MinimumIncrement") return variant("d", 0.0);
      if (property == "CurrentValue") return variant("d", node.value);
      if (property == "Text") return variant("s", "");
    } else if (interface == kSelection) {
      if (property == "NSelectedChildren") return variant("i", SelectedChildren(node));
    }
    return false;
  }

  // Counts from the children's own states, as the list node stores no selection. SelectedChild
  // walks in the same order, so indices from 0 up to this count are valid for it.
  int32_t SelectedChildren(const Node& node) const {
    int32_t count = 0;
    for (uint64_t id : node.children)
      if (const Node* child = tree.Find(id); child && Has(child->states, State::Selected)) ++count;
    return count;
  }
  // The index counts selected children only. With A plain and B and C selected, index 1 gives C;
  // an index past the last gives nullptr.
  const Node* SelectedChild(const Node& node, int32_t index) const {
    for (uint64_t id : node.children)
      if (const Node* child = tree.Find(id); child && Has(child->states, State::Selected))
        if (index-- == 0) return child;
    return nullptr;
  }

  // Lists the names for GetAll, each list ending in a null pointer. A name added here must also be
  // handled in AppendProperty, or GetAll fails for the whole interface.
  static const char* const* PropertiesOf(const std::string& interface) {
    static const char* const kAccessibleProperties[] = {"Name",       "Description", "Parent",
                                                        "ChildCount", "Locale",      "AccessibleId",
                                                        "HelpText",   nullptr};
    static const char* const kApplicationProperties[] = {"ToolkitName", "Version", "AtspiVersion",
                                                         "Id", nullptr};
    static const char* const kActionProperties[] = {"NActions", nullptr};
    static const char* const kTextProperties[] = {"CharacterCount", "CaretOffset", nullptr};
    static const char* const kValueProperties[] = {
        "MinimumValue", "MaximumValue", "MinimumIncrement", "CurrentValue", "Text", nullptr};
    static const char* const kSelectionProperties[] = {"NSelectedChildren", nullptr};
    static const char* const kNone[] = {nullptr};
    if (interface == kAccessible) return kAccessibleProperties;
    if (interface == kApplication) return kApplicationProperties;
    if (interface == kAction) return kActionProperties;
    if (interface == kText) return kTextProperties;
    if (interface == kValue) return kValueProperties;
    if (interface == kSelection) return kSelectionProperties;
    return kNone;
  }

  // ---- method calls ----

  // Runs `act` on the app's main thread.
  void Post(std::function<void(Actions&)> act) {
    // The closure keeps a raw pointer, so the Actions object must outlive posted calls. Callers
    // capture ids and values and never node references, because the served tree may be replaced
    // before the closure runs.
    if (!options.post || !options.actions) return;
    Actions* actions = options.actions;
    options.post([actions, act = std::move(act)] { act(*actions); });
  }

  static int OnCall(sd_bus_message* m, void* userdata, sd_bus_error* error) {
    return static_cast<Impl*>(userdata)->Dispatch(m, error);
  }

  // Creates the reply, lets the callback fill in the body and sends it. A negative result from the
  // callback discards the unfinished reply; handed back to sd-bus, that number becomes an error
  // reply to the caller.
  int Reply(sd_bus_message* call, const std::function<int(sd_bus_message*)>& fill) {
    sd_bus_message* raw = nullptr;
    int r = sd_bus_message_new_method_return(call, &raw);
    if (r < 0) return r;
    Message reply(raw);
    r = fill(reply.get());
    if (r < 0) return r;
    return sd_bus_send(bus, reply.get(), nullptr);
  }

  int Dispatch(sd_bus_message* m, sd_bus_error* error) {
    // Zero tells sd-bus that the message was not handled here, so other handlers may still take
    // it.
    if (!sd_bus_message_is_method_call(m, nullptr, nullptr)) return 0;
    const std::optional<uint64_t> id = IdOfPath(sd_bus_message_get_path(m));
    // The node reference passed to the handlers stays valid for the whole call, since the tree is
    // replaced on this same thread and not while a call is being answered.
    const Node* node = id ? tree.Find(*id) : nullptr;
    // Before the first tree the application is there, still empty.
    if (!node && id == kApplicationId) node = &emptyApplication;
    const std::string interface =
        sd_bus_message_get_interface(m) ? sd_bus_message_get_interface(m) : "";
    const std::string member = sd_bus_message_get_member(m) ? sd_bus_message_get_member(m) : "";
    if (!node)
      return sd_bus_error_setf(error, "org.freedesktop.DBus.Error.UnknownObject",
                               "no accessible object at %s", sd_bus_message_get_path(m));
    // Introspection and properties are handled before the interface check because InterfacesOf
    // does not list them, and the check would refuse them.
    if (interface == "org.freedesktop.DBus.Introspectable" && member == "Introspect")
      return Introspect(m, *node);
    if (interface == kProperties) return PropertiesCall(m, *node, member, error);
    if (!Implements(*node, interface.c_str()))
      return sd_bus_error_setf(error, "org.freedesktop.DBus.Error.UnknownInterface",
                               "the object does not implement %s", interface.c_str());
    if (interface == kAccessible) return AccessibleCall(m, *node, member, error);
    if (interface == kApplication) return ApplicationCall(m, member, error);
    if (interface == kComponent) return ComponentCall(m, *node, member, error);
    if (interface == kAction) return ActionCall(m, *node, member, error);
    if (interface == kText) return TextCall(m, *node, member, error);
    if (interface == kEditableText) return EditableTextCall(m, *node, member, error);
    if (interface == kSelection) return SelectionCall(m, *node, member, error);
    // Value reaches this line: it has properties but no methods of its own.
    return Unknown(member, error);
  }

  static int Unknown(const std::string& member, sd_bus_error* error) {
    return sd_bus_error_setf(error, "org.freedesktop.DBus.Error.UnknownMethod", "no method %s",
                             member.c_str());
  }

  int Introspect(sd_bus_message* m, const Node& node) {
    std::string xml =
        "<!DOCTYPE node PUBLIC \"-//freedesktop//DTD D-BUS Object Introspection 1.0//EN\" "
        "\"http://www.freedesktop.org/standards/dbus/1.0/introspect.dtd\">\n<node>\n";
    // Names the interfaces without their members, so a tool learns what the object offers but not
    // the signatures.
    for (const char* name : InterfacesOf(node))
      xml += std::string("  <interface name=\"") + name + "\"/>\n";
    xml += "</node>\n";
    return sd_bus_reply_method_return(m, "s", xml.c_str());
  }

  int PropertiesCall(sd_bus_message* m, const Node& node, const std::string& member,
                     sd_bus_error* error) {
    const char* interface = nullptr;
    if (member == "Get") {
      const char* property = nullptr;
      if (sd_bus_message_read(m, "ss", &interface, &property) < 0) return -EINVAL;
      if (!Implements(node, interface))
        return sd_bus_error_setf(error, "org.freedesktop.DBus.Error.UnknownInterface",
                                 "the object does not implement %s", interface);
      // Tells an unknown property apart from a reply that failed for another reason. The -ENOENT
      // makes Reply drop the unfinished message, and the proper D-Bus error is then set in its
      // place.
      bool found = false;
      int r = Reply(m, [&](sd_bus_message* reply) {
        found = AppendProperty(reply, node, interface, property);
        return found ? 0 : -ENOENT;
      });
      if (!found)
        return sd_bus_error_setf(error, "org.freedesktop.DBus.Error.UnknownProperty",
                                 "no property %s", property);
      return r;
    }
    if (member == "GetAll") {
      if (sd_bus_message_read(m, "s", &interface) < 0) return -EINVAL;
      return Reply(m, [&](sd_bus_message* reply) {
        int r = sd_bus_message_open_container(reply, 'a', "{sv}");
        // An interface the node lacks gives an empty dictionary here, where Get gives an error.
        // The array is already open, so it has to be closed for the reply to be valid.
        if (r < 0 || !Implements(node, interface))
          return r < 0 ? r : sd_bus_message_close_container(reply);
        for (const char* const* p = PropertiesOf(interface); *p; ++p) {
          if (sd_bus_message_open_container(reply, 'e', "sv") < 0 ||
              sd_bus_message_append(reply, "s", *p) < 0 ||
              !AppendProperty(reply, node, interface, *p) ||
              sd_bus_message_close_container(reply) < 0)
            return -ENOMEM;
        }
        return sd_bus_message_close_container(reply);
      });
    }
    if (member == "Set") {
      const char* property = nullptr;
      if (sd_bus_message_read(m, "ss", &interface, &property) < 0) return -EINVAL;
      if (std::strcmp(interface, kApplication) == 0 && std::strcmp(property, "Id") == 0) {
        int32_t value = 0;
        if (sd_bus_message_read(m, "v", "i", &value) < 0) return -EINVAL;
        applicationId = value;
        return sd_bus_reply_method_return(m, "");
      }
      if (std::strcmp(interface, kValue) == 0 && std::strcmp(property, "CurrentValue") == 0 &&
          node.hasValue) {
        double value = 0;
        if (sd_bus_message_read(m, "v", "d", &value) < 0) return -EINVAL;
        // The caller is answered before the app has acted. CurrentValue keeps giving the old
        // number until a new tree arrives, and the change is then reported as an event.
        const uint64_t id = node.id;
        Post([id, value](Actions& actions) { actions.SetValue(id, value); });
        return sd_bus_reply_method_return(m, "");
      }
      return sd_bus_error_setf(error, "org.freedesktop.DBus.Error.PropertyReadOnly",
                               "%s cannot be set", property);
    }
    return Unknown(member, error);
  }

  int AccessibleCall(sd_bus_message* m, const Node& node, const std::string& member,
                     sd_bus_error* error) {
    if (member == "GetRole")
      return sd_bus_reply_method_return(m, "u", static_cast<uint32_t>(node.role));
    if (member == "GetRoleName" || member == "GetLocalizedRoleName")
      return sd_bus_reply_method_return(m, "s", RoleName(node.role));
    if (member == "GetState") {
      // The 64-bit set travels as two 32-bit words, low word first; the 2 is the array's length.
      // Checkable is bit 41, so it arrives as bit 9 of the second word.
      return sd_bus_reply_method_return(m, "au", 2, static_cast<uint32_t>(node.states & 0xFFFFFFFF),
                                        static_cast<uint32_t>(node.states >> 32));
    }
    if (member == "GetChildAtIndex") {
      int32_t index = 0;
      if (sd_bus_message_read(m, "i", &index) < 0) return -EINVAL;
      // An index out of range gives the null reference and not an error.
      const Node* child = index >= 0 && static_cast<size_t>(index) < node.children.size()
                              ? tree.Find(node.children[static_cast<size_t>(index)])
                              : nullptr;
      return Reply(m, [&](sd_bus_message* reply) { return AppendReference(reply, child); });
    }
    if (member == "GetChildren") {
      return Reply(m, [&](sd_bus_message* reply) {
        // A child missing from the tree is still listed, as a null reference, so positions agree
        // with GetChildAtIndex and with the parent's own list.
        int r = sd_bus_message_open_container(reply, 'a', "(so)");
        for (uint64_t id : node.children)
          if (r >= 0) r = AppendReference(reply, tree.Find(id));
        return r < 0 ? r : sd_bus_message_close_container(reply);
      });
    }
    if (member == "GetIndexInParent")
      return sd_bus_reply_method_return(m, "i", static_cast<int32_t>(IndexInParent(node)));
    if (member == "GetRelationSet") {
      return Reply(m, [](sd_bus_message* reply) {
        // An empty array still needs its element type, since the reply's signature is what the
        // client reads it by.
        int r = sd_bus_message_open_container(reply, 'a', "(ua(so))");
        return r < 0 ? r : sd_bus_message_close_container(reply);
      });
    }
    if (member == "GetAttributes") {
      return Reply(m, [&](sd_bus_message* reply) {
        int r = sd_bus_message_open_container(reply, 'a', "{ss}");
        if (r >= 0)
          r = sd_bus_message_append(reply, "{ss}", "toolkit", options.toolkitName.c_str());
        // Marks the frame as a polite live region. Announcements are sent from this same object.
        if (r >= 0 && node.id == kApplicationId + 1)
          r = sd_bus_message_append(reply, "{ss}", "container-live", "polite");
        return r < 0 ? r : sd_bus_message_close_container(reply);
      });
    }
    if (member == "GetApplication")
      return Reply(m, [&](sd_bus_message* reply) {
        return AppendReference(reply, tree.Find(kApplicationId));
      });
    if (member == "GetInterfaces") {
      return Reply(m, [&](sd_bus_message* reply) {
        int r = sd_bus_message_open_container(reply, 'a', "s");
        for (const char* name : InterfacesOf(node))
          if (r >= 0) r = sd_bus_message_append(reply, "s", name);
        return r < 0 ? r : sd_bus_message_close_container(reply);
      });
    }
    return Unknown(member, error);
  }

  int ApplicationCall(sd_bus_message* m, const std::string& member, sd_bus_error* error) {
    if (member == "GetLocale") return sd_bus_reply_method_return(m, "s", "");
    // No peer-to-peer connection: everything goes over the accessibility bus.
    if (member == "GetApplicationBusAddress") return sd_bus_reply_method_return(m, "s", "");
    return Unknown(member, error);
  }

  int ComponentCall(sd_bus_message* m, const Node& node, const std::string& member,
                    sd_bus_error* error) {
    if (member == "GetExtents") {
      uint32_t coordinates = 0;
      if (sd_bus_message_read(m, "u", &coordinates) < 0) return -EINVAL;
      const ScreenRect r = ExtentsOf(node, coordinates);
      return sd_bus_reply_method_return(m, "(iiii)", r.x, r.y, r.width, r.height);
    }
    if (member == "GetPosition") {
      uint32_t coordinates = 0;
      if (sd_bus_message_read(m, "u", &coordinates) < 0) return -EINVAL;
      const ScreenRect r = ExtentsOf(node, coordinates);
      return sd_bus_reply_method_return(m, "ii", r.x, r.y);
    }
    if (member == "GetSize")
      return sd_bus_reply_method_return(m, "ii", node.extents.width, node.extents.height);
    if (member == "Contains" || member == "GetAccessibleAtPoint") {
      int32_t x = 0, y = 0;
      uint32_t coordinates = 0;
      if (sd_bus_message_read(m, "iiu", &x, &y, &coordinates) < 0) return -EINVAL;
      const ScreenRect shifted = ExtentsOf(node, coordinates);
      // Turns the point back into screen coordinates by adding the shift ExtentsOf took away. With
      // the frame at (100, 200), the window point (30, 50) becomes (130, 250), which can be
      // compared with the stored extents.
      const int sx = x + (node.extents.x - shifted.x), sy = y + (node.extents.y - shifted.y);
      const ScreenRect& r = node.extents;
      // The right and bottom edges are outside, so a point on the line between two touching
      // objects belongs to one of them. An object of zero width or height contains nothing.
      const bool inside = sx >= r.x && sy >= r.y && sx < r.x + r.width && sy < r.y + r.height;
      if (member == "Contains") return sd_bus_reply_method_return(m, "b", inside ? 1 : 0);
      const Node* hit = inside ? DeepestAt(node, sx, sy) : nullptr;
      return Reply(m, [&](sd_bus_message* reply) { return AppendReference(reply, hit); });
    }
    if (member == "GetLayer")
      return sd_bus_reply_method_return(m, "u", node.role == Role::Frame ? 7u : 3u);
    if (member == "GetMDIZOrder")
      return sd_bus_reply_method_return(m, "n", static_cast<int16_t>(0));
    if (member == "GetAlpha") return sd_bus_reply_method_return(m, "d", 1.0);
    if (member == "GrabFocus") {
      // The answer says that the request was passed on, not that the focus has moved. A move shows
      // as a focus event once a later tree carries it.
      const bool can = Has(node.states, State::Focusable) && Has(node.states, State::Sensitive);
      if (can) {
        const uint64_t id = node.id;
        Post([id](Actions& actions) { actions.GrabFocus(id); });
      }
      return sd_bus_reply_method_return(m, "b", can ? 1 : 0);
    }
    // Known methods that this bridge does not carry out answer false, so a client sees a refusal
    // instead of an unknown-method error.
    if (member == "SetExtents" || member == "SetPosition" || member == "SetSize" ||
        member == "ScrollTo" || member == "ScrollToPoint")
      return sd_bus_reply_method_return(m, "b", 0);
    return Unknown(member, error);
  }

  int ActionCall(sd_bus_message* m, const Node& node, const std::string& member,
                 sd_bus_error* error) {
    if (member == "GetActions") {
      return Reply(m, [&](sd_bus_message* reply) {
        int r = sd_bus_message_open_container(reply, 'a', "(sss)");
        for (const auto& name : node.actions)
          if (r >= 0) r = sd_bus_message_append(reply, "(sss)", name.c_str(), "", "");
        return r < 0 ? r : sd_bus_message_close_container(reply);
      });
    }
    // GetActions takes no argument and is answered above; the methods below all start with an
    // index, so it is read once here.
    int32_t index = 0;
    if (sd_bus_message_read(m, "i", &index) < 0) return -EINVAL;
    const bool valid = index >= 0 && static_cast<size_t>(index) < node.actions.size();
    // Left empty for an index out of range, so asking for such a name gives an empty string.
    const std::string name = valid ? node.actions[static_cast<size_t>(index)] : "";
    if (member == "GetName" || member == "GetLocalizedName")
      return sd_bus_reply_method_return(m, "s", name.c_str());
    if (member == "GetDescription" || member == "GetKeyBinding")
      return sd_bus_reply_method_return(m, "s", "");
    if (member == "DoAction") {
      const bool can = valid && Has(node.states, State::Sensitive);
      if (can) {
        const uint64_t id = node.id;
        Post([id, index](Actions& actions) { actions.DoAction(id, index); });
      }
      return sd_bus_reply_method_return(m, "b", can ? 1 : 0);
    }
    return Unknown(member, error);
  }

  int AppendAttributes(sd_bus_message* reply, const Node& node) {
    // Writes one complete dictionary, opened and closed here, so that callers can append further
    // values after it.
    int r = sd_bus_message_open_container(reply, 'a', "{ss}");
    if (r >= 0)
      r = sd_bus_message_append(reply, "{ss}", "direction", node.rightToLeft ? "rtl" : "ltr");
    return r < 0 ? r : sd_bus_message_close_container(reply);
  }

  int TextCall(sd_bus_message* m, const Node& node, const std::string& member,
               sd_bus_error* error) {
    const std::string& text = node.text;
    // In characters, like the offsets clients send; the byte size would be larger for text beyond
    // ASCII.
    const long length = static_cast<long>(CharCount(text));
    if (member == "GetText") {
      int32_t start = 0, end = 0;
      if (sd_bus_message_read(m, "ii", &start, &end) < 0) return -EINVAL;
      return sd_bus_reply_method_return(m, "s", Chars(text, start, end).c_str());
    }
    if (member == "GetCharacterAtOffset") {
      int32_t offset = 0;
      if (sd_bus_message_read(m, "i", &offset) < 0) return -EINVAL;
      const std::string c = Chars(text, offset, offset + 1);
      int32_t code = 0;
      if (!c.empty()) {
        const auto* b = reinterpret_cast<const unsigned char*>(c.data());
        const size_t n = c.size();
        // Decodes one UTF-8 character, whose byte count tells its form. For "é", C3 A9, the lead
        // byte gives 3 and the second gives 0x29, so the code is (3 << 6) | 0x29 = 0xE9. An offset
        // outside the text leaves 0.
        code = n == 1   ? b[0]
               : n == 2 ? ((b[0] & 0x1F) << 6) | (b[1] & 0x3F)
               : n == 3 ? ((b[0] & 0x0F) << 12) | ((b[1] & 0x3F) << 6) | (b[2] & 0x3F)
                        : ((b[0] & 0x07) << 18) | ((b[1] & 0x3F) << 12) | ((b[2] & 0x3F) << 6) |
                              (b[3] & 0x3F);
      }
      return sd_bus_reply_method_return(m, "i", code);
    }
    if (member == "GetStringAtOffset") {
      int32_t offset = 0;
      uint32_t granularity = 0;
      if (sd_bus_message_read(m, "iu", &offset, &granularity) < 0) return -EINVAL;
      // The enum's order matches the numbers on the wire, so its members must not be reordered.
      // Numbers above 4 are taken as Paragraph, which keeps the cast within the enum.
      const auto [start, end] =
          UnitAt(text, offset, static_cast<Granularity>(std::min(granularity, 4u)));
      return sd_bus_reply_method_return(m, "sii", Chars(text, start, end).c_str(),
                                        static_cast<int32_t>(start), static_cast<int32_t>(end));
    }
    if (member == "GetTextAtOffset" || member == "GetTextBeforeOffset" ||
        member == "GetTextAfterOffset") {
      int32_t offset = 0;
      uint32_t boundary = 0;
      if (sd_bus_message_read(m, "iu", &offset, &boundary) < 0) return -EINVAL;
      // Boundary types: 0 a character, 1-2 a word, 3-4 a sentence, 5-6 a line.
      const Granularity unit = boundary == 0   ? Granularity::Char
                               : boundary <= 2 ? Granularity::Word
                               : boundary <= 4 ? Granularity::Sentence
                                               : Granularity::Line;
      // The unit at the offset comes first, and its neighbours are found from its edges. In "one
      // two six" at offset 5 with words, the unit is [4, 8); the one before is found from
      // character 3 and is [0, 4), and the one after from character 8 and is [8, 11).
      auto [start, end] = UnitAt(text, offset, unit);
      if (member == "GetTextBeforeOffset") {
        // The first unit has nothing before it, so the answer is the empty range at 0. Stepping
        // back would pass -1, which UnitAt clamps to the first unit again.
        if (start == 0) {
          end = 0;
        } else {
          std::tie(start, end) = UnitAt(text, start - 1, unit);
        }
      } else if (member == "GetTextAfterOffset") {
        // After the last unit comes an empty range at the end of the text.
        if (end >= length) {
          start = end = length;
        } else {
          std::tie(start, end) = UnitAt(text, end, unit);
        }
      }
      return sd_bus_reply_method_return(m, "sii", Chars(text, start, end).c_str(),
                                        static_cast<int32_t>(start), static_cast<int32_t>(end));
    }
    if (member == "SetCaretOffset") return sd_bus_reply_method_return(m, "b", 0);
    // A node carries a caret but no selection, so the selection methods report none and refuse
    // changes.
    if (member == "GetNSelections") return sd_bus_reply_method_return(m, "i", 0);
    if (member == "GetSelection") return sd_bus_reply_method_return(m, "ii", 0, 0);
    if (member == "AddSelection" || member == "RemoveSelection" || member == "SetSelection" ||
        member == "ScrollSubstringTo" || member == "ScrollSubstringToPoint")
      return sd_bus_reply_method_return(m, "b", 0);
    if (member == "GetDefaultAttributes" || member == "GetDefaultAttributeSet")
      return Reply(m, [&](sd_bus_message* reply) { return AppendAttributes(reply, node); });
    if (member == "GetAttributes" || member == "GetAttributeRun") {
      return Reply(m, [&](sd_bus_message* reply) {
        int r = AppendAttributes(reply, node);
        // The attributes hold for the whole text, so one run from 0 to its length covers whatever
        // offset was asked for.
        return r < 0 ? r : sd_bus_message_append(reply, "ii", 0, static_cast<int32_t>(length));
      });
    }
    if (member == "GetAttributeValue") {
      int32_t offset = 0;
      const char* name = nullptr;
      if (sd_bus_message_read(m, "is", &offset, &name) < 0) return -EINVAL;
      const bool direction = name && std::strcmp(name, "direction") == 0;
      return sd_bus_reply_method_return(m, "s",
                                        direction ? (node.rightToLeft ? "rtl" : "ltr") : "");
    }
    if (member == "GetCharacterExtents" || member == "GetRangeExtents") {
      // FIXME: the extents of the whole object; the text layout's character boxes would be
      // exact.
      const ScreenRect r = node.extents;
      return sd_bus_reply_method_return(m, "iiii", r.x, r.y, r.width, r.height);
    }
    // Nodes hold no boxes for single characters, so a point cannot be matched to one.
    if (member == "GetOffsetAtPoint") return sd_bus_reply_method_return(m, "i", -1);
    if (member == "GetBoundedRanges") {
      return Reply(m, [](sd_bus_message* reply) {
        int r = sd_bus_message_open_container(reply, 'a', "(iisv)");
        return r < 0 ? r : sd_bus_message_close_container(reply);
      });
    }
    return Unknown(member, error);
  }

  int EditableTextCall(sd_bus_message* m, const Node& node, const std::string& member,
                       sd_bus_error* error) {
    const bool editable = Has(node.states, State::Editable);
    // The whole text as it would be after the edit. The app takes full replacements through
    // SetText, so an insertion or deletion is worked out here on the served text, which stays the
    // same until the app publishes again.
    std::optional<std::string> next;
    if (member == "SetTextContents") {
      const char* text = nullptr;
      if (sd_bus_message_read(m, "s", &text) < 0) return -EINVAL;
      next = text ? text : "";
    } else if (member == "InsertText") {
      int32_t position = 0, length = 0;
      const char* text = nullptr;
      if (sd_bus_message_read(m, "isi", &position, &text, &length) < 0) return -EINVAL;
      std::string inserted = text ? text : "";
      if (length >= 0) inserted = Chars(inserted, 0, length);
      // Inserting "bX" with length 1 at position 1 of "ac" first cuts the new text to "b", then
      // joins "a", "b" and "c". The position is turned into bytes, so a multi-byte character is
      // not split.
      const size_t at = ByteOf(node.text, position);
      next = node.text.substr(0, at) + inserted + node.text.substr(at);
    } else if (member == "DeleteText" || member == "CutText") {
      int32_t start = 0, end = 0;
      if (sd_bus_message_read(m, "ii", &start, &end) < 0) return -EINVAL;
      if (member == "CutText") return sd_bus_reply_method_return(m, "b", 0);
      // Joins what lies before and after the range: deleting 1 to 3 from "abcd" keeps "a" and "d".
      next = Chars(node.text, 0, start) + Chars(node.text, end, -1);
    } else if (member == "CopyText") {
      return sd_bus_reply_method_return(m, "");
    } else if (member == "PasteText") {
      return sd_bus_reply_method_return(m, "b", 0);
    } else {
      return Unknown(member, error);
    }
    // A field that is not editable posts nothing and answers false, though its request was read in
    // full.
    if (editable && next) {
      const uint64_t id = node.id;
      Post([id, text = *next](Actions& actions) { actions.SetText(id, text); });
    }
    return sd_bus_reply_method_return(m, "b", editable ? 1 : 0);
  }

  int SelectionCall(sd_bus_message* m, const Node& node, const std::string& member,
                    sd_bus_error* error) {
    if (member == "SelectAll" || member == "ClearSelection")
      return sd_bus_reply_method_return(m, "b", 0);
    int32_t index = 0;
    if (sd_bus_message_read(m, "i", &index) < 0) return -EINVAL;
    if (member == "GetSelectedChild") {
      const Node* child = SelectedChild(node, index);
      return Reply(m, [&](sd_bus_message* reply) { return AppendReference(reply, child); });
    }
    // Here the index is a position among all children, whereas GetSelectedChild above counts the
    // selected ones alone.
    const Node* child = index >= 0 && static_cast<size_t>(index) < node.children.size()
                            ? tree.Find(node.children[static_cast<size_t>(index)])
                            : nullptr;
    if (member == "IsChildSelected")
      return sd_bus_reply_method_return(m, "b",
                                        child && Has(child->states, State::Selected) ? 1 : 0);
    if (member == "SelectChild") {
      // Choosing an item is pressing it, as a tap on it would.
      const bool can = child && !child->actions.empty() && Has(child->states, State::Sensitive);
      if (can) {
        const uint64_t id = child->id;
        Post([id](Actions& actions) { actions.DoAction(id, 0); });
      }
      return sd_bus_reply_method_return(m, "b", can ? 1 : 0);
    }
    if (member == "DeselectSelectedChild" || member == "DeselectChild")
      return sd_bus_reply_method_return(m, "b", 0);
    return Unknown(member, error);
  }

  // ---- events ----

  void Emit(uint64_t id, const char* interface, const char* member, const char* detail,
            int32_t detail1, int32_t detail2, const std::function<int(sd_bus_message*)>& value) {
    // Builds and queues one AT-SPI event. Events are best effort: without a bus, or when a step
    // fails, the signal is dropped and the caller is not told.
    if (!bus) return;
    sd_bus_message* raw = nullptr;
    if (sd_bus_message_new_signal(bus, &raw, PathOf(id).c_str(), interface, member) < 0) return;
    Message signal(raw);
    // The body has a fixed shape: a detail string, two integers, one variant written by the
    // callback, and a dictionary that is left empty. Each step runs only if the one before it
    // worked.
    int r = sd_bus_message_append(raw, "sii", detail, detail1, detail2);
    if (r >= 0) r = value(raw);
    if (r >= 0) r = sd_bus_message_open_container(raw, 'a', "{sv}");
    if (r >= 0) r = sd_bus_message_close_container(raw);
    if (r >= 0) sd_bus_send(bus, raw, nullptr);
  }
  static std::function<int(sd_bus_message*)> IntValue(int32_t v) {
    return [v](sd_bus_message* m) { return sd_bus_message_append(m, "v", "i", v); };
  }
  static std::function<int(sd_bus_message*)> TextValue(std::string text) {
    return [text = std::move(text)](sd_bus_message* m) {
      return sd_bus_message_append(m, "v", "s", text.c_str());
    };
  }
  std::function<int(sd_bus_message*)> ReferenceValue(const Node* node) {
    // Keeps the bare pointer, so the function must be called while that tree is still served. Emit
    // calls it at once, which holds to this.
    return [this, node](sd_bus_message* m) {
      int r = sd_bus_message_open_container(m, 'v', "(so)");
      if (r >= 0) r = AppendReference(m, node);
      return r < 0 ? r : sd_bus_message_close_container(m);
    };
  }

  void StateChanged(const Node& node, State state, bool on) {
    Emit(node.id, kEventObject, "StateChanged", StateName(state), on ? 1 : 0, 0, IntValue(0));
  }

  // Reports what a growing text gained, a sentence at a time; `flush` reports the rest too.
  void ReportText(const Node& node, bool flush, Clock::time_point now) {
    // A node with no entry yet gets an empty one, so its whole text counts as new.
    Reported& said = reported[node.id];
    const std::string& text = node.text;
    if (text == said.text) return;
    // Finds how far the reported and the current text agree, byte by byte, then steps back to the
    // start of a character. "é" (C3 A9) and "è" (C3 A8) share their first byte, and without the
    // step back half a character would be sent.
    size_t common = 0;
    while (common < said.text.size() && common < text.size() && said.text[common] == text[common])
      ++common;
    while (common > 0 && (static_cast<unsigned char>(text[common]) & 0xC0) == 0x80) --common;
    if (common < said.text.size()) {
      // Replaced, not grown: what is gone goes first.
      const std::string gone = said.text.substr(common);
      // With "cat" reported and "car" now, the common part is "ca", so one character, "t", is
      // deleted at 2. The record is cut to "ca" so that the insertion is counted from there.
      Emit(node.id, kEventObject, "TextChanged", "delete",
           static_cast<int32_t>(CharCount(said.text.substr(0, common))),
           static_cast<int32_t>(CharCount(gone)), TextValue(gone));
      said.text.resize(common);
      said.changed = now;
    }
    if (text.size() <= said.text.size()) return;
    // With "Hello wor" reported and "Hello world. Bye" now, the search from 9 ends at 13, so "ld.
    // " goes out as an insertion of 4 characters at 9. "Bye" waits for its sentence to end or for
    // the text to settle.
    size_t end = flush ? text.size() : LastSentenceEnd(text, said.text.size());
    if (end == std::string::npos || end <= said.text.size()) return;
    const std::string piece = text.substr(said.text.size(), end - said.text.size());
    Emit(node.id, kEventObject, "TextChanged", "insert", static_cast<int32_t>(CharCount(said.text)),
         static_cast<int32_t>(CharCount(piece)), TextValue(piece));
    // Extended by exactly what was sent, so that the next event's offset matches the text the
    // client holds.
    said.text += piece;
    said.changed = now;
  }

  // The events that lead from the tree served to `next`, which then is served.
  void Advance(Tree next) {
    const auto now = Clock::now();
    // The text of a first tree is recorded as reported already, so a screen reader is not given a
    // long existing text as if it had just been written. The focused object alone is announced.
    if (!haveTree) {
      tree = std::move(next);
      haveTree = true;
      for (const Node& node : tree.nodes)
        if (node.hasText) reported[node.id] = {node.text, now};
      for (const Node& node : tree.nodes)
        if (Has(node.states, State::Focused)) StateChanged(node, State::Focused, true);
      return;
    }
    // The old tree stays alive until the end, as the comparisons point into it. Its index moves
    // along with it, while the new tree must arrive indexed, since nothing here builds one. The
    // new tree is in place before events go out, so references in them and later calls agree.
    Tree old = std::move(tree);
    tree = std::move(next);
    static constexpr State kWatched[] = {State::Enabled,  State::Sensitive, State::Checked,
                                         State::Selected, State::Editable,  State::Active,
                                         State::Focused};
    const Node* focused = nullptr;
    for (const Node& node : tree.nodes) {
      const Node* before = old.Find(node.id);
      // A new node has nothing to compare with. Its text counts as reported, and its arrival is
      // told by its parent's child event.
      if (!before) {
        if (node.hasText) reported[node.id] = {node.text, now};
        if (Has(node.states, State::Focused)) focused = &node;
        continue;
      }
      if (before->name != node.name)
        Emit(node.id, kEventObject, "PropertyChange", "accessible-name", 0, 0,
             TextValue(node.name));
      if (before->description != node.description)
        Emit(node.id, kEventObject, "PropertyChange", "accessible-description", 0, 0,
             TextValue(node.description));
      for (State state : kWatched) {
        const bool was = Has(before->states, state), is = Has(node.states, state);
        if (was == is) continue;
        // Gaining focus is put off until after the loop while losing it is reported at once, so
        // the old object's loss goes out before the new one's gain, whichever comes first in the
        // tree.
        if (state == State::Focused && is) {
          focused = &node;
          continue;
        }
        StateChanged(node, state, is);
      }
      if (node.hasValue && before->value != node.value)
        Emit(node.id, kEventObject, "PropertyChange", "accessible-value", 0, 0,
             [v = node.value](sd_bus_message* m) { return sd_bus_message_append(m, "v", "d", v); });
      // Children gone, then children come (each with its place in the list it is in then).
      for (size_t i = 0; i < before->children.size(); ++i)
        if (!tree.Find(before->children[i]) ||
            std::find(node.children.begin(), node.children.end(), before->children[i]) ==
                node.children.end())
          Emit(node.id, kEventObject, "ChildrenChanged", "remove", static_cast<int32_t>(i), 0,
               ReferenceValue(nullptr));
      // A child that merely changed places in the same list is in both lists and raises no event.
      for (size_t i = 0; i < node.children.size(); ++i)
        if (std::find(before->children.begin(), before->children.end(), node.children[i]) ==
            before->children.end())
          Emit(node.id, kEventObject, "ChildrenChanged", "add", static_cast<int32_t>(i), 0,
               ReferenceValue(tree.Find(node.children[i])));
      if (node.hasText) {
        auto it = reported.find(node.id);
        // Settled means the text is the same in both trees and at least 600 ms have passed since
        // it last changed or was reported. The remainder is then sent without a sentence end.
        const bool settled = it != reported.end() && before->text == node.text &&
                             now - it->second.changed >= kTextSettle;
        // Restarts the settling time, so a text that keeps growing is reported by sentences until
        // it pauses.
        if (before->text != node.text && it != reported.end()) it->second.changed = now;
        ReportText(node, settled, now);
      }
    }
    // Forgets nodes that are gone, so the record does not grow with every object that ever had
    // text. Erasing returns the next position, which keeps the walk valid.
    for (auto it = reported.begin(); it != reported.end();)
      it = tree.Find(it->first) ? std::next(it) : reported.erase(it);
    // The focus moves last, so that a screen reader reads the newly focused object's
    // surroundings as they now are.
    if (focused) {
      // The focus is told twice, as a state change and as an event of its own interface, so
      // clients listening for either learn of it.
      StateChanged(*focused, State::Focused, true);
      Emit(focused->id, "org.a11y.atspi.Event.Focus", "Focus", "", 0, 0, IntValue(0));
    }
  }

  void FlushTexts() {
    const auto now = Clock::now();
    for (const Node& node : tree.nodes)
      if (node.hasText) ReportText(node, true, now);
  }

  void Announce(const std::string& text) {
    // Unreported text goes first; otherwise news such as an answer being complete could be heard
    // before the answer's last words.
    FlushTexts();
    // Polite: said once the screen reader has finished what it is saying.
    Emit(kApplicationId + 1, kEventObject, "Announcement", "", 1, 0, TextValue(text));
  }

  // Whether a growing text waits to be reported once it settles.
  bool TextPending() const {
    // Lets the loop choose a finite wait: if a text differs from what was reported, the thread has
    // to wake without being told to.
    for (const auto& [id, said] : reported)
      if (const Node* node = tree.Find(id); node && node->text != said.text) return true;
    return false;
  }

  // ---- the thread ----

  void Run() {
    if (sd_bus_open_user(&session) < 0) {
      // The thread ends here. Serving was never set, so Publish and Announce go on discarding
      // their input, and the destructor can still join the thread.
      SetStatus("no session bus");
      return;
    }
    // Watches both the accessibility flags and the coming and going of bus names; a service that
    // starts later may send no property change. The matches are set before the first look, so a
    // change in between is not lost.
    sd_bus_match_signal(session, nullptr, "org.a11y.Bus", "/org/a11y/bus", kProperties,
                        "PropertiesChanged", &Impl::OnStatusSignal, this);
    sd_bus_match_signal(session, nullptr, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                        "org.freedesktop.DBus", "NameOwnerChanged", &Impl::OnStatusSignal, this);
    Reconsider();
    while (!stopping) {
      std::vector<pollfd> fds;
      // Must stay the first entry, because it is tested by position after the poll.
      fds.push_back({wakeFd, POLLIN, 0});
      fds.push_back({sd_bus_get_fd(session), static_cast<short>(sd_bus_get_events(session)), 0});
      if (bus) fds.push_back({sd_bus_get_fd(bus), static_cast<short>(sd_bus_get_events(bus)), 0});
      // Minus one waits without limit. Each source below can shorten the wait, and the shortest
      // wins.
      int timeout = -1;
      for (sd_bus* b : {session, bus}) {
        uint64_t until = 0;
        // UINT64_MAX means that this connection has no deadline. Other values are absolute times
        // on the monotonic clock in microseconds, while poll wants milliseconds from now.
        if (!b || sd_bus_get_timeout(b, &until) < 0 || until == UINT64_MAX) continue;
        timespec ts{};
        clock_gettime(CLOCK_MONOTONIC, &ts);
        const uint64_t nowUsec =
            static_cast<uint64_t>(ts.tv_sec) * 1'000'000 + static_cast<uint64_t>(ts.tv_nsec) / 1000;
        // Rounds up: 1500 microseconds left give 2 ms. Rounding down would turn the last fraction
        // into 0 and make the loop spin until the deadline.
        const int ms = until > nowUsec ? static_cast<int>((until - nowUsec + 999) / 1000) : 0;
        timeout = timeout < 0 ? ms : std::min(timeout, ms);
      }
      if (bus && embedRetryAt) {
        const auto wait =
            std::chrono::ceil<std::chrono::milliseconds>(*embedRetryAt - Clock::now());
        // A retry time already past gives a negative wait, which poll would take as no limit, so
        // it is raised to 0.
        const int ms = std::max(0, static_cast<int>(wait.count()));
        timeout = timeout < 0 ? ms : std::min(timeout, ms);
      }
      if (bus && haveTree && TextPending()) {
        // Half the settling time is 300 ms, so a text that has gone quiet is noticed at most about
        // that much late.
        const int settle = static_cast<int>(kTextSettle.count()) / 2;
        timeout = timeout < 0 ? settle : std::min(timeout, settle);
      }
      poll(fds.data(), fds.size(), timeout);
      if (fds[0].revents & POLLIN) {
        uint64_t count = 0;
        // Reading sets the counter back to zero. Left unread, the descriptor would stay readable
        // and each poll would return at once.
        [[maybe_unused]] ssize_t n = read(wakeFd, &count, sizeof count);
      }
      // Drains the connection completely: messages already read into sd-bus's queue no longer show
      // on the socket, so poll would not wake for them. Handlers run in here and may open or close
      // the other bus, which is why it is tested again afterwards.
      while (sd_bus_process(session, nullptr) > 0) {
      }
      if (bus) {
        int r = 0;
        while ((r = sd_bus_process(bus, nullptr)) > 0) {
        }
        // A negative result means that the connection is lost. The session bus stays open, so a
        // later signal can bring the bridge back.
        if (r < 0) Disconnect("the accessibility bus went away");
      }
      std::optional<Tree> next;
      std::vector<std::string> said;
      {
        // Takes everything with two swaps and lets go of the lock, so that a thread publishing a
        // tree does not wait for bus traffic.
        std::lock_guard guard(lock);
        next.swap(pending);
        said.swap(announcements);
      }
      if (bus && embedRetryAt && Clock::now() >= *embedRetryAt) Embed();
      // What was just taken is dropped when there is nobody to serve. The first tree after
      // registration is published anew.
      if (!bus || !serving) continue;
      if (next) {
        Advance(std::move(*next));
      } else if (haveTree) {
        // Without a new tree, time alone can settle a text. ReportText returns early when nothing
        // is left to say, so passing it texts reported long ago does no harm.
        const auto now = Clock::now();
        for (const Node& node : tree.nodes) {
          auto it = reported.find(node.id);
          if (node.hasText && it != reported.end() && now - it->second.changed >= kTextSettle)
            ReportText(node, true, now);
        }
      }
      // Announcements follow the tree taken with them, so their text is compared with the state
      // they belong to.
      for (const auto& text : said) Announce(text);
      sd_bus_flush(bus);
    }
    if (bus) Disconnect("off");
    session = sd_bus_flush_close_unref(session);
  }
};

// The options and the descriptor are in place before the thread starts, since it reads them
// without a lock. The thread gets the plain pointer to the state, which stays put because it is
// allocated on the heap.
AtspiBridge::AtspiBridge(Options options) : state_(std::make_unique<Impl>()) {
  state_->options = std::move(options);
  state_->wakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  state_->thread = std::thread([state = state_.get()] { state->Run(); });
}

// The order matters: the flag is set before the wake, so the woken loop sees it, and the
// descriptor is closed after the join, when the thread can no longer poll it. A call to the bus in
// progress is waited for.
AtspiBridge::~AtspiBridge() {
  state_->stopping = true;
  state_->Wake();
  if (state_->thread.joinable()) state_->thread.join();
  if (state_->wakeFd >= 0) close(state_->wakeFd);
}

bool AtspiBridge::Enabled() const { return state_->serving; }

// Hands over the tree for the bridge thread to compare and serve, and returns without waiting. The
// caller must have called Index() on it, or lookups by id would find nothing.
void AtspiBridge::Publish(Tree tree) {
  if (!state_->serving) return;
  {
    std::lock_guard guard(state_->lock);
    state_->pending = std::move(tree);
  }
  state_->Wake();
}

// An announcement made while nobody is served is dropped, not kept for later, as it would be out
// of date by then.
void AtspiBridge::Announce(const std::string& text) {
  if (!state_->serving || text.empty()) return;
  {
    std::lock_guard guard(state_->lock);
    state_->announcements.push_back(text);
  }
  state_->Wake();
}

// Returns a copy made under the lock, because the bridge thread may replace the string at any
// moment.
std::string AtspiBridge::Status() const {
  std::lock_guard guard(state_->lock);
  return state_->status;
}

}  // namespace platform::a11y
