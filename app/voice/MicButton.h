#pragma once

#include "engine/scene/Component.h"

// Gives its object a breathing scale: it grows from 1 at `speedEffect` per second, then swings
// between about `scaleEffect` - 0.1 and `scaleEffect`. Runs while `enabled`; switching it off
// leaves the scale where it is (Reset puts it back to 1).
class MicButton : public engine::Component {
 public:
  bool enabled = true;

  void Start() override;
  void Update() override;
  // Back to the start: scale 1, growing.
  void Reset();

  float Scale() const { return scale; }

 private:
  float speed = 0;
  float scale = 1.0f;
  float speedEffect = 1.0f;
  float scaleEffect = 1.2f;
};
