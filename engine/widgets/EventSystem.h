#pragma once

#include "engine/scene/Component.h"

namespace engine {

// The scene's input event dispatcher. Taps and key presses reach widgets only while an object
// carrying one is active in the hierarchy.
class EventSystem : public Component {};

}  // namespace engine
