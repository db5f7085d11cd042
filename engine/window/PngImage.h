#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/core/Math.h"

namespace engine::window {

// A decoded picture for checks on screenshots: pixels as 0xAARRGGBB, row by row from the top.
struct PngImage {
  int width = 0;
  int height = 0;
  std::vector<uint32_t> pixels;

  static bool Load(const std::string& path, PngImage* out, std::string* error);
  uint32_t At(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
  // The share of pixels in a region (pixels, y down) that differ clearly from the region's
  // most common colour: 0 for a blank region.
  double InkShare(int x, int y, int w, int h) const;
};

}  // namespace engine::window
