/*
 * Decodes an image file into tightly packed 32-bit pixels and measures how much of a region stands
 * out from its background. Load converts whatever format SDL_image returns to ARGB, so the
 * measuring code has one layout to deal with. InkShare then takes the region's most frequent
 * colour as background and counts the pixels far from it.
 */
#include "engine/window/PngImage.h"

#include <SDL.h>
#include <SDL_image.h>

#include <algorithm>
#include <cstdlib>
#include <unordered_map>

#include "engine/window/SdlHandles.h"

namespace engine::window {

bool PngImage::Load(const std::string& path, PngImage* out, std::string* error) {
  SurfaceHandle loaded(IMG_Load(path.c_str()));
  if (!loaded) {
    if (error) *error = IMG_GetError();
    return false;
  }
  SurfaceHandle argb(SDL_ConvertSurfaceFormat(loaded.get(), SDL_PIXELFORMAT_ARGB8888, 0));
  loaded.reset();
  if (!argb) {
    if (error) *error = SDL_GetError();
    return false;
  }
  out->width = argb->w;
  out->height = argb->h;
  out->pixels.resize(static_cast<size_t>(argb->w) * static_cast<size_t>(argb->h));
  // Rows are copied one by one because the surface's pitch may include padding that the packed
  // vector does not have.
  for (int y = 0; y < argb->h; ++y) {
    const auto* row = reinterpret_cast<const uint32_t*>(static_cast<const uint8_t*>(argb->pixels) +
                                                        static_cast<size_t>(y) * argb->pitch);
    std::copy(row, row + argb->w, out->pixels.begin() + static_cast<size_t>(y) * argb->w);
  }
  return true;
}

double PngImage::InkShare(int x, int y, int w, int h) const {
  // Clamping both edges cuts a region that hangs over the picture down to the part inside it.
  int x0 = std::clamp(x, 0, width), y0 = std::clamp(y, 0, height);
  int x1 = std::clamp(x + w, 0, width), y1 = std::clamp(y + h, 0, height);
  if (x1 <= x0 || y1 <= y0) return 0;
  std::unordered_map<uint32_t, int> counts;
  for (int j = y0; j < y1; ++j)
    for (int i = x0; i < x1; ++i) ++counts[At(i, j) & 0xFFFFFF];
  uint32_t background = 0;
  int most = -1;
  for (auto& [colour, count] : counts) {
    if (count > most) {
      most = count;
      background = colour;
    }
  }
  auto channel = [](uint32_t c, int shift) { return static_cast<int>((c >> shift) & 0xFF); };
  long ink = 0;
  for (int j = y0; j < y1; ++j) {
    for (int i = x0; i < x1; ++i) {
      uint32_t c = At(i, j);
      int d = std::abs(channel(c, 16) - channel(background, 16)) +
              std::abs(channel(c, 8) - channel(background, 8)) +
              std::abs(channel(c, 0) - channel(background, 0));
      // The three channel differences are summed: 30 levels on each give 90 and do not count, 31
      // on each give 93 and do.
      if (d > 90) ++ink;
    }
  }
  return static_cast<double>(ink) / (static_cast<double>(x1 - x0) * (y1 - y0));
}

}  // namespace engine::window
