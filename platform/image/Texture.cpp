/*
 * Keeps a picture's size, pixel buffer, identity and change counter in step. An object gets its id
 * at construction and keeps it through assignment, so a renderer caching by Id() learns of new
 * content from Version(). Size and buffer change together: either the buffer holds width × height
 * × 4 bytes, or the sizes are 0 and it is empty.
 */
#include "platform/image/Texture.h"

#include <atomic>
#include <utility>

namespace platform {

uint64_t Texture::NextId() {
  static std::atomic<uint64_t> next{1};
  // Relaxed order is enough, since ids only have to differ and no other memory is published
  // through them.
  return next.fetch_add(1, std::memory_order_relaxed);
}

Texture::Texture() : id_(NextId()) {}

Texture::Texture(int width, int height) : id_(NextId()) {
  if (width > 0 && height > 0)
    Assign(width, height,
           std::vector<uint8_t>(static_cast<size_t>(width) * static_cast<size_t>(height) * 4, 0));
}

Texture::Texture(int width, int height, std::vector<uint8_t> rgba) : id_(NextId()) {
  Assign(width, height, std::move(rgba));
}

Texture::Texture(const Texture& other)
    : id_(NextId()), width_(other.width_), height_(other.height_), pixels_(other.pixels_) {}

Texture& Texture::operator=(const Texture& other) {
  if (this != &other) {
    width_ = other.width_;
    height_ = other.height_;
    pixels_ = other.pixels_;
    ++version_;
  }
  return *this;
}

Texture::Texture(Texture&& other) noexcept
    : id_(NextId()),
      width_(std::exchange(other.width_, 0)),
      height_(std::exchange(other.height_, 0)),
      pixels_(std::move(other.pixels_)) {
  // The source ends up empty with its version raised, so a renderer that cached it notices the
  // change.
  other.pixels_.clear();
  ++other.version_;
}

Texture& Texture::operator=(Texture&& other) noexcept {
  if (this != &other) {
    width_ = std::exchange(other.width_, 0);
    height_ = std::exchange(other.height_, 0);
    pixels_ = std::move(other.pixels_);
    other.pixels_.clear();
    ++other.version_;
    ++version_;
  }
  return *this;
}

void Texture::Assign(int width, int height, std::vector<uint8_t> rgba) {
  ++version_;
  // A 2 x 3 picture needs exactly 24 bytes; 23 or 25 leave the texture empty. The version rises in
  // either case.
  if (width <= 0 || height <= 0 ||
      rgba.size() != static_cast<size_t>(width) * static_cast<size_t>(height) * 4) {
    width_ = height_ = 0;
    pixels_.clear();
    return;
  }
  width_ = width;
  height_ = height;
  pixels_ = std::move(rgba);
}

std::vector<uint8_t> Texture::Release() {
  ++version_;
  width_ = height_ = 0;
  return std::exchange(pixels_, {});
}

std::array<uint8_t, 4> Texture::At(int x, int y) const {
  if (x < 0 || y < 0 || x >= width_ || y >= height_) return {0, 0, 0, 0};
  // In a picture 10 pixels wide, pixel (3, 2) starts at byte 2 * 40 + 3 * 4 = 92.
  const uint8_t* p =
      pixels_.data() + static_cast<size_t>(y) * Stride() + static_cast<size_t>(x) * 4;
  return {p[0], p[1], p[2], p[3]};
}

}  // namespace platform
