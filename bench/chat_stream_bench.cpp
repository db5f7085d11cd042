// A long answer streamed from the loopback chat stand-in through the OpenAI client into a
// rich-text answer label, updated the way the conversation engine updates it: on every partial
// result the whole answer is rebuilt from all chunks so far and set on the label, and the label
// is laid out at its width as drawing it would.
//
// BM_PartialUpdate/N       one update at N chunks: rebuild, set, lay out
// BM_RebuildAndSet/N       the same without the layout
// BM_PartialUpdateArabic/N one update at N chunks of an Arabic answer in the Arabic interface:
//                          rebuild, shape and wrap (SetAndWrapArabicText), set, lay out
// BM_StreamThroughEngine   the whole 4,000-chunk stream: client pumped by the runtime's frame,
//                          every partial result rebuilt and set, the label laid out once per
//                          frame that changed it
// BM_StoredHistoryMemory/N an app started on N stored conversations of 20 messages: peak RSS
//                          of a fresh process (forked), and the time to start
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "ConversationData.h"
#include "StreamLoop.h"
#include "app/chat/StreamResponse.h"
#include "app/core/AppHost.h"
#include "app/history/HistoryManager.h"
#include "engine/runtime/Runtime.h"
#include "engine/time/Clock.h"
#include "engine/widgets/LabelLayout.h"
#include "engine/widgets/RichTextLabel.h"
#include "platform/openai/OpenAIClient.h"
#include "server/chat/ChatStandIn.h"

namespace {

namespace fs = std::filesystem;

constexpr int kChunks = 4000;
constexpr int kLongChunks = 64000;  // the longest answer the update benchmarks use
constexpr float kLabelWidth = 700;
constexpr float kFontSize = 30;  // the answer label's size

// Peak resident memory, in MB, of this process so far.
double PeakRssMb() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;  // kilobytes on Linux
}
double CurrentRssMb() {
  long pages = 0;
  long resident = 0;
  std::ifstream("/proc/self/statm") >> pages >> resident;
  return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) /
         (1024.0 * 1024.0);
}

// Starts the app on a data folder holding `count` stored conversations in a forked child (a
// fresh process apart from this one's pages) and reports what the child measured.
struct MemoryFigures {
  double rssBeforeMb = 0;
  double rssAfterMb = 0;
  double peakAfterMb = 0;
  double startMs = 0;
  double loaded = 0;
};

MemoryFigures MeasureInChild(const std::string& dataDir) {
  int pipeFds[2];
  if (pipe(pipeFds) != 0) std::abort();
  pid_t child = fork();
  if (child == 0) {
    close(pipeFds[0]);
    MemoryFigures figures;
    figures.rssBeforeMb = CurrentRssMb();
    auto start = std::chrono::steady_clock::now();
    AppOptions options;
    options.dataDir = dataDir;
    options.manualClock = true;
    auto host = std::make_unique<AppHost>(options);
    host->Start();
    for (int i = 0; i < 10; ++i) {
      host->manualClock()->Advance(1.0 / 60);
      host->runtime().Frame();
    }
    figures.startMs =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    figures.loaded = static_cast<double>(HistoryManager::Instance()->AllChatHistroy.size());
    figures.rssAfterMb = CurrentRssMb();
    // The kernel updates the high-water mark lazily; the current size may be above it.
    figures.peakAfterMb = std::max(PeakRssMb(), figures.rssAfterMb);
    if (write(pipeFds[1], &figures, sizeof figures) != static_cast<ssize_t>(sizeof figures))
      _exit(1);
    _exit(0);
  }
  close(pipeFds[1]);
  MemoryFigures figures;
  ssize_t got = read(pipeFds[0], &figures, sizeof figures);
  close(pipeFds[0]);
  int status = 0;
  waitpid(child, &status, 0);
  if (got != static_cast<ssize_t>(sizeof figures) || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
    std::abort();
  return figures;
}

void BM_StoredHistoryMemory(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  std::string pattern = (fs::temp_directory_path() / "chat-stream-bench-XXXXXX").string();
  if (!::mkdtemp(pattern.data())) std::abort();
  const std::string dataDir = pattern;
  const std::string sessions = dataDir + "/ChatSessions";
  fs::create_directories(sessions);
  uint64_t bytes = 0;
  for (const auto& path : bench::WriteStoredConversations(sessions, count))
    bytes += fs::file_size(path);
  MemoryFigures figures;
  for (auto _ : state) figures = MeasureInChild(dataDir);
  fs::remove_all(dataDir);
  state.counters["stored_MB"] = static_cast<double>(bytes) / 1e6;
  state.counters["loaded"] = figures.loaded;
  state.counters["start_ms"] = figures.startMs;
  state.counters["rss_before_MB"] = figures.rssBeforeMb;
  state.counters["rss_after_MB"] = figures.rssAfterMb;
  state.counters["peak_rss_MB"] = figures.peakAfterMb;
}
// Registered first, so it runs while no other thread of this process exists and the fork is
// clean.
BENCHMARK(BM_StoredHistoryMemory)->Arg(0)->Arg(1000)->Iterations(1)->Unit(benchmark::kMillisecond);

// What the partial-result step does with the chunks: the first choice's delta content of
// every chunk, joined.
std::string RebuildAnswer(const std::vector<platform::ChatChunk>& chunks) {
  std::string answer;
  for (const auto& chunk : chunks) {
    if (chunk.choices.empty()) continue;
    if (const auto& content = chunk.choices.front().delta.content) answer += *content;
  }
  return answer;
}

// A scene of one answer label, 700 wide, on a manual clock.
struct AnswerScene {
  engine::ManualClock clock;
  engine::Runtime runtime{clock};
  engine::RichTextLabel* label = nullptr;

  AnswerScene() {
    runtime.LoadScene([this](engine::SceneObject& root) {
      auto& object = root.AddChild("responseText");
      object.transform.sizeDelta = {kLabelWidth, 1200};
      label = &object.AddComponent<engine::RichTextLabel>();
      label->fontSize = kFontSize;
      label->colorPresets["Copy"] = {};
    });
    runtime.Frame();
  }
  void Frame() {
    clock.Advance(1.0 / 60);
    runtime.Frame();
  }
};

// One streamed answer of kLongChunks chunks: about 320 KB of prose, taken from the stand-in
// through the client once, so that the update benchmarks work on the chunks the client really
// makes.
struct StreamedAnswer {
  std::vector<platform::ChatChunk> chunks;
  StreamedAnswer() {
    server::ChatStandIn standIn;
    standIn.Endpoint().SetReply(Reply(kLongChunks));
    platform::OpenAIOptions options;
    options.baseUrl = standIn.BaseUrl();
    options.maxChunks = 1000000;
    platform::OpenAIClient client("sk-bench", options);
    bench::StreamOnce(
        client, Request(), [&](const std::vector<platform::ChatChunk>& all) { chunks = all; },
        [&] { client.Pump(); });
    if (chunks.size() < kLongChunks) std::abort();
  }
  static server::ChatReply Reply(int count = kChunks) {
    std::mt19937 rng(99);
    server::ChatReply reply;
    reply.text = bench::Prose(rng, 5 * static_cast<size_t>(count));
    reply.chunkCount = count;
    return reply;
  }
  static platform::ChatRequest Request() {
    platform::ChatRequest request;
    request.Model = "bench";
    request.Messages = {{"system", "You are a benchmark."}, {"user", "Say a lot."}};
    request.Temperature = 0.7f;
    request.MaxTokens = 1024;
    request.Stream = true;
    return request;
  }
};

const StreamedAnswer& Answer() {
  static StreamedAnswer answer;
  return answer;
}

// One update at `count` chunks. The list is the client's own up to that chunk; the last
// chunk's text changes in every iteration, so that each update lays out a new text (the layout
// keeps its last results) that shares all but its end with the one before, as in a stream.
template <bool kLayOut>
void PartialUpdate(benchmark::State& state) {
  const auto& all = Answer().chunks;
  std::vector<platform::ChatChunk> chunks(all.begin(), all.begin() + state.range(0));
  auto withText = std::find_if(chunks.rbegin(), chunks.rend(), [](const platform::ChatChunk& c) {
    return !c.choices.empty() && c.choices.front().delta.content &&
           !c.choices.front().delta.content->empty();
  });
  if (withText == chunks.rend()) std::abort();
  std::string& last = *withText->choices.front().delta.content;
  AnswerScene scene;
  size_t lines = 0;
  for (auto _ : state) {
    last.back() = last.back() == 'x' ? 'y' : 'x';
    scene.label->SetText(RebuildAnswer(chunks));
    if constexpr (kLayOut) {
      auto layout = engine::LayOutLabel(*scene.label);
      lines = layout->lines.size();
      benchmark::DoNotOptimize(layout);
    }
    benchmark::DoNotOptimize(scene.label->Text().data());
  }
  state.counters["answer_bytes"] = static_cast<double>(scene.label->Text().size());
  if (kLayOut) state.counters["lines"] = static_cast<double>(lines);
}
void BM_PartialUpdate(benchmark::State& state) { PartialUpdate<true>(state); }
void BM_RebuildAndSet(benchmark::State& state) { PartialUpdate<false>(state); }
BENCHMARK(BM_PartialUpdate)
    ->Arg(1000)
    ->Arg(4000)
    ->Arg(16000)
    ->Arg(64000)
    ->Unit(benchmark::kMicrosecond);

// The same answer's chunks carrying Arabic words instead, one word and its space a chunk.
std::vector<platform::ChatChunk> ArabicChunks() {
  static const char* const kWords[] = {
      "مرحبا",   "بك",       "في",      "تطبيق", "المساعد", "الذكي",  "الذي",
      "يجيب",    "عن",       "أسئلتك",  "بسرعة", "ووضوح",   "يمكنني", "مساعدتك",
      "الكتابة", "والترجمة", "اليومية", "الآن",  "هل",      "تريد",   "أن",
      "نبدأ",    "لا",       "شكرا",    "جميل",  "2024",    "(مثال)", "السلام"};
  std::mt19937 rng(7);
  std::uniform_int_distribution<size_t> pick(0, std::size(kWords) - 1);
  std::vector<platform::ChatChunk> chunks = Answer().chunks;
  for (auto& chunk : chunks)
    if (!chunk.choices.empty() && chunk.choices.front().delta.content)
      *chunk.choices.front().delta.content = std::string(kWords[pick(rng)]) + " ";
  return chunks;
}

void BM_PartialUpdateArabic(benchmark::State& state) {
  static const std::vector<platform::ChatChunk> all = ArabicChunks();
  std::vector<platform::ChatChunk> chunks(all.begin(), all.begin() + state.range(0));
  std::string& last = *std::find_if(chunks.rbegin(), chunks.rend(),
                                    [](const auto& c) {
                                      return !c.choices.empty() && c.choices.front().delta.content;
                                    })
                           ->choices.front()
                           .delta.content;
  const std::string word = last;
  AnswerScene scene;
  size_t lines = 0;
  bool flip = false;
  for (auto _ : state) {
    // A different last word each time, as the stream's growing end would be.
    flip = !flip;
    last = flip ? word : "سلام ";
    StreamResponse::SetAndWrapArabicText(*scene.label, RebuildAnswer(chunks), true);
    auto layout = engine::LayOutLabel(*scene.label);
    lines = layout->lines.size();
    benchmark::DoNotOptimize(layout);
  }
  state.counters["answer_bytes"] = static_cast<double>(scene.label->Text().size());
  state.counters["lines"] = static_cast<double>(lines);
}
BENCHMARK(BM_PartialUpdateArabic)->Arg(1000)->Arg(4000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RebuildAndSet)
    ->Arg(1000)
    ->Arg(4000)
    ->Arg(16000)
    ->Arg(64000)
    ->Unit(benchmark::kMicrosecond);

// The whole stream. The client is pumped at the start of each frame, as the app's conversation
// engine pumps it; the label is laid out after a frame that changed it.
void BM_StreamThroughEngine(benchmark::State& state) {
  server::ChatStandIn standIn;
  standIn.Endpoint().SetReply(StreamedAnswer::Reply());
  platform::OpenAIOptions options;
  options.baseUrl = standIn.BaseUrl();
  platform::OpenAIClient client("sk-bench", options);
  AnswerScene scene;
  scene.runtime.AddFramePump([&client] {
    client.Pump();
    return true;
  });
  double threadCpu = 0;
  double processCpu = 0;
  long long chunks = 0;
  long long frames = 0;
  long long updates = 0;
  long long layouts = 0;
  for (auto _ : state) {
    bool changed = false;
    const bench::StreamRun run = bench::StreamOnce(
        client, StreamedAnswer::Request(),
        [&](const std::vector<platform::ChatChunk>& all) {
          scene.label->SetText(RebuildAnswer(all));
          changed = true;
          ++updates;
        },
        [&] {
          scene.Frame();
          if (changed) {
            benchmark::DoNotOptimize(engine::LayOutLabel(*scene.label));
            changed = false;
            ++layouts;
          }
        });
    if (!run.ok) state.SkipWithError("stream failed");
    threadCpu += run.threadCpu;
    processCpu += run.processCpu;
    chunks += static_cast<long long>(run.chunks);
    frames += run.pumps;
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["chunks"] = static_cast<double>(chunks) / n;
  state.counters["frames"] = static_cast<double>(frames) / n;
  state.counters["updates"] = static_cast<double>(updates) / n;
  state.counters["layouts"] = static_cast<double>(layouts) / n;
  state.counters["main_cpu_per_chunk_us"] = threadCpu * 1e6 / static_cast<double>(chunks);
  state.counters["process_cpu_per_chunk_us"] = processCpu * 1e6 / static_cast<double>(chunks);
}
BENCHMARK(BM_StreamThroughEngine)->Unit(benchmark::kMillisecond)->UseRealTime();

// The client alone on the same stream, for the client's share of the above.
void BM_StreamClientOnly(benchmark::State& state) {
  server::ChatStandIn standIn;
  standIn.Endpoint().SetReply(StreamedAnswer::Reply());
  platform::OpenAIOptions options;
  options.baseUrl = standIn.BaseUrl();
  platform::OpenAIClient client("sk-bench", options);
  double threadCpu = 0;
  long long chunks = 0;
  for (auto _ : state) {
    const bench::StreamRun run =
        bench::StreamOnce(client, StreamedAnswer::Request(), {}, [&] { client.Pump(); });
    if (!run.ok) state.SkipWithError("stream failed");
    threadCpu += run.threadCpu;
    chunks += static_cast<long long>(run.chunks);
  }
  state.counters["chunks"] = static_cast<double>(chunks) / static_cast<double>(state.iterations());
  state.counters["client_cpu_per_chunk_us"] = threadCpu * 1e6 / static_cast<double>(chunks);
}
BENCHMARK(BM_StreamClientOnly)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
