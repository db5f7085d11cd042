// Loading and saving the stored conversations: 1,000 files of 20 messages (about 10 MB),
// against the time it takes merely to list and read the same files.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "ConversationData.h"
#include "StreamLoop.h"
#include "app/history/SessionFiles.h"
#include "platform/fs/AtomicFile.h"
#include "platform/fs/FolderListing.h"
#include "platform/json/ConversationJson.h"

namespace {

namespace fs = std::filesystem;

// A folder of `count` stored conversations, made once per size and removed at exit.
class Dataset {
 public:
  explicit Dataset(int count) {
    std::string pattern = (fs::temp_directory_path() / "history-bench-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) std::abort();
    folder_ = pattern;
    paths_ = bench::WriteStoredConversations(folder_, count);
    for (const auto& path : paths_) totalBytes_ += fs::file_size(path);
  }
  ~Dataset() { fs::remove_all(folder_); }

  const std::string& Folder() const { return folder_; }
  const std::vector<std::string>& Paths() const { return paths_; }
  uint64_t TotalBytes() const { return totalBytes_; }

 private:
  std::string folder_;
  std::vector<std::string> paths_;
  uint64_t totalBytes_ = 0;
};

Dataset& DatasetOf(int count) {
  static Dataset small(10);
  static Dataset large(1000);
  return count == 10 ? small : large;
}

void SetBytes(benchmark::State& state, const Dataset& data) {
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * data.TotalBytes()));
  state.counters["files"] = static_cast<double>(data.Paths().size());
  state.counters["MB"] = static_cast<double>(data.TotalBytes()) / 1e6;
}

// (a) List the folder and read every file's bytes: the floor for any load.
void BM_ListAndReadBytes(benchmark::State& state) {
  const Dataset& data = DatasetOf(static_cast<int>(state.range(0)));
  std::vector<platform::ListedFile> listed;
  std::string bytes;
  for (auto _ : state) {
    platform::ListFiles(data.Folder(), ".json", listed);
    size_t total = 0;
    for (const auto& file : listed) {
      platform::ReadWholeFile(data.Folder() + "/" + file.name, bytes);
      total += bytes.size();
    }
    benchmark::DoNotOptimize(total);
  }
  SetBytes(state, data);
}
BENCHMARK(BM_ListAndReadBytes)->Arg(1000)->Unit(benchmark::kMillisecond);

// Listing alone (names, sizes and modification times): the floor for a load that parses nothing.
void BM_ListOnly(benchmark::State& state) {
  const Dataset& data = DatasetOf(static_cast<int>(state.range(0)));
  std::vector<platform::ListedFile> listed;
  for (auto _ : state) {
    platform::ListFiles(data.Folder(), ".json", listed);
    benchmark::DoNotOptimize(listed.data());
  }
  SetBytes(state, data);
}
BENCHMARK(BM_ListOnly)->Arg(1000)->Unit(benchmark::kMillisecond);

// Parsing alone, from bytes already in memory.
void BM_DecodeOnly(benchmark::State& state) {
  const Dataset& data = DatasetOf(1000);
  std::vector<std::string> contents;
  for (const auto& path : data.Paths()) {
    platform::ReadWholeFile(path, contents.emplace_back());
  }
  for (auto _ : state) {
    size_t messages = 0;
    for (const auto& bytes : contents) messages += platform::DecodeConversation(bytes)->size();
    benchmark::DoNotOptimize(messages);
  }
  SetBytes(state, data);
}
BENCHMARK(BM_DecodeOnly)->Unit(benchmark::kMillisecond);

// (b) A load with nothing cached: every file is listed, read and parsed.
void BM_ColdLoad(benchmark::State& state) {
  const Dataset& data = DatasetOf(static_cast<int>(state.range(0)));
  std::vector<Conversation> all;
  std::vector<std::string> paths;
  std::optional<app::SessionFiles> files;
  for (auto _ : state) {
    files.emplace(data.Folder());
    files->Load(all, paths);
    benchmark::DoNotOptimize(all.data());
    state.PauseTiming();
    // Freeing the lists is not part of the load; the store's cache holds them too.
    all.clear();
    files.reset();
    state.ResumeTiming();
  }
  SetBytes(state, data);
}
BENCHMARK(BM_ColdLoad)->Arg(1000)->Unit(benchmark::kMillisecond);

// (c) The load that follows a save, with the cache of the loads before it.
void BM_WarmLoadAfterSave(benchmark::State& state) {
  const Dataset& data = DatasetOf(static_cast<int>(state.range(0)));
  app::SessionFiles files(data.Folder());
  std::vector<Conversation> all;
  std::vector<std::string> paths;
  files.Load(all, paths);
  const std::string target = data.Paths().back();
  ChatList conversation = *all.front();
  size_t parsesBefore = files.ParseCount();
  for (auto _ : state) {
    state.PauseTiming();
    conversation.Edit(conversation.size() - 1).Content->back() ^=
        1;  // a different answer each time
    files.Save(target, conversation, {});
    state.ResumeTiming();
    files.Load(all, paths);
    benchmark::DoNotOptimize(all.data());
  }
  state.counters["parsesPerLoad"] = static_cast<double>(files.ParseCount() - parsesBefore) /
                                    static_cast<double>(state.iterations());
  SetBytes(state, data);
}
BENCHMARK(BM_WarmLoadAfterSave)->Arg(1000)->Unit(benchmark::kMillisecond);

// (d) What the app does after each question and each answer: save the live conversation into
// its file, then reload the folder. With the cache, and without it (every file parsed again).
template <bool kCached>
void BM_SaveAndReload(benchmark::State& state) {
  const Dataset& data = DatasetOf(static_cast<int>(state.range(0)));
  auto files = std::make_unique<app::SessionFiles>(data.Folder());
  std::vector<Conversation> all;
  std::vector<std::string> paths;
  files->Load(all, paths);
  const std::string target = data.Paths().back();
  ChatList conversation = *all.front();
  for (auto _ : state) {
    conversation.Edit(conversation.size() - 1).Content->back() ^= 1;
    if (!kCached) files = std::make_unique<app::SessionFiles>(data.Folder());
    const app::SaveResult saved = files->Save(target, conversation, {});
    if (!saved.Ok()) state.SkipWithError(saved.error.c_str());
    files->Load(all, paths);
    benchmark::DoNotOptimize(all.data());
  }
  SetBytes(state, data);
}
BENCHMARK_TEMPLATE(BM_SaveAndReload, true)->Arg(10)->Arg(1000)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_SaveAndReload, false)->Arg(10)->Arg(1000)->Unit(benchmark::kMillisecond);

// What a save costs with 1,000 stored against 10, as the app saves (the save, then the load
// after it), measured as pairs in one run: kSaveRounds rounds, each kSavesPerRound saves on the
// small folder and then on the large one. Reported: the ratio of wall and of CPU time, median
// with its smallest and largest value over the rounds, beside the target.
void BM_SaveRatio(benchmark::State& state) {
  constexpr int kSaveRounds = 9;
  constexpr int kSavesPerRound = 100;
  constexpr double kTarget = 1.5;
  struct Side {
    explicit Side(const Dataset& data)
        : files(std::make_unique<app::SessionFiles>(data.Folder())), target(data.Paths().back()) {
      files->Load(all, paths);
      conversation = *all.front();
    }
    // Wall and CPU seconds of kSavesPerRound saves, each followed by the load.
    std::pair<double, double> Run() {
      const auto wallStart = std::chrono::steady_clock::now();
      const double cpuStart = bench::CpuSeconds(CLOCK_THREAD_CPUTIME_ID);
      for (int i = 0; i < kSavesPerRound; ++i) {
        conversation.Edit(conversation.size() - 1).Content->back() ^= 1;
        if (!files->Save(target, conversation, {}).Ok()) return {-1, -1};
        files->Load(all, paths);
      }
      return {std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count(),
              bench::CpuSeconds(CLOCK_THREAD_CPUTIME_ID) - cpuStart};
    }
    std::unique_ptr<app::SessionFiles> files;
    std::vector<Conversation> all;
    std::vector<std::string> paths;
    std::string target;
    ChatList conversation;
  };
  Side small(DatasetOf(10));
  Side large(DatasetOf(1000));
  std::vector<double> wall, cpu, smallCpuUs, largeCpuUs;
  for (auto _ : state) {
    for (int round = 0; round < kSaveRounds; ++round) {
      const auto [smallWall, smallCpu] = small.Run();
      const auto [largeWall, largeCpu] = large.Run();
      if (smallWall <= 0 || largeWall <= 0) {
        state.SkipWithError("a save failed");
        return;
      }
      wall.push_back(largeWall / smallWall);
      cpu.push_back(largeCpu / std::max(smallCpu, 1e-9));
      smallCpuUs.push_back(smallCpu * 1e6 / kSavesPerRound);
      largeCpuUs.push_back(largeCpu * 1e6 / kSavesPerRound);
    }
  }
  std::sort(wall.begin(), wall.end());
  std::sort(cpu.begin(), cpu.end());
  std::sort(smallCpuUs.begin(), smallCpuUs.end());
  std::sort(largeCpuUs.begin(), largeCpuUs.end());
  state.counters["wall_ratio_median"] = wall[wall.size() / 2];
  state.counters["wall_ratio_min"] = wall.front();
  state.counters["wall_ratio_max"] = wall.back();
  state.counters["cpu_ratio_median"] = cpu[cpu.size() / 2];
  state.counters["cpu_ratio_min"] = cpu.front();
  state.counters["cpu_ratio_max"] = cpu.back();
  state.counters["target_at_most"] = kTarget;
  // What one save and its load cost on each side (CPU, median over the rounds).
  state.counters["cpu_us_per_save_10"] = smallCpuUs[smallCpuUs.size() / 2];
  state.counters["cpu_us_per_save_1000"] = largeCpuUs[largeCpuUs.size() / 2];
}
BENCHMARK(BM_SaveRatio)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// A replacing save's file work alone, the two ways, taking turns in the folder of 1,000: a
// temporary file renamed over the old one (a new file every time), and the spare that trades
// places with it (what the session store does). Reported: CPU per save each way and the ratio.
void BM_ReplaceTheTwoWays(benchmark::State& state) {
  constexpr int kTurns = 200;
  const Dataset& data = DatasetOf(1000);
  const std::string target = data.Paths().back();
  std::string bytes;
  if (!platform::ReadWholeFile(target, bytes)) std::abort();
  const std::string spare = data.Folder() + ".spare-bench";
  double renameCpu = 0, spareCpu = 0;
  long long turns = 0;
  for (auto _ : state) {
    for (int i = 0; i < kTurns; ++i, ++turns) {
      const double start = bench::CpuSeconds(CLOCK_THREAD_CPUTIME_ID);
      if (!platform::WriteFileAtomically(target, bytes)) std::abort();
      const double renamed = bench::CpuSeconds(CLOCK_THREAD_CPUTIME_ID);
      if (!platform::ReplaceFileThroughSpare(target, bytes, spare)) std::abort();
      spareCpu += bench::CpuSeconds(CLOCK_THREAD_CPUTIME_ID) - renamed;
      renameCpu += renamed - start;
    }
  }
  fs::remove(spare);
  state.counters["rename_cpu_us"] = renameCpu * 1e6 / static_cast<double>(turns);
  state.counters["spare_cpu_us"] = spareCpu * 1e6 / static_cast<double>(turns);
  state.counters["spare_over_rename"] = spareCpu / renameCpu;
}
BENCHMARK(BM_ReplaceTheTwoWays)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// The save alone (encode, temporary file, flush to disk, rename).
void BM_SaveOnly(benchmark::State& state) {
  const Dataset& data = DatasetOf(1000);
  app::SessionFiles files(data.Folder());
  std::vector<Conversation> all;
  std::vector<std::string> paths;
  files.Load(all, paths);
  const std::string target = data.Paths().back();
  ChatList conversation = *all.front();
  for (auto _ : state) {
    conversation.Edit(conversation.size() - 1).Content->back() ^= 1;
    files.Save(target, conversation, {});
  }
}
BENCHMARK(BM_SaveOnly)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
