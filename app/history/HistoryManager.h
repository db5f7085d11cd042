#pragma once

#include <string>
#include <vector>

#include "app/core/Conversation.h"
#include "app/core/Singleton.h"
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
  std::string PrevsessionFilePath;
  Conversation PrevMessages;
  // The conversation files as listed at the last load, newest first.
  std::vector<std::string> filepaths;
  int index = 0;
  // Shown in the history list while no conversation is stored.
  engine::Ref<engine::SceneObject> historyTutorial;

  void Awake() override;
  void LoadAllChatData();
  void SaveChatData();
};
