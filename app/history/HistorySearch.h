#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "app/core/Conversation.h"
#include "platform/fs/FolderListing.h"

namespace app {

// Where a conversation matches: its title (message -1, the title it was given) or the text of
// one of its messages (the index in the conversation).
struct SearchHit {
  std::string path;
  int message = -1;
};

struct SearchResult {
  std::string query;
  // The matching conversations, newest file first, at most the limit asked for.
  std::vector<SearchHit> hits;
  size_t total = 0;          // matching conversations, beyond the limit too
  size_t conversations = 0;  // conversations searched
  size_t filesRead = 0;      // files read to bring the index up to date
  bool cancelled = false;
};

// The search over every stored conversation: the folded text (platform::FoldForSearch) of
// each conversation file's title and user and assistant messages, kept in memory, so that a
// search is one byte search per conversation. The index follows the folder: it is listed
// again only when the folder's stamp changed (every save of the app renames a file into it),
// and only files whose size or modification time changed are read again. Conversations
// holding nothing but their system message are left out, as the history list leaves them.
// Reading the files and searching them are shared among up to kMaxThreads threads of the
// search's own. Not thread-safe: one search at a time (the search worker's).
class HistorySearch {
 public:
  // The threads one search uses at most (its worker included) to read, fold and search.
  static constexpr size_t kMaxThreads = 4;

  explicit HistorySearch(std::string sessionFolderPath);

  // Brings the index up to date, then finds `query` (folded as the texts are; an empty folded
  // query matches nothing). `cancel`, when given and set, ends the work early: the result says
  // so and the index catches up next time.
  SearchResult Search(std::string_view query, size_t limit,
                      const std::atomic<bool>* cancel = nullptr);

  // Where `query` matches in `text` (both as written), as byte offsets of whole characters of
  // `text`: {begin, end}, or {npos, npos}.
  static std::pair<size_t, size_t> MatchIn(std::string_view text, std::string_view query);

  // Bytes of folded text held (for the benchmark's memory figure).
  size_t IndexedBytes() const;

 private:
  struct Indexed {
    uint64_t size = 0;
    int64_t modifiedNs = 0;
    std::string folded;             // the segments, each followed by a NUL
    std::vector<uint32_t> starts;   // where each segment begins in `folded`
    std::vector<int32_t> messages;  // the message of each segment (-1: the title)
    bool listed = false;
  };
  // Reads one file into `entry`; false when it is not a conversation (left out).
  static bool IndexFile(const std::string& path, Indexed& entry);
  bool Refresh(const std::atomic<bool>* cancel, size_t& filesRead);

  std::string folder_;
  std::unordered_map<std::string, Indexed> index_;  // by file name
  std::vector<const std::string*> newestFirst_;     // keys of index_, newest first
  platform::FolderStamp stamp_;
  bool current_ = false;
};

}  // namespace app
