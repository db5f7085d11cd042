#pragma once

#include "engine/scene/Component.h"

namespace engine {

// Stacks the active children from the top down, each keeping its own height, and sizes this
// object to hold them. Children are stretched across the width. Runs every frame.
class VerticalLayout : public Component {
 public:
  float spacing = 16;
  float padding = 0;
  bool fitHeight = true;

  void Update() override { Arrange(); }
  void Arrange();
  // Height of the stacked children after the last Arrange.
  float ContentHeight() const { return contentHeight_; }

 private:
  float contentHeight_ = 0;
};

}  // namespace engine
