/*
 * Shrinks an encoded picture to a byte limit by decoding it, averaging it down and encoding it as
 * JPEG until a try fits. Input within the limit skips all of this and is never checked to be a
 * picture. PictureFitJob runs the same work on its own thread and publishes the result through an
 * atomic flag, which the owner polls before reading it.
 */
#include "platform/image/PictureFit.h"

#include <algorithm>
#include <cmath>

#include "platform/image/ImageCodec.h"

namespace platform {

Texture ScaledToFit(const Texture& image, int maxSide) {
  const int width = image.Width();
  const int height = image.Height();
  const int longer = std::max(width, height);
  if (image.Empty() || maxSide <= 0 || longer <= maxSide) return image;
  const double factor = static_cast<double>(maxSide) / longer;
  // A very thin picture keeps at least one pixel: 6000 × 1 at side 2048 gives a height of 0.34,
  // raised to 1.
  const int newWidth = std::max(1, static_cast<int>(std::lround(width * factor)));
  const int newHeight = std::max(1, static_cast<int>(std::lround(height * factor)));
  std::vector<uint8_t> out(static_cast<size_t>(newWidth) * newHeight * 4);
  const uint8_t* in = image.Pixels();
  std::vector<uint32_t> sums(static_cast<size_t>(newWidth) * 4);
  for (int y = 0; y < newHeight; ++y) {
    // The rows and columns of the source that this pixel covers (at least one of each).
    const int fromY = static_cast<int>(static_cast<int64_t>(y) * height / newHeight);
    const int toY =
        std::max(fromY + 1, static_cast<int>(static_cast<int64_t>(y + 1) * height / newHeight));
    std::fill(sums.begin(), sums.end(), 0);
    for (int sy = fromY; sy < toY; ++sy) {
      const uint8_t* row = in + static_cast<size_t>(sy) * image.Stride();
      for (int x = 0; x < newWidth; ++x) {
        // Integer bounds split the source without gaps or overlap: from 4000 to 3000 columns,
        // pixels 0, 1 and 2 cover columns 0, 1 and 2 to 3. The averaging loop below must use the
        // same bounds, or its count would not match the sums.
        const int fromX = static_cast<int>(static_cast<int64_t>(x) * width / newWidth);
        const int toX =
            std::max(fromX + 1, static_cast<int>(static_cast<int64_t>(x + 1) * width / newWidth));
        uint32_t* sum = &sums[static_cast<size_t>(x) * 4];
        for (int sx = fromX; sx < toX; ++sx)
          for (int c = 0; c < 4; ++c) sum[c] += row[static_cast<size_t>(sx) * 4 + c];
      }
    }
    for (int x = 0; x < newWidth; ++x) {
      const int fromX = static_cast<int>(static_cast<int64_t>(x) * width / newWidth);
      const int toX =
          std::max(fromX + 1, static_cast<int>(static_cast<int64_t>(x + 1) * width / newWidth));
      const uint32_t count = static_cast<uint32_t>((toX - fromX) * (toY - fromY));
      for (int c = 0; c < 4; ++c) {
        // Adding half the count rounds to nearest: a sum of 42 over 4 pixels gives 11, not 10.
        out[(static_cast<size_t>(y) * newWidth + x) * 4 + c] =
            static_cast<uint8_t>((sums[static_cast<size_t>(x) * 4 + c] + count / 2) / count);
      }
    }
  }
  return Texture(newWidth, newHeight, std::move(out));
}

FittedPicture FitPicture(std::string bytes, size_t maxBytes) {
  FittedPicture fitted;
  if (bytes.size() <= maxBytes) {
    fitted.bytes = std::move(bytes);
    return fitted;
  }
  Texture picture;
  // A large picture is the point here: any size the gallery takes is decoded.
  DecodeLimits limits;
  // Only the encoded size limit is lifted; the limits on pixels and sides still refuse a picture,
  // as NotAPicture.
  limits.maxEncodedBytes = std::max(limits.maxEncodedBytes, bytes.size());
  if (!DecodeImage(bytes, picture, &fitted.reason, limits)) {
    fitted.outcome = FittedPicture::Outcome::NotAPicture;
    return fitted;
  }
  bytes.clear();
  bytes.shrink_to_fit();
  for (int side : kFitSides) {
    // Each round scales the previous result, so 2048 is made from the 3000 version.
    picture = ScaledToFit(picture, side);
    for (int quality : {90, 80, 70}) {
      std::string jpeg;
      if (!EncodeJpeg(picture, quality, jpeg, &fitted.reason)) {
        fitted.outcome = FittedPicture::Outcome::NotAPicture;
        return fitted;
      }
      // The first fit wins, so 3000 at quality 70 is preferred to 2048 at 90.
      if (jpeg.size() <= maxBytes) {
        fitted.outcome = FittedPicture::Outcome::Scaled;
        fitted.bytes = std::move(jpeg);
        return fitted;
      }
    }
  }
  fitted.outcome = FittedPicture::Outcome::TooLarge;
  return fitted;
}

// worker_ is declared last, so result_ and done_ exist before the thread can write to them.
PictureFitJob::PictureFitJob(std::string bytes, size_t maxBytes)
    : worker_([this, bytes = std::move(bytes), maxBytes]() mutable {
        result_ = FitPicture(std::move(bytes), maxBytes);
        // Release pairs with the acquire in Done(): whoever sees true also sees the finished
        // result_.
        done_.store(true, std::memory_order_release);
      }) {}

PictureFitJob::~PictureFitJob() {
  // The worker writes to members through this, so they must outlive it; there is no early stop.
  if (worker_.joinable()) worker_.join();
}

}  // namespace platform
