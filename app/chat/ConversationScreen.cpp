// The chat screen's side of the conversation engine and of the session store: the listeners
// that put their steps on the widgets (answer and question labels, failure notice, send, stop,
// regenerate and copy buttons, scroll bars, avatar, typing and send sounds, history entries,
// the conversation view's growing bubble and failure bubble), and what the screen tells them.

#include <utility>

#include "app/chat/StreamResponse.h"
#include "app/chat/UIManager.h"
#include "app/core/Services.h"
#include "app/core/SoundManager.h"
#include "app/history/HistoryManager.h"
#include "app/history/HistoryMessageList.h"
#include "app/history/MessageBoxScaler.h"
#include "app/prompts/SuggestionButton.h"
#include "app/settings/SettingsManager.h"
#include "engine/text/Utf.h"

namespace {

void SetActive(const engine::Ref<engine::SceneObject>& object, bool active) {
  if (auto* o = object.Get()) o->SetActive(active);
}

engine::RichTextLabel* LabelAt(engine::SceneObject& entry, size_t child) {
  auto* object = entry.Child(child);
  return object ? object->GetComponent<engine::RichTextLabel>() : nullptr;
}

// A listener that calls `handler` on the screen while it exists: the engine may outlive it
// (a fallback engine survives scene loads).
template <class... Args>
std::function<void(Args...)> On(UIManager& ui, void (UIManager::*handler)(Args...)) {
  engine::Ref<UIManager> self(ui);
  return [self, handler](Args... args) {
    if (auto* me = self.Get()) (me->*handler)(std::forward<Args>(args)...);
  };
}

}  // namespace

void UIManager::ListenToConversation() {
  auto* engine = StreamResponse::Instance();
  engine::Ref<UIManager> self(this);
  engine->inputQuestion = [self] {
    auto* me = self.Get();
    auto* field = me ? me->inputText.Get() : nullptr;
    return field ? field->Text() : std::string();
  };
  engine->currentModelLabel = [self] {
    auto* me = self.Get();
    auto* label = me ? me->currentModelText.Get() : nullptr;
    return label ? label->Text() : std::string();
  };
  engine->readAloudOn = [self] {
    auto* me = self.Get();
    return me && me->readEnabled;
  };
  engine->sendAvailable = [self] {
    auto* me = self.Get();
    auto* send = me ? me->sendMessageButton.Get() : nullptr;
    return !send || send->interactable;
  };

  engine->onQuestionTaken.AddListener(On(*this, &UIManager::OnQuestionTaken));
  engine->onConversationBegun.AddListener(On(*this, &UIManager::OnConversationBegun));
  engine->onFirstQuestion.AddListener(On(*this, &UIManager::OnFirstQuestion));
  engine->onStreamingStarted.AddListener(On(*this, &UIManager::OnStreamingStarted));
  engine->onConversationChanged.AddListener(On(*this, &UIManager::RefreshViewOf));
  engine->onQuestionSent.AddListener(On(*this, &UIManager::OnQuestionSent));
  engine->onAnswerChanged.AddListener(On(*this, &UIManager::OnAnswerChanged));
  engine->onStreamingEnded.AddListener(On(*this, &UIManager::OnStreamingEnded));
  engine->onAnswerComplete.AddListener(On(*this, &UIManager::OnAnswerComplete));
  engine->onFailure.AddListener(On(*this, &UIManager::OnAnswerFailed));
  engine->onConversationEnded.AddListener(On(*this, &UIManager::OnConversationEnded));
}

void UIManager::ListenToSessionStore() {
  auto* history = HistoryManager::Instance();
  history->onLoaded.AddListener(On(*this, &UIManager::ShowHistoryPlaceholder));
  history->onFileNamed.AddListener(On(*this, &UIManager::TellEntryItsFile));
  // The store's first load ran in its creation step, before anyone listened.
  ShowHistoryPlaceholder();
}

void UIManager::OnQuestionTaken(const std::string& question) {
  if (auto* tutorial = HistoryManager::Instance()->historyTutorial.Get()) App().Destroy(*tutorial);
  if (auto* answer = responseText.Get()) answer->SetText("");
  if (auto* shown = questionText.Get())
    shown->SetText(StreamResponse::Instance()->isSuggestion
                       ? SuggestionButton::lastClickedSuggestion
                       : question);
}

void UIManager::OnConversationBegun(const Conversation& conversation) {
  auto* parent = HistoryParent.Get();
  if (!parent || !historyEntryTemplate) return;
  engine::SceneObject& entry = App().Instantiate(historyEntryTemplate, *parent, 0);
  if (auto* list = entry.GetComponent<HistoryMessageList>()) {
    list->messagesOnHistory = conversation;
    list->madeThisRun = true;
  }
  StreamResponse::Instance()->historyObj = engine::Ref<engine::SceneObject>(entry);
}

void UIManager::OnFirstQuestion(const std::string& question) {
  auto* engine = StreamResponse::Instance();
  if (auto* entry = engine->historyObj.Get())
    if (auto* title = LabelAt(*entry, 0))
      title->SetText("<c=Copy>",
                     engine->isSuggestion ? SuggestionButton::lastClickedSuggestion : question);
}

void UIManager::OnStreamingStarted() {
  SetActive(RegeneradeCopyButtons, false);
  if (auto* send = sendMessageButton.Get()) send->interactable = false;
  ShowStop(true);
  // A failure shown before goes, in the chat and in the conversation view.
  ShowFailure("");
  if (auto* bubble = failureBubble_.Get()) App().Destroy(*bubble);
  failureBubble_.Reset();
  streamingBubble_.Reset();
  bubblePending_ = false;
}

void UIManager::OnQuestionSent(const std::string& /*question*/) {
  if (auto* field = inputText.Get()) field->SetText("");
  SoundManager::Instance()->PlaySendMessageSound();
}

void UIManager::OnAnswerChanged(const std::string& answer) {
  auto* engine = StreamResponse::Instance();
  auto* sound = SoundManager::Instance();
  auto* label = responseText.Get();
  // The label still holds the previous partial answer here.
  auto* typing = sound->typeSource.Get();
  if (SettingsManager::Instance()->soundEnabled && typing && !typing->IsPlaying() && label &&
      engine::Utf16Length(label->Text()) > 3 && !sound->typePlayed) {
    sound->typePlayed = true;
    typing->Play();
  }
  if (auto* robot = RobotAnimator.Get()) robot->SetBool("isSpeaking", true);
  if (label) {
    if (engine->isArabic)
      StreamResponse::SetAndWrapArabicText(*label, answer, true);
    else
      label->SetText(answer);
  }
  if (!userClickedtext)
    if (auto* bar = chatScrollBar.Get()) bar->SetValue(0);
  bubblePending_ = true;
}

void UIManager::OnStreamingEnded(StreamResponse::StreamEnd how) {
  // The conversation view is rebuilt from the stored answer; a failure keeps what arrived.
  bubblePending_ = false;
  streamingBubble_.Reset();
  ShowStop(false);
  if (auto* send = sendMessageButton.Get()) send->interactable = true;
  SetActive(RegeneradeCopyButtons, true);
  if (how != StreamResponse::StreamEnd::Failed) StartRoutine(ScroolScreen());
  if (auto* robot = RobotAnimator.Get()) robot->SetBool("isSpeaking", false);
  auto* sound = SoundManager::Instance();
  if (auto* typing = sound->typeSource.Get()) typing->Stop();
  sound->typePlayed = false;
}

void UIManager::OnAnswerComplete(const Conversation& conversation, const std::string& answer,
                                 bool firstAnswer) {
  if (!firstAnswer) return;
  if (auto* entry = EntryOf(conversation).Get())
    if (auto* subtitle = LabelAt(*entry, 1)) subtitle->SetText(answer);
}

void UIManager::OnAnswerFailed(const Conversation& conversation, const std::string& reason) {
  const std::string message = StreamResponse::FailureText(reason);
  ShowFailure(message);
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
  if (auto* label = LabelAt(bubble, 1)) label->SetText(message);
  if (auto* bar = HistoryScrollbar.Get()) bar->SetValue(0);
}

void UIManager::OnConversationEnded(const Conversation& finished) {
  // Every entry of the finished conversation keeps it as it stands: the live list is emptied
  // for the next one.
  if (auto* parent = HistoryParent.Get())
    for (auto& child : parent->Children())
      if (auto* list = child->GetComponent<HistoryMessageList>();
          list && list->messagesOnHistory == finished)
        list->messagesOnHistory = CopyConversation(finished);
  if (auto* answer = responseText.Get()) answer->SetText("");
  if (auto* question = questionText.Get()) question->SetText("");
  ShowFailure("");
  SetActive(RegeneradeCopyButtons, false);
  streamingBubble_.Reset();
  bubblePending_ = false;
}

void UIManager::ShowStop(bool streaming) {
  if (auto* stop = stopButton.Get()) stop->gameObject().SetActive(streaming);
  if (auto* send = sendMessageButton.Get()) send->gameObject().SetActive(!streaming);
}

engine::Routine UIManager::ScroolScreen() {
  co_await engine::NextFrame();
  co_await engine::NextFrame();
  if (!userClickedtext)
    if (auto* bar = chatScrollBar.Get()) bar->SetValue(0);
}

engine::Ref<engine::SceneObject> UIManager::EntryOf(const Conversation& conversation) const {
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

void UIManager::RefreshViewOf(const Conversation& conversation) {
  // The view is rebuilt from the list it shows, not from a list position, which entries made
  // since it was opened have shifted.
  if (!conversation || conversationInView != conversation) return;
  if (auto* entry = EntryOf(conversation).Get())
    if (auto* list = entry->GetComponent<HistoryMessageList>()) list->OnClickHistoryBox();
}

void UIManager::GrowBubble() {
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

void UIManager::ShowHistoryPlaceholder() {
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

void UIManager::TellEntryItsFile(const Conversation& conversation, const std::string& path) {
  // The entry showing this conversation learns its file now, so opening it later can never bind
  // it to another conversation's file.
  auto* parent = HistoryParent.Get();
  if (!parent || !conversation) return;
  for (auto& child : parent->Children())
    if (auto* list = child->GetComponent<HistoryMessageList>();
        list && list->messagesOnHistory == conversation && list->filePath.empty())
      list->filePath = path;
}
