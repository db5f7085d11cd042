// Speech both ways: how long espeak-ng takes to synthesise one sentence (the app does it on a
// worker, a part at a time), the frames while an answer is read aloud, and the offline recogniser's
// real-time factor (decoding time over the length of the sound) on a spoken question.
//
// synth_per_sentence is wall time per sentence; audio_per_synth_second is how many seconds of
// speech one second of synthesis makes. rtf is decode time / audio time (below 1 is faster
// than real time); the model's loading is timed apart (BM_LoadRecognizer).

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <thread>
#include <vector>

#include "engine/audio/SpeechPlayer.h"
#include "engine/runtime/Runtime.h"
#include "engine/time/Clock.h"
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

// espeak-ng with the American English voice; nullptr (the benchmark skipped) without it.
std::unique_ptr<platform::SpeechSynthesizer> EnglishVoice(benchmark::State& state) {
  auto synth = platform::MakeEspeakSynthesizer();
  synth->SetVoice("en-US", 1, 1);
  std::string error;
  if (synth->Synthesize("Hello.", &error).samples.empty()) {
    state.SkipWithError(error.c_str());
    return nullptr;
  }
  return synth;
}

void BM_SynthesizeSentence(benchmark::State& state) {
  auto synth = EnglishVoice(state);
  if (!synth) return;
  std::string error;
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

// Frames while an answer is read aloud: a runtime on the real clock with the speech player the
// app uses (espeak-ng, no sound device), frames paced at 60 a second for kReadSeconds after a
// long answer was handed over; each frame is the runtime's frame and the player's update, which
// is what reading aloud adds to a frame. Reported: the longest frame and the 95th percentile, and
// for comparison the time one part takes to synthesise (what a frame took when synthesis ran in
// it). kReadRounds rounds.
void BM_ReadAloudFrames(benchmark::State& state) {
  constexpr double kReadSeconds = 2.5;
  constexpr int kReadRounds = 3;
  constexpr double kTargetMs = 20;
  auto synth = EnglishVoice(state);
  if (!synth) return;
  std::string answer;
  for (int i = 0; answer.size() < 3000; ++i) answer += std::string(kSentences[i % 4]) + " ";
  const auto parts = engine::SpeechPlayer::Parts(answer);
  double partMs = 0;
  {
    const auto start = std::chrono::steady_clock::now();
    synth->Synthesize(parts.front());
    partMs =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  }
  std::vector<double> frames;
  for (auto _ : state) {
    for (int round = 0; round < kReadRounds; ++round) {
      engine::RealClock clock;
      engine::Runtime runtime(clock);
      engine::SpeechPlayer player(runtime, synth.get());
      player.Speak(answer, 1);
      const auto begin = std::chrono::steady_clock::now();
      auto next = begin;
      while (std::chrono::steady_clock::now() - begin <
             std::chrono::duration<double>(kReadSeconds)) {
        const auto start = std::chrono::steady_clock::now();
        runtime.Frame();
        player.Update();
        frames.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                .count());
        next += std::chrono::microseconds(16667);
        std::this_thread::sleep_until(next);
      }
      player.Stop();
    }
  }
  std::sort(frames.begin(), frames.end());
  state.counters["frames"] = static_cast<double>(frames.size());
  state.counters["longest_frame_ms"] = frames.back();
  state.counters["p95_frame_ms"] = frames[frames.size() * 95 / 100];
  state.counters["longest_target_at_most_ms"] = kTargetMs;
  state.counters["one_part_synthesis_ms"] = partMs;
}
BENCHMARK(BM_ReadAloudFrames)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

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
