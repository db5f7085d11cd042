#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

namespace platform::a11y {

// What an object is to assistive technology. The values are the AT-SPI2 role numbers, so the
// bridge hands them over as they are.
enum class Role : uint32_t {
  CheckBox = 7,
  Dialog = 16,
  Frame = 23,
  Image = 27,
  Label = 29,
  List = 31,
  ListItem = 32,
  Panel = 39,
  PushButton = 43,
  ScrollPane = 49,
  Slider = 51,
  ToggleButton = 62,
  Application = 75,
  Entry = 79,
};

// The AT-SPI2 role name ("push button", "entry", ...).
const char* RoleName(Role role);

// States an object can be in; the values are the AT-SPI2 state numbers (bits of a 64-bit set).
enum class State : uint32_t {
  Active = 1,
  Checked = 4,
  Editable = 7,
  Enabled = 8,
  Focusable = 11,
  Focused = 12,
  Modal = 16,
  MultiLine = 17,
  Selectable = 22,
  Selected = 23,
  Sensitive = 24,
  Showing = 25,
  SingleLine = 26,
  Visible = 30,
  Checkable = 41,
};

using StateSet = uint64_t;
constexpr StateSet Bit(State state) { return StateSet{1} << static_cast<uint32_t>(state); }
constexpr bool Has(StateSet set, State state) { return (set & Bit(state)) != 0; }
// The AT-SPI2 state name ("focused", "multi-line", ...).
const char* StateName(State state);
// The names of the states in `set`, in the order of their numbers, separated by spaces.
std::string StateNames(StateSet set);

// A rectangle in screen pixels, y down.
struct ScreenRect {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
};

// One accessible object as it stands at the moment of a snapshot.
struct Node {
  uint64_t id = 0;      // stable for as long as the object lives; never reused
  uint64_t parent = 0;  // 0 for the application
  Role role = Role::Panel;
  std::string name;
  std::string description;
  StateSet states = 0;
  // Names of the actions it takes ("click"), in the order DoAction numbers them.
  std::vector<std::string> actions;
  // Text, for labels and fields: the logical text (as written, never shaped for display).
  bool hasText = false;
  std::string text;
  bool rightToLeft = false;  // the text's paragraph direction
  int caret = 0;             // in characters, for fields
  // Value, for sliders.
  bool hasValue = false;
  double value = 0;
  double minimum = 0;
  double maximum = 0;
  ScreenRect extents;
  std::vector<uint64_t> children;  // ids, in reading order
};

// The whole accessible tree at one moment: nodes in reading order (a parent before its
// children), the application first.
struct Tree {
  std::vector<Node> nodes;

  // The node with `id`, or nullptr. Valid until nodes change; call Index() after filling.
  const Node* Find(uint64_t id) const;
  void Index();

 private:
  std::unordered_map<uint64_t, size_t> byId_;
};

// What the bridge asks of the app, on the app's main thread: each returns whether it was
// done. Ids are those of the last tree handed over.
class Actions {
 public:
  virtual ~Actions() = default;
  virtual bool DoAction(uint64_t id, int index) = 0;
  virtual bool SetText(uint64_t id, const std::string& text) = 0;
  virtual bool GrabFocus(uint64_t id) = 0;
  virtual bool SetValue(uint64_t id, double value) = 0;
};

// Says a short text to the user through assistive technology without moving the focus (a
// polite live announcement): an answer complete, a failure.
class Announcer {
 public:
  virtual ~Announcer() = default;
  virtual void Announce(const std::string& text) = 0;
};

}  // namespace platform::a11y
