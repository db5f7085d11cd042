#pragma once

#include <cstdint>

#include "engine/core/Ref.h"
#include "engine/scene/Component.h"
#include "engine/widgets/Image.h"

// Records, at its scene start, the screen row (pixels from the bottom of the screen) of the
// bottom edge of `image`, where the screenshot share starts its picture.
class ImagePixelCoordinates : public engine::Component {
 public:
  engine::Ref<engine::Image> image;
  // 0 until computed.
  static inline int32_t bottomLeftY = 0;

  void Start() override;
  // Works bottomLeftY out again, for a layout that has moved since (a resized window).
  void Measure();
};
