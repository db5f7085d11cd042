#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/a11y/AccessibleTree.h"

namespace platform::a11y {

// The app on the AT-SPI2 accessibility bus, where screen readers (Orca) and magnifiers find
// it. A thread of its own watches the session bus's org.a11y.Status; while IsEnabled or
// ScreenReaderEnabled is on, it connects to the accessibility bus (org.a11y.Bus.GetAddress),
// registers the application with the registry (org.a11y.atspi.Socket.Embed) and serves the
// tree last handed over as org.a11y.atspi.Accessible objects with the Component, Action,
// Text, EditableText, Value and Selection interfaces that each object takes. It sends the
// events a screen reader follows, worked out from the difference between one tree and the
// next: focus, state and name changes, children added and removed, and text inserted into a
// growing text a sentence at a time. While accessibility is off it holds no connection but the
// session bus's and does nothing until the status changes; Publish costs nothing then.
//
// Requests that act (a press, typing, a focus, a value) reach the app through `post`, which
// must run its callable on the app's main thread, where `actions` is used.
class AtspiBridge final : public Announcer {
 public:
  struct Options {
    std::string toolkitName = "Tulvor";
    std::string toolkitVersion = "1";
    std::function<void(std::function<void()>)> post;
    Actions* actions = nullptr;
    // Called on the bridge's thread when it starts or stops serving, so that the app can run a
    // frame and hand over a tree (for a window at rest).
    std::function<void()> wake;
  };
  explicit AtspiBridge(Options options);
  ~AtspiBridge() override;
  AtspiBridge(const AtspiBridge&) = delete;
  AtspiBridge& operator=(const AtspiBridge&) = delete;

  // Whether the tree is being served: accessibility is on and the app is registered. Cheap;
  // safe from any thread.
  bool Enabled() const;
  // Hands over the tree as it stands now. The latest one wins; a tree is never waited for.
  void Publish(Tree tree);
  // Says `text` to the user without moving the focus, when the screen reader is free.
  void Announce(const std::string& text) override;
  // What the bridge is doing, for diagnostics: "off", "serving" or why it cannot.
  std::string Status() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> state_;
};

}  // namespace platform::a11y
