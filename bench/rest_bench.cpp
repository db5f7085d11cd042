// The app at rest: its CPU share of one core over 10 seconds of real time, measured from 10
// seconds after the chat screen is up (past the time after which decorations rest) while
// nothing happens, beside its target; windowed runs also report frames drawn a second. The app
// binary runs as a process of its own, exactly as a user starts it, on an empty data folder and the
// embedded backend (with a key set, so that the device's real network state is watched as on a
// configured install).
//
// BM_HeadlessAtRest   `tulvor --headless`, running frames through the console's `wait`
// BM_WindowAtRest     `tulvor --console` in a window on a private Xvfb server (no window
//                     manager); the X server's own CPU share is reported beside it
// BM_WindowAtRestFocused  the same with the keyboard focus given to the window (xdotool), so
//                     that its decorations surely move
//
// BM_WindowPeakMemory/N  peak resident memory (VmHWM) of the windowed app on N stored
//                     conversations of 20 messages, once it is ready and has run a while
//
// TULVOR_APP names the binary (default: the one of this build). TULVOR_APP_BASE may name a
// second binary (an older build), measured in the same run; the ratio of the two is reported.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "AppProcess.h"
#include "ConversationData.h"

namespace {

namespace fs = std::filesystem;
using bench::Child;
using bench::ReadLine;
using bench::Send;
using bench::Spawn;
using bench::Stop;
using bench::Xvfb;

constexpr double kMeasureSeconds = 10;
// Seconds from ready to the measure: past the time after which the decorations rest.
constexpr double kSettleSeconds = 10;
constexpr double kWindowTargetPct = 1.0;
constexpr double kHeadlessTargetPct = 0.2;

// CPU seconds a process has used so far: the nanosecond run times of its threads
// (/proc/PID/task/*/schedstat), which are finer than the clock ticks of /proc/PID/stat.
double ProcessCpu(pid_t pid) {
  double total = 0;
  std::error_code ec;
  for (const auto& task : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
    std::ifstream in(task.path() / "schedstat");
    unsigned long long ns = 0;
    if (in >> ns) total += static_cast<double>(ns) * 1e-9;
  }
  return total;
}

struct RestFigures {
  bool ok = false;
  double appShare = 0;         // of one core
  double serverShare = 0;      // the X server's, for windowed runs
  double peakMb = 0;           // the app's peak resident memory
  double drawsPerSecond = -1;  // windowed runs: frames drawn and presented
};

enum class Mode { Headless, Window, FocusedWindow };

RestFigures MeasureAtRest(const std::string& app, Mode mode, int storedConversations = 0) {
  const bool window = mode != Mode::Headless;
  RestFigures figures;
  std::string pattern = (fs::temp_directory_path() / "rest-bench-XXXXXX").string();
  if (!::mkdtemp(pattern.data())) std::abort();
  if (storedConversations > 0) {
    // Written once (each save is flushed to disk), copied for every run.
    struct Stored {
      std::string folder = (fs::temp_directory_path() / "rest-bench-stored-XXXXXX").string();
      explicit Stored(int count) {
        if (!::mkdtemp(folder.data())) std::abort();
        bench::WriteStoredConversations(folder, count);
      }
      ~Stored() { fs::remove_all(folder); }
    };
    static const Stored written(storedConversations);
    fs::copy(written.folder, pattern + "/ChatSessions", fs::copy_options::recursive);
  }
  std::unique_ptr<Xvfb> x;
  std::vector<std::string> env = {"OPENAI_API_KEY=sk-rest-bench"};
  std::vector<std::string> args = {app, window ? "--console" : "--headless", "--data-dir", pattern};
  if (window) {
    x = std::make_unique<Xvfb>();
    if (x->display < 0) {
      fs::remove_all(pattern);
      return figures;
    }
    env.push_back("DISPLAY=:" + std::to_string(x->display));
    env.push_back("SDL_AUDIODRIVER=dummy");
    args.insert(args.end(), {"--scale", "0.5"});
  }
  Child child = Spawn(args, env, true);
  if (child.pid > 0) {
    Send(child, "ready 60");
    if (ReadLine(child, 70) == "ok") {
      // Headless runs only run frames inside a command; the window runs them all the time.
      if (!window) Send(child, "wait " + std::to_string(kSettleSeconds + kMeasureSeconds + 2));
      if (mode == Mode::FocusedWindow) {
        Child focus = Spawn({"xdotool", "search", "--sync", "--name", "Tulvor AI", "windowfocus"},
                            {"DISPLAY=:" + std::to_string(x->display)}, false);
        int status = 0;
        if (focus.pid > 0) waitpid(focus.pid, &status, 0);
      }
      std::this_thread::sleep_for(std::chrono::duration<double>(kSettleSeconds));
      // The window's count of drawn frames, read by the console at both ends.
      auto drawn = [&]() -> double {
        if (!window) return -1;
        Send(child, "drawn");
        const std::string line = ReadLine(child, 10);
        return line.empty() ? -1 : std::atof(line.c_str());
      };
      const double drawnStart = drawn();
      const double appStart = ProcessCpu(child.pid);
      const double serverStart = x ? ProcessCpu(x->server.pid) : 0;
      auto start = std::chrono::steady_clock::now();
      std::this_thread::sleep_for(std::chrono::duration<double>(kMeasureSeconds));
      const double wall =
          std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      figures.appShare = (ProcessCpu(child.pid) - appStart) / wall;
      if (x) figures.serverShare = (ProcessCpu(x->server.pid) - serverStart) / wall;
      const double drawnEnd = drawn();
      if (drawnStart >= 0 && drawnEnd >= 0) figures.drawsPerSecond = (drawnEnd - drawnStart) / wall;
      figures.peakMb = bench::ProcessFigureMb(child.pid, "status", "VmHWM");
      figures.ok = true;
    }
    Stop(child);
  }
  fs::remove_all(pattern);
  return figures;
}

void AtRest(benchmark::State& state, Mode mode) {
  const bool window = mode != Mode::Headless;
  const char* base = std::getenv("TULVOR_APP_BASE");
  const int stored = static_cast<int>(state.range(0));
  RestFigures now, before;
  for (auto _ : state) {
    // Interleaved, so that both see the same machine.
    if (base && *base) before = MeasureAtRest(base, mode, stored);
    now = MeasureAtRest(bench::AppPath(), mode, stored);
  }
  if (!now.ok) {
    state.SkipWithError(window ? "no window at rest (Xvfb missing?)" : "the app did not get ready");
    return;
  }
  state.counters["cpu_share_pct"] = now.appShare * 100;
  state.counters["target_at_most_pct"] = window ? kWindowTargetPct : kHeadlessTargetPct;
  if (window) state.counters["xserver_share_pct"] = now.serverShare * 100;
  if (window) state.counters["draws_per_s"] = now.drawsPerSecond;
  if (before.ok) {
    state.counters["base_cpu_share_pct"] = before.appShare * 100;
    if (window) state.counters["base_xserver_share_pct"] = before.serverShare * 100;
    if (window) state.counters["base_draws_per_s"] = before.drawsPerSecond;
    if (now.appShare > 0) state.counters["base_over_now"] = before.appShare / now.appShare;
  }
}

void BM_HeadlessAtRest(benchmark::State& state) { AtRest(state, Mode::Headless); }
void BM_WindowAtRest(benchmark::State& state) { AtRest(state, Mode::Window); }
void BM_WindowAtRestFocused(benchmark::State& state) { AtRest(state, Mode::FocusedWindow); }
void BM_WindowPeakMemory(benchmark::State& state) {
  const char* base = std::getenv("TULVOR_APP_BASE");
  const int stored = static_cast<int>(state.range(0));
  RestFigures now, before;
  for (auto _ : state) {
    if (base && *base) before = MeasureAtRest(base, Mode::Window, stored);
    now = MeasureAtRest(bench::AppPath(), Mode::Window, stored);
  }
  if (!now.ok) {
    state.SkipWithError("no window (Xvfb missing?)");
    return;
  }
  state.counters["peak_rss_MB"] = now.peakMb;
  if (before.ok) state.counters["base_peak_rss_MB"] = before.peakMb;
}

// The argument is the number of stored conversations.
BENCHMARK(BM_HeadlessAtRest)
    ->Arg(0)
    ->Arg(1000)
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();
BENCHMARK(BM_WindowAtRest)
    ->Arg(0)
    ->Arg(1000)
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();
BENCHMARK(BM_WindowAtRestFocused)
    ->Arg(1000)
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();
BENCHMARK(BM_WindowPeakMemory)->Arg(1000)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
