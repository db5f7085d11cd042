/*
 * Keeps the conversations held in memory in step with their files in one folder. Awake makes the
 * file layer; before it has run, loading and saving return without doing anything. A save, a
 * deletion that worked or an undo that worked is followed by a reload of the whole folder, so
 * listeners of onLoaded see what is stored after each of them. A failed save is remembered and
 * tried again after the next one that works. Searches run on a worker, one at a time, over an
 * index made at the first search.
 */
#include "app/history/HistoryManager.h"

#include <filesystem>

#include "app/core/Services.h"
#include "engine/log/DebugLog.h"

namespace {
void LogLine(std::string_view line) { engine::DebugLog::Log(line); }
}  // namespace

void HistoryManager::Awake() {
  app::DataFolders folders = app::EnsureFolders(App().services.dataFolder, LogLine);
  sessionFolderPath = folders.sessionFolderPath;
  files_ = std::make_unique<app::SessionFiles>(sessionFolderPath, LogLine);
  files_->RemoveStaleTemporaryFiles();
  LoadAllChatData();
}

void HistoryManager::LoadAllChatData() {
  if (!files_) return;
  files_->Load(AllChatHistroy, filepaths);
  onLoaded.Invoke();
}

void HistoryManager::SaveChatData() {
  const Conversation live = liveConversation ? liveConversation() : nullptr;
  SaveConversation(live, sessionFilePath);
}

void HistoryManager::SaveConversation(const Conversation& conversation, std::string& path) {
  // An empty conversation (one just ended by a persona or a suggestion) has nothing to keep:
  // no file is made for it and no stored one is emptied.
  if (!files_ || !conversation || conversation->empty()) return;
  // Noted before the save, because path is overwritten below with the name of the file.
  bool newFile = path.empty();
  app::SaveResult result =
      files_->Save(path, conversation ? *conversation : ChatList{}, App().clock().WallNow());
  if (!result.Ok()) {
    // The old content stays whole; the conversation is still in memory and the next save
    // tries again.
    engine::DebugLog::Warning("Could not save the conversation: " + result.error);
    failed_ = conversation;
    failedPath_ = path;
    failedCode_ = result.code;
  } else {
    path = result.path;
    if (newFile && conversation) {
      // A caller that passed sessionFilePath itself has already had it set by the assignment
      // above; this reaches a live conversation saved through another string.
      if (sessionFilePath.empty() && liveConversation && liveConversation() == conversation)
        sessionFilePath = result.path;
      if (PrevsessionFilePath.empty() && PrevMessages == conversation)
        PrevsessionFilePath = result.path;
      onFileNamed.Invoke(conversation, result.path);
    }
  }
  LoadAllChatData();
  if (!result.Ok()) {
    onSaveFailed.Invoke(failedCode_);
    return;
  }
  if (!failed_) return;
  // A save went through: the one that failed before is written now too, unless this was it.
  Conversation earlier = failed_ == conversation ? nullptr : failed_;
  std::string earlierPath = failedPath_;
  // Cleared before the nested save, which would otherwise find the same failure and start over. If
  // that save fails it fills these fields again, and the recovery below is not announced; if it
  // works it returns quietly, so onSaveRecovered is raised once, from here.
  failed_ = nullptr;
  failedPath_.clear();
  failedCode_ = 0;
  if (earlier) SaveConversation(earlier, IsLive(earlier) ? sessionFilePath : earlierPath);
  if (!failed_) onSaveRecovered.Invoke();
}

void HistoryManager::RetrySave() {
  if (!failed_) return;
  // Copies, because SaveConversation takes references and clears failed_ and failedPath_ while it
  // runs.
  Conversation conversation = failed_;
  std::string path = failedPath_;
  SaveConversation(conversation, IsLive(conversation) ? sessionFilePath : path);
}

bool HistoryManager::IsLive(const Conversation& conversation) const {
  return liveConversation && liveConversation() == conversation;
}

std::string HistoryManager::CleanTitle(const std::string& title) {
  std::string clean;
  clean.reserve(std::min(title.size(), kMaxTitleBytes));
  for (char c : title) {
    const bool space = c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == '\v' || c == '\f';
    if (space) {
      // A space is added only after some other character, which drops leading blanks and joins
      // runs: " a \n b " becomes "a b " here, and the last space goes after the loop.
      if (!clean.empty() && clean.back() != ' ') clean.push_back(' ');
    } else {
      clean.push_back(c);
    }
  }
  if (!clean.empty() && clean.back() == ' ') clean.pop_back();
  if (clean.size() > kMaxTitleBytes) {
    // Steps back over UTF-8 continuation bytes so that no character is split. With a three-byte
    // character at bytes 299 to 301, byte 300 is a continuation, so the cut moves to 299 and the
    // whole character goes.
    size_t cut = kMaxTitleBytes;
    while (cut > 0 && (static_cast<unsigned char>(clean[cut]) & 0xC0) == 0x80) --cut;
    clean.resize(cut);
    while (!clean.empty() && clean.back() == ' ') clean.pop_back();
  }
  return clean;
}

bool HistoryManager::RenameConversation(const Conversation& conversation, const std::string& path,
                                        const std::string& title) {
  if (!conversation || conversation->empty()) return false;
  const std::string clean = CleanTitle(title);
  std::optional<std::string>& stored = conversation->Edit(0).Title;
  if (clean.empty()) {
    stored.reset();
  } else {
    stored = clean;
  }
  // The live conversation is saved through the member, so that a first save names its file there.
  // Others go through a copy, since path is const.
  if (IsLive(conversation) && (path.empty() || path == sessionFilePath)) {
    SaveConversation(conversation, sessionFilePath);
  } else {
    std::string target = path;
    SaveConversation(conversation, target);
  }
  // True says the title was set in memory; a write that failed is reported by onSaveFailed.
  return true;
}

bool HistoryManager::DeleteConversationFile(const std::string& path, std::string* error) {
  namespace fs = std::filesystem;
  const fs::path file(path);
  // Paths are compared as written, and a file must lie directly in the folder: a .json file in a
  // subfolder is refused.
  if (path.empty() || file.parent_path() != fs::path(sessionFolderPath) ||
      file.extension() != ".json") {
    if (error) *error = "not a conversation file: " + path;
    return false;
  }
  const std::string trash = trashFolder.empty() ? platform::HomeTrashFolder() : trashFolder;
  std::string reason;
  auto trashed = platform::MoveToTrash(path, App().clock().WallNow(), &reason, trash);
  if (!trashed) {
    engine::DebugLog::Warning("Could not move the conversation to the trash: " + reason);
    if (error) *error = reason;
    return false;
  }
  // Replaced only once the move has worked, so a refused or failed deletion leaves the previous
  // one open to undo.
  deleted_ = std::move(*trashed);
  if (failedPath_ == path) {
    // A failed save of a file that is gone now is not written again.
    failed_ = nullptr;
    failedPath_.clear();
    failedCode_ = 0;
    onSaveRecovered.Invoke();
  }
  LoadAllChatData();
  return true;
}

bool HistoryManager::UndoDelete(std::string* restoredPath, std::string* error) {
  if (!deleted_) {
    if (error) *error = "nothing to undo";
    return false;
  }
  std::string reason;
  if (!platform::RestoreFromTrash(*deleted_, &reason)) {
    engine::DebugLog::Warning("Could not put the conversation back: " + reason);
    if (error) *error = reason;
    return false;
  }
  // Read before the reset drops the record. A failed restore returns earlier and keeps it, so the
  // undo can be tried again.
  if (restoredPath) *restoredPath = deleted_->originalPath;
  deleted_.reset();
  LoadAllChatData();
  return true;
}

void HistoryManager::Search(const std::string& query) {
  if (searchRunning_) {
    // Overwrites a query already waiting: with "a" running, asking for "ab" and then "abc" runs
    // only "abc" next.
    pendingSearch_ = query;
    return;
  }
  StartSearch(query);
}

void HistoryManager::StartSearch(std::string query) {
  if (!index_) index_ = std::make_unique<app::HistorySearch>(sessionFolderPath);
  searchRunning_ = true;
  app::HistorySearch* index = index_.get();
  searchWorker_.Start(
      [index, query](const engine::BackgroundAction::Context& context) {
        return index->Search(query, kMaxSearchHits, &context.CancelFlag());
      },
      [this](app::SearchResult result) {
        searchRunning_ = false;
        // A newer query is waiting, so this result is out of date and is dropped without raising
        // onSearchDone.
        if (pendingSearch_) {
          std::string next = std::move(*pendingSearch_);
          pendingSearch_.reset();
          StartSearch(std::move(next));
          return;
        }
        onSearchDone.Invoke(result);
      },
      [this](std::exception_ptr) {
        // Both are cleared so that Searching() turns false and the next Search starts at once;
        // onSearchDone is not raised for a failed search.
        searchRunning_ = false;
        pendingSearch_.reset();
        engine::DebugLog::Warning("The search of the stored conversations failed.");
      });
}
