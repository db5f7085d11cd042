// Speech both ways: how long espeak-ng takes to synthesise one sentence (the app does it on a
// worker, a part at a time), and the offline recogniser's real-time factor
// (decoding time over the length of the sound) on a spoken question.
//
// synth_per_sentence is wall time per sentence; audio_per_synth_second is how many seconds of
// speech one second of synthesis makes. rtf is decode time / audio time (below 1 is faster
// than real time); the model's loading is timed apart (BM_LoadRecognizer).

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/audio/Wav.h"
#include "platform/speech/SpeechSynthesizer.h"
#include "server/speech/OfflineRecognizer.h"

namespace {

const char* const kSentences[] = {
    "Paris is the capital of France and its largest city.",
    "To boil an egg, place it in boiling water for about nine minutes.",
    "The quick brown fox jumps over the lazy dog near the river bank.",
    "Photosynthesis turns light, water and carbon dioxide into sugar and oxygen.",
};

void BM_SynthesizeSentence(benchmark::State& state) {
  std::string error;
  auto synth = platform::MakeEspeakSynthesizer(&error);
  if (!synth) {
    state.SkipWithError(error.c_str());
    return;
  }
  synth->SetVoice("en-US", 1, 1);
  size_t i = 0;
  double audio = 0;
  for (auto _ : state) {
    auto sound = synth->Synthesize(kSentences[i++ % std::size(kSentences)], &error);
    audio += sound.Seconds();
    benchmark::DoNotOptimize(sound.samples.data());
  }
  state.counters["audio_per_synth_second"] = benchmark::Counter(audio, benchmark::Counter::kIsRate);
  state.counters["audio_seconds_per_sentence"] = audio / static_cast<double>(state.iterations());
}
BENCHMARK(BM_SynthesizeSentence)->Unit(benchmark::kMillisecond);

// A spoken question: flite's rms voice when flite is there, else espeak-ng's.
platform::MonoSound Question() {
  const std::string text = "what is the capital of france and how many people live there";
  std::string path = (std::filesystem::temp_directory_path() /
                      ("tulvor-bench-" + std::to_string(::getpid()) + ".wav"))
                         .string();
  platform::MonoSound sound;
  if (std::system(("flite -voice rms -t '" + text + "' -o '" + path + "' 2>/dev/null").c_str()) ==
      0) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    platform::ReadWav(bytes.str(), sound);
    std::filesystem::remove(path);
    return sound;
  }
  if (auto synth = platform::MakeEspeakSynthesizer()) {
    auto spoken = synth->Synthesize(text);
    sound.samples = std::move(spoken.samples);
    sound.sampleRate = spoken.sampleRate;
  }
  return sound;
}

void BM_OfflineRecognition(benchmark::State& state) {
  server::OfflineRecognizer recognizer;
  std::string error;
  if (!recognizer.Load(&error)) {
    state.SkipWithError(error.c_str());
    return;
  }
  platform::MonoSound sound = Question();
  std::string text;
  double decoding = 0;
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    if (!recognizer.Recognize(sound, text, &error)) state.SkipWithError(error.c_str());
    decoding += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  double audio = sound.Seconds() * static_cast<double>(state.iterations());
  state.counters["rtf"] = audio > 0 ? decoding / audio : 0;
  state.counters["audio_seconds"] = sound.Seconds();
  state.SetLabel(text);
}
BENCHMARK(BM_OfflineRecognition)->Unit(benchmark::kMillisecond);

void BM_LoadRecognizer(benchmark::State& state) {
  for (auto _ : state) {
    server::OfflineRecognizer recognizer;
    std::string error;
    if (!recognizer.Load(&error)) state.SkipWithError(error.c_str());
  }
}
BENCHMARK(BM_LoadRecognizer)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
