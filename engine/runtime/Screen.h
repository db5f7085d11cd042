#pragma once

#include "platform/image/Texture.h"

namespace engine {

// The screen the scene is shown on, in pixels: its size and a read of what is on it.
class Screen {
 public:
  virtual ~Screen() = default;
  virtual int Width() = 0;
  virtual int Height() = 0;
  // Draws the scene as it stands and copies the rectangle whose lower left corner is (x, y),
  // counted in pixels from the screen's left and bottom edges, into `out` (resized to width ×
  // height, opaque). Parts of the rectangle off the screen read black. False when the screen
  // cannot be drawn.
  virtual bool ReadPixels(int x, int y, int width, int height, platform::Texture& out) = 0;
};

}  // namespace engine
