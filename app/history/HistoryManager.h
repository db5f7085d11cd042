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

  void Awake() override;
  void LoadAllChatData();
  void SaveChatData();
  // Writes `conversation` to `path`, or to a new file named now when `path` is empty; then
  // `path` and every holder of the conversation without a file (the live conversation, the
  // remembered one and, through onFileNamed, its history entry) learn the new file. Reloads the
  // folder either way.
  void SaveConversation(const Conversation& conversation, std::string& path);

  // The file layer, for tests and benchmarks.
  app::SessionFiles* Files() { return files_.get(); }

 private:
  std::unique_ptr<app::SessionFiles> files_;
};
