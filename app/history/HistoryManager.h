#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/core/Conversation.h"
#include "app/core/Singleton.h"
#include "app/history/HistorySearch.h"
#include "app/history/SessionFiles.h"
#include "engine/core/Event.h"
#include "engine/core/Ref.h"
#include "engine/runtime/BackgroundAction.h"
#include "engine/scene/SceneObject.h"
#include "platform/fs/Trash.h"

// Owns the folder of conversation files: loads them at start and saves the live conversation.
class HistoryManager : public Singleton<HistoryManager> {
 public:
  // Every stored conversation as read at the last load, newest file first.
  std::vector<Conversation> AllChatHistroy;
  std::string sessionFolderPath;
  // The file of the live conversation; empty until its first save.
  std::string sessionFilePath;
  // The session file that was current when a stored conversation was opened.
  std::string PrevsessionFilePath;
  Conversation PrevMessages;
  // The conversation files as listed at the last load, newest first; filepaths[i] holds
  // AllChatHistroy[i].
  std::vector<std::string> filepaths;
  // Position in the history list of the entry last opened.
  int index = 0;
  // Shown in the history list while no conversation is stored; the history list makes it.
  engine::Ref<engine::SceneObject> historyTutorial;

  // The conversation engine's live conversation, which SaveChatData writes; the engine sets
  // it. Unset, there is none and SaveChatData writes nothing.
  std::function<Conversation()> liveConversation;
  // Raised at the end of every load (LoadAllChatData), with AllChatHistroy and filepaths as
  // just read: while nothing readable is stored, the history list shows its placeholder.
  // The first load runs in the creation step, before the screen listens.
  engine::Event<> onLoaded;
  // Raised when a save has made the first file of `conversation`, at `path`, before the
  // reload: the history entry that shows the conversation without a file learns it.
  engine::Event<const Conversation&, const std::string&> onFileNamed;
  // Raised when a save fails, with the errno value of its cause (ENOSPC for a full disk). The
  // conversation stays in memory as it is; the next save, or RetrySave, writes it.
  engine::Event<int> onSaveFailed;
  // Raised when a save succeeds while an earlier one had failed: what is stored is whole again.
  engine::Event<> onSaveRecovered;

  void Awake() override;
  void LoadAllChatData();
  void SaveChatData();
  // Writes `conversation` to `path`, or to a new file named now when `path` is empty; then
  // `path` and every holder of the conversation without a file (the live conversation, the
  // remembered one and, through onFileNamed, its history entry) learn the new file. Reloads the
  // folder either way.
  void SaveConversation(const Conversation& conversation, std::string& path);

  // Whether a failed save is outstanding, and the errno value of its cause.
  bool SaveFailing() const { return failed_ != nullptr; }
  int LastSaveError() const { return failedCode_; }
  // Writes again the conversation whose save failed (the notice's "Try again").
  void RetrySave();

  // Gives `conversation`, stored at `path` (empty: not stored yet), the title `title`: one
  // line, trimmed; an empty one takes the title away. The title is kept on the first message
  // and the conversation saved at once. False when there is no message to keep it on.
  bool RenameConversation(const Conversation& conversation, const std::string& path,
                          const std::string& title);
  // The title as RenameConversation keeps it: line breaks and tabs as spaces, runs of spaces
  // as one, trimmed, at most kMaxTitleBytes (cut at a character).
  static std::string CleanTitle(const std::string& title);
  static constexpr size_t kMaxTitleBytes = 300;

  // Moves the conversation file at `path` (one of this folder's) to the desktop's trash and
  // reloads. It can be put back with UndoDelete until the next deletion or ForgetDeleted.
  // False, with the reason in `error`, when it is not a conversation file of this folder or
  // cannot be moved; nothing has changed then.
  bool DeleteConversationFile(const std::string& path, std::string* error = nullptr);
  // Puts the file deleted last back where it was and reloads. False (the file stays in the
  // trash) when nothing can be undone or its place is taken.
  bool UndoDelete(std::string* restoredPath = nullptr, std::string* error = nullptr);
  bool CanUndoDelete() const { return deleted_.has_value(); }
  // The deletion can no longer be undone; the file stays in the trash.
  void ForgetDeleted() { deleted_.reset(); }
  // Where deleted files go: the desktop's home trash unless set (tests set a folder of their
  // own).
  std::string trashFolder;

  // Searches the titles and messages of every stored conversation for `query` on a worker;
  // onSearchDone reports the result on the main thread. A search asked for while one runs
  // follows it (only the latest one asked for), so the index is never built twice at once.
  void Search(const std::string& query);
  // Whether a search runs or waits to run.
  bool Searching() const { return searchRunning_ || pendingSearch_.has_value(); }
  engine::Event<const app::SearchResult&> onSearchDone;
  // At most this many matching conversations are reported.
  static constexpr size_t kMaxSearchHits = 50;
  // The file layer, for tests and benchmarks.
  app::SessionFiles* Files() { return files_.get(); }

 private:
  bool IsLive(const Conversation& conversation) const;

  std::unique_ptr<app::SessionFiles> files_;
  // The conversation whose save failed, the file it was to go to (empty for a new one) and
  // why, until a save of it succeeds.
  Conversation failed_;
  std::string failedPath_;
  int failedCode_ = 0;
  // The file deleted last, while it can be put back.
  std::optional<platform::TrashedFile> deleted_;
  void StartSearch(std::string query);
  // The index, used by the search worker only; made at the first search.
  std::unique_ptr<app::HistorySearch> index_;
  std::optional<std::string> pendingSearch_;
  bool searchRunning_ = false;
  // Declared after what its worker uses, so that it is joined before they go.
  engine::BackgroundAction searchWorker_{this};
};
