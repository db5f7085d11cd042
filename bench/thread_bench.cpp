// The chat screen's thread with a long conversation: 200 turns, each a question and an answer
// of about 2 KB of Markdown (headings, lists, emphasis, a code block), on the app's main scene
// drawn with the software renderer at 1 pixel per unit (no window, no vsync).
//
// BM_OpenLongConversation: a stored conversation of 200 turns opened from the history list
// as a tap does (HistoryMessageList::Click: the conversation view builds its bubbles), then the
// first frame (the thread builds its bubbles as well, everything is laid out) and its drawing.
// Target: under 50 ms.
//
// BM_ThreadScrollFrame: with that conversation in the thread and the view closed, one frame
// (components and layout) plus drawing the canvas while the thread scrolls by a wheel notch
// a frame, down and back up. Reported: the frame time (median, 95th percentile, longest).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "ConversationData.h"
#include "OffscreenApp.h"
#include "app/chat/StreamResponse.h"
#include "app/chat/UIManager.h"
#include "app/core/AppHost.h"
#include "app/history/HistoryMessageList.h"
#include "engine/runtime/Runtime.h"
#include "engine/time/Clock.h"
#include "engine/widgets/ScrollView.h"
#include "engine/window/OffscreenCanvas.h"

namespace {

constexpr int kTurns = 200;

// An answer of about 2 KB: a heading, paragraphs with emphasis, a list and a code block.
std::string MarkdownAnswer(std::mt19937& rng, int turn) {
  std::string text = "## Part " + std::to_string(turn) + "\n\n";
  text += bench::Prose(rng, 420) + " **" + bench::Prose(rng, 30) + "** and *" +
          bench::Prose(rng, 20) + "*.\n\n";
  for (int i = 0; i < 4; ++i) text += "- " + bench::Prose(rng, 90) + "\n";
  text +=
      "\n```python\ndef step(value):\n    return value * 2 + " + std::to_string(turn) + "\n```\n\n";
  text += bench::Prose(rng, 2048 - std::min<size_t>(2048, text.size() + 1));
  return text;
}

ChatList LongConversation() {
  std::mt19937 rng(7);
  ChatList messages;
  messages.push_back({"system", "You are a helpful assistant."});
  for (int i = 0; i < kTurns; ++i) {
    messages.push_back({"user", "Question " + std::to_string(i) + ": " + bench::Prose(rng, 80)});
    ChatMessage answer{"assistant", MarkdownAnswer(rng, i)};
    answer.Model = "gpt-4o-mini";
    answer.Time = "2027-01-01T10:00:00";
    answer.Duration = 3.2;
    answer.CompletionTokens = 480;
    messages.push_back(std::move(answer));
  }
  return messages;
}

// The app with its chat screen up, the suggestion categories closed.
struct ThreadApp : bench::OffscreenApp {
  ThreadApp() : OffscreenApp("thread-bench") {
    if (auto* categories = UIManager::Instance()->CategoriesPanel.Get())
      categories->SetActive(false);
  }
};

ThreadApp& TheApp() { return bench::SharedApp<ThreadApp>(); }

double Percentile(std::vector<double> values, double p) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[std::min(values.size() - 1, static_cast<size_t>(p * (values.size() - 1) + 0.5))];
}

void BM_OpenLongConversation(benchmark::State& state) {
  ThreadApp& app = TheApp();
  UIManager& ui = *UIManager::Instance();
  auto* parent = ui.HistoryParent.Get();
  if (!parent || !ui.historyEntryTemplate) {
    state.SkipWithError("no history list in the scene");
    return;
  }
  const ChatList stored = LongConversation();
  std::vector<double> times;
  for (auto _ : state) {
    state.PauseTiming();
    // A fresh entry holding the stored conversation, as the history list makes it.
    engine::SceneObject& entry = app.host->runtime().Instantiate(ui.historyEntryTemplate, *parent);
    auto* list = entry.GetComponent<HistoryMessageList>();
    list->messagesOnHistory = std::make_shared<ChatList>(stored);
    list->filePath = app.dataDir + "/ChatSessions/2027-01-01_10-00-00.json";
    app.FrameAndDraw();
    state.ResumeTiming();
    const auto start = std::chrono::steady_clock::now();
    list->Click();
    app.FrameAndDraw();
    times.push_back(
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
            .count());
    state.PauseTiming();
    // Closed again, and the entry gone, for the next round.
    ui.OnClickCloseHistory();
    app.host->runtime().Destroy(entry);
    for (int i = 0; i < 3; ++i) app.FrameAndDraw();
    state.ResumeTiming();
  }
  state.counters["median_ms"] = Percentile(times, 0.5);
  state.counters["max_ms"] = Percentile(times, 1);
  state.counters["bubbles"] = static_cast<double>(ui.HistoryMessageParent->Children().size());
}
BENCHMARK(BM_OpenLongConversation)->Unit(benchmark::kMillisecond)->Iterations(10)->UseRealTime();

void BM_ThreadScrollFrame(benchmark::State& state) {
  ThreadApp& app = TheApp();
  UIManager& ui = *UIManager::Instance();
  auto* scroll = ui.chatScroll.Get();
  if (!scroll || !ui.ThreadParent) {
    state.SkipWithError("no thread in the scene");
    return;
  }
  // The long conversation as the live one, its thread built and laid out.
  StreamResponse::Instance()->messages = std::make_shared<ChatList>(LongConversation());
  for (int i = 0; i < 4; ++i) app.FrameAndDraw();
  ui.OnTextClicked();  // the user scrolls: the view stays where it is put
  std::vector<double> frames;
  float direction = 1;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    if (scroll->Offset() >= scroll->MaxOffset()) direction = -1;
    if (scroll->Offset() <= 0) direction = 1;
    scroll->ScrollBy(direction * scroll->wheelStep);
    app.FrameAndDraw();
    frames.push_back(
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
            .count());
  }
  state.counters["median_ms"] = Percentile(frames, 0.5);
  state.counters["p95_ms"] = Percentile(frames, 0.95);
  state.counters["max_ms"] = Percentile(frames, 1);
  state.counters["bubbles"] = static_cast<double>(ui.ThreadParent->Children().size());
  state.counters["content_units"] = scroll->ContentHeight();
}
BENCHMARK(BM_ThreadScrollFrame)->Unit(benchmark::kMillisecond)->Iterations(600)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
