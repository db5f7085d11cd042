#pragma once

#include <string>

#include "engine/core/Event.h"
#include "engine/core/Math.h"
#include "engine/scene/Component.h"

namespace engine {

// A tappable button. A tap reaches onClick only while the button is interactable, its object
// is active in the hierarchy and the scene's event dispatcher is on.
class Button : public Component {
 public:
  bool interactable = true;
  Event<> onClick;
  // The pointer moving onto and off the button (the window's hover; nothing headless).
  Event<> onPointerEnter;
  Event<> onPointerExit;
  // Colours of the target graphic for the renderer.
  Color normalColor{1, 1, 1, 1};
  Color pressedColor{0.8f, 0.8f, 0.8f, 1};
  Color disabledColor{1, 1, 1, 0.4f};
  // Pictures for the button's states (picture swap), under the resource folder; empty keeps
  // the image's own picture. The app shows them where a state should be seen.
  struct SpriteState {
    std::string highlightedSprite;
    std::string pressedSprite;
    std::string selectedSprite;
    std::string disabledSprite;
  };
  SpriteState spriteState;

  // A user's tap. Returns true when the click ran.
  bool Tap();
  // Whether a tap would run now.
  bool CanTap() const;
};

}  // namespace engine
