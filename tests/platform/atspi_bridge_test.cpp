/*
 * Runs the accessibility bridge against a real AT-SPI bus and checks it from the other side, as a
 * screen reader sees it. AccessibilityBus starts the buses; the fixture then switches
 * accessibility on, creates the bridge, publishes a small tree and finds the app through the
 * registry. From there, trees go in through Publish, requests go out through Call, and signals
 * come back through OnSignal. Actions the bridge posts wait in a locked queue until WaitFor runs
 * them on the test's thread, so a test that expects signals or actions has to pass through WaitFor
 * or Settle.
 */
#include <gtest/gtest.h>
#include <systemd/sd-bus.h>

#include <chrono>
#include <deque>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "notification_bus_fixture.h"
#include "platform/a11y/AtspiBridge.h"

namespace {

using platform::a11y::Bit;
using platform::a11y::Node;
using platform::a11y::Role;
using platform::a11y::State;
using platform::a11y::Tree;
using Clock = std::chrono::steady_clock;

constexpr const char* kLauncher = "/usr/libexec/at-spi-bus-launcher";

// A private session bus with the AT-SPI2 bus launcher on it (which starts the accessibility
// bus, whose registry starts on first use). Why() says what could not start.
class AccessibilityBus {
 public:
  // The runtime folder is made, and named in the environment, before the private session bus
  // starts: the bus launcher it activates puts the accessibility bus's socket there, and must
  // not fall back to a folder that every test process shares.
  AccessibilityBus() : runtime_(MakeRuntimeFolder()), session_(false) {
    if (!session_.Ok()) {
      why_ = session_.Why();
      return;
    }
    if (!std::filesystem::exists(kLauncher)) {
      why_ = std::string(kLauncher) + " is missing (at-spi2-core is not installed)";
      return;
    }
    // Set before the launcher is spawned and the client opened: the launcher inherits this
    // environment, and sd_bus_open_user takes its address from it. Otherwise both could end up on
    // the user's own session bus.
    setenv("DBUS_SESSION_BUS_ADDRESS", session_.Address().c_str(), 1);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // With group 0 the child leads a new process group whose id is its own pid. The destructor can
    // then signal the launcher together with the children that stay in its group, without hitting
    // the test process.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attributes, 0);
    char* argv[] = {const_cast<char*>(kLauncher), const_cast<char*>("--launch-immediately"),
                    nullptr};
    if (posix_spawn(&launcher_, kLauncher, nullptr, &attributes, argv, environ) != 0)
      launcher_ = -1;
    posix_spawnattr_destroy(&attributes);
    if (launcher_ <= 0) {
      why_ = "the accessibility bus launcher did not start";
      return;
    }
    if (sd_bus_open_user(&client_) < 0) {
      why_ = "cannot connect to the private session bus";
      return;
    }
    // The launcher needs time to claim its name, so a failed call is simply tried again: up to 100
    // tries with 50 ms pauses, about 5 seconds plus the time of the calls themselves.
    for (int i = 0; i < 100 && address_.empty(); ++i) {
      sd_bus_message* reply = nullptr;
      if (sd_bus_call_method(client_, "org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress",
                             nullptr, &reply, "") >= 0) {
        // Points into the reply, so the text is copied to address_ before the reply is released.
        const char* address = nullptr;
        if (sd_bus_message_read(reply, "s", &address) >= 0 && address) address_ = address;
        sd_bus_message_unref(reply);
      }
      if (address_.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (address_.empty()) why_ = "the accessibility bus launcher never gave an address";
  }
  ~AccessibilityBus() {
    // Both connections close before the launcher is stopped, and the folder goes once the launcher
    // has been waited for. The session bus outlives this body, because members are destroyed after
    // it.
    if (accessible_) sd_bus_flush_close_unref(accessible_);
    if (client_) sd_bus_flush_close_unref(client_);
    if (launcher_ > 0) {
      ::kill(-launcher_, SIGTERM);
      ::waitpid(launcher_, nullptr, 0);
    }
    std::error_code ec;
    std::filesystem::remove_all(runtime_, ec);
  }

  // Empty when everything started. Tests check this first, since after a failure the client
  // connection or the address may be absent.
  const std::string& Why() const { return why_; }

  // Static because it runs in the initializer list, before any other member exists. It changes the
  // environment of the whole process, and processes started later inherit that.
  static std::filesystem::path MakeRuntimeFolder() {
    namespace fs = std::filesystem;
    // The pid separates test processes running at the same time, and the serial separates several
    // buses within one process.
    static int serial = 0;
    fs::path folder = fs::temp_directory_path() / ("tulvor-atspi-" + std::to_string(::getpid()) +
                                                   "-" + std::to_string(++serial));
    fs::create_directories(folder);
    // A runtime folder is expected to be accessible to its owner only.
    fs::permissions(folder, fs::perms::owner_all);
    setenv("XDG_RUNTIME_DIR", folder.c_str(), 1);
    // The memory backend keeps settings out of the user's stored desktop configuration, so
    // switching accessibility here does not last beyond the test.
    setenv("GSETTINGS_BACKEND", "memory", 1);
    return folder;
  }

  // Switches accessibility on or off as a desktop's settings do.
  bool SetEnabled(bool on) {
    // The "b" type reads an int from the variable arguments, hence 1 or 0. The result says only
    // that the bus took the setting; the bridge reacts later, so callers wait for it.
    return sd_bus_set_property(client_, "org.a11y.Bus", "/org/a11y/bus", "org.a11y.Status",
                               "IsEnabled", nullptr, "b", on ? 1 : 0) >= 0;
  }

  // A client's connection to the accessibility bus, as a screen reader has.
  sd_bus* Accessible() {
    // Opened on first use and then shared; this class keeps ownership. Being a bus client makes
    // the connection register and get a unique name. If a step fails, the pointer goes back to
    // null, so the caller sees the failure and a later call tries again.
    if (!accessible_ && !address_.empty()) {
      if (sd_bus_new(&accessible_) < 0 || sd_bus_set_address(accessible_, address_.c_str()) < 0 ||
          sd_bus_set_bus_client(accessible_, 1) < 0 || sd_bus_start(accessible_) < 0)
        accessible_ = sd_bus_flush_close_unref(accessible_);
    }
    return accessible_;
  }

 private:
  std::filesystem::path runtime_;  // before the bus: see the constructor
  NotificationBus session_;
  pid_t launcher_ = -1;
  sd_bus* client_ = nullptr;
  sd_bus* accessible_ = nullptr;
  std::string address_;
  std::string why_;
};

// What the bridge asked of the app.
struct RecordedActions : platform::a11y::Actions {
  // Has no lock: it relies on the bridge reaching these methods through the post option, whose
  // closures WaitFor runs on the test's thread.
  std::vector<std::string> calls;
  bool DoAction(uint64_t id, int index) override {
    calls.push_back("do " + std::to_string(id) + " " + std::to_string(index));
    return true;
  }
  bool SetText(uint64_t id, const std::string& text) override {
    calls.push_back("text " + std::to_string(id) + " " + text);
    return true;
  }
  bool GrabFocus(uint64_t id) override {
    calls.push_back("focus " + std::to_string(id));
    return true;
  }
  bool SetValue(uint64_t id, double value) override {
    // std::to_string writes a double with six decimals, so 0.5 for object 5 is recorded as "value
    // 5 0.500000".
    calls.push_back("value " + std::to_string(id) + " " + std::to_string(value));
    return true;
  }
};

// One signal seen on the accessibility bus.
struct Signal {
  std::string path;
  std::string member;
  std::string detail;
  int detail1 = 0;
  int detail2 = 0;
  std::string text;  // the value, when it is a string
  // Compares every field, so an expected signal has to match in path, offsets and text as well as
  // in name.
  bool operator==(const Signal&) const = default;
};
std::ostream& operator<<(std::ostream& os, const Signal& s) {
  return os << s.member << ":" << s.detail << " " << s.detail1 << " " << s.detail2 << " '" << s.text
            << "' at " << s.path;
}

// Object ids, which also end the D-Bus paths. Id 1 is the application itself, and 0 means no
// parent or, in SmallTree, no focus.
constexpr uint64_t kFrame = 2, kSend = 3, kAnswer = 4, kField = 5, kOther = 6;

Node MakeNode(uint64_t id, uint64_t parent, Role role, std::string name,
              platform::a11y::StateSet states) {
  Node node;
  node.id = id;
  node.parent = parent;
  node.role = role;
  node.name = std::move(name);
  node.states = states | Bit(State::Visible) | Bit(State::Showing);
  return node;
}

constexpr platform::a11y::StateSet kUsable =
    Bit(State::Enabled) | Bit(State::Sensitive) | Bit(State::Focusable);

// The application, its frame, a Send button, an answer label, a question field.
Tree SmallTree(const std::string& answer = "", bool sendUsable = true, uint64_t focused = 0) {
  // An unusable Send loses Enabled and Sensitive but stays Focusable, so making it unusable
  // changes exactly two of its states.
  Tree tree;
  Node app = MakeNode(1, 0, Role::Application, "Test app", Bit(State::Enabled));
  app.children = {kFrame};
  Node frame = MakeNode(kFrame, 1, Role::Frame, "Window", Bit(State::Enabled));
  frame.extents = {100, 50, 375, 667};
  frame.children = {kSend, kAnswer, kField};
  Node send = MakeNode(kSend, kFrame, Role::PushButton, "Send",
                       sendUsable ? kUsable : Bit(State::Focusable));
  send.actions = {"click"};
  // Given in the same coordinates as the frame, not relative to it: with the frame at 100, 50, the
  // button at 400, 600 lies at 300, 550 inside the window.
  send.extents = {400, 600, 40, 40};
  Node label = MakeNode(kAnswer, kFrame, Role::Label, "", Bit(State::Enabled));
  label.hasText = true;
  label.text = answer;
  Node field = MakeNode(kField, kFrame, Role::Entry, "Ask me anything...",
                        kUsable | Bit(State::Editable) | Bit(State::MultiLine));
  field.hasText = true;
  // Must run before the nodes are copied into the tree, because it changes the local variables.
  // The default of 0 matches neither id.
  for (Node* node : {&send, &field})
    if (node->id == focused) node->states |= Bit(State::Focused);
  // The order matters to callers: the frame sits at index 1, where the focus test adds a child.
  // Index() comes after the list is filled, and again whenever a caller adds nodes.
  tree.nodes = {app, frame, send, label, field};
  tree.Index();
  return tree;
}

std::string RegisteredApplication(sd_bus* client, const std::string& toolkit);

class AtspiBridgeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(bus.Why(), "") << "the accessibility bus cannot start";
    ASSERT_TRUE(bus.SetEnabled(true));
    platform::a11y::AtspiBridge::Options options;
    options.toolkitName = "TestKit";
    options.actions = &actions;
    // May be called from the bridge's thread, so it only queues the closure under the lock;
    // WaitFor runs it later.
    options.post = [this](std::function<void()> act) {
      std::lock_guard guard(postedLock);
      posted.push_back(std::move(act));
    };
    bridge = std::make_unique<platform::a11y::AtspiBridge>(options);
    // The client is still null here, so WaitFor sleeps between checks instead of processing a bus.
    ASSERT_TRUE(WaitFor([&] { return bridge->Enabled(); })) << bridge->Status();
    client = bus.Accessible();
    ASSERT_NE(client, nullptr);
    // Matches every signal and leaves the filtering to OnSignal. It is installed before the first
    // Publish so that no event is missed. No slot is kept, so the match lives as long as the
    // connection.
    sd_bus_match_signal(client, nullptr, nullptr, nullptr, nullptr, nullptr, &OnSignal, this);
    bridge->Publish(SmallTree());
    // The registry may list the app a moment before the bridge has taken its first tree: each
    // test starts once both are so, as a screen reader meets a running app.
    ASSERT_TRUE(WaitFor([&] {
      return !(unique = RegisteredApplication(client, "TestKit")).empty() &&
             StringProperty(1, "org.a11y.atspi.Accessible", "Name") == "Test app";
    })) << bridge->Status();
  }

  static int OnSignal(sd_bus_message* m, void* userdata, sd_bus_error*) {
    auto* self = static_cast<AtspiBridgeTest*>(userdata);
    const char* interface = sd_bus_message_get_interface(m);
    // rfind with position 0 is a prefix test: only AT-SPI event interfaces pass, and other bus
    // traffic is dropped. Returning 0 lets other handlers see the message too.
    if (!interface || std::string(interface).rfind("org.a11y.atspi.Event.", 0) != 0) return 0;
    Signal s;
    s.path = sd_bus_message_get_path(m);
    s.member = sd_bus_message_get_member(m);
    const char* detail = nullptr;
    if (sd_bus_message_read(m, "sii", &detail, &s.detail1, &s.detail2) < 0) return 0;
    s.detail = detail ? detail : "";
    const char* contents = nullptr;
    // The event's value is a variant after the first three fields. Only a string is read; with
    // other content text stays empty, which is what the expected signals then compare with.
    if (sd_bus_message_peek_type(m, nullptr, &contents) >= 0 && contents &&
        std::string(contents) == "s") {
      const char* text = nullptr;
      if (sd_bus_message_read(m, "v", "s", &text) >= 0 && text) s.text = text;
    }
    self->signals.push_back(s);
    return 0;
  }

  // Runs the client's bus and the posted actions until `done` holds (at most 30 s: a loaded
  // machine may take seconds to start the bridge).
  bool WaitFor(const std::function<bool()>& done) {
    // The condition is tested before the deadline, so one that already holds succeeds without
    // waiting. It may itself make blocking calls, so the total can run past 30 seconds.
    const auto end = Clock::now() + std::chrono::seconds(30);
    while (!done()) {
      if (Clock::now() > end) return false;
      if (client) {
        while (sd_bus_process(client, nullptr) > 0) {
        }
        // The timeout is in microseconds: at most 20 ms, so posted actions and the condition get
        // their turn even when the bus is quiet.
        sd_bus_wait(client, 20'000);
      } else {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
      std::deque<std::function<void()>> run;
      {
        // The queue is swapped out under the lock and run without it. An action that leads to
        // another post would otherwise block on the same mutex.
        std::lock_guard guard(postedLock);
        run.swap(posted);
      }
      for (auto& act : run) act();
    }
    return true;
  }
  // Lets the bridge settle, then keeps only what arrives from here on.
  void Settle() {
    // The condition looks only at the clock, so the wait lasts its full 200 ms while signals are
    // processed and posted actions run. Recorded actions are kept; only signals are cleared.
    const auto end = Clock::now() + std::chrono::milliseconds(200);
    WaitFor([&] { return Clock::now() > end; });
    signals.clear();
  }

  std::string Path(uint64_t id) {
    return id == 1 ? "/org/a11y/atspi/accessible/root"
                   : "/org/a11y/atspi/accessible/" + std::to_string(id);
  }
  // Calls a method of the app's object `id` (a screen reader's request) and returns the reply.
  sd_bus_message* Call(uint64_t id, const char* interface, const char* member,
                       const char* types = "", ...) {
    // Returns null when the call fails, with the D-Bus error name in lastError; a success leaves
    // lastError empty. The default empty type string appends no arguments.
    sd_bus_message* call = nullptr;
    sd_bus_message_new_method_call(client, &call, unique.c_str(), Path(id).c_str(), interface,
                                   member);
    va_list args;
    va_start(args, types);
    sd_bus_message_appendv(call, types, args);
    va_end(args);
    sd_bus_message* reply = nullptr;
    sd_bus_error error = SD_BUS_ERROR_NULL;
    // The call is answered on the bridge's thread while this one waits.
    sd_bus_call(client, call, 5'000'000, &error, &reply);
    // Copied before the error is freed, since the name belongs to it.
    lastError = error.name ? error.name : "";
    sd_bus_error_free(&error);
    sd_bus_message_unref(call);
    // The fixture owns the reply, so callers must not release it, and strings read from it stay
    // valid until the test ends.
    replies.emplace_back(reply, sd_bus_message_unref);
    return reply;
  }
  std::string StringProperty(uint64_t id, const char* interface, const char* property) {
    sd_bus_message* reply =
        Call(id, "org.freedesktop.DBus.Properties", "Get", "ss", interface, property);
    const char* text = nullptr;
    // The marker keeps a failed read apart from a property that is really empty.
    if (!reply || sd_bus_message_read(reply, "v", "s", &text) < 0 || !text) return "<none>";
    return text;
  }
  std::string AnswerText() {
    const char* text = nullptr;
    // The range from 0 to -1 asks for the whole text.
    sd_bus_message* reply = Call(kAnswer, "org.a11y.atspi.Text", "GetText", "ii", 0, -1);
    if (!reply || sd_bus_message_read(reply, "s", &text) < 0 || !text) return "<none>";
    return text;
  }
  bool BoolReply(sd_bus_message* reply) {
    // sd-bus stores a boolean in an int. A missing reply counts as false, so a refused request and
    // a failed call look alike here.
    int value = 0;
    return reply && sd_bus_message_read(reply, "b", &value) >= 0 && value;
  }

  // Declared first so that it is destroyed last, after the bridge and the replies that use its
  // connections.
  AccessibilityBus bus;
  RecordedActions actions;
  std::mutex postedLock;
  std::deque<std::function<void()>> posted;
  // Declared after the actions, the lock and the queue, so the bridge is gone before the things
  // its callbacks touch.
  std::unique_ptr<platform::a11y::AtspiBridge> bridge;
  // Borrowed from bus, which closes it.
  sd_bus* client = nullptr;
  std::string unique;
  std::string lastError;
  std::vector<Signal> signals;
  std::vector<std::unique_ptr<sd_bus_message, sd_bus_message* (*)(sd_bus_message*)>> replies;
};

// The application as the registry lists it: the bus name its root lives on.
std::string RegisteredApplication(sd_bus* client, const std::string& toolkit) {
  // Asks the registry for its children, then each listed application for its toolkit name. One
  // that does not answer is skipped, and an empty result means not found, so callers can poll. If
  // several match, the last wins.
  sd_bus_message* reply = nullptr;
  if (sd_bus_call_method(client, "org.a11y.atspi.Registry", "/org/a11y/atspi/accessible/root",
                         "org.a11y.atspi.Accessible", "GetChildren", nullptr, &reply, "") < 0)
    return "";
  std::string found;
  sd_bus_message_enter_container(reply, 'a', "(so)");
  const char* name = nullptr;
  const char* path = nullptr;
  while (sd_bus_message_read(reply, "(so)", &name, &path) > 0) {
    sd_bus_message* kit = nullptr;
    if (sd_bus_get_property(client, name, path, "org.a11y.atspi.Application", "ToolkitName",
                            nullptr, &kit, "s") >= 0) {
      const char* text = nullptr;
      // The bus name points into the registry's reply, so it is copied before that reply is
      // released.
      if (sd_bus_message_read(kit, "s", &text) >= 0 && text && toolkit == text) found = name;
      sd_bus_message_unref(kit);
    }
  }
  sd_bus_message_unref(reply);
  return found;
}

TEST_F(AtspiBridgeTest, TheRegistryListsTheAppAndItsObjectsAnswerAsAScreenReaderAsks) {
  ASSERT_TRUE(
      WaitFor([&] { return !(unique = RegisteredApplication(client, "TestKit")).empty(); }));
  EXPECT_EQ(StringProperty(1, "org.a11y.atspi.Accessible", "Name"), "Test app");

  sd_bus_message* children = Call(kFrame, "org.a11y.atspi.Accessible", "GetChildren");
  ASSERT_NE(children, nullptr);
  std::vector<std::string> paths;
  sd_bus_message_enter_container(children, 'a', "(so)");
  const char* name = nullptr;
  const char* path = nullptr;
  while (sd_bus_message_read(children, "(so)", &name, &path) > 0) paths.push_back(path);
  // The order of the children counts too, not just their presence.
  EXPECT_EQ(paths, (std::vector<std::string>{Path(kSend), Path(kAnswer), Path(kField)}));

  uint32_t role = 0;
  ASSERT_GE(sd_bus_message_read(Call(kSend, "org.a11y.atspi.Accessible", "GetRole"), "u", &role),
            0);
  EXPECT_EQ(role, 43u);  // push button
  EXPECT_EQ(StringProperty(kSend, "org.a11y.atspi.Accessible", "Name"), "Send");
  sd_bus_message* states = Call(kSend, "org.a11y.atspi.Accessible", "GetState");
  uint32_t low = 0, high = 0;
  // The state set arrives as two 32-bit words, and each State value is a bit number, so the states
  // tested here are in the low word.
  ASSERT_GE(sd_bus_message_read(states, "au", 2, &low, &high), 0);
  EXPECT_TRUE(low & (1u << static_cast<unsigned>(State::Sensitive)));
  EXPECT_FALSE(low & (1u << static_cast<unsigned>(State::Focused)));

  int32_t x = 0, y = 0, w = 0, h = 0;
  ASSERT_GE(sd_bus_message_read(Call(kSend, "org.a11y.atspi.Component", "GetExtents", "u", 1u),
                                "(iiii)", &x, &y, &w, &h),
            0);
  // Coordinate type 1 asks for positions relative to the window: 400 - 100 = 300 and 600 - 50 =
  // 550.
  EXPECT_EQ(std::vector<int>({x, y, w, h}), std::vector<int>({300, 550, 40, 40}));  // in the window

  bridge->Publish(SmallTree("Gr\u00fc\u00dfe aus Berlin. Bis bald!"));
  // Publish does not wait for the bridge to take the tree. The earlier answer was empty, so more
  // than 5 bytes means the new one is being served.
  ASSERT_TRUE(WaitFor([&] {
    const char* text = nullptr;
    sd_bus_message* reply = Call(kAnswer, "org.a11y.atspi.Text", "GetText", "ii", 0, -1);
    return reply && sd_bus_message_read(reply, "s", &text) >= 0 && text &&
           std::string(text).size() > 5;
  }));
  const char* piece = nullptr;
  int32_t start = 0, end = 0;
  ASSERT_GE(
      sd_bus_message_read(Call(kAnswer, "org.a11y.atspi.Text", "GetStringAtOffset", "iu", 2, 1u),
                          "sii", &piece, &start, &end),
      0);
  // Offset 2 falls inside the first word, whose range includes the space after it: six characters
  // from 0 to 6, though eight bytes in UTF-8.
  EXPECT_EQ(std::string(piece), "Gr\u00fc\u00dfe ");  // the word, offsets in characters
  EXPECT_EQ(start, 0);
  EXPECT_EQ(end, 6);
  int32_t count = 0;
  sd_bus_message* length = Call(kAnswer, "org.freedesktop.DBus.Properties", "Get", "ss",
                                "org.a11y.atspi.Text", "CharacterCount");
  ASSERT_GE(sd_bus_message_read(length, "v", "i", &count), 0);
  // 27 characters against 29 bytes, because two of the letters take two bytes each.
  EXPECT_EQ(count, 27);

  // An object without the interface says so; one that is not there, too.
  EXPECT_EQ(Call(kAnswer, "org.a11y.atspi.Action", "DoAction", "i", 0), nullptr);
  EXPECT_EQ(lastError, "org.freedesktop.DBus.Error.UnknownInterface");
  EXPECT_EQ(Call(99, "org.a11y.atspi.Accessible", "GetRole"), nullptr);
  EXPECT_EQ(lastError, "org.freedesktop.DBus.Error.UnknownObject");
}

TEST_F(AtspiBridgeTest, RequestsThatActReachTheAppOnItsThreadOnlyWhenTheControlIsUsable) {
  ASSERT_TRUE(
      WaitFor([&] { return !(unique = RegisteredApplication(client, "TestKit")).empty(); }));
  EXPECT_TRUE(BoolReply(
      Call(kField, "org.a11y.atspi.EditableText", "SetTextContents", "s", "What is up?")));
  // Posted actions run only inside WaitFor, so a true reply here means the request was accepted,
  // not that the app has carried it out.
  EXPECT_TRUE(BoolReply(Call(kSend, "org.a11y.atspi.Action", "DoAction", "i", 0)));
  // Send has a single action at index 0, so index 1 is refused and must not show up among the
  // recorded calls.
  EXPECT_FALSE(BoolReply(Call(kSend, "org.a11y.atspi.Action", "DoAction", "i", 1)));
  ASSERT_TRUE(WaitFor([&] { return actions.calls.size() >= 2; }));
  EXPECT_EQ(actions.calls, (std::vector<std::string>{"text 5 What is up?", "do 3 0"}));

  // While an answer streams, Send cannot be pressed: the request is refused, nothing is asked.
  bridge->Publish(SmallTree("", false));
  // Gives the bridge time to take the new tree; a request sent at once might still meet the usable
  // Send.
  Settle();
  EXPECT_FALSE(BoolReply(Call(kSend, "org.a11y.atspi.Action", "DoAction", "i", 0)));
  // Runs anything that was posted despite the refusal, so the unchanged count means something.
  Settle();
  EXPECT_EQ(actions.calls.size(), 2u);
}

struct TextCase {
  std::string name;
  std::vector<std::string> texts;  // handed over one after another
  std::vector<Signal> inserted;    // the text-changed events, then an announcement's flush
};
// GoogleTest finds this by argument lookup and prints the case name instead of the raw contents.
void PrintTo(const TextCase& c, std::ostream* os) { *os << c.name; }

class GrowingText : public AtspiBridgeTest, public ::testing::WithParamInterface<TextCase> {};

TEST_P(GrowingText, IsReportedASentenceAtATimeAndTheRestBeforeAnAnnouncement) {
  ASSERT_TRUE(
      WaitFor([&] { return !(unique = RegisteredApplication(client, "TestKit")).empty(); }));
  // Drops signals left from set-up, because the events are compared as a complete list.
  Settle();
  for (const auto& text : GetParam().texts) {
    bridge->Publish(SmallTree(text));
    // Each tree is seen on its own, as frames are: the label reads the new text once it is.
    ASSERT_TRUE(WaitFor([&] { return AnswerText() == text; })) << text;
  }
  bridge->Announce("Answer complete");
  // Signals from one sender arrive in order, so once the announcement is last, the text events
  // sent before it have been recorded.
  ASSERT_TRUE(WaitFor([&] { return !signals.empty() && signals.back().member == "Announcement"; }));
  std::vector<Signal> texts;
  for (const auto& s : signals)
    if (s.member == "TextChanged") texts.push_back(s);
  EXPECT_EQ(texts, GetParam().inserted);
  EXPECT_EQ(signals.back(), (Signal{Path(kFrame), "Announcement", "", 1, 0, "Answer complete"}));
}

// Path() belongs to the fixture and cannot be used here, so the number has to stay equal to
// kAnswer.
const std::string kAnswerPath = "/org/a11y/atspi/accessible/4";
// Each event holds its offset, its length in characters and its text. In the first case "Hello"
// alone reports nothing; "Hello there. How" reports the 13 characters up to the next sentence, and
// the final "Fine" at offset 26 comes out only because of the announcement. "Sec" does not
// continue the earlier text, so all 20 characters are deleted first. In the last case the wide
// full stop ends a sentence with no space after it.
INSTANTIATE_TEST_SUITE_P(
    Cases, GrowingText,
    ::testing::Values(TextCase{"GrowsBySentences",
                               {"Hello", "Hello there. How", "Hello there. How are you? Fine"},
                               {{kAnswerPath, "TextChanged", "insert", 0, 13, "Hello there. "},
                                {kAnswerPath, "TextChanged", "insert", 13, 13, "How are you? "},
                                {kAnswerPath, "TextChanged", "insert", 26, 4, "Fine"}}},
                      TextCase{
                          "ReplacedTextIsDeletedFirst",
                          {"First answer. Done.\n", "Sec"},
                          {{kAnswerPath, "TextChanged", "insert", 0, 20, "First answer. Done.\n"},
                           {kAnswerPath, "TextChanged", "delete", 0, 20, "First answer. Done.\n"},
                           {kAnswerPath, "TextChanged", "insert", 0, 3, "Sec"}}},
                      TextCase{"OffsetsCountCharacters",
                               {"Gr\u00fc\u00dfe. Tsch", "Gr\u00fc\u00dfe. Tsch\u00fc\u00df"},
                               {{kAnswerPath, "TextChanged", "insert", 0, 7, "Gr\u00fc\u00dfe. "},
                                {kAnswerPath, "TextChanged", "insert", 7, 6, "Tsch\u00fc\u00df"}}},
                      TextCase{"WideSentenceEnds",
                               {"\u3053\u3093\u306b\u3061\u306f\u3002\u5143\u6c17"},
                               {{kAnswerPath, "TextChanged", "insert", 0, 6,
                                 "\u3053\u3093\u306b\u3061\u306f\u3002"},
                                {kAnswerPath, "TextChanged", "insert", 6, 2, "\u5143\u6c17"}}}),
    [](const auto& info) { return info.param.name; });

TEST_F(AtspiBridgeTest, FocusAndStateChangesAndNewChildrenAreSignalled) {
  Settle();
  bridge->Publish(SmallTree("", true, kField));
  ASSERT_TRUE(WaitFor([&] { return signals.size() >= 2; }));
  // Gaining focus produces two events, the state change first and then the separate Focus event.
  EXPECT_EQ(signals[0], (Signal{Path(kField), "StateChanged", "focused", 1, 0, ""}));
  EXPECT_EQ(signals[1], (Signal{Path(kField), "Focus", "", 0, 0, ""}));
  signals.clear();

  // Tab to Send while an answer starts: Send turns insensitive, a Stop control appears.
  Tree next = SmallTree("", false, kSend);
  Node stop = MakeNode(kOther, kFrame, Role::PushButton, "Stop", kUsable);
  // Index 1 is the frame in SmallTree. The child list and the node list both need the new control,
  // and the index is rebuilt after them.
  next.nodes[1].children.push_back(kOther);
  next.nodes.push_back(stop);
  next.Index();
  bridge->Publish(next);
  ASSERT_TRUE(WaitFor([&] { return signals.size() >= 6; }));
  // The new child has index 3, after the three existing ones. The tree change comes first, then
  // Send's lost states, and the old focus is cleared before the new one is set.
  const std::vector<Signal> expected = {
      {Path(kFrame), "ChildrenChanged", "add", 3, 0, ""},
      {Path(kSend), "StateChanged", "enabled", 0, 0, ""},
      {Path(kSend), "StateChanged", "sensitive", 0, 0, ""},
      {Path(kField), "StateChanged", "focused", 0, 0, ""},
      {Path(kSend), "StateChanged", "focused", 1, 0, ""},
      {Path(kSend), "Focus", "", 0, 0, ""},
  };
  EXPECT_EQ(signals, expected);
}

TEST(AtspiBridgeStatus, ServesOnlyWhileAccessibilityIsSwitchedOn) {
  AccessibilityBus bus;
  ASSERT_EQ(bus.Why(), "") << "the accessibility bus cannot start";
  ASSERT_TRUE(bus.SetEnabled(false));
  platform::a11y::AtspiBridge::Options options;
  options.toolkitName = "TestKit";
  platform::a11y::AtspiBridge bridge(options);
  // The fixture's WaitFor is not available here, and nothing needs processing in between, so this
  // one just sleeps. The condition is checked once more after the deadline.
  auto waitFor = [](const std::function<bool()>& done) {
    const auto end = Clock::now() + std::chrono::seconds(30);
    while (!done() && Clock::now() < end)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return done();
  };
  // That nothing happens can only be shown by waiting: a bridge that ignored the switch would have
  // had 300 ms to come up.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_FALSE(bridge.Enabled());
  EXPECT_EQ(bridge.Status(), "off");
  EXPECT_TRUE(RegisteredApplication(bus.Accessible(), "TestKit").empty());
  ASSERT_TRUE(bus.SetEnabled(true));
  EXPECT_TRUE(waitFor([&] { return bridge.Enabled(); })) << bridge.Status();
  // No tree has been published, so the app is listed on the strength of the switch alone.
  EXPECT_TRUE(waitFor([&] { return !RegisteredApplication(bus.Accessible(), "TestKit").empty(); }));
  ASSERT_TRUE(bus.SetEnabled(false));
  EXPECT_TRUE(waitFor([&] { return !bridge.Enabled(); })) << bridge.Status();
}

}  // namespace
