/*
 * Exercises the built-in cameras, which are described by a text spec, from parsing the spec to
 * reading frames. A stream is opened by device name, started with Play and polled with Update
 * until a frame arrives, and only then are its size and texture checked. The camera object also
 * counts playing streams, which the tests compare after Play, Stop and a failed start.
 */
#include "platform/camera/Camera.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "platform/image/ImageCodec.h"

namespace platform {
namespace {

// Polls Update until a frame came (the capture thread runs in real time).
bool WaitForFrame(CameraStream& stream) {
  // Sleeping 1 ms between polls gives the capture thread about two seconds or more before this
  // gives up.
  for (int i = 0; i < 2000; ++i) {
    if (stream.Update()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return false;
}

TEST(BuiltInCamerasTest, ListsTheDescribedDevicesInOrder) {
  std::string error;
  // Semicolons separate devices, commas their fields and spaces the sizes; blanks around a name or
  // facing are dropped.
  auto camera = MakeBuiltInCameras(
      "Back,back,1920x1080 1080x1440,pattern; Selfie , front ,720x720,file:/tmp/x y.png", &error);
  ASSERT_TRUE(camera) << error;
  auto devices = camera->Devices();
  ASSERT_EQ(devices.size(), 2u);
  EXPECT_EQ(devices[0].name, "Back");
  EXPECT_FALSE(devices[0].isFrontFacing);
  EXPECT_EQ(devices[0].availableResolutions,
            (std::vector<CameraResolution>{{1920, 1080}, {1080, 1440}}));
  EXPECT_EQ(devices[1].name, "Selfie");
  EXPECT_TRUE(devices[1].isFrontFacing);
  EXPECT_EQ(camera->Open("Nobody", 0, 0), nullptr);
}

TEST(BuiltInCamerasTest, RefusesSpecsItCannotRead) {
  // In turn: no source, an unknown facing, a malformed size, an unknown source kind and an empty
  // name.
  for (const char* spec :
       {"Back,back,1920x1080", "Back,sideways,1x1,pattern", "Back,back,1920by1080,pattern",
        "Back,back,10x10,camera:0", ",back,10x10,pattern"}) {
    std::string error;
    EXPECT_EQ(MakeBuiltInCameras(spec, &error), nullptr) << spec;
    EXPECT_FALSE(error.empty()) << spec;
  }
}

TEST(BuiltInCamerasTest, APatternMovesAndStopsWhenAsked) {
  auto camera = MakeBuiltInCameras("P,back,64x48,pattern");
  auto stream = camera->Open("P", 64, 48);
  ASSERT_TRUE(stream);
  // The size stays 0 until the first frame has been taken over by Update.
  EXPECT_EQ(stream->Width(), 0);
  ASSERT_TRUE(stream->Play());
  EXPECT_EQ(camera->PlayingStreams(), 1);
  ASSERT_TRUE(WaitForFrame(*stream));
  EXPECT_EQ(stream->Width(), 64);
  EXPECT_EQ(stream->Height(), 48);
  // A copy is needed, because it is compared with the texture after a later frame.
  std::vector<uint8_t> first = stream->Texture()->Bytes();
  ASSERT_TRUE(WaitForFrame(*stream));
  EXPECT_NE(stream->Texture()->Bytes(), first);
  stream->Stop();
  EXPECT_FALSE(stream->IsPlaying());
  EXPECT_EQ(camera->PlayingStreams(), 0);
  // A repeated Stop must not lower the count a second time.
  stream->Stop();
  EXPECT_EQ(camera->PlayingStreams(), 0);

  // 0 × 0 asks for the default size.
  auto defaults = camera->Open("P", 0, 0);
  ASSERT_TRUE(defaults->Play());
  ASSERT_TRUE(WaitForFrame(*defaults));
  EXPECT_EQ(defaults->Width(), 1280);
  EXPECT_EQ(defaults->Height(), 720);
}

TEST(BuiltInCamerasTest, AFileCameraCoversTheSizeAskedFor) {
  // The process id keeps test processes running at once from sharing the file.
  auto path =
      std::filesystem::temp_directory_path() / ("tulvor-cam-" + std::to_string(getpid()) + ".png");
  Texture picture(4, 2);
  for (int x = 0; x < 4; ++x)
    for (int y = 0; y < 2; ++y) {
      // Rows are addressed through Stride, with 4 bytes per pixel.
      uint8_t* p = picture.MutablePixels() + y * picture.Stride() + x * 4;
      p[0] = x < 2 ? 255 : 0;
      p[2] = x < 2 ? 0 : 255;
      p[3] = 255;
    }
  std::string png;
  ASSERT_TRUE(EncodePng(picture, PngChannels::Rgba, png));
  // The temporary stream closes at the end of this statement, so the file is complete before the
  // camera reads it.
  std::ofstream(path, std::ios::binary) << png;
  auto camera = MakeBuiltInCameras("F,back,8x8,file:" + path.string());
  auto stream = camera->Open("F", 8, 8);
  ASSERT_TRUE(stream->Play());
  ASSERT_TRUE(WaitForFrame(*stream));
  // A 4 × 2 picture covering 8 × 8: the middle half of it, red on the left and blue on the right.
  EXPECT_EQ(stream->Texture()->At(0, 4)[0], 255);
  // Covering uses the larger scale, max(8/4, 8/2) = 4, giving 16 × 8. The middle 8 columns come
  // from source columns 1 (red) and 2 (blue).
  EXPECT_EQ(stream->Texture()->At(7, 4)[2], 255);
  stream->Stop();

  auto missing = MakeBuiltInCameras("M,back,8x8,file:/nonexistent/picture.png");
  // Open succeeds although the picture does not exist; the failure is reported by Play.
  auto broken = missing->Open("M", 8, 8);
  std::string error;
  EXPECT_FALSE(broken->Play(&error));
  EXPECT_FALSE(error.empty());
  EXPECT_EQ(missing->PlayingStreams(), 0);
  std::filesystem::remove(path);
}

}  // namespace
}  // namespace platform
