#pragma once

#include <memory>
#include <string>
#include <vector>

#include "app/core/Conversation.h"
#include "app/core/Singleton.h"
#include "app/history/SessionFiles.h"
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
  // Shown in the history list while no conversation is stored.
  engine::Ref<engine::SceneObject> historyTutorial;

  void Awake() override;
  void LoadAllChatData();
  void SaveChatData();
  // Writes `conversation` to `path`, or to a new file named now when `path` is empty; then
  // `path` and every holder of the conversation without a file (the live conversation, the
  // remembered one, its history entry) learn the new file. Reloads the folder either way.
  void SaveConversation(const Conversation& conversation, std::string& path);

  // The file layer, for tests and benchmarks.
  app::SessionFiles* Files() { return files_.get(); }

 private:
  void TellEntryItsFile(const Conversation& conversation, const std::string& path);
  std::unique_ptr<app::SessionFiles> files_;
};
