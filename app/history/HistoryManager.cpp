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
  files_->RemoveStaleTemporaryFiles();
  LoadAllChatData();
}

void HistoryManager::LoadAllChatData() {
  if (!files_) return;
  files_->Load(AllChatHistroy, filepaths);
  // The placeholder stands for an empty list: nothing readable is stored (no file, or none that
  // could be read) and no entry is shown. A listing that fails during the run, with entries
  // on screen, adds none below them.
  if (!AllChatHistroy.empty() || historyTutorial) return;
  auto* ui = UIManager::Instance();
  auto* parent = ui->HistoryParent.Get();
  if (!parent || !ui->historyEmpty) return;
  for (auto& child : parent->Children())
    if (!child->IsPendingDestroy() && child->GetComponent<HistoryMessageList>()) return;
  historyTutorial = engine::Ref<engine::SceneObject>(App().Instantiate(ui->historyEmpty, *parent));
}

void HistoryManager::SaveChatData() {
  const Conversation live = StreamResponse::Instance()->messages;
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
  } else {
    path = result.path;
    if (newFile && conversation) {
      if (sessionFilePath.empty() && StreamResponse::Instance()->messages == conversation)
        sessionFilePath = result.path;
      if (PrevsessionFilePath.empty() && PrevMessages == conversation)
        PrevsessionFilePath = result.path;
      TellEntryItsFile(conversation, result.path);
    }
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
