// The window's stored geometry, read when the window opens: whatever the file holds, what comes
// back is a size the window can take, inside the usable area, and a place only where the
// whole window lies on that area.
#include <cstdint>
#include <optional>

#include "engine/window/WindowGeometry.h"
#include "tests/fuzz/FuzzTarget.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto text = fuzz::Bytes(data, size);
  // A usable area off the origin, as on a second display, and one not known.
  const engine::WindowRect area{1920, 24, 1280, 1000};
  for (const std::optional<engine::WindowRect>& usable :
       {std::optional<engine::WindowRect>(area), std::optional<engine::WindowRect>()}) {
    const auto restored = engine::ReadWindowGeometry(text, usable);
    if (!restored) continue;
    fuzz::Check(
        restored->width >= engine::kMinWindowWidth && restored->height >= engine::kMinWindowHeight,
        "a size below the smallest window");
    fuzz::Check(restored->x.has_value() == restored->y.has_value(), "half a place");
    if (!usable) continue;
    fuzz::Check(restored->width <= area.width && restored->height <= area.height,
                "a size larger than the usable area");
    if (restored->x)
      fuzz::Check(std::int64_t{*restored->x} >= area.x && std::int64_t{*restored->y} >= area.y &&
                      std::int64_t{*restored->x} + restored->width <= area.x + area.width &&
                      std::int64_t{*restored->y} + restored->height <= area.y + area.height,
                  "a place off the usable area");
  }
  return 0;
}
