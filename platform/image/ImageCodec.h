#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/image/Texture.h"

namespace platform {

// Encoded picture formats the codecs know.
enum class ImageFormat { Unknown, Png, Jpeg };

// The format named by the first bytes (PNG signature, JPEG start-of-image marker).
ImageFormat SniffImageFormat(std::string_view bytes);

// What decoding accepts. Anything larger is refused before memory for it is taken.
struct DecodeLimits {
  size_t maxEncodedBytes = 20 * 1024 * 1024;  // encoded input
  int64_t maxPixels = 40'000'000;             // width × height of the decoded picture
  int maxSide = 16384;                        // width and height each
};

// Decodes PNG (libpng; any bit depth, palette, grey and 16-bit are turned into 8-bit RGBA) or
// JPEG (libjpeg-turbo; grey and colour) into `out`. Returns false with a short reason in
// `error` (when given) for bytes that are no picture, a damaged picture, or one beyond
// `limits`; `out` is then left as it was.
bool DecodeImage(std::string_view bytes, Texture& out, std::string* error = nullptr,
                 const DecodeLimits& limits = {});

// Reads and decodes the file at `path`. A path that is not a regular file, or a file larger
// than limits.maxEncodedBytes, is refused before any byte of it is read.
bool DecodeImageFile(const std::string& path, Texture& out, std::string* error = nullptr,
                     const DecodeLimits& limits = {});

// JPEG of `image` (alpha dropped, 4:2:0 chroma) at `quality` 1 (smallest) to 100 (best),
// clamped into that range, into `out`. False (with a reason) for an empty texture.
bool EncodeJpeg(const Texture& image, int quality, std::string& out, std::string* error = nullptr);

enum class PngChannels {
  Rgb,   // 24-bit colour, alpha dropped
  Rgba,  // 32-bit colour with alpha
};

// PNG of `image` with 8 bits a channel into `out`. False (with a reason) for an empty texture.
bool EncodePng(const Texture& image, PngChannels channels, std::string& out,
               std::string* error = nullptr);

}  // namespace platform
