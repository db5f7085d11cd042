#pragma once

#include <functional>
#include <optional>
#include <string>

#include "engine/scene/Component.h"
#include "platform/a11y/AccessibleTree.h"

namespace engine {

// What the widgets of an object cannot say about it to assistive technology: the name of a
// control that shows only an icon, a description, a role for a container (a list, a dialog),
// whether a toggle is on. The accessible tree reads it next to the widgets (AccessibleScene).
class Accessible : public Component {
 public:
  // The spoken name; empty: the widget's own (a button's caption, a field's placeholder).
  std::string accessibleName;
  // A longer description (a picture's prompt); asked for each time the tree is read.
  std::function<std::string()> description;
  // The object's role in place of its widget's; set for containers that have no widget.
  std::optional<platform::a11y::Role> role;
  // For a control that stays on or off (a switch): whether it is on now.
  std::function<bool()> checked;
  // For an item of a list: whether it is the chosen one now.
  std::function<bool()> selected;
  // Leaves the object and everything under it out of the tree (decoration, a backdrop whose
  // tap closes a sheet that has its own close button).
  bool hidden = false;
};

}  // namespace engine
