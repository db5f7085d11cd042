/*
 * Builds small WAV files in memory and checks how they are read, written and resampled. MakeWav
 * lays out the header by hand, so formats that WriteWav is not asked for here can be tested, and
 * broken files are made by cutting or patching its result. Reading ends in mono 16-bit samples
 * whatever the source layout.
 */
#include "platform/audio/Wav.h"

#include <gtest/gtest.h>

namespace {

// A WAV file with the given format fields and data bytes.
std::string MakeWav(int format, int channels, int rate, int bits, const std::string& data) {
  // Lowest byte first, as WAV stores numbers: le(8000, 2) gives the bytes 40 1F in hex.
  auto le = [](std::uint32_t v, int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += static_cast<char>(v >> (8 * i) & 0xFF);
    return s;
  };
  // Stereo at 16 bits gives 4 bytes per frame; the 4-bit mono case gives 0 through integer
  // division.
  int block = channels * bits / 8;
  std::string fmt = le(format, 2) + le(channels, 2) + le(rate, 4) + le(rate * block, 4) +
                    le(block, 2) + le(bits, 2);
  std::string body = "WAVE" + std::string("LIST") + le(4, 4) + "INFO" + "fmt " + le(16, 4) + fmt +
                     "data" + le(static_cast<std::uint32_t>(data.size()), 4) + data;
  return "RIFF" + le(static_cast<std::uint32_t>(body.size()), 4) + body;
}

TEST(Wav, WrittenSoundReadsBackAndOtherLayoutsMixToMono) {
  platform::MonoSound sound;
  sound.sampleRate = 22050;
  sound.samples = {0, 1000, -1000, 32767, -32768};
  platform::MonoSound back;
  ASSERT_TRUE(platform::ReadWav(platform::WriteWav(sound), back));
  EXPECT_EQ(back.sampleRate, 22050);
  EXPECT_EQ(back.samples, sound.samples);

  // Stereo 16-bit: the channels are averaged; an unknown chunk before "fmt " is skipped.
  std::string stereo(
      "\x00\x10\x00\x30"
      "\x00\xF0\x00\xF0",
      8);
  ASSERT_TRUE(platform::ReadWav(MakeWav(1, 2, 8000, 16, stereo), back));
  // The first frame holds 0x1000 and 0x3000, whose mean is 0x2000.
  EXPECT_EQ(back.samples, (std::vector<std::int16_t>{0x2000, -0x1000}));
  // 8-bit is unsigned around 128; 32-bit float is clamped to -1..1.
  ASSERT_TRUE(platform::ReadWav(MakeWav(1, 1, 8000, 8, std::string("\x80\xC0\x00", 3)), back));
  // 0xC0 is 192, so (192 - 128) * 256 = 16384.
  EXPECT_EQ(back.samples, (std::vector<std::int16_t>{0, 16384, -32768}));
  float floats[] = {0.5f, 2.0f};
  ASSERT_TRUE(platform::ReadWav(
      MakeWav(3, 1, 8000, 32, std::string(reinterpret_cast<char*>(floats), sizeof floats)), back));
  EXPECT_EQ(back.samples, (std::vector<std::int16_t>{16384, 32767}));
}

TEST(Wav, RefusesWhatItCannotReadSafely) {
  std::string error;
  platform::MonoSound out;
  std::string pcm(8000, '\0');
  struct Case {
    const char* label;
    std::string bytes;
    double maxSeconds;
  };
  // 8000 bytes are 4000 samples, or 0.5 seconds, which is over the 0.4 limit of the "too long"
  // case.
  std::string good = MakeWav(1, 1, 8000, 16, pcm);
  Case cases[] = {
      {"empty", "", 600},
      {"not RIFF", "RIFX" + good.substr(4), 600},
      {"cut short", good.substr(0, good.size() - 100), 600},
      {"ADPCM", MakeWav(2, 1, 8000, 4, pcm), 600},
      {"no channels", MakeWav(1, 0, 8000, 16, pcm), 600},
      {"too long", good, 0.4},
      {"no data", good.substr(0, 48), 600},
  };
  // The first 48 bytes end right after the "fmt " chunk. The RIFF size is set to 48 - 8 = 40
  // (0x28) to match, so the missing data is the only fault left to report.
  cases[6].bytes.replace(4, 4, std::string("\x28\x00\x00\x00", 4));
  for (auto& c : cases) {
    error.clear();
    EXPECT_FALSE(platform::ReadWav(c.bytes, out, &error, c.maxSeconds)) << c.label;
    EXPECT_FALSE(error.empty()) << c.label;
  }
}

TEST(Wav, ResamplingKeepsTheDuration) {
  platform::MonoSound sound;
  sound.sampleRate = 44100;
  sound.samples.assign(44100, 100);
  auto down = platform::Resample(sound, 16000);
  EXPECT_EQ(down.sampleRate, 16000);
  EXPECT_NEAR(static_cast<double>(down.samples.size()), 16000, 1);
  // A constant signal must keep its level wherever the new samples fall.
  EXPECT_EQ(down.samples[500], 100);
  auto up = platform::Resample(down, 48000);
  EXPECT_NEAR(up.Seconds(), 1.0, 0.001);
}

}  // namespace
