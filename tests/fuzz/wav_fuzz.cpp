// A WAV file as the microphone stand-in and the transcription endpoint read it.
#include <string>

#include "platform/audio/Wav.h"
#include "tests/fuzz/FuzzTarget.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  platform::MonoSound sound;
  std::string error;
  if (!platform::ReadWav(fuzz::Bytes(data, size), sound, &error, 30)) {
    fuzz::Check(!error.empty(), "a refusal without a reason");
    return 0;
  }
  fuzz::Check(sound.sampleRate > 0, "a sound without a sample rate");
  fuzz::Check(sound.Seconds() <= 30.001, "a sound longer than the limit");
  // What is written reads back as the same samples.
  platform::MonoSound again;
  fuzz::Check(platform::ReadWav(platform::WriteWav(sound), again, nullptr, 31),
              "written WAV refused");
  fuzz::Check(again.samples == sound.samples && again.sampleRate == sound.sampleRate,
              "written WAV reads back otherwise");
  if (sound.samples.size() < 100'000) (void)platform::Resample(sound, 16000);
  return 0;
}
