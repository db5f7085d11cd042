#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/core/Conversation.h"
#include "app/core/Singleton.h"
#include "app/history/SessionFiles.h"
#include "engine/core/Event.h"
#include "engine/core/Ref.h"
#include "engine/scene/SceneObject.h"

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
};
