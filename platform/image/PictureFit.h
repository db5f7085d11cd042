#pragma once

#include <atomic>
#include <cstddef>
#include <string>
#include <thread>

#include "platform/image/Texture.h"

namespace platform {

// `image` scaled down so that its longer side is at most `maxSide` pixels, each new pixel the
// average of the pixels it covers (no aliasing, so small print stays legible). A picture that
// already fits is returned as it is.
Texture ScaledToFit(const Texture& image, int maxSide);

// An encoded picture made to fit a size limit, as a service that takes pictures up to a size
// needs it.
struct FittedPicture {
  enum class Outcome {
    // The bytes fitted as they were and are passed on unchanged.
    Unchanged,
    // The picture was decoded, scaled down and encoded again as JPEG.
    Scaled,
    // The bytes are no picture that can be decoded (or one larger than decoding takes).
    NotAPicture,
    // Not even the smallest scaling fits.
    TooLarge,
  };
  Outcome outcome = Outcome::Unchanged;
  std::string bytes;
  // Why it is not a picture; empty otherwise.
  std::string reason;
};

// The longest sides tried, largest first: the range a text detection service recommends for
// print (2048 to 3000 pixels).
inline constexpr int kFitSides[] = {3000, 2048};

// `bytes` when they are at most `maxBytes` long; else the picture scaled so its longer side is
// at most 3000 pixels, then 2048, encoded as JPEG at falling qualities, until one fits.
FittedPicture FitPicture(std::string bytes, size_t maxBytes);

// FitPicture on a worker thread of its own, for pictures whose decoding takes long. The
// destructor waits for the worker.
class PictureFitJob {
 public:
  PictureFitJob(std::string bytes, size_t maxBytes);
  ~PictureFitJob();
  PictureFitJob(const PictureFitJob&) = delete;
  PictureFitJob& operator=(const PictureFitJob&) = delete;

  bool Done() const { return done_.load(std::memory_order_acquire); }
  // Valid once Done().
  FittedPicture& Result() { return result_; }

 private:
  FittedPicture result_;
  std::atomic<bool> done_{false};
  std::thread worker_;
};

}  // namespace platform
