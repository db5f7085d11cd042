// Frame time of the app's main scene drawn with the software renderer (no window, no vsync):
// one runtime frame (components, layout) plus drawing the whole canvas, while an answer of
// 4,000 streamed chunks grows in responseText as the conversation engine sets it, and at rest.
//
// BM_LongAnswerStream/N: an answer of N chunks streamed from a loopback server through the
// OpenAI client into responseText (the server spreads it over about five seconds), frames
// paced at 60 a second: each frame pumps the client (whose partial results add the new chunks
// to the answer and set it, as the conversation engine does), runs the runtime's frame and
// draws the canvas. Reported: frame times (median, 95th percentile, longest), the main
// thread's CPU a frame (median, 95th percentile), and how long after the server's last byte
// the label held the whole answer, drawn.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "OffscreenApp.h"
#include "StreamLoop.h"
#include "StreamServer.h"
#include "app/chat/StreamResponse.h"
#include "app/chat/UIManager.h"
#include "app/core/AppHost.h"
#include "app/history/MessageBoxScaler.h"
#include "engine/runtime/Runtime.h"
#include "engine/time/Clock.h"
#include "engine/widgets/RichTextLabel.h"
#include "engine/widgets/ScrollBar.h"
#include "engine/window/OffscreenCanvas.h"
#include "platform/openai/OpenAIClient.h"

namespace {

constexpr int kChunks = 4000;

// The app with its chat screen up, and the answer label and its scroll bar.
struct App : bench::OffscreenApp {
  App() : OffscreenApp("frame-bench") {
    auto* object = host->runtime().Find("responseText");
    answer = object ? object->GetComponent<engine::RichTextLabel>() : nullptr;
    auto* bar = host->runtime().Find("chatScrollBar");
    scrollBar = bar ? bar->GetComponent<engine::ScrollBar>() : nullptr;
  }

  engine::RichTextLabel* answer = nullptr;
  engine::ScrollBar* scrollBar = nullptr;
};

App& TheApp() { return bench::SharedApp<App>(); }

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
  // The main thread's CPU a frame as well: what the frame costs on a machine busy with other
  // work, whose wall time also holds the waits for a core.
  std::vector<double> frameCpu;
  double shownAfterMs = -1;
  for (auto _ : state) {
    app.answer->SetText("");
    bool done = false;
    // As the conversation engine does: the chunks that came since the last partial result go
    // on the end of the answer, which the label is then given.
    std::string answer;
    size_t joined = 0;
    client.StreamChatCompletion(
        request,
        [&](const std::vector<platform::ChatChunk>& chunks) {
          for (size_t i = joined; i < chunks.size(); ++i) {
            if (chunks[i].choices.empty()) continue;
            if (const auto& content = chunks[i].choices.front().delta.content) answer += *content;
          }
          joined = chunks.size();
          app.answer->SetText(answer);
          if (app.scrollBar) app.scrollBar->SetValue(0);
        },
        [&](const platform::ChatResult&) { done = true; });
    auto next = Clock::now();
    for (;;) {
      const auto start = Clock::now();
      const double cpuStart = bench::CpuSeconds(CLOCK_THREAD_CPUTIME_ID);
      client.Pump();
      app.Frame();
      app.canvas->Draw();
      const auto end = Clock::now();
      frameCpu.push_back((bench::CpuSeconds(CLOCK_THREAD_CPUTIME_ID) - cpuStart) * 1e3);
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
  state.counters["frame_p95_target_at_most_ms"] = 8;
  state.counters["frame_max_ms"] = sorted.back();
  std::sort(frameCpu.begin(), frameCpu.end());
  state.counters["frame_cpu_p50_ms"] = frameCpu[frameCpu.size() / 2];
  state.counters["frame_cpu_p95_ms"] =
      frameCpu[static_cast<size_t>(0.95 * static_cast<double>(frameCpu.size() - 1))];
  state.counters["shown_after_last_byte_ms"] = shownAfterMs;
  state.counters["whole"] = app.answer->Text() == whole ? 1 : 0;
}
BENCHMARK(BM_LongAnswerStream)
    ->Arg(4000)
    ->Arg(64000)
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

// What one streamed update costs on the path the app draws, at its rate of one update a
// frame, early in an answer and deep into a long one, side by side: the answer already holds
// kShortAnswer or kLongAnswer chunks, then kPacedUpdates updates follow, each bringing three
// more chunks; every update adds the new chunks to `answer` and hands it on (`show`), then a
// frame runs and the canvas is drawn. The two take turns over kPacedRounds rounds. Reported:
// main-thread CPU per update for each (median over the rounds) and their ratio, long over
// short, median with its smallest and largest value, beside the flat target of 1.
void PacedShortVsLong(benchmark::State& state, App& app, bool arabic, std::string& answer,
                      const std::function<void()>& show) {
  constexpr int kShortAnswer = 1000;
  constexpr int kLongAnswer = 64000;
  constexpr int kPacedUpdates = 300;
  constexpr int kPacedRounds = 3;
  constexpr int kChunksPerUpdate = 3;
  static const char* kEnglish[] = {"The ",  "answer", " grows", " as",   " it", " arrives",
                                   ", one", " chunk", " at a",  " time", ".",   "\n\n"};
  static const char* kArabic[] = {"\u0627\u0644\u062c\u0648\u0627\u0628 ",
                                  "\u064a\u0643\u0628\u0631 ",
                                  "\u0643\u0644\u0645\u0627 ",
                                  "\u0648\u0635\u0644 ",
                                  "\u062c\u0632\u0621 ",
                                  "\u062c\u062f\u064a\u062f. "};
  auto chunkText = [&](int i) -> std::string {
    return arabic ? kArabic[i % std::size(kArabic)] : kEnglish[i % std::size(kEnglish)];
  };
  auto makeChunks = [&](int count) {
    std::vector<platform::ChatChunk> chunks(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
      chunks[static_cast<size_t>(i)].choices.emplace_back();
      chunks[static_cast<size_t>(i)].choices.back().delta.content = chunkText(i);
    }
    return chunks;
  };
  // As the conversation engine's partial result: the chunks that came since the one before go
  // on the end of the answer, then it is shown.
  size_t joined = 0;
  auto update = [&](const std::vector<platform::ChatChunk>& chunks) {
    for (size_t i = joined; i < chunks.size(); ++i)
      if (const auto& content = chunks[i].choices.front().delta.content) answer += *content;
    joined = chunks.size();
    show();
    app.Frame();
    app.canvas->Draw();
  };
  // Main-thread CPU seconds per update over kPacedUpdates, after an answer of `prior` chunks.
  auto pacedCost = [&](int prior) {
    std::vector<platform::ChatChunk> chunks = makeChunks(prior);
    answer.clear();
    joined = 0;
    update(chunks);
    const double start = bench::CpuSeconds(CLOCK_THREAD_CPUTIME_ID);
    for (int u = 0; u < kPacedUpdates; ++u) {
      for (int c = 0; c < kChunksPerUpdate; ++c) {
        chunks.emplace_back();
        chunks.back().choices.emplace_back();
        chunks.back().choices.back().delta.content = chunkText(static_cast<int>(chunks.size()));
      }
      update(chunks);
    }
    return (bench::CpuSeconds(CLOCK_THREAD_CPUTIME_ID) - start) / kPacedUpdates;
  };
  std::vector<double> shortCost, longCost, ratios;
  for (auto _ : state) {
    for (int round = 0; round < kPacedRounds; ++round) {
      shortCost.push_back(pacedCost(kShortAnswer));
      longCost.push_back(pacedCost(kLongAnswer));
      ratios.push_back(longCost.back() / shortCost.back());
    }
  }
  auto median = [](std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
  };
  state.counters["short_answer_chunks"] = kShortAnswer;
  state.counters["long_answer_chunks"] = kLongAnswer;
  state.counters["update_cpu_us_after_short"] = median(shortCost) * 1e6;
  state.counters["update_cpu_us_after_long"] = median(longCost) * 1e6;
  state.counters["long_over_short_median"] = median(ratios);
  state.counters["long_over_short_min"] = *std::min_element(ratios.begin(), ratios.end());
  state.counters["long_over_short_max"] = *std::max_element(ratios.begin(), ratios.end());
  state.counters["long_over_short_target_flat"] = 1;
}

// The answer handed to the chat screen as the conversation engine does (the Markdown label, or
// in the Arabic interface the shaped and wrapped lines).
void BM_StreamedUpdateShortVsLong(benchmark::State& state) {
  const bool arabic = state.range(0) != 0;
  App& app = TheApp();
  auto* engine = StreamResponse::Instance();
  if (!app.answer || !engine) {
    state.SkipWithError("no chat screen");
    return;
  }
  const bool wasArabic = engine->isArabic;
  engine->isArabic = arabic;
  PacedShortVsLong(state, app, arabic, engine->AIMessage,
                   [engine] { engine->onAnswerChanged.Invoke(engine->AIMessage); });
  engine->isArabic = wasArabic;
  engine->AIMessage.clear();
  app.answer->SetText("");
}
// 0: the English interface (Markdown), 1: the Arabic one.
BENCHMARK(BM_StreamedUpdateShortVsLong)
    ->ArgName("arabic")
    ->Arg(0)
    ->Arg(1)
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

// The same with the conversation view open over the chat screen: the answer grows in the
// view's assistant bubble (made from its template), shown in it as the view does on each
// update that brought more, and scrolled to its end.
void BM_ViewBubbleUpdateShortVsLong(benchmark::State& state) {
  App& app = TheApp();
  auto* ui = UIManager::Instance();
  engine::SceneObject* view = ui ? ui->chatHistoryPanel.Get() : nullptr;
  engine::SceneObject* parent = ui ? ui->HistoryMessageParent.Get() : nullptr;
  if (!view || !parent || !ui->assistantBubbleTemplate) {
    state.SkipWithError("no conversation view");
    return;
  }
  const bool wasActive = view->ActiveSelf();
  view->SetActive(true);
  engine::SceneObject& bubble =
      app.host->runtime().Instantiate(ui->assistantBubbleTemplate, *parent);
  std::string answer;
  PacedShortVsLong(state, app, false, answer, [&answer, &bubble, ui] {
    ShowMessageInBubble(bubble, answer);
    if (auto* bar = ui->HistoryScrollbar.Get()) bar->SetValue(0);
  });
  app.host->runtime().Destroy(bubble);
  view->SetActive(wasActive);
  app.Frame();
}
BENCHMARK(BM_ViewBubbleUpdateShortVsLong)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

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
