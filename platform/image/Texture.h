#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace platform {

// A picture in memory: 8-bit RGBA, row by row from the top, 4 bytes a pixel with no row padding
// (byte order R, G, B, A; alpha is straight, not premultiplied).
//
// An engine Image shows one through its `texture` field; the window and the offscreen canvas
// upload it on first draw and again whenever Version() changes. Main thread only: a producer
// on another thread (camera, decoder) hands over a finished pixel buffer, and the main thread
// Assign()s it.
//
// Every Texture has an Id() of its own, also a copy, so a renderer can cache by it.
class Texture {
 public:
  Texture();
  // A width × height picture of transparent black; negative sizes count as 0.
  Texture(int width, int height);
  // Takes `rgba` as the pixels; it must hold width × height × 4 bytes, else the texture is empty.
  Texture(int width, int height, std::vector<uint8_t> rgba);
  Texture(const Texture& other);
  Texture& operator=(const Texture& other);
  Texture(Texture&& other) noexcept;
  Texture& operator=(Texture&& other) noexcept;

  int Width() const { return width_; }
  int Height() const { return height_; }
  bool Empty() const { return width_ == 0 || height_ == 0; }
  // Bytes from one row to the next: Width() × 4.
  size_t Stride() const { return static_cast<size_t>(width_) * 4; }
  const uint8_t* Pixels() const { return pixels_.data(); }
  const std::vector<uint8_t>& Bytes() const { return pixels_; }
  // Writable pixels; call Touch() after changing them so renderers upload again.
  uint8_t* MutablePixels() { return pixels_.data(); }

  // Replaces size and pixels (same rule as the constructor; a wrong size empties it) and
  // counts as a change.
  void Assign(int width, int height, std::vector<uint8_t> rgba);
  // Gives the pixel buffer back (for reuse by a producer) and leaves the texture empty.
  std::vector<uint8_t> Release();
  void Touch() { ++version_; }

  // R, G, B, A of pixel (x, y); {0, 0, 0, 0} outside the picture.
  std::array<uint8_t, 4> At(int x, int y) const;

  // Unique per texture object for the life of the process.
  uint64_t Id() const { return id_; }
  // Increases on every change of size or pixels.
  uint64_t Version() const { return version_; }

 private:
  static uint64_t NextId();

  uint64_t id_;
  uint64_t version_ = 1;
  int width_ = 0;
  int height_ = 0;
  std::vector<uint8_t> pixels_;
};

}  // namespace platform
