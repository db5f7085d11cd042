// The app's memory, summed over all of its processes (the app and anything it starts), with
// 1,000 stored conversations: at rest once the chat screen is up, and after a 4,000-chunk
// answer has streamed in and been saved. The app binary runs as a user starts it: headless, and
// in a window on a private Xvfb server (the X server is not the app's and is not counted).
//
// Two figures each time, beside the targets:
//  - peak_rss_MB: the sum of each process's peak resident set (VmHWM), the one peak the kernel
//    keeps. It counts every page of a shared library in full, though other programs share
//    them; it is the figure compared with the targets, since a sum under a target here is
//    under it by any other count too.
//  - pss_MB: the sum of each process's proportional set now (smaps_rollup's Pss), which
//    divides a shared page among the processes that map it; the machine's own share of the
//    app's memory, reported beside it.
//
// The answer comes from a loopback server of this benchmark (--model-url), streamed as a
// service streams it; the embedded backend still runs in the app as in every start.
// TULVOR_APP names the binary (default: the one of this build); TULVOR_APP_BASE may name a
// second one (an older build), measured in the same run and reported beside it with base_.
// Nothing is left behind.
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "AppProcess.h"
#include "ConversationData.h"
#include "StreamServer.h"

namespace {

namespace fs = std::filesystem;

constexpr int kStored = 1000;
constexpr int kAnswerChunks = 4000;
constexpr double kHeadlessTargetMb = 40;
constexpr double kWindowRestTargetMb = 60;
constexpr double kWindowAnswerTargetMb = 70;

struct TreeMemory {
  double peakRssMb = 0;
  double pssMb = 0;
  int processes = 0;
};

TreeMemory MeasureTree(pid_t root) {
  TreeMemory memory;
  for (pid_t pid : bench::ProcessTree(root)) {
    memory.peakRssMb += bench::ProcessFigureMb(pid, "status", "VmHWM");
    memory.pssMb += bench::ProcessFigureMb(pid, "smaps_rollup", "Pss");
    ++memory.processes;
  }
  return memory;
}

struct Figures {
  bool ok = false;
  std::string failure;
  TreeMemory atRest;
  TreeMemory afterAnswer;
};

// The stored conversations, written once and copied into each run's data folder.
const std::string& StoredFolder() {
  struct Stored {
    std::string folder = (fs::temp_directory_path() / "memory-bench-stored-XXXXXX").string();
    Stored() {
      if (!::mkdtemp(folder.data())) std::abort();
      bench::WriteStoredConversations(folder, kStored);
    }
    ~Stored() { fs::remove_all(folder); }
  };
  static const Stored stored;
  return stored.folder;
}

// Runs frames until `query` prints `expected`, at most `seconds` of real time.
bool AwaitConsole(const bench::Child& child, const std::string& query, const std::string& expected,
                  double seconds) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (std::chrono::steady_clock::now() < end) {
    bench::Send(child, query);
    if (bench::ReadLine(child, 10) == expected) return true;
    bench::Send(child, "wait 0.2");
  }
  return false;
}

Figures Measure(const std::string& app, bool window) {
  Figures figures;
  std::string data = (fs::temp_directory_path() / "memory-bench-XXXXXX").string();
  if (!::mkdtemp(data.data())) std::abort();
  fs::copy(StoredFolder(), data + "/ChatSessions", fs::copy_options::recursive);
  bench::StreamServer server(bench::ChatStreamBody(kAnswerChunks), 4);
  std::unique_ptr<bench::Xvfb> x;
  std::vector<std::string> env;
  std::vector<std::string> args = {app,           window ? "--console" : "--headless",
                                   "--data-dir",  data,
                                   "--model-url", server.BaseUrl()};
  if (window) {
    x = std::make_unique<bench::Xvfb>();
    if (x->display < 0) {
      fs::remove_all(data);
      figures.failure = "no window (Xvfb missing?)";
      return figures;
    }
    env.push_back("DISPLAY=:" + std::to_string(x->display));
    env.push_back("SDL_AUDIODRIVER=dummy");
    args.insert(args.end(), {"--scale", "0.5"});
  }
  bench::Child child = bench::Spawn(args, env, true);
  if (child.pid <= 0) {
    figures.failure = "the app did not start";
  } else {
    bench::Send(child, "ready 60");
    if (bench::ReadLine(child, 70) != "ok") {
      figures.failure = "the app did not get ready";
    } else {
      // A while at rest, frames running (headless runs run them only inside a command).
      bench::Send(child, "wait 3");
      std::this_thread::sleep_for(std::chrono::seconds(4));
      figures.atRest = MeasureTree(child.pid);
      bench::Send(child, "set inputText Tell me a long story.");
      bench::Send(child, "submit inputText");
      if (!AwaitConsole(child, "interactable sendMessageButton", "0", 10) ||
          !AwaitConsole(child, "interactable sendMessageButton", "1", 120)) {
        figures.failure = "the answer did not finish";
      } else {
        bench::Send(child, "wait 2");
        std::this_thread::sleep_for(std::chrono::seconds(3));
        figures.afterAnswer = MeasureTree(child.pid);
        figures.ok = true;
      }
    }
    bench::Stop(child);
  }
  fs::remove_all(data);
  return figures;
}

void Report(benchmark::State& state, bool window) {
  const char* base = std::getenv("TULVOR_APP_BASE");
  Figures figures, before;
  for (auto _ : state) {
    if (base && *base) before = Measure(base, window);
    figures = Measure(bench::AppPath(), window);
  }
  if (!figures.ok) {
    state.SkipWithError(figures.failure.c_str());
    return;
  }
  auto put = [&state](const std::string& prefix, const Figures& f) {
    state.counters[prefix + "rest_peak_rss_MB"] = f.atRest.peakRssMb;
    state.counters[prefix + "rest_pss_MB"] = f.atRest.pssMb;
    state.counters[prefix + "answer_peak_rss_MB"] = f.afterAnswer.peakRssMb;
    state.counters[prefix + "answer_pss_MB"] = f.afterAnswer.pssMb;
  };
  state.counters["processes"] = figures.afterAnswer.processes;
  put("", figures);
  if (before.ok) put("base_", before);
  if (window) {
    state.counters["rest_target_at_most_MB"] = kWindowRestTargetMb;
    state.counters["answer_target_at_most_MB"] = kWindowAnswerTargetMb;
  } else {
    state.counters["answer_target_at_most_MB"] = kHeadlessTargetMb;
  }
}

void BM_HeadlessMemory(benchmark::State& state) { Report(state, false); }
void BM_WindowMemory(benchmark::State& state) { Report(state, true); }

BENCHMARK(BM_HeadlessMemory)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(BM_WindowMemory)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
