#include "app/history/HistoryManager.h"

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
  failed_ = nullptr;
  failedPath_.clear();
  failedCode_ = 0;
  if (earlier) SaveConversation(earlier, IsLive(earlier) ? sessionFilePath : earlierPath);
  if (!failed_) onSaveRecovered.Invoke();
}

void HistoryManager::RetrySave() {
  if (!failed_) return;
  Conversation conversation = failed_;
  std::string path = failedPath_;
  SaveConversation(conversation, IsLive(conversation) ? sessionFilePath : path);
}

bool HistoryManager::IsLive(const Conversation& conversation) const {
  return liveConversation && liveConversation() == conversation;
}
