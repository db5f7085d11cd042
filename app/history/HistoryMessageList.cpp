/*
 * Opens the conversation of a clicked history entry and makes it the live session. Click first
 * settles the entry's file path, remembers the session being left, then hands path, list and
 * position to HistoryManager and StreamResponse. OnClickHistoryBox rebuilds the bubbles from that
 * same list, and the two routines finish the scrollbar and the categories panel one frame later.
 */
#include "app/history/HistoryMessageList.h"

#include "app/chat/ChatScreen.h"
#include "app/chat/StreamResponse.h"
#include "app/core/Services.h"
#include "app/core/SoundManager.h"
#include "app/history/ConversationView.h"
#include "app/history/HistoryManager.h"
#include "app/prompts/CategoryPages.h"
#include "engine/widgets/RichTextLabel.h"

void HistoryMessageList::Click() {
  SoundManager::Instance()->PlayClickSound();
  auto* history = HistoryManager::Instance();
  auto* view = ui::ConversationView::Current();
  auto* chat = ui::ChatScreen::Current();
  int position = gameObject().SiblingIndex();
  if (filePath.empty() && !madeThisRun) {
    // An entry read at start-up without its path: the list and the files are both newest
    // first. A file another entry owns is never taken. An entry made during the run without a
    // file keeps none, and its next save makes a new one.
    if (position >= 0 && static_cast<size_t>(position) < history->filepaths.size()) {
      const std::string& candidate = history->filepaths[static_cast<size_t>(position)];
      bool owned = false;
      for (auto& child : gameObject().Parent()->Children())
        if (auto* other = child->GetComponent<HistoryMessageList>();
            other && other != this && other->filePath == candidate)
          owned = true;
      if (!owned) filePath = candidate;
    }
  }
  auto* engine = StreamResponse::Instance();
  // Must run before the path and messages are overwritten below. While PrevsessionFilePath is
  // non-empty, opening further entries leaves the remembered session as it was.
  if (history->PrevsessionFilePath.empty()) {
    history->PrevsessionFilePath = history->sessionFilePath;
    history->PrevMessages = engine->messages;
  }
  history->sessionFilePath = filePath;
  // A missing list is replaced before the engine and the view are given it, so both start from the
  // entry's own list.
  if (!messagesOnHistory) messagesOnHistory = NewConversation();
  engine->messages = messagesOnHistory;
  history->index = position;
  if (auto* panel = view->chatHistoryPanel.Get()) panel->SetActive(true);
  OnClickHistoryBox();
  StartRoutine(chat->ChangeInputFieldAreaParent(view->chatHistoryPanel, 1));
}

void HistoryMessageList::OnClickHistoryBox() {
  auto* view = ui::ConversationView::Current();
  auto* parent = view->HistoryMessageParent.Get();
  view->conversationInView = messagesOnHistory;
  if (parent) {
    for (auto& child : parent->Children()) App().Destroy(*child);
    if (messagesOnHistory)
      for (size_t i = 0; i < messagesOnHistory->size(); ++i)
        view->MakeBubble(App(), *parent, messagesOnHistory, i);
  }
  // Only a panel found inactive is switched on for a frame; one already open is left alone, so
  // CloseFrameLater is not started for it.
  if (auto* categories = ui::CategoryPages::Current()->CategoriesPanel.Get();
      categories && !categories->ActiveSelf()) {
    categories->SetActive(true);
    StartRoutine(CloseFrameLater());
  }
  StartRoutine(MovePanel());
}

engine::Routine HistoryMessageList::MovePanel() {
  co_await engine::NextFrame();
  // Looked up after the wait, so no pointer to the scrollbar is held across the frame.
  if (auto* bar = ui::ConversationView::Current()->HistoryScrollbar.Get()) bar->SetValue(0);
}

engine::Routine HistoryMessageList::CloseFrameLater() {
  co_await engine::NextFrame();
  if (auto* categories = ui::CategoryPages::Current()->CategoriesPanel.Get())
    categories->SetActive(false);
}
