/*
 * Turns PNG and JPEG bytes into RGBA textures, and textures back into either format.
 * DecodeImageFile checks and reads a file, then passes the bytes to DecodeImage, which picks a
 * decoder by the leading bytes and not by the file name. Both decoders read the header first, hold
 * its size against the limits and only then allocate pixels. The texture is assigned as the last
 * step, so a failed decode leaves it alone. Failures travel as a false return plus a reason stored
 * through Fail.
 */
#include "platform/image/ImageCodec.h"

#include <png.h>
#include <sys/stat.h>
#include <turbojpeg.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <vector>

namespace platform {
namespace {

void Fail(std::string* error, std::string reason) {
  if (error) *error = std::move(reason);
}

bool WithinLimits(int64_t width, int64_t height, const DecodeLimits& limits, std::string* error) {
  if (width <= 0 || height <= 0) {
    Fail(error, "the picture has no pixels");
    return false;
  }
  // The product is only computed once both sides are within maxSide, an int, so it cannot overflow
  // 64 bits. With the default limits 8000 x 5000 is exactly 40,000,000 pixels and passes, while
  // 16384 x 16384 passes the side test but is refused for its 268,435,456 pixels.
  if (width > limits.maxSide || height > limits.maxSide || width * height > limits.maxPixels) {
    Fail(error, "the picture is too large (" + std::to_string(width) + " x " +
                    std::to_string(height) + ")");
    return false;
  }
  return true;
}

// One TurboJPEG handle, destroyed on every path.
class TjHandle {
 public:
  explicit TjHandle(tjhandle h) : h_(h) {}
  ~TjHandle() {
    if (h_) tjDestroy(h_);
  }
  // A copy would call tjDestroy on the same handle a second time.
  TjHandle(const TjHandle&) = delete;
  TjHandle& operator=(const TjHandle&) = delete;
  tjhandle get() const { return h_; }

 private:
  tjhandle h_;
};

// Without a handle, as after a failed init, the reason comes from TurboJPEG's handle-less error
// text.
std::string TjError(tjhandle h) {
  const char* text = h ? tjGetErrorStr2(h) : tjGetErrorStr();
  return text ? text : "unknown JPEG error";
}

bool DecodeJpeg(std::string_view bytes, Texture& out, std::string* error,
                const DecodeLimits& limits) {
  TjHandle tj(tjInitDecompress());
  if (!tj.get()) {
    Fail(error, "JPEG decoder: " + TjError(nullptr));
    return false;
  }
  auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
  const auto size = static_cast<unsigned long>(bytes.size());
  int width = 0, height = 0, subsampling = 0, colorspace = 0;
  if (tjDecompressHeader3(tj.get(), data, size, &width, &height, &subsampling, &colorspace) != 0) {
    Fail(error, "damaged JPEG: " + TjError(tj.get()));
    return false;
  }
  if (!WithinLimits(width, height, limits, error)) return false;
  std::vector<uint8_t> pixels(static_cast<size_t>(width) * static_cast<size_t>(height) * 4);
  // A nonzero result can also mean a warning, so the error code has to separate the two. The pitch
  // of width * 4 asks for rows without padding, the layout Texture expects.
  if (tjDecompress2(tj.get(), data, size, pixels.data(), width, width * 4, height, TJPF_RGBA, 0) !=
          0 &&
      tjGetErrorCode(tj.get()) == TJERR_FATAL) {
    Fail(error, "damaged JPEG: " + TjError(tj.get()));
    return false;
  }
  // A warning (a truncated or slightly damaged stream) still gives a picture, as viewers show it.
  out.Assign(width, height, std::move(pixels));
  return true;
}

bool DecodePng(std::string_view bytes, Texture& out, std::string* error,
               const DecodeLimits& limits) {
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) {
    Fail(error, std::string("damaged PNG: ") + image.message);
    png_image_free(&image);
    return false;
  }
  if (!WithinLimits(image.width, image.height, limits, error)) {
    png_image_free(&image);
    return false;
  }
  // Must be set before PNG_IMAGE_SIZE, which derives the buffer size from it: as RGBA, a 10 x 10
  // picture takes 400 bytes. It also makes libpng convert the source's own layout while reading.
  image.format = PNG_FORMAT_RGBA;
  std::vector<uint8_t> pixels(PNG_IMAGE_SIZE(image));
  // A row stride of 0 tells libpng that the rows are tightly packed.
  if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) {
    Fail(error, std::string("damaged PNG: ") + image.message);
    png_image_free(&image);
    return false;
  }
  const int width = static_cast<int>(image.width), height = static_cast<int>(image.height);
  png_image_free(&image);
  out.Assign(width, height, std::move(pixels));
  return true;
}

}  // namespace

ImageFormat SniffImageFormat(std::string_view bytes) {
  static constexpr std::string_view kPng("\x89PNG\r\n\x1a\n", 8);
  // substr clips to the input's length, so fewer than 8 bytes, or none, compare unequal.
  if (bytes.substr(0, kPng.size()) == kPng) return ImageFormat::Png;
  // The casts matter where char is signed: a raw 0xFF byte would be -1 there and never equal 0xFF.
  if (bytes.size() >= 3 && static_cast<uint8_t>(bytes[0]) == 0xFF &&
      static_cast<uint8_t>(bytes[1]) == 0xD8 && static_cast<uint8_t>(bytes[2]) == 0xFF)
    return ImageFormat::Jpeg;
  return ImageFormat::Unknown;
}

bool DecodeImage(std::string_view bytes, Texture& out, std::string* error,
                 const DecodeLimits& limits) {
  // Checked here as well as in DecodeImageFile, because callers can pass bytes that never came
  // from a file.
  if (bytes.size() > limits.maxEncodedBytes) {
    Fail(error, "the picture file is too large");
    return false;
  }
  switch (SniffImageFormat(bytes)) {
    case ImageFormat::Png:
      return DecodePng(bytes, out, error, limits);
    case ImageFormat::Jpeg:
      return DecodeJpeg(bytes, out, error, limits);
    case ImageFormat::Unknown:
      break;
  }
  Fail(error, "not a PNG or JPEG picture");
  return false;
}

bool DecodeImageFile(const std::string& path, Texture& out, std::string* error,
                     const DecodeLimits& limits) {
  struct stat info {};
  if (stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
    Fail(error, "not a readable file");
    return false;
  }
  if (static_cast<uint64_t>(info.st_size) > limits.maxEncodedBytes) {
    Fail(error, "the picture file is too large");
    return false;
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    Fail(error, "not a readable file");
    return false;
  }
  // A file that grew since stat is refused rather than read without bound.
  std::string bytes(static_cast<size_t>(info.st_size), '\0');
  in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // If stat reported 1000 bytes and the file now has 800, bytes shrinks to 800 and the decoder
  // judges what is left. If it now has 1200, the first 1000 are read and the peek below finds one
  // more byte, so the file is refused.
  bytes.resize(static_cast<size_t>(in.gcount()));
  if (in.peek() != std::char_traits<char>::eof()) {
    Fail(error, "the file changed while it was read");
    return false;
  }
  return DecodeImage(bytes, out, error, limits);
}

bool EncodeJpeg(const Texture& image, int quality, std::string& out, std::string* error) {
  if (image.Empty()) {
    Fail(error, "nothing to encode");
    return false;
  }
  TjHandle tj(tjInitCompress());
  if (!tj.get()) {
    Fail(error, "JPEG encoder: " + TjError(nullptr));
    return false;
  }
  // Starting from a null pointer makes TurboJPEG allocate the output itself, so the buffer must be
  // released with tjFree, on failure too.
  unsigned char* jpeg = nullptr;
  unsigned long size = 0;
  if (tjCompress2(tj.get(), image.Pixels(), image.Width(), static_cast<int>(image.Stride()),
                  image.Height(), TJPF_RGBA, &jpeg, &size, TJSAMP_420, std::clamp(quality, 1, 100),
                  0) != 0) {
    Fail(error, "JPEG encoder: " + TjError(tj.get()));
    tjFree(jpeg);
    return false;
  }
  out.assign(reinterpret_cast<const char*>(jpeg), size);
  tjFree(jpeg);
  return true;
}

bool EncodePng(const Texture& image, PngChannels channels, std::string& out, std::string* error) {
  if (image.Empty()) {
    Fail(error, "nothing to encode");
    return false;
  }
  // libpng's simplified writer takes the rows in the format it writes; RGB needs a packed copy.
  std::vector<uint8_t> rgb;
  const void* rows = image.Pixels();
  int stride = static_cast<int>(image.Stride());
  if (channels == PngChannels::Rgb) {
    const size_t count = static_cast<size_t>(image.Width()) * static_cast<size_t>(image.Height());
    rgb.resize(count * 3);
    const uint8_t* from = image.Pixels();
    // Copies R, G and B and skips A: pixel 1 moves from bytes 4 to 6 of the source to bytes 3 to 5
    // of the copy.
    for (size_t i = 0; i < count; ++i) std::memcpy(&rgb[i * 3], &from[i * 4], 3);
    rows = rgb.data();
    stride = image.Width() * 3;
  }
  png_image png;
  std::memset(&png, 0, sizeof png);
  png.version = PNG_IMAGE_VERSION;
  png.width = static_cast<png_uint_32>(image.Width());
  png.height = static_cast<png_uint_32>(image.Height());
  png.format = channels == PngChannels::Rgb ? PNG_FORMAT_RGB : PNG_FORMAT_RGBA;
  png_alloc_size_t size = 0;
  // With a null buffer this call only works out the encoded size, which sizes `out` for the second
  // call that does the writing. A failure here leaves `out` untouched.
  if (!png_image_write_to_memory(&png, nullptr, &size, 0, rows, stride, nullptr)) {
    Fail(error, std::string("PNG encoder: ") + png.message);
    png_image_free(&png);
    return false;
  }
  out.resize(size);
  if (!png_image_write_to_memory(&png, out.data(), &size, 0, rows, stride, nullptr)) {
    Fail(error, std::string("PNG encoder: ") + png.message);
    png_image_free(&png);
    // `out` has already been resized for the result, so it is emptied rather than left holding a
    // partial picture.
    out.clear();
    return false;
  }
  out.resize(size);
  png_image_free(&png);
  return true;
}

}  // namespace platform
