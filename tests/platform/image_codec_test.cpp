/*
 * Tests the texture type and the PNG and JPEG codec on generated pictures, so no image files are
 * needed. Most tests encode a gradient, decode the result and compare pixels: exactly for PNG,
 * within an error bound for JPEG. The refusal cases feed damaged or oversized input and check that
 * decoding fails with a reason and leaves the target texture as it was. File decoding is tested
 * last, with real files in a temporary directory.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/image/ImageCodec.h"
#include "platform/image/Texture.h"

namespace platform {
namespace {

// A picture with a different colour and alpha in every pixel, so swapped channels, flipped
// rows or lost alpha all show.
Texture Gradient(int w, int h) {
  Texture t(w, h);
  uint8_t* p = t.MutablePixels();
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x, p += 4) {
      // The divisor is at least 1, so a picture one pixel wide does not divide by zero. The last
      // column reaches 255: for w = 37, x = 36 gives 36 * 255 / 36.
      p[0] = static_cast<uint8_t>(x * 255 / std::max(1, w - 1));
      p[1] = static_cast<uint8_t>(y * 255 / std::max(1, h - 1));
      // Wraps past 255 through the cast: x + y = 37 gives 259, stored as 3.
      p[2] = static_cast<uint8_t>((x + y) * 7);
      p[3] = static_cast<uint8_t>(255 - x);
    }
  return t;
}

// Mean absolute difference per colour channel, in levels from 0 to 255. Alpha is left out because
// JPEG does not carry it. The loops use the size of a, so b must be at least as large.
double MeanColourError(const Texture& a, const Texture& b) {
  double sum = 0;
  for (int y = 0; y < a.Height(); ++y)
    for (int x = 0; x < a.Width(); ++x)
      for (int c = 0; c < 3; ++c) sum += std::abs(a.At(x, y)[c] - b.At(x, y)[c]);
  return sum / (a.Width() * a.Height() * 3.0);
}

TEST(TextureTest, CopiesHaveTheirOwnIdAndChangesCount) {
  Texture a(2, 2);
  Texture b = a;
  EXPECT_NE(a.Id(), b.Id());
  uint64_t before = a.Version();
  // Touch raises the version without any pixel being written.
  a.Touch();
  EXPECT_GT(a.Version(), before);
  // A buffer of the wrong size is refused, not read past.
  a.Assign(4, 4, std::vector<uint8_t>(10));
  // 4 × 4 pixels need 64 bytes and 10 were given. The old 2 × 2 picture is dropped too, and
  // reading a pixel of the empty texture gives zeros.
  EXPECT_TRUE(a.Empty());
  EXPECT_EQ(a.At(0, 0), (std::array<uint8_t, 4>{0, 0, 0, 0}));
}

TEST(ImageCodecTest, PngKeepsEveryPixelWithAlphaOrDropsAlphaAsAsked) {
  // Odd sides make mistakes in row length show up.
  Texture original = Gradient(37, 21);
  std::string rgba, rgb, error;
  ASSERT_TRUE(EncodePng(original, PngChannels::Rgba, rgba, &error)) << error;
  ASSERT_TRUE(EncodePng(original, PngChannels::Rgb, rgb, &error)) << error;
  EXPECT_EQ(SniffImageFormat(rgba), ImageFormat::Png);
  // Colour type in the header: 6 is RGBA, 2 is RGB.
  EXPECT_EQ(rgba[25], 6);
  // Offset 25 follows the 8-byte signature, 4 bytes of chunk length, 4 of chunk type, 4 each of
  // width and height, and 1 of bit depth.
  EXPECT_EQ(rgb[25], 2);

  Texture back;
  ASSERT_TRUE(DecodeImage(rgba, back, &error)) << error;
  EXPECT_EQ(back.Bytes(), original.Bytes());
  ASSERT_TRUE(DecodeImage(rgb, back, &error)) << error;
  ASSERT_EQ(back.Width(), 37);
  for (int x : {0, 17, 36}) {
    // Samples the first, a middle and the last column of the bottom row. The original alpha at x =
    // 36 is 219, so the 255 below shows that it was really dropped.
    auto p = back.At(x, 20), q = original.At(x, 20);
    EXPECT_EQ((std::array<uint8_t, 3>{p[0], p[1], p[2]}),
              (std::array<uint8_t, 3>{q[0], q[1], q[2]}));
    EXPECT_EQ(p[3], 255);
  }
}

TEST(ImageCodecTest, JpegFollowsTheQualityAndDecodesClose) {
  Texture original = Gradient(160, 120);
  std::string low, high, error;
  ASSERT_TRUE(EncodeJpeg(original, 20, low, &error)) << error;
  ASSERT_TRUE(EncodeJpeg(original, 95, high, &error)) << error;
  EXPECT_EQ(SniffImageFormat(high), ImageFormat::Jpeg);
  EXPECT_LT(low.size(), high.size());

  Texture decodedHigh, decodedLow;
  ASSERT_TRUE(DecodeImage(high, decodedHigh, &error)) << error;
  ASSERT_TRUE(DecodeImage(low, decodedLow, &error)) << error;
  ASSERT_EQ(decodedHigh.Width(), 160);
  ASSERT_EQ(decodedHigh.Height(), 120);
  // Swapped channels or rows would be off by tens; 4:2:0 chroma costs a few levels.
  EXPECT_LT(MeanColourError(decodedHigh, original), 8.0);
  EXPECT_LT(MeanColourError(decodedHigh, original), MeanColourError(decodedLow, original));
  // The original alpha here is 250; a decoded JPEG is opaque.
  EXPECT_EQ(decodedHigh.At(5, 5)[3], 255);
}

TEST(ImageCodecTest, EmptyTexturesAreNotEncoded) {
  std::string out, error;
  EXPECT_FALSE(EncodeJpeg(Texture(), 75, out, &error));
  EXPECT_FALSE(EncodePng(Texture(), PngChannels::Rgb, out, &error));
  EXPECT_FALSE(error.empty());
}

// Empty limits in a case mean the defaults of DecodeLimits.
struct RefusalCase {
  const char* name;
  std::string bytes;
  DecodeLimits limits;
};

void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.name; }

std::string PngOf(int w, int h) {
  std::string out;
  EncodePng(Gradient(w, h), PngChannels::Rgba, out);
  return out;
}
std::string JpegOf(int w, int h) {
  std::string out;
  EncodeJpeg(Gradient(w, h), 80, out);
  return out;
}

class ImageRefusalTest : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(ImageRefusalTest, RefusesWithAReasonAndLeavesTheTarget) {
  // The target starts as a valid 1 × 1 texture, so both a changed size and a changed version would
  // reveal that a failed decode had touched it.
  Texture out(1, 1);
  uint64_t version = out.Version();
  std::string error;
  EXPECT_FALSE(DecodeImage(GetParam().bytes, out, &error, GetParam().limits));
  EXPECT_FALSE(error.empty());
  EXPECT_EQ(out.Width(), 1);
  EXPECT_EQ(out.Version(), version);
}

// The size cases sit just past the limit: 100 × 100 is 10000 pixels against 9999, and 300 columns
// against 299. The PNG cut at 60 bytes still has its whole 33-byte signature and header, so it is
// the picture data that ends early.
INSTANTIATE_TEST_SUITE_P(
    Bytes, ImageRefusalTest,
    ::testing::Values(RefusalCase{"Empty", "", {}}, RefusalCase{"Text", "{\"hello\": 1}", {}},
                      RefusalCase{"PngSignatureOnly", PngOf(4, 4).substr(0, 8), {}},
                      RefusalCase{"PngCutShort", PngOf(64, 64).substr(0, 60), {}},
                      RefusalCase{"JpegMarkerOnly", "\xFF\xD8\xFF", {}},
                      RefusalCase{"PngAbovePixelLimit", PngOf(100, 100), {.maxPixels = 9999}},
                      RefusalCase{"JpegAbovePixelLimit", JpegOf(100, 100), {.maxPixels = 9999}},
                      RefusalCase{"JpegWiderThanAllowed", JpegOf(300, 8), {.maxSide = 299}},
                      RefusalCase{"AboveByteLimit", PngOf(16, 16), {.maxEncodedBytes = 100}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ImageCodecTest, FilesAreCheckedBeforeTheyAreRead) {
  namespace fs = std::filesystem;
  // The process id keeps test runs at the same time out of each other's directory.
  fs::path dir = fs::temp_directory_path() / ("tulvor-codec-" + std::to_string(getpid()));
  fs::create_directories(dir);
  std::string png = PngOf(8, 6);
  std::ofstream(dir / "ok.png", std::ios::binary) << png;
  {
    // Sparse, so the test does not write 30 MB.
    std::ofstream big(dir / "big.png", std::ios::binary);
    // The file begins with a valid picture, so its size is the only reason left to refuse it.
    big << png;
  }
  // Done after the stream has closed. Growing the file this way adds zeros after the picture up to
  // 30 MiB.
  fs::resize_file(dir / "big.png", 30u * 1024 * 1024);

  Texture out;
  std::string error;
  EXPECT_TRUE(DecodeImageFile((dir / "ok.png").string(), out, &error)) << error;
  EXPECT_EQ(out.Width(), 8);
  EXPECT_FALSE(DecodeImageFile((dir / "big.png").string(), out, &error));
  EXPECT_NE(error.find("too large"), std::string::npos);
  EXPECT_FALSE(DecodeImageFile(dir.string(), out, &error));
  EXPECT_FALSE(DecodeImageFile((dir / "missing.png").string(), out, &error));
  // Still the width from ok.png: none of the three failures above changed the texture.
  EXPECT_EQ(out.Width(), 8);
  fs::remove_all(dir);
}

}  // namespace
}  // namespace platform
