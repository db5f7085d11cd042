#include "app/chat/StreamResponse.h"

#include <algorithm>
#include <cstring>

#include "app/backend/PlayfabController.h"
#include "app/core/AppServices.h"
#include "app/core/DateTime.h"
#include "app/core/PrefKeys.h"
#include "app/core/Services.h"
#include "app/engagement/FirebaseManager.h"
#include "app/engagement/InAppReview.h"
#include "app/history/HistoryManager.h"
#include "app/settings/Caption.h"
#include "app/settings/ConnectionManager.h"
#include "app/voice/SpeechOutput.h"
#include "engine/log/DebugLog.h"
#include "engine/text/TextLayout.h"
#include "platform/text/ArabicShaper.h"
#include "platform/text/RightToLeft.h"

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
  // The session store saves the live conversation; it does not know this class, so it is told
  // where to look.
  HistoryManager::Instance()->liveConversation = [self]() -> Conversation {
    auto* me = self.Get();
    return me ? me->messages : nullptr;
  };
  // The connection in use brings the language-model client's key and address: from the
  // title data at start, or from what the user connected since (never while an answer runs).
  ConnectionManager::Instance()->onConnectionChanged.AddListener(
      [self](const ModelConnection& connection) {
        auto* me = self.Get();
        auto& make = AppServices::Current().makeLanguageModel;
        if (me && make)
          me->openai = make(connection.key, ConnectionManager::Normalized(connection.address));
      });
}

void StreamResponse::Start() {
  isArabic = Prefs().GetString(prefs::kAppTextLanguage, "en") == "ar";
  // The reading aloud follows the answer; it does not know this class, so it is told where to
  // look (the scene sets `speech` before the start step).
  if (auto* output = speech.Get()) {
    engine::Ref<StreamResponse> self(this);
    output->answerText = [self]() -> const std::string& {
      static const std::string kNone;
      auto* me = self.Get();
      return me ? me->AIMessage : kNone;
    };
    output->answerStreaming = [self] {
      auto* me = self.Get();
      return me && !me->SendAvailable();
    };
    output->readingEnabled = [self] {
      auto* me = self.Get();
      return me && me->ReadAloudOn();
    };
  }
}

void StreamResponse::OnDestroy() { token.Cancel(); }

std::string StreamResponse::FailureText(const std::string& reason) {
  return Caption("AnswerFailedNotice",
                 "Couldn't get an answer ({0}). Press Regenerate to try again.", {reason});
}

std::string StreamResponse::PersonaEventName(const std::string& label) {
  std::string piece;
  size_t colon = label.find(':');
  if (colon != std::string::npos) {
    size_t next = label.find(':', colon + 1);
    piece =
        label.substr(colon + 1, next == std::string::npos ? std::string::npos : next - colon - 1);
  } else {
    // The label's tags ("<c=Title>") are markup, not part of the name.
    bool inTag = false;
    for (char c : label) {
      if (c == '<') inTag = true;
      if (!inTag) piece += c;
      if (c == '>') inTag = false;
    }
  }
  std::erase(piece, ' ');
  return piece;
}

void StreamResponse::BeginNewConversation() {
  auto* history = HistoryManager::Instance();
  if (messages) {
    onConversationEnded.Invoke(messages);
    messages->clear();
  }
  AIMessage.clear();
  history->sessionFilePath.clear();
  history->PrevsessionFilePath.clear();
}

void StreamResponse::ResetReadAloud() {
  if (auto* output = speech.Get()) output->ResetReading();
}

void StreamResponse::SendMessage() {
  SendQuestion(inputQuestion ? inputQuestion() : std::string());
}

bool StreamResponse::EditQuestion(size_t index, const std::string& text) {
  if (requestRunning_ || !SendAvailable() || text.empty() || !messages ||
      index >= messages->size() || (*messages)[index].Role.value_or("") != "user")
    return false;
  // Dropped in memory only: the send below stores the conversation as edited, in one write.
  messages->erase(messages->begin() + static_cast<std::ptrdiff_t>(index), messages->end());
  SendQuestion(text);
  return true;
}

void StreamResponse::SendQuestion(const std::string& question) {
  if (question.empty()) return;
  auto* history = HistoryManager::Instance();
  onQuestionTaken.Invoke(question);

  if (!messages) messages = NewConversation();
  if (messages->empty()) {
    onConversationBegun.Invoke(messages);
    messages->push_back({"system", selectedAIModel});
  }
  if (messages->size() == 1) onFirstQuestion.Invoke(question);
  ResetReadAloud();
  onStreamingStarted.Invoke();
  // The same question again after it went unanswered (a failure, or Stop before the first
  // word) asks it again rather than standing twice in the conversation.
  const bool askedAgain = !messages->empty() && messages->back().Role.value_or("") == "user" &&
                          messages->back().Content.value_or("") == question;
  if (question != " " && !askedAgain) messages->push_back({"user", question});
  answerIndex = history->index;
  onConversationChanged.Invoke(messages);
  history->SaveChatData();
  AIMessage.clear();
  onQuestionSent.Invoke(question);
  if (std::string event = PersonaEventName(currentModelLabel ? currentModelLabel() : "");
      !event.empty())
    FirebaseManager::LogEvent(event);
  if (ReadAloudOn()) StartRoutine(ReadTheMessage());
  StartRequest(selectedTemperature);
}

void StreamResponse::RegenerateResponse() {
  if (!messages || messages->empty()) {
    // Nothing has been asked in this conversation: there is nothing to ask again.
    return;
  }
  ResetReadAloud();
  onStreamingStarted.Invoke();
  // After an answer, the message before it (the question, or the system message of a
  // suggestion) is asked again. When the last request failed, the conversation already ends
  // with its question and is sent again as it stands.
  if (messages->size() >= 2 && messages->back().Role.value_or("") == "assistant") {
    ChatMessage again = (*messages)[messages->size() - 2];
    messages->push_back(again);
  }
  AIMessage.clear();
  if (ReadAloudOn()) StartRoutine(ReadTheMessage());
  StartRequest(0.7f);
}

void StreamResponse::StopResponse() {
  if (!requestRunning_) return;
  token.Cancel();
  // Whatever the client still reports about the cancelled request is not for us.
  OnResponseComplete(requestSerial_++, /*stopped=*/true);
}

void StreamResponse::StartRequest(float temperature) {
  requestRunning_ = true;
  std::uint64_t serial = ++requestSerial_;
  joinedChunks_ = 0;
  joinedLength_ = 0;
  token = platform::CancellationSource();
  asked_ = {messages, HistoryManager::Instance()->sessionFilePath};
  requestModel_ = PlayfabController::Instance()->EngineModel;
  requestStart_ = App().clock().Now();
  usage_.reset();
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
  request.IncludeUsage = true;
  engine::Ref<StreamResponse> self(this);
  openai->StreamChatCompletion(
      std::move(request),
      [self, serial](const std::vector<platform::ChatChunk>& chunks) {
        if (auto* me = self.Get(); me && me->requestSerial_ == serial) me->HandleResponse(chunks);
      },
      [self, serial](const platform::ChatResult& result) {
        auto* me = self.Get();
        if (!me || me->requestSerial_ != serial) return;
        if (result.ok) {
          // The server's token counts, when it sent them.
          me->usage_ = result.usage;
          me->OnResponseComplete(serial);
        } else {
          me->OnRequestFailed(result.error);
        }
      },
      token.Token());
}

void StreamResponse::HandleResponse(const std::vector<platform::ChatChunk>& responses) {
  // The client hands over every chunk of the request so far, the list growing at its end: the
  // chunks joined before stay joined and the new ones go on the end, unless the answer was
  // changed in between.
  if (responses.size() < joinedChunks_ || AIMessage.size() != joinedLength_) {
    AIMessage.clear();
    joinedChunks_ = 0;
  }
  for (size_t i = joinedChunks_; i < responses.size(); ++i) {
    const auto& chunk = responses[i];
    if (chunk.choices.empty()) continue;
    if (const auto& content = chunk.choices.front().delta.content) AIMessage += *content;
  }
  joinedChunks_ = responses.size();
  joinedLength_ = AIMessage.size();
  onAnswerChanged.Invoke(AIMessage);
}

ChatMessage StreamResponse::AnswerMessage() const {
  ChatMessage answer{"assistant", AIMessage};
  if (!requestModel_.empty()) answer.Model = requestModel_;
  answer.Time = FormatLocalIsoDateTime(App().clock().WallNow());
  answer.Duration = std::max(0.0, App().clock().Now() - requestStart_);
  if (usage_) {
    answer.PromptTokens = usage_->promptTokens;
    answer.CompletionTokens = usage_->completionTokens;
  }
  return answer;
}

void StreamResponse::OnResponseComplete(std::uint64_t serial, bool stopped) {
  // The logical answer: the label of an Arabic interface holds its shaped, reordered form.
  const std::string shown = AIMessage;
  // A repeated report of a request already answered appends nothing; an answer that happens
  // to read like the message before it is still the answer.
  const bool repeated = !stopped && answered_.serial == serial && answered_.asked.list;
  AskedIn asked = repeated ? answered_.asked : asked_;
  const Conversation list = asked.list;
  // A persona chosen while the answer streamed has ended the conversation: the answer stays on
  // screen but belongs to no conversation, so nothing is appended or stored. Stopped before
  // the first word, the question stays unanswered, as after a failure, and regenerate asks it
  // again.
  bool hasConversation = list && !list->empty() && !(stopped && AIMessage.empty());
  if (hasConversation && !repeated) list->push_back(AnswerMessage());
  requestRunning_ = false;
  onStreamingEnded.Invoke(stopped ? StreamEnd::Stopped : StreamEnd::Completed);
  if (hasConversation) {
    const ChatList& m = *list;
    bool firstAnswer = (m.size() == 2 && m[1].Role.value_or("") == "assistant") ||
                       (m.size() == 3 && m[2].Role.value_or("") == "assistant");
    onAnswerComplete.Invoke(list, shown, firstAnswer);
    HistoryManager::Instance()->SaveConversation(list, asked.filePath);
    onConversationChanged.Invoke(list);
  }
  answered_ = {stopped ? 0 : serial, hasConversation ? asked : AskedIn{}};
  asked_ = {};
  isSuggestion = false;
  // A stopped answer is the user's choice, not one the review prompt counts.
  if (stopped) return;
  int count = Prefs().GetInt(prefs::kQuestionCount, 0) + 1;
  Prefs().SetInt(prefs::kQuestionCount, count);
  if (count % 3 == 0) InAppReview::Instance()->ShowReview();
}

void StreamResponse::OnRequestFailed(const std::string& reason) {
  engine::DebugLog::Log("Chat request failed: " + reason);
  requestRunning_ = false;
  // What arrived of a cut stream stays on screen, with the failure under it; none of it is
  // stored.
  const Conversation list = asked_.list;
  asked_ = {};
  onFailure.Invoke(list, reason);
  AIMessage.clear();
  isSuggestion = false;
  onStreamingEnded.Invoke(StreamEnd::Failed);
}

namespace {

// The answer splits at every space into pieces; more than seven of them start the reading.
std::size_t Pieces(const std::string& text) { return std::ranges::count(text, ' ') + 1; }

}  // namespace

// The reading of one answer: its first chunk half a second after it has more than seven
// pieces, less the last piece, which may be an incomplete word; SpeechOutput goes on from
// there. A reading ended meanwhile (read-aloud switched, a new question) speaks nothing.
engine::Routine StreamResponse::ReadTheMessage() {
  if (!speech) co_return;
  const int serial = speech->ReadSerial();
  StartRoutine(WaitForResponseEnd());
  co_await engine::Until([this] { return Pieces(AIMessage) > 7 || SendAvailable(); });
  if (Pieces(AIMessage) <= 7) co_return;
  co_await engine::Seconds(0.5);
  auto* output = speech.Get();
  if (!output || output->ReadSerial() != serial || !ReadAloudOn()) co_return;
  if (std::size_t space = AIMessage.rfind(' '); space != std::string::npos)
    output->StartSpeak(AIMessage.substr(0, space), SpeechOutput::Utterance::Answer);
}

// A short answer (seven pieces or fewer) is read whole once it is complete.
engine::Routine StreamResponse::WaitForResponseEnd() {
  if (!speech) co_return;
  const int serial = speech->ReadSerial();
  co_await engine::Until([this] { return SendAvailable(); });
  auto* output = speech.Get();
  if (!output || output->ReadSerial() != serial || !ReadAloudOn()) co_return;
  if (Pieces(AIMessage) <= 7) output->StartSpeak(AIMessage, SpeechOutput::Utterance::Answer);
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
    // An answer grows at its end: the lines of what was there before stay packed, so an
    // update costs what its new lines cost.
    static platform::rtl::GrowingWrap growing;
    uint32_t sizeBits = 0;
    std::memcpy(&sizeBits, &size, sizeof sizeBits);
    result = growing.Wrap(
        arabicText, width,
        [size, bold](std::string_view text) { return engine::TextWidth(text, size, bold); },
        (static_cast<uint64_t>(sizeBits) << 1) | (bold ? 1 : 0), " \n ");
  } else {
    result = platform::ArabicShaper::Shape(arabicText, false, true);
  }
  if (result.empty()) return;
  textUi.SetShapedText(std::move(result), arabicText);
}
