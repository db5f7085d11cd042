#pragma once

#include <memory>

#include "engine/runtime/Screen.h"

namespace engine {
class Runtime;
namespace window {

class OffscreenCanvas;

// The screen as the phone-shaped canvas at one pixel per canvas unit (750 × 1334), drawn with
// the software renderer whenever it is read, so a read shows the scene as it stands, with or
// without a window.
class CanvasScreen final : public Screen {
 public:
  explicit CanvasScreen(Runtime& runtime);
  ~CanvasScreen() override;
  int Width() override;
  int Height() override;
  bool ReadPixels(int x, int y, int width, int height, platform::Texture& out) override;

 private:
  OffscreenCanvas& Canvas();
  Runtime& runtime_;
  std::unique_ptr<OffscreenCanvas> canvas_;
};

}  // namespace window
}  // namespace engine
