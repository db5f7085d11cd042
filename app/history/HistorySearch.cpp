/*
 * Answers history queries from folded text held in memory instead of reading the files for each
 * search. Search first lets Refresh compare the folder with the index and re-read changed files
 * through IndexFile, then scans the entries and turns each match offset back into a title or
 * message number. The parallel steps give each thread its own range of slots, so they share no
 * lock, and results are gathered on the calling thread in newest-first order.
 */
#include "app/history/HistorySearch.h"

#include <string.h>

#include <algorithm>
#include <filesystem>
#include <thread>

#include "app/history/SessionFiles.h"
#include "platform/fs/AtomicFile.h"
#include "platform/json/ConversationJson.h"
#include "platform/text/SearchFold.h"

namespace app {
namespace {

// The folded query without the spaces around it, which would only keep words at the edges of
// a text from matching.
std::string FoldedQuery(std::string_view query) {
  std::string folded = platform::FoldForSearch(query);
  const size_t first = folded.find_first_not_of(' ');
  // A query of spaces alone becomes empty, which both callers treat as matching nothing.
  if (first == std::string::npos) return {};
  const size_t last = folded.find_last_not_of(' ');
  return folded.substr(first, last - first + 1);
}

// Runs `work(begin, end)` over the ranges of [0, count) on a few threads, this one included;
// a small count takes this thread alone.
template <class Work>
void InParallel(size_t count, const Work& work) {
  constexpr size_t kPerThread = 1000;
  const size_t cores = std::max(1u, std::thread::hardware_concurrency());
  // For 2500 items and at least three cores this gives 2500 / 1000 + 1 = 3 threads; the step is
  // then 834 and the ranges are 0-834, 834-1668 and 1668-2500.
  const size_t threads = std::min({cores, HistorySearch::kMaxThreads, count / kPerThread + 1});
  if (threads <= 1) {
    work(size_t{0}, count);
    return;
  }
  const size_t step = (count + threads - 1) / threads;
  std::vector<std::thread> pool;
  pool.reserve(threads - 1);
  for (size_t t = 1; t < threads; ++t)
    pool.emplace_back([&work, t, step, count] {
      // The step is rounded up, so the last range can overshoot and is cut back to count.
      work(std::min(count, t * step), std::min(count, (t + 1) * step));
    });
  work(size_t{0}, std::min(count, step));
  // The threads use `work` and the caller's locals by reference, so they must end before this
  // returns.
  for (std::thread& thread : pool) thread.join();
}

// memmem takes lengths, so the NULs between segments do not end the scan. Callers rule out an
// empty needle beforehand.
size_t Find(const std::string& haystack, const std::string& needle) {
  const void* at = ::memmem(haystack.data(), haystack.size(), needle.data(), needle.size());
  return at ? static_cast<size_t>(static_cast<const char*>(at) - haystack.data())
            : std::string::npos;
}

}  // namespace

HistorySearch::HistorySearch(std::string sessionFolderPath)
    : folder_(std::move(sessionFolderPath)) {}

bool HistorySearch::IndexFile(const std::string& path, Indexed& entry) {
  // Cleared first, so a file that fails below leaves no segments, and Search skips entries without
  // segments.
  entry.folded.clear();
  entry.starts.clear();
  entry.messages.clear();
  std::string bytes;
  if (!platform::ReadWholeFile(path, bytes) || bytes.size() > SessionFiles::kMaxFileBytes)
    return false;
  std::optional<ChatList> conversation = platform::DecodeConversationInPlace(bytes);
  if (!conversation || conversation->size() < 2) return false;
  // The NUL keeps a query without one from matching across two segments. If a title folds to "hi"
  // and message 1 to "yes", starts is {0, 3} and messages is {-1, 1}.
  auto add = [&entry](std::string_view text, int32_t message) {
    entry.starts.push_back(static_cast<uint32_t>(entry.folded.size()));
    entry.messages.push_back(message);
    entry.folded += platform::FoldForSearch(text);
    entry.folded.push_back('\0');
  };
  if (const auto& title = conversation->front().Title) add(*title, -1);
  for (size_t i = 0; i < conversation->size(); ++i) {
    const ChatMessage& message = (*conversation)[i];
    if (message.Role == "system" || !message.Content) continue;
    add(*message.Content, static_cast<int32_t>(i));
  }
  entry.folded.shrink_to_fit();
  return true;
}

// Returns false only when cancelled; a folder that cannot be listed gives an empty index and true.
bool HistorySearch::Refresh(const std::atomic<bool>* cancel, size_t& filesRead) {
  platform::FolderStamp stamp;
  // Stamped before listing, so a change made while listing shows as a different stamp next time.
  const bool stamped = platform::StampFolder(folder_, stamp);
  if (current_ && stamped && stamp == stamp_) return true;
  // The names first, then their sizes and times, a share of them on each thread.
  std::vector<std::string> names;
  std::error_code ec;
  for (std::filesystem::directory_iterator it(folder_, ec), end; !ec && it != end;
       it.increment(ec)) {
    std::string name = it->path().filename().string();
    if (name.size() > 5 && name.compare(name.size() - 5, 5, ".json") == 0)
      names.push_back(std::move(name));
  }
  if (ec && names.empty()) {
    index_.clear();
    newestFirst_.clear();
    current_ = false;
    return true;
  }
  const std::string prefix = (std::filesystem::path(folder_) / "").string();
  std::vector<platform::ListedFile> files(names.size());
  // Chars rather than vector<bool>, whose packed bits could not be written from several threads at
  // once.
  std::vector<char> regular(names.size(), 0);
  InParallel(names.size(), [&](size_t begin, size_t end) {
    for (size_t i = begin; i < end; ++i)
      regular[i] = platform::StatFile(prefix + names[i], files[i].size, files[i].modifiedNs);
  });
  for (auto& [name, entry] : index_) entry.listed = false;
  // The pointers stay valid while more names are inserted, because unordered_map does not move its
  // elements when it rehashes.
  struct Change {
    const std::string* name;
    Indexed* entry;
    int64_t modifiedNs;
  };
  std::vector<Change> changed;
  for (size_t i = 0; i < names.size(); ++i) {
    if (!regular[i]) continue;
    auto [it, inserted] = index_.try_emplace(std::move(names[i]));
    Indexed& entry = it->second;
    entry.listed = true;
    if (!inserted && entry.size == files[i].size && entry.modifiedNs == files[i].modifiedNs)
      continue;
    // Read again below; until then it counts as changed, whatever ends the refresh early.
    entry.size = files[i].size;
    entry.modifiedNs = -1;
    changed.push_back({&it->first, &entry, files[i].modifiedNs});
  }
  std::atomic<bool> stopped{false};
  InParallel(changed.size(), [&](size_t begin, size_t end) {
    for (size_t i = begin; i < end; ++i) {
      if (cancel && cancel->load()) {
        stopped = true;
        return;
      }
      IndexFile(prefix + *changed[i].name, *changed[i].entry);
      // Set only after the read, so files a cancel skipped are read next time. It is set for
      // rejected files too, which are then not parsed again until they change.
      changed[i].entry->modifiedNs = changed[i].modifiedNs;
    }
  });
  filesRead += changed.size();
  // Leaves before stamp_ and current_ are updated, so the next call does not take the index for
  // current.
  if (stopped) return false;
  // Erasing frees keys that newestFirst_ may still point to, so that list is rebuilt straight
  // after.
  std::erase_if(index_, [](const auto& item) { return !item.second.listed; });
  newestFirst_.clear();
  newestFirst_.reserve(index_.size());
  for (const auto& item : index_) newestFirst_.push_back(&item.first);
  // Session file names begin with zero-padded year, month, day and time, so descending name order
  // puts the newest first.
  std::sort(newestFirst_.begin(), newestFirst_.end(),
            [](const std::string* a, const std::string* b) { return *a > *b; });
  stamp_ = stamp;
  // Without a valid stamp the folder is listed again at the next search.
  current_ = stamped;
  return true;
}

SearchResult HistorySearch::Search(std::string_view query, size_t limit,
                                   const std::atomic<bool>* cancel) {
  SearchResult result;
  result.query = std::string(query);
  if (!Refresh(cancel, result.filesRead)) {
    result.cancelled = true;
    return result;
  }
  const std::string folded = FoldedQuery(query);
  const std::string prefix = (std::filesystem::path(folder_) / "").string();
  // Where each conversation matches (npos: nowhere), found a share on each thread.
  std::vector<const Indexed*> entries(newestFirst_.size());
  for (size_t i = 0; i < newestFirst_.size(); ++i) entries[i] = &index_.at(*newestFirst_[i]);
  std::vector<size_t> found(entries.size(), std::string::npos);
  if (!folded.empty())
    InParallel(entries.size(), [&](size_t begin, size_t end) {
      for (size_t i = begin; i < end; ++i)
        if (!entries[i]->starts.empty()) found[i] = Find(entries[i]->folded, folded);
    });
  for (size_t i = 0; i < entries.size(); ++i) {
    const Indexed& entry = *entries[i];
    if (entry.starts.empty()) continue;
    ++result.conversations;
    const size_t at = found[i];
    if (at == std::string::npos) continue;
    ++result.total;
    // Goes on counting past the limit, so total and conversations cover the whole index. Each
    // conversation gives at most one hit, its first match, and the title comes before the
    // messages.
    if (result.hits.size() >= limit) continue;
    // Finds the last segment starting at or before the match. With starts {0, 3} and a match at 4,
    // upper_bound gives 2 and the segment is 1. The first start is 0, so the subtraction cannot go
    // below zero.
    const size_t segment =
        static_cast<size_t>(std::upper_bound(entry.starts.begin(), entry.starts.end(), at) -
                            entry.starts.begin()) -
        1;
    result.hits.push_back({prefix + *newestFirst_[i], entry.messages[segment]});
  }
  return result;
}

std::pair<size_t, size_t> HistorySearch::MatchIn(std::string_view text, std::string_view query) {
  constexpr auto kNone = std::string::npos;
  const std::string folded = FoldedQuery(query);
  if (folded.empty()) return {kNone, kNone};
  std::vector<uint32_t> origin;
  // Folded as the index is, with origin recorded so that the match can be mapped back to offsets
  // in the text as written.
  const std::string foldedText = platform::FoldForSearch(text, origin);
  const size_t at = Find(foldedText, folded);
  if (at == std::string::npos) return {kNone, kNone};
  return platform::OriginalRange(origin, text, at, at + folded.size());
}

// Counts the folded text only, not the file names, the segment tables or spare capacity.
size_t HistorySearch::IndexedBytes() const {
  size_t bytes = 0;
  for (const auto& [name, entry] : index_) bytes += entry.folded.size();
  return bytes;
}

}  // namespace app
