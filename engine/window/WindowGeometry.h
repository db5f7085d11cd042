#pragma once

#include <optional>
#include <string_view>

namespace engine {

// A window's place and size on the desktop, in screen points.
struct WindowRect {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
};

// The smallest window the app lays out.
inline constexpr int kMinWindowWidth = 240;
inline constexpr int kMinWindowHeight = 400;

// What a stored geometry ("X Y WIDTH HEIGHT", as written when the window closed) gives back
// when the window opens again.
struct RestoredGeometry {
  int width = 0;
  int height = 0;
  // Only when the remembered place still lies wholly on the usable area.
  std::optional<int> x;
  std::optional<int> y;
};

// Reads a stored geometry. Nothing comes back when the text is not four whole numbers, the
// size is below the smallest window, or (with `usable` known) it is larger than the usable
// area. Any numbers are handled without overflow.
std::optional<RestoredGeometry> ReadWindowGeometry(std::string_view text,
                                                   const std::optional<WindowRect>& usable);

}  // namespace engine
