/*
 * Names roles and states, and finds nodes by id through a map of positions in the node list. The
 * map holds positions rather than pointers, so it stays right when the whole tree is moved, but it
 * goes stale when nodes are added, removed or reordered until it is built again.
 */
#include "platform/a11y/AccessibleTree.h"

namespace platform::a11y {

const char* RoleName(Role role) {
  switch (role) {
    case Role::CheckBox:
      return "check box";
    case Role::Dialog:
      return "dialog";
    case Role::Frame:
      return "frame";
    case Role::Image:
      return "image";
    case Role::Label:
      return "label";
    case Role::List:
      return "list";
    case Role::ListItem:
      return "list item";
    case Role::Panel:
      return "panel";
    case Role::PushButton:
      return "push button";
    case Role::ScrollPane:
      return "scroll pane";
    case Role::Slider:
      return "slider";
    case Role::ToggleButton:
      return "toggle button";
    case Role::Application:
      return "application";
    case Role::Entry:
      return "entry";
  }
  return "unknown";
}

// The bridge sends these names as the detail of its state events, so their spelling is part of the
// protocol.
const char* StateName(State state) {
  switch (state) {
    case State::Active:
      return "active";
    case State::Checked:
      return "checked";
    case State::Editable:
      return "editable";
    case State::Enabled:
      return "enabled";
    case State::Focusable:
      return "focusable";
    case State::Focused:
      return "focused";
    case State::Modal:
      return "modal";
    case State::MultiLine:
      return "multi-line";
    case State::Selectable:
      return "selectable";
    case State::Selected:
      return "selected";
    case State::Sensitive:
      return "sensitive";
    case State::Showing:
      return "showing";
    case State::SingleLine:
      return "single-line";
    case State::Visible:
      return "visible";
    case State::Checkable:
      return "checkable";
  }
  return "unknown";
}

std::string StateNames(StateSet set) {
  // The order here is the order of the output, and a state left out would be missing from the text
  // even with its bit set. Enabled (8) and Focusable (11) give "enabled focusable".
  static constexpr State kAll[] = {
      State::Active,    State::Checked, State::Editable,   State::Enabled,    State::Focusable,
      State::Focused,   State::Modal,   State::MultiLine,  State::Selectable, State::Selected,
      State::Sensitive, State::Showing, State::SingleLine, State::Visible,    State::Checkable,
  };
  std::string names;
  for (State state : kAll) {
    if (!Has(set, state)) continue;
    if (!names.empty()) names += ' ';
    names += StateName(state);
  }
  return names;
}

// An id that was not indexed gives nullptr, which is also how callers learn that a node has no
// parent in the tree.
const Node* Tree::Find(uint64_t id) const {
  auto it = byId_.find(id);
  return it == byId_.end() ? nullptr : &nodes[it->second];
}

void Tree::Index() {
  byId_.clear();
  byId_.reserve(nodes.size());
  // If two nodes shared an id, the later one would be found.
  for (size_t i = 0; i < nodes.size(); ++i) byId_[nodes[i].id] = i;
}

}  // namespace platform::a11y
