#include "engine/window/CanvasScreen.h"

#include "engine/window/OffscreenCanvas.h"

namespace engine::window {

CanvasScreen::CanvasScreen(Runtime& runtime) : runtime_(runtime) {}
CanvasScreen::~CanvasScreen() = default;

OffscreenCanvas& CanvasScreen::Canvas() {
  // Made on first use: most runs never read the screen.
  if (!canvas_) canvas_ = std::make_unique<OffscreenCanvas>(runtime_, 1.0f);
  return *canvas_;
}

int CanvasScreen::Width() { return Canvas().Width(); }
int CanvasScreen::Height() { return Canvas().Height(); }

bool CanvasScreen::ReadPixels(int x, int y, int width, int height, platform::Texture& out) {
  OffscreenCanvas& canvas = Canvas();
  if (!canvas.Ok() || width <= 0 || height <= 0) return false;
  canvas.Draw();
  const int screenHeight = canvas.Height();
  std::vector<uint8_t> rgba(static_cast<size_t>(width) * height * 4);
  for (int row = 0; row < height; ++row) {
    // Row 0 of the texture is its top: the rectangle's top row, counted from the bottom.
    const int screenRow = screenHeight - 1 - (y + height - 1 - row);
    for (int col = 0; col < width; ++col) {
      uint32_t argb = canvas.PixelAt(x + col, screenRow);  // 0 off the screen
      uint8_t* p = rgba.data() + (static_cast<size_t>(row) * width + col) * 4;
      p[0] = static_cast<uint8_t>(argb >> 16);
      p[1] = static_cast<uint8_t>(argb >> 8);
      p[2] = static_cast<uint8_t>(argb);
      p[3] = 255;
    }
  }
  out.Assign(width, height, std::move(rgba));
  return true;
}

}  // namespace engine::window
