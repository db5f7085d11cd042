#include "platform/audio/Microphone.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "platform/audio/Wav.h"
#ifdef TULVOR_HAS_SDL_AUDIO
#include "platform/sdl/SdlMicrophone.h"
#endif

namespace {

#ifdef TULVOR_HAS_SDL_AUDIO

// SDL's dummy driver captures silence without a sound card.
TEST(SdlMicrophone, CapturesSixteenKilohertzMonoAndOpensAgainAfterClosing) {
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  auto microphone = platform::MakeSdlMicrophone();
  for (int round = 0; round < 2; ++round) {
    std::string error;
    if (!microphone->Open(&error)) GTEST_SKIP() << "no dummy capture: " << error;
    std::vector<std::int16_t> captured;
    for (int i = 0; i < 50 && captured.size() < 1600; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      microphone->Read(0.02, captured);
    }
    // A tenth of a second of 16 kHz mono came, and no more than the two seconds kept.
    EXPECT_GE(captured.size(), 1600u) << "round " << round;
    EXPECT_LE(captured.size(), 2u * platform::Microphone::kSampleRate);
    microphone->Close();
  }
  std::vector<std::int16_t> none;
  microphone->Read(1, none);
  EXPECT_TRUE(none.empty());
}

#endif

// A WAV file of `samples` at one level, 8 kHz, in the test's temporary folder; returns its path.
std::string WriteSteadyWav(const std::string& name, size_t samples) {
  platform::MonoSound sound;
  sound.sampleRate = 8000;
  sound.samples.assign(samples, 1000);
  const std::string path = testing::TempDir() + "/" + name;
  const std::string bytes = platform::WriteWav(sound);
  std::FILE* f = std::fopen(path.c_str(), "wb");
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
  return path;
}

TEST(WavMicrophone, PlaysTheFileInStepWithTheTimeGivenThenSilence) {
  const std::string path = WriteSteadyWav("tulvor-wav-mic.wav", 800);  // 0.1 s
  auto microphone = platform::MakeWavMicrophone(path);
  std::string error;
  ASSERT_TRUE(microphone->Open(&error)) << error;
  std::vector<std::int16_t> got;
  microphone->Read(0.05, got);
  EXPECT_EQ(got.size(), 800u);  // resampled to 16 kHz
  microphone->Read(0.1, got);
  ASSERT_EQ(got.size(), 2400u);
  EXPECT_NEAR(got[1500], 1000, 1);
  EXPECT_EQ(got[1700], 0);  // after the file: silence
  // Opening again starts from the beginning; a missing file says so.
  ASSERT_TRUE(microphone->Open(&error));
  got.clear();
  microphone->Read(0.01, got);
  EXPECT_NEAR(got[10], 1000, 1);
  EXPECT_FALSE(platform::MakeWavMicrophone(path + ".missing")->Open(&error));
  EXPECT_NE(error.find("cannot be opened"), std::string::npos);
}

// A file longer than two minutes plays its first two minutes, then silence.
TEST(WavMicrophone, ALongFileIsCutAfterTwoMinutes) {
  const std::string path = WriteSteadyWav("tulvor-wav-mic-long.wav", 8000 * 125);
  auto microphone = platform::MakeWavMicrophone(path);
  std::string error;
  ASSERT_TRUE(microphone->Open(&error)) << error;
  std::vector<std::int16_t> got;
  microphone->Read(121, got);
  ASSERT_EQ(got.size(), 16000u * 121);
  EXPECT_NEAR(got[16000 * 120 - 100], 1000, 1);
  EXPECT_EQ(got[16000 * 120 + 100], 0);
  std::remove(path.c_str());
}

}  // namespace
