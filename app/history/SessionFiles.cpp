#include "app/history/SessionFiles.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <system_error>

#include "platform/fs/AtomicFile.h"
#include "platform/fs/FolderListing.h"
#include "platform/json/ConversationJson.h"

namespace app {
namespace {

namespace fs = std::filesystem;

// A new name is looked for this many seconds ahead at most (a day).
constexpr int kMaxNameAttempts = 24 * 60 * 60;

// Temporary files of atomic writes: "<name>.json.tmp-<pid>-<random>".
constexpr std::string_view kTempMarker = ".json.tmp-";

std::string JoinPath(const std::string& folder, std::string_view name) {
  return (fs::path(folder) / fs::path(name)).string();
}

void Report(const LogSink& log, std::string_view line) {
  if (log) log(line);
}

// Taken by anything at all, a dangling link included. When the check itself fails, the
// creation that follows reports the reason.
bool NameTaken(const std::string& path) {
  std::error_code ec;
  return fs::exists(fs::symlink_status(path, ec));
}

}  // namespace

DataFolders EnsureFolders(const std::string& dataFolder, const LogSink& log) {
  DataFolders folders{JoinPath(dataFolder, "ChatSessions"), JoinPath(dataFolder, "PDF")};
  for (const std::string* folder : {&folders.sessionFolderPath, &folders.pdfFolderPath}) {
    std::error_code ec;
    fs::create_directories(*folder, ec);
    // A failure is only reported and the path is returned all the same. A folder that already
    // exists is no error.
    if (ec) Report(log, "cannot create folder " + *folder + ": " + ec.message());
  }
  return folders;
}

std::string SessionFileName(std::chrono::system_clock::time_point now) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  std::tm local{};
  ::localtime_r(&seconds, &local);
  char name[64];
  // Largest unit first and padded with zeros, so descending name order is newest first; unpadded,
  // month 10 would sort below month 9. tm_mon counts from 0, so 8 is written as 09.
  std::snprintf(name, sizeof name, "%04d-%02d-%02d_%02d-%02d-%02d.json", local.tm_year + 1900,
                local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
  return name;
}

SessionFiles::SessionFiles(std::string sessionFolderPath, LogSink log)
    : folder_(std::move(sessionFolderPath)), log_(std::move(log)) {
  // Beside the folder rather than in it, so that the folder holds only conversations; named
  // as a temporary file of this process, so that one a crash leaves is cleared as such.
  static std::atomic<unsigned> count{0};
  const auto [where, prefix] = SpareFolderAndPrefix();
  spare_ =
      (where / (prefix + std::to_string(::getpid()) + "-spare" + std::to_string(count++))).string();
}

SessionFiles::~SessionFiles() { ::unlink(spare_.c_str()); }

std::pair<fs::path, std::string> SessionFiles::SpareFolderAndPrefix() const {
  fs::path folder = fs::path(folder_).lexically_normal();
  if (!folder.has_filename()) folder = folder.parent_path();
  return {folder.parent_path(), folder.filename().string() + std::string(kTempMarker)};
}

size_t SessionFiles::RemoveStaleTemporaryFiles() {
  size_t removed = 0;
  std::error_code ec;
  for (fs::directory_iterator it(folder_, ec), end; !ec && it != end; it.increment(ec)) {
    if (!LeftByADeadProcess(it->path().filename().string())) continue;
    std::error_code removeError;
    if (fs::remove(it->path(), removeError)) {
      ++removed;
    } else if (removeError) {
      Report(log_, "cannot remove " + it->path().string() + ": " + removeError.message());
    }
  }
  // The spares of saves beside the folder (see the constructor).
  const auto [spareFolder, sparePrefix] = SpareFolderAndPrefix();
  for (fs::directory_iterator it(spareFolder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    std::error_code removeError;
    if (name.starts_with(sparePrefix) && LeftByADeadProcess(name) &&
        fs::remove(it->path(), removeError))
      ++removed;
  }
  if (removed > 0)
    Report(log_, "Removed " + std::to_string(removed) +
                     " temporary file(s) of interrupted saves from " + folder_);
  return removed;
}

bool SessionFiles::LeftByADeadProcess(const std::string& name) {
  const size_t marker = name.find(kTempMarker);
  if (marker == std::string::npos) return false;
  // The writer's process id follows the marker; a file of a process that still runs may be
  // a save in progress.
  const std::string rest = name.substr(marker + kTempMarker.size());
  const size_t dash = rest.find('-');
  if (dash == 0 || dash == std::string::npos || rest.find_first_not_of("0123456789") != dash)
    return false;
  const long pid = std::strtol(rest.substr(0, dash).c_str(), nullptr, 10);
  return pid > 0 && ::kill(static_cast<pid_t>(pid), 0) != 0 && errno != EPERM;
}

LoadStats SessionFiles::Load(std::vector<Conversation>& allChatHistroy,
                             std::vector<std::string>& filepaths) {
  ++loadNumber_;
  LoadStats stats;

  if (LoadFromSaves(allChatHistroy, filepaths, stats)) return stats;
  allChatHistroy.clear();
  filepaths.clear();
  handedOut_.clear();

  std::string error;
  const std::string prefix = JoinPath(folder_, "");  // the folder with one trailing separator
  if (!ListingCurrent()) {
    std::vector<platform::ListedFile> files;
    platform::FolderStamp stamp;
    // Stamped before listing: a change while listing shows at the next load.
    const bool stamped = platform::StampFolder(folder_, stamp);
    if (!platform::ListFiles(folder_, ".json", files, &error)) {
      Report(log_, error);
      cache_.clear();
      listing_.clear();
      listingValid_ = false;
      return stats;
    }
    ++listCount_;
    std::sort(files.begin(), files.end(),
              [](const platform::ListedFile& a, const platform::ListedFile& b) {
                return a.name > b.name;
              });
    listing_ = std::move(files);
    listedStamp_ = stamp;
    listingValid_ = stamped;
  } else {
    for (platform::ListedFile& file : listing_) {
      auto it = cache_.find(prefix + file.name);
      if (it != cache_.end() && it->second.broken)
        platform::StatFile(prefix + file.name, file.size, file.modifiedNs);
    }
  }
  const std::vector<platform::ListedFile>& files = listing_;
  stats.listedFiles = files.size();
  allChatHistroy.reserve(files.size());
  filepaths.reserve(files.size());
  cache_.reserve(files.size());

  for (const platform::ListedFile& file : files) {
    std::string path = prefix + file.name;
    auto [it, inserted] = cache_.try_emplace(path);
    CachedFile& cached = it->second;
    const bool unchanged =
        !inserted && cached.size == file.size && cached.modifiedNs == file.modifiedNs;
    cached.seenInLoad = loadNumber_;
    if (unchanged && cached.broken) {
      ++stats.skippedFiles;
      continue;
    }
    if (unchanged && cached.list && cached.list->Revision() == cached.revision) {
      // Still as read. A list that a holder (a history entry) keeps is handed out as a copy,
      // so the file need not be parsed again and no holder shares the new list.
      if (cached.list.use_count() > 1) HandOutACopy(cached);
      allChatHistroy.push_back(cached.list);
      filepaths.push_back(std::move(path));
      continue;
    }
    if (file.size > kMaxFileBytes) {
      cached = CachedFile{file.size, file.modifiedNs, true, nullptr, 0, loadNumber_};
      ++stats.skippedFiles;
      Report(log_, "Skipped conversation file " + path + ": larger than " +
                       std::to_string(kMaxFileBytes >> 20) + " MB");
      continue;
    }

    cached = CachedFile{file.size, file.modifiedNs, false, nullptr, 0, loadNumber_};
    std::string bytes;
    if (!platform::ReadWholeFile(path, bytes)) {
      std::error_code ec;
      if (!fs::exists(path, ec)) {
        cache_.erase(it);  // deleted since the listing
        continue;
      }
      cached.broken = true;
      ++stats.skippedFiles;
      Report(log_, "Skipped conversation file " + path + ": cannot read it");
      continue;
    }
    // A file replaced between the listing and the read is parsed again next time.
    if (bytes.size() != file.size) cached.modifiedNs = -1;
    if (bytes.size() > kMaxFileBytes) {
      cached.broken = true;
      ++stats.skippedFiles;
      Report(log_, "Skipped conversation file " + path + ": larger than " +
                       std::to_string(kMaxFileBytes >> 20) + " MB");
      continue;
    }
    ++parseCount_;
    std::optional<ChatList> conversation = platform::DecodeConversationInPlace(bytes, &error);
    if (!conversation) {
      cached.broken = true;
      ++stats.skippedFiles;
      Report(log_, "Skipped conversation file " + path + ": " + error);
      continue;
    }
    cached.list = std::make_shared<ChatList>(std::move(*conversation));
    cached.revision = cached.list->Revision();
    allChatHistroy.push_back(cached.list);
    filepaths.push_back(std::move(path));
  }

  std::erase_if(cache_, [this](const auto& item) { return item.second.seenInLoad != loadNumber_; });
  brokenFiles_ = stats.skippedFiles;
  NoteHandedOut(filepaths);
  listedAsHandedOut_ = listing_.size() == handedOut_.size();
  savesAddedFiles_ = false;
  return stats;
}

void SessionFiles::HandOutACopy(CachedFile& cached) {
  cached.list = std::make_shared<ChatList>(*cached.list);
  cached.revision = cached.list->Revision();
}

void SessionFiles::NoteHandedOut(const std::vector<std::string>& filepaths) {
  std::vector<CachedFile*> entries;
  entries.reserve(filepaths.size());
  for (const std::string& path : filepaths) {
    CachedFile& cached = cache_.at(path);
    cached.written = false;
    entries.push_back(&cached);
  }
  SetHandedOut(entries);
}

void SessionFiles::SetHandedOut(const std::vector<CachedFile*>& entries) {
  handedOut_.clear();
  handedOut_.reserve(entries.size());
  for (CachedFile* cached : entries) {
    cached->handedOutAt = handedOut_.size();
    handedOut_.push_back({cached, cached->list.get(), cached->revision, false});
  }
}

bool SessionFiles::LoadFromSaves(std::vector<Conversation>& allChatHistroy,
                                 std::vector<std::string>& filepaths, LoadStats& stats) {
  if (brokenFiles_ > 0 || handedOut_.size() != allChatHistroy.size() ||
      filepaths.size() != allChatHistroy.size() || !ListingCurrent())
    return false;
  // The lists must be the ones handed out, each unchanged since (a holder that changed one
  // without saving makes its file be parsed again, by the full load). Only the lists are
  // read here, not their cache entries.
  for (size_t i = 0; i < handedOut_.size(); ++i) {
    const HandedOut& out = handedOut_[i];
    if (out.written) continue;  // replaced by what the save wrote
    const ChatList* list = allChatHistroy[i].get();
    if (!list || list != out.list || list->Revision() != out.revision) return false;
  }
  if (listedAsHandedOut_ && !savesAddedFiles_) {
    // The saves only rewrote listed files: the lists stay in place, and those rewritten take
    // what their save wrote. As in the full load, a list that a holder kept (more holders
    // than the cache and allChatHistroy) is handed out as a copy.
    for (size_t i = 0; i < handedOut_.size(); ++i) {
      HandedOut& out = handedOut_[i];
      if (!out.written && allChatHistroy[i].use_count() <= 2) continue;
      CachedFile& cached = *out.entry;
      if (!out.written) HandOutACopy(cached);
      cached.written = false;
      allChatHistroy[i] = cached.list;
      out = {&cached, cached.list.get(), cached.revision, false};
    }
    stats.listedFiles = listing_.size();
    return true;
  }
  // The listing holds every handed-out file, in the same order, and the new files the saves
  // made; a listed file that is neither ends it here.
  const std::string prefix = JoinPath(folder_, "");
  auto handedOutIs = [&](size_t i, const std::string& name) {
    const std::string& path = filepaths[i];
    return path.size() == prefix.size() + name.size() &&
           path.compare(prefix.size(), name.size(), name) == 0;
  };
  std::vector<CachedFile*> added;  // the new files' entries, in listing order
  size_t next = 0;
  for (const platform::ListedFile& file : listing_) {
    if (next < filepaths.size() && handedOutIs(next, file.name)) {
      ++next;
      continue;
    }
    const auto it = cache_.find(prefix + file.name);
    if (it == cache_.end() || !it->second.written || !it->second.list) return false;
    added.push_back(&it->second);
  }
  if (next != filepaths.size()) return false;

  std::vector<Conversation> lists;
  std::vector<std::string> paths;
  std::vector<CachedFile*> entries;
  lists.reserve(listing_.size());
  paths.reserve(listing_.size());
  entries.reserve(listing_.size());
  next = 0;
  size_t nextAdded = 0;
  for (const platform::ListedFile& file : listing_) {
    CachedFile* cached;
    if (next < filepaths.size() && handedOutIs(next, file.name)) {
      cached = handedOut_[next].entry;
      paths.push_back(std::move(filepaths[next]));
      ++next;
    } else {
      cached = added[nextAdded++];
      paths.push_back(prefix + file.name);
    }
    // As in the full load: a list that a holder kept is handed out as a copy.
    if (!cached->written && cached->list.use_count() > 2) HandOutACopy(*cached);
    cached->written = false;
    lists.push_back(cached->list);
    entries.push_back(cached);
  }
  stats.listedFiles = listing_.size();
  allChatHistroy.swap(lists);
  filepaths.swap(paths);
  SetHandedOut(entries);
  listedAsHandedOut_ = true;
  savesAddedFiles_ = false;
  return true;
}

bool SessionFiles::ListingCurrent() {
  platform::FolderStamp stamp;
  return listingValid_ && platform::StampFolder(folder_, stamp) && stamp == listedStamp_;
}

void SessionFiles::NoteWritten(const std::string& path, const ChatList& conversation,
                               bool ownListing) {
  const fs::path written(path);
  const std::string name = written.filename().string();
  uint64_t size = 0;
  int64_t modifiedNs = 0;
  const bool conversationFile = written.parent_path() == fs::path(folder_) && name.size() > 5 &&
                                name.compare(name.size() - 5, 5, ".json") == 0 &&
                                platform::StatFile(path, size, modifiedNs);
  if (conversationFile) {
    // The file holds exactly what was written, so the next load need not parse it.
    auto list = std::make_shared<ChatList>(conversation);
    CachedFile& cached = cache_[JoinPath(folder_, name)];
    cached.size = size;
    cached.modifiedNs = modifiedNs;
    cached.broken = false;
    cached.revision = list->Revision();
    cached.list = std::move(list);
    cached.written = true;
    if (cached.handedOutAt < handedOut_.size() && handedOut_[cached.handedOutAt].entry == &cached)
      handedOut_[cached.handedOutAt].written = true;
  }
  if (!ownListing || !conversationFile || !platform::StampFolder(folder_, listedStamp_)) {
    listingValid_ = false;
    return;
  }
  auto newerFirst = [](const platform::ListedFile& file, const std::string& n) {
    return file.name > n;
  };
  auto it = std::lower_bound(listing_.begin(), listing_.end(), name, newerFirst);
  if (it == listing_.end() || it->name != name) {
    it = listing_.insert(it, platform::ListedFile{name, 0, 0});
    savesAddedFiles_ = true;
  }
  it->size = size;
  it->modifiedNs = modifiedNs;
}

SaveResult SessionFiles::Save(const std::string& currentPath, const ChatList& conversation,
                              std::chrono::system_clock::time_point now) {
  const std::string bytes = platform::EncodeConversation(conversation);
  std::string error;
  const bool ownListing = ListingCurrent();
  if (!currentPath.empty()) {
    if (!platform::ReplaceFileThroughSpare(currentPath, bytes, spare_, &error)) {
      const int code = errno;
      listingValid_ = false;
      return {"", error, code};
    }
    NoteWritten(currentPath, conversation, ownListing);
    return {currentPath, ""};
  }
  auto second = std::chrono::floor<std::chrono::seconds>(now);
  for (int attempt = 0; attempt < kMaxNameAttempts; ++attempt, second += std::chrono::seconds(1)) {
    const std::string path = JoinPath(folder_, SessionFileName(second));
    if (NameTaken(path)) continue;
    bool taken = false;
    if (platform::CreateFileAtomically(path, bytes, &error, &taken)) {
      NoteWritten(path, conversation, ownListing);
      return {path, ""};
    }
    const int code = errno;
    listingValid_ = false;
    if (!taken) return {"", error, code};  // a write failure, not a name clash
  }
  return {"", "no free file name within a day after " + SessionFileName(now), EEXIST};
}

}  // namespace app
