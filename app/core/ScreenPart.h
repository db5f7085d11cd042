#pragma once

#include <functional>
#include <utility>

#include "engine/core/Ref.h"
#include "engine/routine/Routine.h"
#include "engine/scene/Component.h"

namespace ui {

// Base of the screen parts that together make UIManager (chat screen, panels, history list,
// categories, personas, scan screen, PDF import, voice input, screenshot share). A part owns
// its widgets and its state. It is not a component of its own: the component that holds it
// (its host, the scene's UIManager) runs its routines, which therefore end when the host is
// destroyed, and calls its steps from the host's lifecycle in a fixed order.
//
// Each part has a class-wide `Current()`: the part of the scene's UIManager, found the way
// `UIManager::Instance()` finds it. The scene's components reach a part through it, and a part
// reaches another part of its own host through `Sibling`, so that each needs the part's header
// only, never the header of the whole.
class ScreenPart {
 public:
  ScreenPart(const ScreenPart&) = delete;
  ScreenPart& operator=(const ScreenPart&) = delete;

  // Starts `routine` on the host.
  engine::RoutineId StartRoutine(engine::Routine routine) {
    return Host().StartRoutine(std::move(routine));
  }

 protected:
  ScreenPart() = default;
  ~ScreenPart() = default;

  // The component holding this part; valid for the part's whole life.
  virtual engine::Component& Host() = 0;
  // Another part of the same host (the host is the sum of the parts).
  template <class Part>
  Part& Sibling() {
    return dynamic_cast<Part&>(Host());
  }
  // A listener that calls `handler` on `part` while the host exists: the managers raising the
  // events may outlive the screen (a fallback manager survives scene loads).
  template <class Part, class... Args>
  std::function<void(Args...)> Listener(Part& part, void (Part::*handler)(Args...)) {
    engine::Ref<engine::Component> host(Host());
    Part* self = &part;
    return [host, self, handler](Args... args) {
      if (host.Get()) (self->*handler)(std::forward<Args>(args)...);
    };
  }
};

}  // namespace ui
