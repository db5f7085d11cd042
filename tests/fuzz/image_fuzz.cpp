// A picked or downloaded picture (PNG or JPEG), decoded within small limits.
#include <string>

#include "platform/image/ImageCodec.h"
#include "platform/image/Texture.h"
#include "tests/fuzz/FuzzTarget.h"

// The limits are tested on the decoded picture, so a refusal needs only a reason, while a success
// must keep both bounds.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  platform::DecodeLimits limits;
  // 1 << 20 is 1,048,576 pixels, so a picture 2048 wide may be at most 512 high.
  limits.maxPixels = 1 << 20;
  limits.maxSide = 2048;
  platform::Texture image;
  std::string error;
  if (!platform::DecodeImage(fuzz::Bytes(data, size), image, &error, limits)) {
    fuzz::Check(!error.empty(), "a refusal without a reason");
    return 0;
  }
  fuzz::Check(image.Width() <= limits.maxSide && image.Height() <= limits.maxSide,
              "a picture beyond the side limit");
  // The side check alone would pass 2048 by 2048, four times the pixel limit.
  fuzz::Check(static_cast<std::int64_t>(image.Width()) * image.Height() <= limits.maxPixels,
              "a picture beyond the pixel limit");
  return 0;
}
