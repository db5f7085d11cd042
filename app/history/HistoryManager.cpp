#include "app/history/HistoryManager.h"

#include "app/chat/StreamResponse.h"
#include "app/chat/UIManager.h"
#include "app/core/Services.h"
#include "app/history/HistoryMessageList.h"
#include "engine/log/DebugLog.h"

namespace {
void LogLine(std::string_view line) { engine::DebugLog::Log(line); }
}  // namespace

void HistoryManager::Awake() {
  app::DataFolders folders = app::EnsureFolders(App().services.dataFolder, LogLine);
  sessionFolderPath = folders.sessionFolderPath;
  files_ = std::make_unique<app::SessionFiles>(sessionFolderPath, LogLine);
  LoadAllChatData();
}

void HistoryManager::LoadAllChatData() {
  if (!files_) return;
  app::LoadStats stats = files_->Load(AllChatHistroy, filepaths);
  if (stats.listedFiles == 0 && !historyTutorial) {
    auto* ui = UIManager::Instance();
    if (auto* parent = ui->HistoryParent.Get(); parent && ui->historyEmpty)
      historyTutorial = engine::Ref<engine::SceneObject>(App().Instantiate(ui->historyEmpty, *parent));
  }
}

void HistoryManager::SaveChatData() {
  if (!files_) return;
  const Conversation& live = StreamResponse::Instance()->messages;
  bool newFile = sessionFilePath.empty();
  app::SaveResult result =
      files_->Save(sessionFilePath, live ? *live : ChatList{}, App().clock().WallNow());
  if (!result.Ok()) {
    // The old content stays whole; the conversation is still in memory and the next save
    // tries again.
    engine::DebugLog::Warning("Could not save the conversation: " + result.error);
  } else {
    sessionFilePath = result.path;
    if (newFile) TellEntryItsFile(live, result.path);
  }
  LoadAllChatData();
}

void HistoryManager::TellEntryItsFile(const Conversation& conversation, const std::string& path) {
  // The entry showing this conversation learns its file now, so opening it later can never bind
  // it to another conversation's file.
  auto* parent = UIManager::Instance()->HistoryParent.Get();
  if (!parent || !conversation) return;
  for (auto& child : parent->Children())
    if (auto* list = child->GetComponent<HistoryMessageList>();
        list && list->messagesOnHistory == conversation && list->filePath.empty())
      list->filePath = path;
}
