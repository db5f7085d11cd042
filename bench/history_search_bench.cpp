// Searching the stored conversations: 10,000 files of 20 messages of 500 bytes (about 100 MB,
// some of them in Arabic and Japanese), as the history's search field does it.
//
// How: the search keeps the folded text (case-folded, accents and marks dropped, NFKD, kana as
// hiragana) of every conversation in memory; a search is one byte search (memmem) per
// conversation, shared among up to four threads. The first search builds that index from the
// files (read, parse, fold, on the search worker and its helper threads); later ones list the
// folder again only when its stamp changed and read only the files whose size or time changed.
//
//   BM_FirstSearch      a fresh index: reads, parses and folds every file, then searches
//   BM_LaterSearch      the index built: one query (no match, a rare word, a common phrase,
//                       Arabic, Japanese)
//   BM_SearchAfterSave  one file saved again before each search: the folder is listed again
//                       and that file read again
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <string>

#include "app/history/HistorySearch.h"
#include "app/history/SessionFiles.h"
#include "bench/ConversationData.h"

namespace {

namespace fs = std::filesystem;

constexpr int kConversations = 10000;
// Of them, this many are in Arabic or Japanese.
constexpr int kForeign = 500;

ChatList ForeignConversation(int i) {
  const std::string arabic =
      "مَرْحَبًا، هذه إجابة طويلة عن السفر إلى القاهرة والإسكندرية مع نصائح كثيرة. ";
  const std::string japanese = "トウキョウの天気は晴れです。明日は雨が降るかもしれません。";
  const std::string& text = i % 2 ? arabic : japanese;
  ChatList conversation{{"system", "You are a helpful assistant."}};
  for (int m = 1; m < bench::kMessagesPerConversation; ++m) {
    std::string content;
    while (content.size() < bench::kBytesPerMessage) content += text;
    conversation.push_back({m % 2 ? "user" : "assistant", content});
  }
  return conversation;
}

// The folder of stored conversations, written once for every benchmark of the run.
const std::string& Folder() {
  static const std::string folder = [] {
    std::string pattern = (fs::temp_directory_path() / "history-search-bench-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) std::abort();
    bench::WriteStoredConversations(pattern, kConversations - kForeign);
    app::SessionFiles files(pattern);
    const auto when = std::chrono::system_clock::from_time_t(1800000000);
    for (int i = 0; i < kForeign; ++i)
      if (!files.Save("", ForeignConversation(i), when + std::chrono::minutes(i)).Ok())
        std::abort();
    // Removed at exit by an object of its own, made before the folder's name is finished:
    // it is destroyed after that name, so it keeps a copy.
    struct Cleanup {
      std::string path;
      ~Cleanup() {
        std::error_code ignored;
        fs::remove_all(path, ignored);
      }
    };
    static Cleanup cleanup{pattern};
    return pattern;
  }();
  return folder;
}

double FolderMegabytes() {
  uintmax_t bytes = 0;
  for (auto& entry : fs::directory_iterator(Folder())) bytes += entry.file_size();
  return static_cast<double>(bytes) / (1 << 20);
}

void BM_FirstSearch(benchmark::State& state) {
  const std::string& folder = Folder();
  size_t indexed = 0;
  for (auto _ : state) {
    app::HistorySearch search(folder);
    app::SearchResult result = search.Search("volcano", 50);
    benchmark::DoNotOptimize(result);
    indexed = search.IndexedBytes();
    if (result.conversations != kConversations) state.SkipWithError("not every file was read");
  }
  state.counters["files_MB"] = FolderMegabytes();
  state.counters["index_MB"] = static_cast<double>(indexed) / (1 << 20);
}
BENCHMARK(BM_FirstSearch)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

// One index, built by a first search, for the benchmarks of later searches.
app::HistorySearch* BuiltIndex() {
  static app::HistorySearch* search = [] {
    auto* index = new app::HistorySearch(Folder());
    index->Search("", 50);
    return index;
  }();
  return search;
}

const char* const kQueries[] = {"volcano", "IMPORTANT", "consider the approach", "القاهرة",
                                "とうきょう"};

void BM_LaterSearch(benchmark::State& state) {
  app::HistorySearch* search = BuiltIndex();
  const char* query = kQueries[state.range(0)];
  size_t total = 0;
  for (auto _ : state) {
    app::SearchResult result = search->Search(query, 50);
    total = result.total;
    benchmark::DoNotOptimize(result);
  }
  state.SetLabel(query);
  state.counters["matching"] = static_cast<double>(total);
}
BENCHMARK(BM_LaterSearch)->DenseRange(0, 4)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SearchAfterSave(benchmark::State& state) {
  app::HistorySearch* search = BuiltIndex();
  app::SessionFiles files(Folder());
  std::mt19937 rng(7);
  std::string path;
  size_t read = 0;
  for (auto _ : state) {
    state.PauseTiming();
    // The conversation being continued is saved again, as after each answer.
    const app::SaveResult saved = files.Save(path, bench::MakeConversation(rng),
                                             std::chrono::system_clock::from_time_t(1900000000));
    if (!saved.Ok()) state.SkipWithError("save failed");
    path = saved.path;
    state.ResumeTiming();
    app::SearchResult result = search->Search("volcano", 50);
    read = result.filesRead;
    benchmark::DoNotOptimize(result);
  }
  state.counters["files_read"] = static_cast<double>(read);
}
BENCHMARK(BM_SearchAfterSave)->Iterations(20)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
