#include <gtest/gtest.h>

#include <chrono>
#include <random>
#include <thread>

#include "platform/image/ImageCodec.h"
#include "platform/image/PictureFit.h"

namespace {

platform::Texture Filled(int width, int height, uint8_t grey) {
  return platform::Texture(width, height,
                           std::vector<uint8_t>(static_cast<size_t>(width) * height * 4, grey));
}

platform::Texture Noise(int width, int height) {
  std::mt19937 random(7);
  std::vector<uint8_t> pixels(static_cast<size_t>(width) * height * 4);
  for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = i % 4 == 3 ? 255 : random() & 0xFF;
  return platform::Texture(width, height, std::move(pixels));
}

// A photograph's kind of picture: smooth shades with a little grain, which PNG keeps at several
// bytes a pixel and JPEG at far fewer.
platform::Texture Photo(int width, int height) {
  std::mt19937 random(3);
  std::vector<uint8_t> pixels(static_cast<size_t>(width) * height * 4);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      uint8_t* p = &pixels[(static_cast<size_t>(y) * width + x) * 4];
      for (int c = 0; c < 3; ++c)
        p[c] = static_cast<uint8_t>((x * (c + 1) / 20 + y / 4 + (random() & 7)) & 0xFF);
      p[3] = 255;
    }
  return platform::Texture(width, height, std::move(pixels));
}

std::string Png(const platform::Texture& picture) {
  std::string png;
  EXPECT_TRUE(platform::EncodePng(picture, platform::PngChannels::Rgb, png));
  return png;
}

TEST(ScaledToFit, KeepsTheShapeAndAveragesWhatEachPixelCovers) {
  // One-pixel black and white stripes: a scaler that picks pixels would keep one colour.
  platform::Texture stripes(4000, 1000);
  for (int y = 0; y < 1000; ++y)
    for (int x = 0; x < 4000; ++x) {
      uint8_t* p = stripes.MutablePixels() + (static_cast<size_t>(y) * 4000 + x) * 4;
      p[0] = p[1] = p[2] = x % 2 ? 255 : 0;
      p[3] = 255;
    }
  const platform::Texture half = platform::ScaledToFit(stripes, 2000);
  ASSERT_EQ(half.Width(), 2000);
  ASSERT_EQ(half.Height(), 500);
  for (int x : {0, 1, 999, 1999}) EXPECT_NEAR(half.At(x, 250)[0], 128, 1) << x;
  EXPECT_EQ(half.At(7, 7)[3], 255);

  const platform::Texture tall = platform::ScaledToFit(Filled(1000, 6000, 90), 3000);
  EXPECT_EQ(tall.Width(), 500);
  EXPECT_EQ(tall.Height(), 3000);
  EXPECT_EQ(tall.At(250, 2999)[1], 90);
  // A picture within the side is left as it is.
  const platform::Texture small = platform::ScaledToFit(Filled(300, 200, 10), 3000);
  EXPECT_EQ(small.Width(), 300);
  EXPECT_EQ(small.Height(), 200);
}

TEST(FitPicture, PassesWhatFitsScalesWhatDoesNotAndSaysWhenNothingFits) {
  const std::string small = Png(Filled(40, 30, 200));
  auto unchanged = platform::FitPicture(small, small.size());
  EXPECT_EQ(unchanged.outcome, platform::FittedPicture::Outcome::Unchanged);
  EXPECT_EQ(unchanged.bytes, small);

  // A photograph over its limit comes back as a JPEG within it, its longer side at the first
  // size tried.
  const std::string png = Png(Photo(3200, 400));
  auto scaled = platform::FitPicture(png, png.size() - 1);
  ASSERT_EQ(scaled.outcome, platform::FittedPicture::Outcome::Scaled) << scaled.reason;
  EXPECT_LT(scaled.bytes.size(), png.size());
  EXPECT_EQ(platform::SniffImageFormat(scaled.bytes), platform::ImageFormat::Jpeg);
  platform::Texture decoded;
  ASSERT_TRUE(platform::DecodeImage(scaled.bytes, decoded));
  EXPECT_EQ(decoded.Width(), 3000);
  EXPECT_EQ(decoded.Height(), 375);

  // Noise does not compress: no size fits a tiny limit.
  auto tooLarge = platform::FitPicture(Png(Noise(2200, 2200)), 10000);
  EXPECT_EQ(tooLarge.outcome, platform::FittedPicture::Outcome::TooLarge);

  auto notAPicture = platform::FitPicture(std::string(5000, 'x'), 1000);
  EXPECT_EQ(notAPicture.outcome, platform::FittedPicture::Outcome::NotAPicture);
  EXPECT_FALSE(notAPicture.reason.empty());
}

TEST(PictureFitJob, FitsOnItsWorkerAndWaitsForItWhenDestroyed) {
  const std::string png = Png(Photo(3200, 400));
  platform::PictureFitJob job(png, png.size() / 2);
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!job.Done() && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_TRUE(job.Done());
  EXPECT_EQ(job.Result().outcome, platform::FittedPicture::Outcome::Scaled);
  // Destroyed while it works: the destructor waits, nothing is left running.
  { platform::PictureFitJob abandoned(Png(Noise(2000, 2000)), 1000); }
}

}  // namespace
