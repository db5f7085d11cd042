#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "app/core/Conversation.h"
#include "platform/fs/FolderListing.h"

namespace app {

// Receives one line per problem worth a debug-log entry.
using LogSink = std::function<void(std::string_view)>;

// The two folders inside the app's data folder.
struct DataFolders {
  std::string sessionFolderPath;  // "ChatSessions": the conversation files
  std::string pdfFolderPath;      // "PDF": where the document import opens its browser
};

// Creates the data folder, "ChatSessions" and "PDF" where they are missing and returns their
// paths. A folder that cannot be created is reported through `log`; the paths are returned
// all the same.
DataFolders EnsureFolders(const std::string& dataFolder, const LogSink& log = {});

// "yyyy-MM-dd_HH-mm-ss.json" for `now` in the local time zone.
std::string SessionFileName(std::chrono::system_clock::time_point now);

// What a save did: `path` is the file that now holds the conversation, empty on failure;
// `error` says why nothing was written, and `code` names the cause.
struct SaveResult {
  std::string path;
  std::string error;
  // The errno value of the failure's cause (ENOSPC for a full disk), 0 on success.
  int code = 0;
  bool Ok() const { return error.empty(); }
};

// What a load found.
struct LoadStats {
  size_t listedFiles = 0;   // conversation files in the folder, skipped ones included
  size_t skippedFiles = 0;  // files that could not be read or parsed (left untouched)
};

// The conversation files of one folder: listing, reading and writing them, with a cache that
// spares re-parsing files that have not changed. Holds no engine state; the session store
// component delegates to it. Single-threaded, like the rest of the app.
class SessionFiles {
 public:
  // Files larger than this are not read (one log line, left untouched).
  static constexpr uint64_t kMaxFileBytes = 64ull << 20;

  explicit SessionFiles(std::string sessionFolderPath, LogSink log = {});
  // Removes the spare file that replacing saves write through (see Save).
  ~SessionFiles();
  SessionFiles(const SessionFiles&) = delete;
  SessionFiles& operator=(const SessionFiles&) = delete;

  // Removes the temporary files ("*.json.tmp-<pid>-*") that saves interrupted by a crash left,
  // where their process no longer runs; one log line when any went. Returns how many.
  size_t RemoveStaleTemporaryFiles();

  const std::string& Folder() const { return folder_; }

  // Re-reads the folder into the two lists, which are emptied first (the vectors themselves
  // stay). Conversation files are the regular files directly in the folder whose names end in
  // ".json"; their paths are sorted by name, byte by byte, newest (greatest) first, and the
  // conversation read from filepaths[i] is allChatHistroy[i]. A file that cannot be read or
  // parsed is left untouched, kept out of both lists and reported with one line through the
  // log, once for as long as it stays unchanged; a file that vanished after the listing is left
  // out silently.
  //
  // Every list in allChatHistroy is a list of its own, equal to its file's content and shared
  // with no other holder, as if the file had just been parsed. Files whose path, size and
  // modification time are unchanged since the last load are not parsed again: their list from
  // the last load is handed out again while nobody has changed it (its ChatList::Revision is
  // the one it was handed out with): itself when nothing else holds it any more, a copy of it
  // when a holder kept it; a list that a holder has changed in any way makes the file be
  // parsed again. A file larger than kMaxFileBytes is skipped like an unreadable one.
  //
  // The folder is listed again only when its modification time (or identity) says that
  // something other than this object's saves created, removed or renamed a file in it; the
  // saves keep the listing up to date themselves. A file rewritten in place by another program
  // leaves the folder's time alone and is seen at the next listing; files that could not be
  // read are looked at on every load, so one mended in place loads at once.
  //
  // When only this object's saves changed the folder since the last load, and the two lists
  // are still the ones that load filled, the load is done from what the saves wrote: no
  // file is read, no path is built again, and the lists of other files are only checked for
  // a change by their revision, never message by message, so its cost hardly grows with the
  // number of files.
  LoadStats Load(std::vector<Conversation>& allChatHistroy, std::vector<std::string>& filepaths);

  // Writes `conversation` in the conversation-file format. With a `currentPath`, that file's
  // content is replaced. Without one, a new file is created in the folder, named after the
  // local time `now`; when that name is taken, by a file of the same second or one left by
  // another run, the next second is tried, and so on, so nothing is ever overwritten and the
  // names still sort by time. Files are written atomically (temporary file in the same folder,
  // flushed, renamed): a failed or interrupted save leaves the old content whole and at most a
  // stray temporary file whose name does not end in ".json". A replaced file is written through
  // this object's spare file, which then trades places with it (platform::ReplaceFileThroughSpare).
  SaveResult Save(const std::string& currentPath, const ChatList& conversation,
                  std::chrono::system_clock::time_point now);

  // Files parsed since construction, failures included; the cache's effect is visible here.
  size_t ParseCount() const { return parseCount_; }
  // Times the folder was listed since construction.
  size_t ListCount() const { return listCount_; }

 private:
  struct CachedFile {
    uint64_t size = 0;
    int64_t modifiedNs = 0;
    bool broken = false;    // could not be read or parsed; reported already
    Conversation list;      // as handed out by the last load
    uint64_t revision = 0;  // list->Revision() when it was handed out
    uint64_t seenInLoad = 0;
    // `list` holds what a save of this object wrote and has not been handed out yet.
    bool written = false;
    // Its place in handedOut_ when the last load handed it out (checked against the entry
    // there: a stale place is harmless).
    size_t handedOutAt = SIZE_MAX;
  };
  // A list the last load handed out, beside what it was then, so that the load after a save
  // checks the lists without reading their cache entries.
  struct HandedOut {
    CachedFile* entry = nullptr;
    const ChatList* list = nullptr;  // as handed out: allChatHistroy[i] while nobody replaced it
    uint64_t revision = 0;           // list->Revision() then
    bool written = false;            // a save of this object has rewritten the file since
  };

  // The entry's list is held outside: the load hands out a copy of it instead.
  static void HandOutACopy(CachedFile& cached);
  // Puts a file this object has just written, holding `conversation`, into the listing and
  // the cache; `ownListing` tells whether the listing was still the folder's own before the
  // write.
  void NoteWritten(const std::string& path, const ChatList& conversation, bool ownListing);
  bool ListingCurrent();
  // The load from the saves' own results; false (nothing touched) when a full load must run.
  bool LoadFromSaves(std::vector<Conversation>& allChatHistroy, std::vector<std::string>& filepaths,
                     LoadStats& stats);
  // What the last load handed out: the cache entry of each of its files, in list order.
  void NoteHandedOut(const std::vector<std::string>& filepaths);
  void SetHandedOut(const std::vector<CachedFile*>& entries);

  // Whether `name` is a temporary file of a save whose process no longer runs.
  static bool LeftByADeadProcess(const std::string& name);
  // Where this object's spare file lives, and how the names of such files begin.
  std::pair<std::filesystem::path, std::string> SpareFolderAndPrefix() const;

  std::string folder_;
  LogSink log_;
  std::string spare_;
  std::unordered_map<std::string, CachedFile> cache_;
  uint64_t loadNumber_ = 0;
  // The last load handed out every listed file, and saves have added none to the listing
  // since: a load after saves then changes the lists in place.
  bool listedAsHandedOut_ = false;
  bool savesAddedFiles_ = false;
  size_t parseCount_ = 0;
  size_t listCount_ = 0;
  // The folder's conversation files as last listed (and updated by saves since), newest
  // first, and the folder's stamp that goes with them.
  std::vector<platform::ListedFile> listing_;
  platform::FolderStamp listedStamp_;
  bool listingValid_ = false;
  // The files the last load handed out, in the lists' order; empty when it handed out nothing
  // or a load since failed. Cache entries stay put while the map rehashes.
  std::vector<HandedOut> handedOut_;
  // Files the last load could not read or parse; a load with any of them looks at them again.
  size_t brokenFiles_ = 0;
};

}  // namespace app
