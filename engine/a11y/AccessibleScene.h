#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <unordered_map>

#include "engine/core/Math.h"
#include "engine/core/Ref.h"
#include "platform/a11y/AccessibleTree.h"

namespace engine {

class Runtime;
class SceneObject;

// The scene as assistive technology sees it. Each widget says what it is: a button is a push
// button (a toggle button when its Accessible says whether it is on) named by its caption, an
// input field an entry named by its placeholder, a slider a slider with its value, a label a
// label with its text, a scroll view a scroll pane; an Accessible component adds what a widget
// cannot know (an icon-only control's name, a container's role) or hides decoration. Objects
// without either are left out and their children take their place. Texts are the logical
// ones: what was written, not the shaped form drawn, and without the app's markup.
//
// Objects keep their id for as long as they live; a destroyed object's id is never given again.
class AccessibleScene : public platform::a11y::Actions {
 public:
  explicit AccessibleScene(Runtime& runtime);

  struct Options {
    std::string applicationName;
    std::string frameName;
    // The object the keyboard reached with Tab (the window's focus ring), if any.
    SceneObject* keyFocus = nullptr;
    // Canvas rectangles (y up) in screen pixels (y down); unset: canvas units, y flipped.
    std::function<platform::a11y::ScreenRect(const Rect&)> toScreen;
  };
  // The tree as it stands now: the application, its frame and the scene under it. Remembers
  // which object each id stands for, for the actions below.
  platform::a11y::Tree Snapshot(const Options& options);

  // Acting on objects of the last snapshot, as a user would: a tap, typing the whole text, a
  // focus, a drag of a slider. Only what the user could reach now is done.
  bool DoAction(uint64_t id, int index) override;
  bool SetText(uint64_t id, const std::string& text) override;
  bool GrabFocus(uint64_t id) override;
  bool SetValue(uint64_t id, double value) override;

  static constexpr uint64_t kApplicationId = 1;
  static constexpr uint64_t kFrameId = 2;

 private:
  uint64_t IdOf(SceneObject& object);
  SceneObject* ObjectOf(uint64_t id) const;

  Runtime& runtime_;
  struct Known {
    std::weak_ptr<char> alive;
    uint64_t id = 0;
  };
  std::unordered_map<const SceneObject*, Known> ids_;
  std::unordered_map<uint64_t, Ref<SceneObject>> objects_;
  uint64_t nextId_ = kFrameId + 1;
};

// The text with the app's rich-text markup ("<c=...>", "<b>", "<e2=...>", "<link=...>" and
// their ends, "<clear>") taken out.
std::string WithoutMarkup(const std::string& text);

// One line an object, in reading order: depth, role, name and states, separated by tabs (the
// name escaped as the console escapes texts, the states separated by spaces); then an empty
// line.
void PrintAccessibleTree(const platform::a11y::Tree& tree, std::ostream& out);

}  // namespace engine
