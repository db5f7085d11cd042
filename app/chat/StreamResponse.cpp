#include "app/chat/StreamResponse.h"

#include <algorithm>

#include "app/backend/PlayfabController.h"
#include "app/chat/UIManager.h"
#include "app/core/PrefKeys.h"
#include "app/core/Services.h"
#include "app/core/SoundManager.h"
#include "app/engagement/FirebaseManager.h"
#include "app/engagement/InAppReview.h"
#include "app/history/HistoryManager.h"
#include "app/history/HistoryMessageList.h"
#include "app/history/MessageBoxScaler.h"
#include "app/prompts/SuggestionButton.h"
#include "app/settings/SettingsManager.h"
#include "app/voice/SpeechOutput.h"
#include "engine/log/DebugLog.h"
#include "engine/text/TextLayout.h"
#include "engine/text/Utf.h"
#include "platform/text/ArabicShaper.h"
#include "platform/text/RightToLeft.h"

namespace {

// The analytics event named after the persona: the text after the first ':' of the current
// model label, with every space removed. A label without ':' gives its text without markup.
std::string PersonaEventName(const engine::RichTextLabel* label) {
  if (!label) return {};
  const std::string& text = label->Text();
  std::string piece;
  size_t colon = text.find(':');
  if (colon != std::string::npos) {
    size_t next = text.find(':', colon + 1);
    piece =
        text.substr(colon + 1, next == std::string::npos ? std::string::npos : next - colon - 1);
  } else {
    piece = label->PlainText();
  }
  std::erase(piece, ' ');
  return piece;
}

void SetActive(const engine::Ref<engine::SceneObject>& object, bool active) {
  if (auto* o = object.Get()) o->SetActive(active);
}

}  // namespace

StreamResponse::StreamResponse() : messages(NewConversation()) {}

void StreamResponse::Awake() {
  // The client's transfers move on at the start of every frame, for as long as this lives.
  engine::Ref<StreamResponse> self(this);
  App().AddFramePump([self] {
    auto* me = self.Get();
    if (!me) return false;
    if (me->openai) me->openai->Pump();
    return true;
  });
}

void StreamResponse::Start() {
  isArabic = Prefs().GetString(prefs::kAppTextLanguage, "en") == "ar";
  // Shaped answers are laid out in lines that start at the label's right edge. They are in
  // visual order, line by line, so the label shows them as laid out, not as Markdown.
  // FIXME: shape the text runs of the rendered Markdown instead, keeping its structure.
  if (isArabic)
    if (auto* label = UIManager::Instance()->responseText.Get()) {
      label->alignment = engine::TextAlign::TopRight;
      label->kind = engine::TextKind::Literal;
    }
}

void StreamResponse::OnDestroy() { token.Cancel(); }

std::string StreamResponse::FailureText(const std::string& reason) {
  return "Couldn't get an answer (" + reason + "). Press Regenerate to try again.";
}

void StreamResponse::Update() {
  if (bubblePending_) GrowBubble();
}

void StreamResponse::GrowBubble() {
  bubblePending_ = false;
  auto* ui = UIManager::Instance();
  auto* view = ui->chatHistoryPanel.Get();
  auto* parent = ui->HistoryMessageParent.Get();
  if (!view || !view->ActiveInHierarchy() || !parent || !ui->assistantBubbleTemplate) return;
  // Only the view of the conversation the question was asked in shows its answer growing.
  if (!asked_.list || ui->conversationInView != asked_.list) return;
  engine::SceneObject* bubble = streamingBubble_.Get();
  if (!bubble || bubble->Parent() != parent) {
    bubble = &App().Instantiate(ui->assistantBubbleTemplate, *parent);
    streamingBubble_ = engine::Ref<engine::SceneObject>(*bubble);
  }
  if (auto* frame = bubble->Child(0))
    if (auto* scaler = frame->GetComponent<MessageBoxScaler>()) scaler->ScaleBackground(AIMessage);
  if (auto* text = bubble->Child(1))
    if (auto* label = text->GetComponent<engine::RichTextLabel>()) label->SetText(AIMessage);
  if (auto* bar = ui->HistoryScrollbar.Get()) bar->SetValue(0);
}

void StreamResponse::BeginNewConversation() {
  auto* ui = UIManager::Instance();
  auto* history = HistoryManager::Instance();
  if (messages) {
    if (auto* parent = ui->HistoryParent.Get())
      for (auto& child : parent->Children())
        if (auto* list = child->GetComponent<HistoryMessageList>();
            list && list->messagesOnHistory == messages)
          list->messagesOnHistory = CopyConversation(messages);
    messages->clear();
  }
  AIMessage.clear();
  history->sessionFilePath.clear();
  history->PrevsessionFilePath.clear();
  if (auto* answer = ui->responseText.Get()) answer->SetText("");
  if (auto* question = ui->questionText.Get()) question->SetText("");
  ui->ShowFailure("");
  SetActive(ui->RegeneradeCopyButtons, false);
  streamingBubble_.Reset();
  bubblePending_ = false;
}

void StreamResponse::ResetReadAloud() { SpeechOutput::Instance()->ResetReading(); }

engine::Ref<engine::SceneObject> StreamResponse::EntryOf(const Conversation& conversation) const {
  if (!conversation) return {};
  if (auto* entry = historyObj.Get())
    if (auto* list = entry->GetComponent<HistoryMessageList>();
        list && list->messagesOnHistory == conversation)
      return historyObj;
  auto* parent = UIManager::Instance()->HistoryParent.Get();
  if (!parent) return {};
  for (auto& child : parent->Children())
    if (auto* list = child->GetComponent<HistoryMessageList>();
        list && list->messagesOnHistory == conversation)
      return engine::Ref<engine::SceneObject>(*child);
  return {};
}

void StreamResponse::RefreshViewOf(const Conversation& conversation) {
  auto* ui = UIManager::Instance();
  if (!conversation || ui->conversationInView != conversation) return;
  if (auto* entry = EntryOf(conversation).Get())
    if (auto* list = entry->GetComponent<HistoryMessageList>()) list->OnClickHistoryBox();
}

void StreamResponse::SendMessage() {
  auto* ui = UIManager::Instance();
  auto* input = ui->inputText.Get();
  if (!input || input->Text().empty()) return;
  const std::string question = input->Text();
  auto* history = HistoryManager::Instance();
  if (auto* tutorial = history->historyTutorial.Get()) App().Destroy(*tutorial);
  if (auto* answer = ui->responseText.Get()) answer->SetText("");
  if (auto* shown = ui->questionText.Get())
    shown->SetText(isSuggestion ? SuggestionButton::lastClickedSuggestion : question);
  ui->ShowFailure("");
  streamingBubble_.Reset();

  if (!messages) messages = NewConversation();
  if (messages->empty()) {
    if (auto* parent = ui->HistoryParent.Get(); parent && ui->historyEntryTemplate) {
      engine::SceneObject& entry = App().Instantiate(ui->historyEntryTemplate, *parent, 0);
      if (auto* list = entry.GetComponent<HistoryMessageList>()) {
        list->messagesOnHistory = messages;
        list->madeThisRun = true;
      }
      historyObj = engine::Ref<engine::SceneObject>(entry);
    }
    messages->push_back({"system", selectedAIModel});
  }
  if (messages->size() == 1) {
    if (auto* entry = historyObj.Get())
      if (auto* title =
              entry->Child(0) ? entry->Child(0)->GetComponent<engine::RichTextLabel>() : nullptr)
        title->SetText("<c=Copy>",
                       isSuggestion ? SuggestionButton::lastClickedSuggestion : question);
  }
  SetActive(ui->RegeneradeCopyButtons, false);
  ResetReadAloud();
  if (auto* send = ui->sendMessageButton.Get()) send->interactable = false;
  // The same question again after it went unanswered (a failure, or Stop before the first
  // word) asks it again rather than standing twice in the conversation.
  const bool askedAgain = !messages->empty() && messages->back().Role.value_or("") == "user" &&
                          messages->back().Content.value_or("") == question;
  if (question != " " && !askedAgain) messages->push_back({"user", question});
  answerIndex = history->index;
  // The view is rebuilt from the list it shows, not from a list position, which entries made
  // since it was opened have shifted.
  RefreshViewOf(messages);
  history->SaveChatData();
  AIMessage.clear();
  input->SetText("");
  SoundManager::Instance()->PlaySendMessageSound();
  if (std::string event = PersonaEventName(ui->currentModelText.Get()); !event.empty())
    FirebaseManager::LogEvent(event);
  if (ui->readEnabled) StartRoutine(ReadTheMessage());
  StartRequest(selectedTemperature);
}

void StreamResponse::RegenerateResponse() {
  auto* ui = UIManager::Instance();
  if (!messages || messages->empty()) {
    // Nothing has been asked in this conversation: there is nothing to ask again.
    return;
  }
  SetActive(ui->RegeneradeCopyButtons, false);
  ui->ShowFailure("");
  streamingBubble_.Reset();
  ResetReadAloud();
  if (auto* send = ui->sendMessageButton.Get()) send->interactable = false;
  // A failure shown in the conversation view goes away.
  RefreshViewOf(messages);
  // After an answer, the message before it (the question, or the system message of a
  // suggestion) is asked again. When the last request failed, the conversation already ends
  // with its question and is sent again as it stands.
  if (messages->size() >= 2 && messages->back().Role.value_or("") == "assistant") {
    ChatMessage again = (*messages)[messages->size() - 2];
    messages->push_back(again);
  }
  AIMessage.clear();
  if (ui->readEnabled) StartRoutine(ReadTheMessage());
  StartRequest(0.7f);
}

void StreamResponse::ShowStop(bool streaming) {
  auto* ui = UIManager::Instance();
  if (auto* stop = ui->stopButton.Get()) stop->gameObject().SetActive(streaming);
  if (auto* send = ui->sendMessageButton.Get()) send->gameObject().SetActive(!streaming);
}

void StreamResponse::StopResponse() {
  if (!requestRunning_) return;
  token.Cancel();
  // Whatever the client still reports about the cancelled request is not for us.
  ++requestSerial_;
  OnResponseComplete(/*stopped=*/true);
}

void StreamResponse::StartRequest(float temperature) {
  requestRunning_ = true;
  std::uint64_t serial = ++requestSerial_;
  token = platform::CancellationSource();
  asked_ = {messages, HistoryManager::Instance()->sessionFilePath, EntryOf(messages)};
  ShowStop(true);
  if (!openai) {
    OnRequestFailed("the language model is not connected yet");
    return;
  }
  platform::ChatRequest request;
  request.Model = PlayfabController::Instance()->EngineModel;
  request.Messages = *messages;
  request.Temperature = temperature;
  request.MaxTokens = 1024;
  request.Stream = true;
  engine::Ref<StreamResponse> self(this);
  openai->StreamChatCompletion(
      std::move(request),
      [self, serial](const std::vector<platform::ChatChunk>& chunks) {
        if (auto* me = self.Get(); me && me->requestSerial_ == serial) me->HandleResponse(chunks);
      },
      [self, serial](const platform::ChatResult& result) {
        auto* me = self.Get();
        if (!me || me->requestSerial_ != serial) return;
        if (result.ok)
          me->OnResponseComplete();
        else
          me->OnRequestFailed(result.error);
      },
      token.Token());
}

void StreamResponse::HandleResponse(const std::vector<platform::ChatChunk>& responses) {
  auto* ui = UIManager::Instance();
  auto* sound = SoundManager::Instance();
  auto* label = ui->responseText.Get();
  auto* typing = sound->typeSource.Get();
  if (SettingsManager::Instance()->soundEnabled && typing && !typing->IsPlaying() && label &&
      engine::Utf16Length(label->Text()) > 3 && !sound->typePlayed) {
    sound->typePlayed = true;
    typing->Play();
  }
  if (auto* robot = ui->RobotAnimator.Get()) robot->SetBool("isSpeaking", true);
  // Sized first: the answer is joined in one allocation however many chunks it has.
  size_t length = 0;
  for (const auto& chunk : responses)
    if (!chunk.choices.empty())
      if (const auto& content = chunk.choices.front().delta.content) length += content->size();
  std::string answer;
  answer.reserve(length);
  for (const auto& chunk : responses) {
    if (chunk.choices.empty()) continue;
    if (const auto& content = chunk.choices.front().delta.content) answer += *content;
  }
  AIMessage = answer;
  if (label) {
    if (isArabic)
      SetAndWrapArabicText(*label, AIMessage, true);
    else
      label->SetText(std::move(answer));
  }
  if (!ui->userClickedtext)
    if (auto* bar = ui->chatScrollBar.Get()) bar->SetValue(0);
  bubblePending_ = true;
}

void StreamResponse::OnResponseComplete(bool stopped) {
  auto* ui = UIManager::Instance();
  // The conversation view is rebuilt from the stored answer below.
  bubblePending_ = false;
  streamingBubble_.Reset();
  // The logical answer: the label of an Arabic interface holds its shaped, reordered form.
  const std::string shown = AIMessage;
  const Conversation list = asked_.list;
  // A persona chosen while the answer streamed has ended the conversation: the answer stays on
  // screen but belongs to no conversation, so nothing is appended or stored. Stopped before
  // the first word, the question stays unanswered, as after a failure, and regenerate asks it
  // again.
  bool hasConversation = list && !list->empty() && !(stopped && AIMessage.empty());
  if (hasConversation && list->back().Content.value_or("") != shown)
    list->push_back({"assistant", shown});
  requestRunning_ = false;
  ShowStop(false);
  if (auto* send = ui->sendMessageButton.Get()) send->interactable = true;
  SetActive(ui->RegeneradeCopyButtons, true);
  StartRoutine(ScroolScreen());
  if (auto* robot = ui->RobotAnimator.Get()) robot->SetBool("isSpeaking", false);
  if (hasConversation) {
    const ChatList& m = *list;
    bool firstAnswer = (m.size() == 2 && m[1].Role.value_or("") == "assistant") ||
                       (m.size() == 3 && m[2].Role.value_or("") == "assistant");
    if (firstAnswer)
      if (auto* entry = asked_.entry.Get())
        if (auto* subtitle =
                entry->Child(1) ? entry->Child(1)->GetComponent<engine::RichTextLabel>() : nullptr)
          subtitle->SetText(shown);
    HistoryManager::Instance()->SaveConversation(list, asked_.filePath);
    RefreshViewOf(list);
  }
  asked_ = {};
  auto* sound = SoundManager::Instance();
  if (auto* typing = sound->typeSource.Get()) typing->Stop();
  sound->typePlayed = false;
  isSuggestion = false;
  // A stopped answer is the user's choice, not one the review prompt counts.
  if (stopped) return;
  int count = Prefs().GetInt(prefs::kQuestionCount, 0) + 1;
  Prefs().SetInt(prefs::kQuestionCount, count);
  if (count % 3 == 0) InAppReview::Instance()->ShowReview();
}

void StreamResponse::OnRequestFailed(const std::string& reason) {
  engine::DebugLog::Log("Chat request failed: " + reason);
  auto* ui = UIManager::Instance();
  requestRunning_ = false;
  ShowStop(false);
  // What arrived of a cut stream stays on screen, with the failure under it; none of it is
  // stored.
  ui->ShowFailure(FailureText(reason));
  bubblePending_ = false;
  // Asked in the conversation view and still shown there: the view says so too, with a way to
  // ask again.
  if (auto* view = ui->chatHistoryPanel.Get();
      view && view->ActiveSelf() && asked_.list && ui->conversationInView == asked_.list)
    if (auto* bubbles = ui->HistoryMessageParent.Get(); bubbles && ui->failureBubbleTemplate) {
      engine::SceneObject& bubble = App().Instantiate(ui->failureBubbleTemplate, *bubbles);
      if (auto* text = bubble.Child(1))
        if (auto* label = text->GetComponent<engine::RichTextLabel>())
          label->SetText(FailureText(reason));
      if (auto* bar = ui->HistoryScrollbar.Get()) bar->SetValue(0);
    }
  asked_ = {};
  AIMessage.clear();
  if (auto* send = ui->sendMessageButton.Get()) send->interactable = true;
  SetActive(ui->RegeneradeCopyButtons, true);
  if (auto* robot = ui->RobotAnimator.Get()) robot->SetBool("isSpeaking", false);
  auto* sound = SoundManager::Instance();
  if (auto* typing = sound->typeSource.Get()) typing->Stop();
  sound->typePlayed = false;
  isSuggestion = false;
}

namespace {

// The answer splits at every space into pieces; more than seven of them start the reading.
std::size_t Pieces(const std::string& text) { return std::ranges::count(text, ' ') + 1; }

// Whether the send button is back, which marks the answer complete.
bool AnswerComplete() {
  auto* send = UIManager::Instance()->sendMessageButton.Get();
  return !send || send->interactable;
}

}  // namespace

// The reading of one answer: its first chunk half a second after it has more than seven
// pieces, less the last piece, which may be an incomplete word; SpeechOutput goes on from
// there. A reading ended meanwhile (read-aloud switched, a new question) speaks nothing.
engine::Routine StreamResponse::ReadTheMessage() {
  auto* speech = SpeechOutput::Instance();
  const int serial = speech->ReadSerial();
  StartRoutine(WaitForResponseEnd());
  co_await engine::Until([this] { return Pieces(AIMessage) > 7 || AnswerComplete(); });
  if (Pieces(AIMessage) <= 7) co_return;
  co_await engine::Seconds(0.5);
  speech = SpeechOutput::Instance();
  if (speech->ReadSerial() != serial || !UIManager::Instance()->readEnabled) co_return;
  if (std::size_t space = AIMessage.rfind(' '); space != std::string::npos)
    speech->StartSpeak(AIMessage.substr(0, space), SpeechOutput::Utterance::Answer);
}

// A short answer (seven pieces or fewer) is read whole once it is complete.
engine::Routine StreamResponse::WaitForResponseEnd() {
  const int serial = SpeechOutput::Instance()->ReadSerial();
  co_await engine::Until([] { return AnswerComplete(); });
  auto* speech = SpeechOutput::Instance();
  if (speech->ReadSerial() != serial || !UIManager::Instance()->readEnabled) co_return;
  if (Pieces(AIMessage) <= 7) speech->StartSpeak(AIMessage, SpeechOutput::Utterance::Answer);
}

engine::Routine StreamResponse::ScroolScreen() {
  co_await engine::NextFrame();
  co_await engine::NextFrame();
  auto* ui = UIManager::Instance();
  if (!ui->userClickedtext)
    if (auto* bar = ui->chatScrollBar.Get()) bar->SetValue(0);
}

void StreamResponse::SetAndWrapArabicText(engine::RichTextLabel& textUi,
                                          const std::string& arabicText, bool wrap) {
  std::string result;
  if (wrap) {
    // Measured at no less than the label's own size, so the label never breaks a line again.
    const float size = std::max(36.f, textUi.fontSize);
    const bool bold = textUi.bold;
    const engine::SceneObject& object = textUi.gameObject();
    const float scale = object.WorldScale().x;
    const float width = scale != 0 ? object.WorldRect().width / scale : 0;
    result = platform::rtl::Wrap(
        arabicText, width,
        [size, bold](std::string_view text) { return engine::TextWidth(text, size, bold); },
        " \n ");
  } else {
    result = platform::ArabicShaper::Shape(arabicText, false, true);
  }
  if (result.empty()) return;
  textUi.SetText(std::move(result));
}
