// In-memory textures drawn by the window's scene renderer (through the offscreen canvas, which
// shares it). Built only with the window layer.
#if TULVOR_HAS_WINDOW
#include <gtest/gtest.h>

#include <memory>

#include "engine/runtime/Runtime.h"
#include "engine/scene/SceneObject.h"
#include "engine/time/Clock.h"
#include "engine/widgets/Image.h"
#include "engine/window/OffscreenCanvas.h"

namespace engine {
namespace {

// The strongest channel of an 0xAARRGGBB pixel: 'r', 'g', 'b', or '-' when none stands out.
char Dominant(uint32_t argb) {
  int r = (argb >> 16) & 0xFF, g = (argb >> 8) & 0xFF, b = argb & 0xFF;
  if (r > 200 && g < 60 && b < 60) return 'r';
  if (g > 200 && r < 60 && b < 60) return 'g';
  if (b > 200 && r < 60 && g < 60) return 'b';
  return '-';
}

void Paint(platform::Texture& t, int x, int y, uint8_t r, uint8_t g, uint8_t b) {
  uint8_t* p = t.MutablePixels() + y * t.Stride() + x * 4;
  p[0] = r;
  p[1] = g;
  p[2] = b;
  p[3] = 255;
}

TEST(TextureDrawTest, DrawsTheTextureAndFollowsItsChanges) {
  ManualClock clock;
  Runtime runtime{clock};
  auto texture = std::make_shared<platform::Texture>(2, 1);
  Paint(*texture, 0, 0, 255, 0, 0);
  Paint(*texture, 1, 0, 0, 0, 255);
  runtime.LoadScene([&](SceneObject& root) {
    auto& photo = root.AddChild("photo");
    photo.transform = RectTransform::Fill();
    photo.AddComponent<Image>().texture = texture;
  });
  window::OffscreenCanvas canvas(runtime);
  std::string error;
  ASSERT_TRUE(canvas.Ok(&error)) << error;
  canvas.Draw();
  EXPECT_EQ(Dominant(canvas.PixelAt(60, 600)), 'r');
  EXPECT_EQ(Dominant(canvas.PixelAt(690, 600)), 'b');

  // Changed pixels are uploaded again once the texture says so.
  Paint(*texture, 0, 0, 0, 255, 0);
  texture->Touch();
  canvas.Draw();
  EXPECT_EQ(Dominant(canvas.PixelAt(60, 600)), 'g');

  // So is a new size.
  texture->Assign(1, 1, {255, 0, 0, 255});
  canvas.Draw();
  EXPECT_EQ(Dominant(canvas.PixelAt(690, 600)), 'r');

  // An emptied texture draws as the plain white rectangle.
  texture->Assign(0, 0, {});
  canvas.Draw();
  EXPECT_EQ(canvas.PixelAt(690, 600) & 0xFFFFFF, 0xFFFFFFu);
}

TEST(TextureDrawTest, RoundedCornersFollowChangesToo) {
  ManualClock clock;
  Runtime runtime{clock};
  auto texture = std::make_shared<platform::Texture>(1, 1);
  Paint(*texture, 0, 0, 255, 0, 0);
  runtime.LoadScene([&](SceneObject& root) {
    auto& photo = root.AddChild("photo");
    photo.transform = RectTransform::Fill();
    auto& image = photo.AddComponent<Image>();
    image.texture = texture;
    image.cornerRadius = 100;
  });
  window::OffscreenCanvas canvas(runtime);
  ASSERT_TRUE(canvas.Ok());
  canvas.Draw();
  EXPECT_EQ(Dominant(canvas.PixelAt(375, 667)), 'r');
  EXPECT_NE(Dominant(canvas.PixelAt(2, 2)), 'r');
  Paint(*texture, 0, 0, 0, 0, 255);
  texture->Touch();
  canvas.Draw();
  EXPECT_EQ(Dominant(canvas.PixelAt(375, 667)), 'b');
}

// The renderer's caches free what they drop: a texture left undrawn gives its upload back and is
// uploaded afresh when shown again, and rounded copies at many sizes overflow their cache.
TEST(TextureDrawTest, DroppedUploadsAndRoundedCopiesAreMadeAgainWhenNeeded) {
  ManualClock clock;
  Runtime runtime{clock};
  auto texture = std::make_shared<platform::Texture>(1, 1);
  Paint(*texture, 0, 0, 255, 0, 0);
  SceneObject* photo = nullptr;
  runtime.LoadScene([&](SceneObject& root) {
    photo = &root.AddChild("photo");
    photo->transform = RectTransform::Fill();
    auto& image = photo->AddComponent<Image>();
    image.texture = texture;
    image.cornerRadius = 40;
  });
  window::OffscreenCanvas canvas(runtime);
  ASSERT_TRUE(canvas.Ok());
  canvas.Draw();
  EXPECT_EQ(Dominant(canvas.PixelAt(375, 667)), 'r');

  // Hidden for more than a second's worth of draws, the upload and its rounded copy are gone.
  photo->SetActive(false);
  for (int i = 0; i < 70; ++i) canvas.Draw();
  Paint(*texture, 0, 0, 0, 255, 0);
  texture->Touch();
  photo->SetActive(true);
  canvas.Draw();
  EXPECT_EQ(Dominant(canvas.PixelAt(375, 667)), 'g');
  EXPECT_NE(Dominant(canvas.PixelAt(2, 2)), 'g');

  // A rounded copy per drawn size, more sizes than the cache keeps.
  for (int i = 0; i < 300; ++i) {
    photo->transform = RectTransform::Fill(0, static_cast<float>(i));
    canvas.Draw();
  }
  photo->transform = RectTransform::Fill();
  canvas.Draw();
  EXPECT_EQ(Dominant(canvas.PixelAt(375, 667)), 'g');
  EXPECT_NE(Dominant(canvas.PixelAt(2, 2)), 'g');
}

}  // namespace
}  // namespace engine
#endif
