#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace engine {

class Runtime;
class InputRouter;

namespace window {

// Draws a runtime's scene with SDL's software renderer into memory, without a window or a
// display: for screenshots of headless runs and for the frame benchmarks.
class OffscreenCanvas {
 public:
  // `scale` pixels per canvas unit: 1 gives a 750 × 1334 picture.
  explicit OffscreenCanvas(Runtime& runtime, float scale = 1);
  ~OffscreenCanvas();
  OffscreenCanvas(const OffscreenCanvas&) = delete;
  OffscreenCanvas& operator=(const OffscreenCanvas&) = delete;

  // False (with a reason) when the surface or renderer could not be made.
  bool Ok(std::string* error = nullptr) const;
  void Draw(const InputRouter* input = nullptr);
  // What a window compares to tell whether drawing again would change the picture.
  uint64_t Fingerprint(const InputRouter* input = nullptr) const;
  // Writes the last drawing as PNG.
  bool SavePng(const std::string& path, std::string* error);
  int Width() const;
  int Height() const;
  // 0xAARRGGBB of a pixel of the last drawing.
  uint32_t PixelAt(int x, int y) const;

 private:
  struct State;
  Runtime& runtime_;
  std::unique_ptr<State> state_;
};

}  // namespace window
}  // namespace engine
