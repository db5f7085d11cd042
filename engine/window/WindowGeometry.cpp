/*
 * Turns stored window text into a size and place that suit the present desktop. Size and place are
 * judged apart: an unfit size discards everything, while an unfit place loses only the position.
 */
#include "engine/window/WindowGeometry.h"

#include <cstdint>
#include <sstream>
#include <string>

namespace engine {

std::optional<RestoredGeometry> ReadWindowGeometry(std::string_view text,
                                                   const std::optional<WindowRect>& usable) {
  std::istringstream in{std::string(text)};
  int x = 0, y = 0, width = 0, height = 0;
  if (!(in >> x >> y >> width >> height)) return std::nullopt;
  if (width < kMinWindowWidth || height < kMinWindowHeight) return std::nullopt;
  if (usable && (width > usable->width || height > usable->height)) return std::nullopt;
  RestoredGeometry restored;
  restored.width = width;
  restored.height = height;
  // Edges summed in 64 bits: a stored place near the range's end must not wrap.
  const auto inside = [&] {
    const std::int64_t right = std::int64_t{x} + width, bottom = std::int64_t{y} + height;
    return x >= usable->x && y >= usable->y && right <= std::int64_t{usable->x} + usable->width &&
           bottom <= std::int64_t{usable->y} + usable->height;
  };
  // With a usable area of 1920 by 1080 at 0,0, a stored "1700 100 400 600" ends at 2100, so the
  // size is kept and the place stays empty.
  if (!usable || inside()) {
    restored.x = x;
    restored.y = y;
  }
  return restored;
}

}  // namespace engine
