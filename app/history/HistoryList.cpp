#include "app/history/HistoryList.h"

#include <utility>

#include "app/chat/ChatScreen.h"
#include "app/chat/StreamResponse.h"
#include "app/core/Services.h"
#include "app/core/SoundManager.h"
#include "app/history/HistoryManager.h"
#include "app/history/HistoryMessageList.h"
#include "app/history/MessageBoxScaler.h"
#include "app/prompts/SuggestionChoice.h"

namespace {

engine::RichTextLabel* LabelAt(engine::SceneObject& entry, size_t child) {
  auto* object = entry.Child(child);
  return object ? object->GetComponent<engine::RichTextLabel>() : nullptr;
}

}  // namespace

namespace ui {

void HistoryList::StartHistoryList() {
  ListenToSessionStore();
  ListenToConversation();
  // A view showing a stored conversation closes before New chat begins the next one, so the
  // stored one is left as it is.
  Sibling<ChatScreen>().onNewChatStarting.AddListener(
      [this, host = engine::Ref<engine::Component>(Host())] {
        if (!host.Get()) return;
        if (auto* view = chatHistoryPanel.Get(); view && view->ActiveSelf()) OnClickCloseHistory();
      });
  GetMessageHistory();
}

void HistoryList::UpdateHistoryList() {
  if (bubblePending_) GrowBubble();
}

void HistoryList::ListenToConversation() {
  auto* engine = StreamResponse::Instance();
  engine->onConversationBegun.AddListener(Listener(*this, &HistoryList::OnConversationBegun));
  engine->onFirstQuestion.AddListener(Listener(*this, &HistoryList::OnFirstQuestion));
  engine->onStreamingStarted.AddListener(Listener(*this, &HistoryList::OnStreamingStarted));
  engine->onConversationChanged.AddListener(Listener(*this, &HistoryList::RefreshViewOf));
  engine->onAnswerChanged.AddListener(Listener(*this, &HistoryList::OnAnswerChanged));
  engine->onStreamingEnded.AddListener([self = Listener(*this, &HistoryList::OnStreamingEnded)](
                                           StreamResponse::StreamEnd) { self(); });
  engine->onAnswerComplete.AddListener(Listener(*this, &HistoryList::OnAnswerComplete));
  engine->onFailure.AddListener(Listener(*this, &HistoryList::OnAnswerFailed));
  engine->onConversationEnded.AddListener(Listener(*this, &HistoryList::OnConversationEnded));
}

void HistoryList::OnStreamingStarted() {
  // A failure shown before in the conversation view goes.
  if (auto* bubble = failureBubble_.Get()) App().Destroy(*bubble);
  failureBubble_.Reset();
  streamingBubble_.Reset();
  bubblePending_ = false;
}

void HistoryList::OnAnswerChanged(const std::string& /*answer*/) { bubblePending_ = true; }

void HistoryList::OnStreamingEnded() {
  // The conversation view is rebuilt from the stored answer; a failure keeps what arrived.
  bubblePending_ = false;
  streamingBubble_.Reset();
}

void HistoryList::OnAnswerFailed(const Conversation& conversation, const std::string& reason) {
  bubblePending_ = false;
  // Asked in the conversation view and still shown there: the view says so too, with a way to
  // ask again.
  auto* view = chatHistoryPanel.Get();
  auto* bubbles = HistoryMessageParent.Get();
  if (!view || !view->ActiveSelf() || !conversation || conversationInView != conversation ||
      !bubbles || !failureBubbleTemplate)
    return;
  engine::SceneObject& bubble = App().Instantiate(failureBubbleTemplate, *bubbles);
  failureBubble_ = engine::Ref<engine::SceneObject>(bubble);
  if (auto* label = LabelAt(bubble, 1)) label->SetText(StreamResponse::FailureText(reason));
  if (auto* bar = HistoryScrollbar.Get()) bar->SetValue(0);
}

void HistoryList::OnConversationEnded(const Conversation& finished) {
  // Every entry of the finished conversation keeps it as it stands: the live list is emptied
  // for the next one.
  if (auto* parent = HistoryParent.Get())
    for (auto& child : parent->Children())
      if (auto* list = child->GetComponent<HistoryMessageList>();
          list && list->messagesOnHistory == finished)
        list->messagesOnHistory = CopyConversation(finished);
  streamingBubble_.Reset();
  bubblePending_ = false;
}

void HistoryList::GetMessageHistory() {
  auto* history = HistoryManager::Instance();
  auto* parent = HistoryParent.Get();
  size_t n = history->AllChatHistroy.size();
  if (n == 0 || !parent || !historyEntryTemplate) return;
  for (size_t i = 0; i < std::min<size_t>(n, 10); ++i) {
    engine::SceneObject& entry = App().Instantiate(historyEntryTemplate, *parent);
    auto* list = entry.GetComponent<HistoryMessageList>();
    const Conversation& conversation = history->AllChatHistroy[i];
    if (list) {
      list->messagesOnHistory = conversation;
      list->filePath = i < history->filepaths.size() ? history->filepaths[i] : std::string();
    }
    if (!conversation || conversation->size() <= 2) {
      App().Destroy(entry);
      continue;
    }
    const ChatList& messages = *conversation;
    if (messages[1].Role.value_or("") == "assistant") {
      auto* a = entry.Child(2);
      auto* b = entry.Child(3);
      if (a && b) std::swap(a->transform.anchoredPosition, b->transform.anchoredPosition);
    }
    if (auto* title =
            entry.Child(0) ? entry.Child(0)->GetComponent<engine::RichTextLabel>() : nullptr)
      title->SetText("<c=Copy>", messages[1].Content.value_or(""));
    if (auto* subtitle =
            entry.Child(1) ? entry.Child(1)->GetComponent<engine::RichTextLabel>() : nullptr)
      subtitle->SetText(messages[2].Content.value_or(""));
  }
}

void HistoryList::OnClickCloseHistory() {
  auto* history = HistoryManager::Instance();
  history->sessionFilePath = history->PrevsessionFilePath;
  StreamResponse::Instance()->messages =
      history->PrevMessages ? history->PrevMessages : NewConversation();
  SoundManager::Instance()->PlayBackSound();
  if (auto* panel = chatHistoryPanel.Get()) panel->SetActive(false);
  StartRoutine(
      Sibling<ChatScreen>().ChangeInputFieldAreaParent(Sibling<ChatScreen>().ChatPanel, 3));
}

void HistoryList::ListenToSessionStore() {
  auto* history = HistoryManager::Instance();
  history->onLoaded.AddListener(Listener(*this, &HistoryList::ShowHistoryPlaceholder));
  history->onFileNamed.AddListener(Listener(*this, &HistoryList::TellEntryItsFile));
  // The store's first load ran in its creation step, before anyone listened.
  ShowHistoryPlaceholder();
}

void HistoryList::OnConversationBegun(const Conversation& conversation) {
  auto* parent = HistoryParent.Get();
  if (!parent || !historyEntryTemplate) return;
  engine::SceneObject& entry = App().Instantiate(historyEntryTemplate, *parent, 0);
  if (auto* list = entry.GetComponent<HistoryMessageList>()) {
    list->messagesOnHistory = conversation;
    list->madeThisRun = true;
  }
  StreamResponse::Instance()->historyObj = engine::Ref<engine::SceneObject>(entry);
}

void HistoryList::OnFirstQuestion(const std::string& question) {
  auto* engine = StreamResponse::Instance();
  if (auto* entry = engine->historyObj.Get())
    if (auto* title = LabelAt(*entry, 0))
      title->SetText("<c=Copy>",
                     engine->isSuggestion ? SuggestionChoice::lastClickedSuggestion : question);
}

void HistoryList::OnAnswerComplete(const Conversation& conversation, const std::string& answer,
                                   bool firstAnswer) {
  if (!firstAnswer) return;
  if (auto* entry = EntryOf(conversation).Get())
    if (auto* subtitle = LabelAt(*entry, 1)) subtitle->SetText(answer);
}

engine::Ref<engine::SceneObject> HistoryList::EntryOf(const Conversation& conversation) const {
  if (!conversation) return {};
  if (auto* entry = StreamResponse::Instance()->historyObj.Get())
    if (auto* list = entry->GetComponent<HistoryMessageList>();
        list && list->messagesOnHistory == conversation)
      return engine::Ref<engine::SceneObject>(*entry);
  auto* parent = HistoryParent.Get();
  if (!parent) return {};
  for (auto& child : parent->Children())
    if (auto* list = child->GetComponent<HistoryMessageList>();
        list && list->messagesOnHistory == conversation)
      return engine::Ref<engine::SceneObject>(*child);
  return {};
}

void HistoryList::RefreshViewOf(const Conversation& conversation) {
  // The view is rebuilt from the list it shows, not from a list position, which entries made
  // since it was opened have shifted.
  if (!conversation || conversationInView != conversation) return;
  if (auto* entry = EntryOf(conversation).Get())
    if (auto* list = entry->GetComponent<HistoryMessageList>()) list->OnClickHistoryBox();
}

void HistoryList::GrowBubble() {
  bubblePending_ = false;
  auto* view = chatHistoryPanel.Get();
  auto* parent = HistoryMessageParent.Get();
  if (!view || !view->ActiveInHierarchy() || !parent || !assistantBubbleTemplate) return;
  // Only the view of the conversation the question was asked in shows its answer growing.
  auto* engine = StreamResponse::Instance();
  const Conversation& asked = engine->RequestConversation();
  if (!asked || conversationInView != asked) return;
  engine::SceneObject* bubble = streamingBubble_.Get();
  if (!bubble || bubble->Parent() != parent) {
    bubble = &App().Instantiate(assistantBubbleTemplate, *parent);
    streamingBubble_ = engine::Ref<engine::SceneObject>(*bubble);
  }
  if (auto* frame = bubble->Child(0))
    if (auto* scaler = frame->GetComponent<MessageBoxScaler>())
      scaler->ScaleBackground(engine->AIMessage);
  if (auto* label = LabelAt(*bubble, 1)) label->SetText(engine->AIMessage);
  if (auto* bar = HistoryScrollbar.Get()) bar->SetValue(0);
}

void HistoryList::ShowHistoryPlaceholder() {
  // The placeholder stands for an empty list: nothing readable is stored (no file, or none that
  // could be read) and no entry is shown. A listing that fails during the run, with entries
  // on screen, adds none below them.
  auto* history = HistoryManager::Instance();
  if (!history->AllChatHistroy.empty() || history->historyTutorial) return;
  auto* parent = HistoryParent.Get();
  if (!parent || !historyEmpty) return;
  for (auto& child : parent->Children())
    if (!child->IsPendingDestroy() && child->GetComponent<HistoryMessageList>()) return;
  history->historyTutorial =
      engine::Ref<engine::SceneObject>(App().Instantiate(historyEmpty, *parent));
}

void HistoryList::TellEntryItsFile(const Conversation& conversation, const std::string& path) {
  // The entry showing this conversation learns its file now, so opening it later can never bind
  // it to another conversation's file.
  auto* parent = HistoryParent.Get();
  if (!parent || !conversation) return;
  for (auto& child : parent->Children())
    if (auto* list = child->GetComponent<HistoryMessageList>();
        list && list->messagesOnHistory == conversation && list->filePath.empty())
      list->filePath = path;
}

}  // namespace ui
