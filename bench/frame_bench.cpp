// Frame time of the app's main scene drawn with the software renderer (no window, no vsync):
// one runtime frame (components, layout) plus drawing the whole canvas, while an answer of
// 4,000 streamed chunks grows in responseText as the conversation engine sets it, and at rest.
//
// BM_LongAnswerStream/N: an answer of N chunks streamed from a loopback server through the
// OpenAI client into responseText (the server spreads it over about five seconds), frames
// paced at 60 a second: each frame pumps the client
// (whose partial results rebuild the answer and set it, as the conversation engine does), runs
// the runtime's frame and draws the canvas. Reported: frame times (median, 95th percentile,
// longest) and how long after the server's last byte the label held the whole answer, drawn.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "StreamServer.h"
#include "app/core/AppHost.h"
#include "engine/runtime/Runtime.h"
#include "engine/time/Clock.h"
#include "engine/widgets/RichTextLabel.h"
#include "engine/widgets/ScrollBar.h"
#include "engine/window/OffscreenCanvas.h"
#include "platform/openai/OpenAIClient.h"

namespace {

constexpr int kChunks = 4000;

// The app with its chat screen up, on a manual clock, drawn offscreen at 1 pixel per unit.
struct App {
  App() {
    dataDir = (std::filesystem::temp_directory_path() /
               ("tulvor-frame-bench-" + std::to_string(::getpid())))
                  .string();
    std::filesystem::remove_all(dataDir);
    AppOptions options;
    options.dataDir = dataDir;
    options.manualClock = true;
    host = std::make_unique<AppHost>(options);
    host->Start();
    // The splash hands over after the login (real loopback transfers, so real time passes
    // too) and the start-up routines' seconds; the chat screen is then what is drawn.
    auto* loading = host->runtime().Find("LoadingPanel");
    for (int i = 0; i < 60 * 30 && (i < 60 * 8 || (loading && loading->ActiveInHierarchy())); ++i) {
      Frame();
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    canvas = std::make_unique<engine::window::OffscreenCanvas>(host->runtime());
    auto* object = host->runtime().Find("responseText");
    answer = object ? object->GetComponent<engine::RichTextLabel>() : nullptr;
    auto* bar = host->runtime().Find("chatScrollBar");
    scrollBar = bar ? bar->GetComponent<engine::ScrollBar>() : nullptr;
  }
  ~App() {
    canvas.reset();
    host.reset();
    std::filesystem::remove_all(dataDir);
  }
  void Frame() {
    host->manualClock()->Advance(1.0 / 60);
    host->runtime().Frame();
  }

  std::string dataDir;
  std::unique_ptr<AppHost> host;
  std::unique_ptr<engine::window::OffscreenCanvas> canvas;
  engine::RichTextLabel* answer = nullptr;
  engine::ScrollBar* scrollBar = nullptr;
};

App& TheApp() {
  static App* app = new App();
  return *app;
}

// The answer as it stands after each chunk: English prose of about five bytes a chunk, with
// paragraph breaks.
const std::vector<std::string>& Prefixes() {
  static const std::vector<std::string> prefixes = [] {
    static const char* kWords[] = {"The ",  "answer", " grows", " as",   " it",  " arrives",
                                   ", one", " chunk", " at a",  " time", ".",    " Each",
                                   " part", " is",    " drawn", " anew", " too", ".\n\n"};
    std::vector<std::string> out;
    std::string text;
    for (int i = 0; i < kChunks; ++i) {
      text += kWords[i % std::size(kWords)];
      out.push_back(text);
    }
    return out;
  }();
  return prefixes;
}

void StreamedFrame(benchmark::State& state) {
  App& app = TheApp();
  if (!app.answer) {
    state.SkipWithError("no responseText in the scene");
    return;
  }
  const auto& prefixes = Prefixes();
  size_t i = 0;
  for (auto _ : state) {
    // What the conversation engine does per partial result: replace the text, hold the end.
    app.answer->SetText(prefixes[i++ % prefixes.size()]);
    if (app.scrollBar) app.scrollBar->SetValue(0);
    app.Frame();
    app.canvas->Draw();
  }
  state.counters["chunks"] = static_cast<double>(std::min<size_t>(i, prefixes.size()));
}
BENCHMARK(StreamedFrame)->Unit(benchmark::kMillisecond)->Iterations(kChunks);

void StreamWholeAnswer(benchmark::State& state) {
  App& app = TheApp();
  const auto& prefixes = Prefixes();
  for (auto _ : state) {
    for (const std::string& text : prefixes) {
      app.answer->SetText(text);
      if (app.scrollBar) app.scrollBar->SetValue(0);
      app.Frame();
      app.canvas->Draw();
    }
  }
  state.counters["frames"] =
      benchmark::Counter(static_cast<double>(prefixes.size()), benchmark::Counter::kAvgIterations);
}
BENCHMARK(StreamWholeAnswer)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_LongAnswerStream(benchmark::State& state) {
  App& app = TheApp();
  if (!app.answer) {
    state.SkipWithError("no responseText in the scene");
    return;
  }
  const int n = static_cast<int>(state.range(0));
  const std::string whole = bench::ChatStreamAnswer(n);
  // Over about five seconds, as a long answer of a real service arrives.
  bench::StreamServer server(bench::ChatStreamBody(n), std::max(1, n / 5000));
  platform::OpenAIOptions options;
  options.baseUrl = server.BaseUrl();
  options.maxChunks = 1000000;
  platform::OpenAIClient client("sk-bench", options);
  platform::ChatRequest request;
  request.Model = "bench";
  request.Messages = {{"user", "Say a lot."}};
  using Clock = std::chrono::steady_clock;
  std::vector<double> frames;
  double shownAfterMs = -1;
  for (auto _ : state) {
    app.answer->SetText("");
    bool done = false;
    client.StreamChatCompletion(
        request,
        [&](const std::vector<platform::ChatChunk>& chunks) {
          std::string answer;
          for (const auto& chunk : chunks) {
            if (chunk.choices.empty()) continue;
            if (const auto& content = chunk.choices.front().delta.content) answer += *content;
          }
          app.answer->SetText(std::move(answer));
          if (app.scrollBar) app.scrollBar->SetValue(0);
        },
        [&](const platform::ChatResult&) { done = true; });
    auto next = Clock::now();
    for (;;) {
      const auto start = Clock::now();
      client.Pump();
      app.Frame();
      app.canvas->Draw();
      const auto end = Clock::now();
      frames.push_back(std::chrono::duration<double, std::milli>(end - start).count());
      if (done && app.answer->Text().size() == whole.size()) {
        shownAfterMs = std::chrono::duration<double, std::milli>(end - server.LastByteAt()).count();
        break;
      }
      if (frames.size() > 200000) break;
      next += std::chrono::microseconds(16667);
      if (next > Clock::now())
        std::this_thread::sleep_until(next);
      else
        next = Clock::now();
    }
  }
  std::vector<double> sorted = frames;
  std::sort(sorted.begin(), sorted.end());
  auto at = [&](double q) { return sorted[static_cast<size_t>(q * (sorted.size() - 1))]; };
  state.counters["frames"] = static_cast<double>(frames.size());
  state.counters["frame_p50_ms"] = at(0.5);
  state.counters["frame_p95_ms"] = at(0.95);
  state.counters["frame_max_ms"] = sorted.back();
  state.counters["shown_after_last_byte_ms"] = shownAfterMs;
  state.counters["whole"] = app.answer->Text() == whole ? 1 : 0;
}
BENCHMARK(BM_LongAnswerStream)
    ->Arg(4000)
    ->Arg(64000)
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

void RestingFrame(benchmark::State& state) {
  App& app = TheApp();
  if (app.answer) app.answer->SetText(Prefixes()[200]);
  for (auto _ : state) {
    app.Frame();
    app.canvas->Draw();
  }
}
BENCHMARK(RestingFrame)->Unit(benchmark::kMillisecond);

void RestingFrameDrawOnly(benchmark::State& state) {
  App& app = TheApp();
  for (auto _ : state) app.canvas->Draw();
}
BENCHMARK(RestingFrameDrawOnly)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
