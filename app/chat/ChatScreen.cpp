/*
 * Connects the chat screen's widgets to StreamResponse, which holds the conversation and streams
 * the answers. A question leaves through SendMessageRoutine, as a new one or, while editingIndex_
 * is set, as the replacement of an old one; the engine's events then come back to fill the labels
 * and swap Send for Stop. UpdateChatScreen compares the message list with what was last drawn and
 * adds or rebuilds bubbles for the turns before the current one. userClickedtext is shared by all
 * of this: while it is set, the view is not pulled to the latest text.
 */
#include "app/chat/ChatScreen.h"

#include <algorithm>
#include <cctype>
#include <string_view>

#include "app/appearance/Appearance.h"
#include "app/backend/PlayfabController.h"
#include "app/chat/StreamResponse.h"
#include "app/core/AppServices.h"
#include "app/core/PrefKeys.h"
#include "app/core/Services.h"
#include "app/core/SoundManager.h"
#include "app/engagement/AnalyticsEvents.h"
#include "app/engagement/FirebaseManager.h"
#include "app/history/ConversationView.h"
#include "app/history/HistoryManager.h"
#include "app/prompts/CategoryPages.h"
#include "app/prompts/SuggestionChoice.h"
#include "app/settings/Caption.h"
#include "app/settings/ConnectionForm.h"
#include "app/settings/ConnectionManager.h"
#include "app/settings/SettingsManager.h"
#include "app/voice/SpeechOutput.h"
#include "engine/console/Console.h"
#include "engine/input/SceneWalk.h"
#include "engine/log/DebugLog.h"
#include "engine/text/Utf.h"
#include "engine/widgets/LabelLayout.h"
#include "platform/device/Device.h"

using engine::NextFrame;
using engine::Seconds;
using engine::Until;

namespace {

void SetActive(const engine::Ref<engine::SceneObject>& object, bool active) {
  if (auto* o = object.Get()) o->SetActive(active);
}

}  // namespace

namespace ui {

void ChatScreen::StartChatScreen() {
  engine::Ref<engine::Component> host(Host());
  // The runtime holds this handler and may call it after the screen has gone. The host check then
  // makes it answer false without touching this.
  App().keyHandler = [host, this](engine::Key key, engine::KeyModifiers modifiers) {
    return host.Get() && OnKey(key, modifiers);
  };
  ListenToConversation();
  readEnabled = true;
  ListenToBackend();
  RefreshConnection();
  StartRoutine(StartUp());
  StartRoutine(PoweredByGPT());
  if (Prefs().GetString(prefs::kAppTextLanguage, "en") == "ar") {
    if (auto* p = PlaceholderInputField.Get()) p->alignment = engine::TextAlign::MiddleCenter;
    // The interface reads from the right: the screens are laid out mirrored (the header, the
    // button rows, the history column, the scroll bars; one-line captions right-aligned,
    // arrows turned). The answer label holds the shaped lines (SetAndWrapArabicText) and draws
    // the Markdown of the answer as written, its paragraphs from the right.
    if (auto* canvas = App().SceneRoot().FindChild("Canvas"))
      canvas->layoutDirection = engine::SceneObject::LayoutDirection::Mirrored;
  }
}

void ChatScreen::UpdateChatScreen() {
  RewrapAnswer();
  RefreshThread();
  // Comes last because it places the cursor by the answer label's text, which the two calls before
  // may have changed.
  UpdateThreadControls();
  // New chat is there exactly when a question can be sent: not while an answer streams.
  if (auto* button = newChatButton.Get())
    if (auto* send = sendMessageButton.Get())
      button->interactable = send->interactable && !StreamResponse::Instance()->RequestRunning();
}

void ChatScreen::RewrapAnswer() {
  auto* label = responseText.Get();
  if (!label || !StreamResponse::Instance()->isArabic) return;
  const engine::SceneObject& object = label->gameObject();
  const float scale = object.WorldScale().x;
  // The world width includes zoom and parent scales; dividing brings it back to the label's own
  // units, so 600 at scale 1.5 is 400. A scale of 0 gives width 0 instead of a division by zero.
  const float width = scale != 0 ? object.WorldRect().width / scale : 0;
  // The shaped lines were packed for the width the label had; a new width packs them again,
  // from the answer as written.
  if (width == wrappedWidth_ && label->Revision() == wrappedRevision_) return;
  // A label whose shown text equals its logical text has no shaped lines to pack again.
  const bool rewrap = width != wrappedWidth_ && label->LogicalText() != label->Text();
  wrappedWidth_ = width;
  if (rewrap) {
    // Kept as a separate string because the call below rewrites the label it comes from.
    const std::string written = label->LogicalText();
    StreamResponse::SetAndWrapArabicText(*label, written, true);
  }
  // Read after the rewrap, so that the label's own new revision is not taken for a change next
  // time.
  wrappedRevision_ = label->Revision();
}

engine::Routine ChatScreen::StartUp() {
  co_await Seconds(3);
  // Input opens in a fixed order: login done, listeners of onReadyForQuestions told, then the
  // event system switched on and the field focused. The pauses alone take 4.25 seconds, and
  // without a login the routine keeps waiting here.
  co_await Until([] { return PlayfabController::Instance()->isLoggedIn; });
  co_await Seconds(0.75);
  onReadyForQuestions.Invoke();
  co_await Seconds(0.5);
  if (auto* dispatcher = eventSystem.Get()) dispatcher->SetActive(true);
  FocusInput();
}

engine::Routine ChatScreen::PoweredByGPT() {
  co_await Seconds(0.25);
  if (auto* banner = poweredByGPT.Get()) banner->SetText("<c=Copy>Powered By ChatGPT");
}

void ChatScreen::OnClickSendMessageButton() { StartRoutine(SendMessageRoutine()); }

void ChatScreen::OnInpuFielEndEdit() {
  auto* send = sendMessageButton.Get();
  // Ending the edit can come while an answer streams. The button is disabled then, and this path
  // has to check it for itself.
  if (!send || !send->interactable) return;
  StartRoutine(SendMessageRoutine());
  // OnInpuTextEndEdit writes restoredString back into the field; emptied, it cannot bring the sent
  // question back.
  restoredString.clear();
}

void ChatScreen::CalculateInputLenght() {
  std::string text = inputText ? inputText->Text() : std::string();
  // Counts UTF-16 units and not characters, so an emoji beyond the basic plane counts as two
  // towards the limit.
  const int length = static_cast<int>(engine::Utf16Length(text));
  if (auto* counter = CharCounter.Get()) {
    counter->SetText(std::to_string(length) + "/" + std::to_string(kCharacterLimit));
    // Out of the way until the limit is near.
    counter->gameObject().SetActive(length >= kCounterShownFrom);
  }
  // Keeps a copy of the field for OnInpuTextEndEdit to put back.
  restoredString = text;
}

void ChatScreen::OnInpuTextEndEdit() {
  auto* field = inputText.Get();
  if (!field) return;
  std::string text = restoredString;
  // The field keeps the text as written (what is sent, counted and stored); Arabic in it is
  // shaped only where it is drawn, while the field is not being edited.
  field->SetText(text);
}

// From here on new text no longer scrolls the view to the end. Sending, editing, regenerating or
// the scroll-to-latest button clears the flag again.
void ChatScreen::OnTextClicked() { userClickedtext = true; }

void ChatScreen::RegenerateResponse() {
  SoundManager::Instance()->PlaySelectSound();
  userClickedtext = false;
  if (auto* panel = DallEPanel.Get()) panel->SetActive(false);
  StreamResponse::Instance()->RegenerateResponse();
  FirebaseManager::LogEvent("question_page_regenerate_clicked");
}

void ChatScreen::OnClickCopy() {
  SoundManager::Instance()->PlaySelectSound();
  // The answer as written: an Arabic label holds its shaped, reordered form, also after a
  // stream that was cut or failed (when the engine no longer holds the answer).
  const std::string& answer = StreamResponse::Instance()->AIMessage;
  if (auto* clipboard = App().services.clipboard; clipboard && responseText)
    clipboard->SetText(answer.empty() ? responseText->LogicalText() : answer);
  ShowCopied();
  FirebaseManager::LogEvent("question_page_copy_clicked");
}

void ChatScreen::OnClickNewChat() {
  SoundManager::Instance()->PlayClickSound();
  auto* engine = StreamResponse::Instance();
  // A conversation is not closed while its answer is still being written.
  if (engine->RequestRunning()) return;
  // From an opened stored conversation, back to the chat screen first, so that the stored
  // one is left as it is.
  onNewChatStarting.Invoke();
  engine->BeginNewConversation();
  // OnConversationEnded clears the labels and the edit mode but not this field, so a half-typed
  // question is dropped here.
  if (auto* field = inputText.Get()) field->SetText("");
  FocusInput();
}

std::string ChatScreen::ConnectionDescription() {
  const AppServices& app = AppServices::Current();
  auto* backend = PlayfabController::Instance();
  auto* connection = ConnectionManager::Instance();
  std::string where;
  if (app.backendEmbedded)
    where = Caption("ConnectionBuiltIn", "built in, on this computer");
  else
    where = app.backendAddress.empty() ? Caption("ConnectionNone", "none") : app.backendAddress;
  std::string model;
  // Tested first because ModelConnected goes by addresses and a key that may not have come yet;
  // before that it would describe an offline state that need not last.
  if (!connection->resolved) {
    model = Caption("ConnectionConnecting", "connecting…");
  } else if (backend->ModelConnected()) {
    model = Caption("ConnectionModelAt", "{0} at {1}",
                    {backend->EngineModel.empty() ? Caption("ConnectionUnnamed", "(unnamed)")
                                                  : backend->EngineModel,
                     backend->modelAddress});
  } else {
    model = Caption("ConnectionOfflineResponder", "none: the built-in offline responder answers");
  }
  std::string text = Caption("ConnectionBackend", "Backend: {0}", {where}) + "\n" +
                     Caption("ConnectionModel", "Model: {0}", {model});
  // Where the key is kept, in one line (the keyring, or the private file where none answers).
  if (connection->resolved && connection->active.source != ConnectionSource::Offline)
    text += "\n" + ConnectionForm::KeyPlaceShort(connection->active.keyPlace);
  return text;
}

void ChatScreen::ListenToBackend() {
  auto* backend = PlayfabController::Instance();
  engine::Ref<engine::Component> host(Host());
  // The backend's events may outlive this screen, so each listener checks host before it uses
  // this.
  backend->onTitleDataSettled.AddListener([host, this](const RemoteConfiguration&) {
    if (host.Get()) RefreshConnection();
  });
  ConnectionManager::Instance()->onConnectionChanged.AddListener(
      [host, this](const ModelConnection&) {
        if (host.Get()) RefreshConnection();
      });
  // Once logged in the send button sits lower. The question keeps its limit, and the counter
  // shows only when the limit is near (CalculateInputLenght).
  backend->onLoggedIn.AddListener([host, this] {
    if (!host.Get()) return;
    if (auto* input = inputText.Get()) {
      input->characterLimit = kCharacterLimit;
      CalculateInputLenght();
    }
    // The move is relative and adds up, so it counts on onLoggedIn being raised once for this
    // screen.
    if (auto* send = sendMessageButton.Get()) send->gameObject().transform.anchoredPosition.y -= 16;
  });
}

void ChatScreen::RefreshConnection() {
  auto* backend = PlayfabController::Instance();
  if (auto* status = connectionStatus.Get()) {
    if (!ConnectionManager::Instance()->resolved) {
      status->SetText(Caption("StatusConnecting", "Connecting…"));
    } else if (backend->ModelConnected()) {
      status->SetText("<c=Copy>\u25CF </c>", backend->EngineModel);
    } else {
      status->SetText(Caption("OfflineStatus", kOfflineStatus) + "\n" +
                      Caption("ConnectionInSettings", kConnectInSettings));
    }
  }
  if (auto* text = connectionText.Get()) text->SetText(ConnectionDescription());
}

void ChatScreen::AddEscapeClose(engine::SceneObject& panel, std::function<void()> close) {
  // The order of registration does not rank the panels, since CloseTopmost goes by drawing order.
  // For a panel registered twice, the later entry's close is the one used.
  escapeCloses_.push_back({engine::Ref<engine::SceneObject>(panel), std::move(close)});
}

std::vector<engine::SceneObject*> ChatScreen::OpenPanels() {
  std::vector<engine::SceneObject*> open;
  for (const EscapeClose& entry : escapeCloses_) {
    engine::SceneObject* panel = entry.panel.Get();
    if (!panel || !panel->ActiveInHierarchy()) continue;
    auto* animator = panel->GetComponent<engine::Animator>();
    // A panel on its way out stays active until its animation ends, as in Appearance::CloseHelp;
    // its Close flag is what tells it from an open one.
    if (animator && animator->GetBool("Close")) continue;
    // A panel with several entries is listed once.
    if (std::find(open.begin(), open.end(), panel) == open.end()) open.push_back(panel);
  }
  return open;
}

bool ChatScreen::CloseTopmost() {
  // The open one drawn last lies on top.
  const EscapeClose* top = nullptr;
  // Later objects in the walk lie above earlier ones, so top is simply overwritten until the last
  // match remains.
  engine::WalkScene(App().SceneRoot(), [&](engine::SceneObject& object, const engine::Rect&,
                                           const engine::DrawPlacement&) {
    for (const EscapeClose& entry : escapeCloses_) {
      if (entry.panel.Get() != &object) continue;
      auto* animator = object.GetComponent<engine::Animator>();
      if (animator && animator->GetBool("Close")) continue;  // already on its way out
      top = &entry;
    }
  });
  if (!top) return false;
  // Copied before the call because top points into escapeCloses_. If the function registered
  // another panel, the vector could move and take the running function with it.
  std::function<void()> close = top->close;
  close();
  return true;
}

bool ChatScreen::OnKey(engine::Key key, engine::KeyModifiers modifiers) {
  // With nothing to close the result is false, which leaves Escape to others.
  if (key == engine::Key::Escape) return CloseTopmost();
  // The loop ends as soon as nothing is left to close. Its bound, one more than the number of
  // entries, keeps a panel that stays open after its close from holding it for ever.
  if (key == engine::Key::New && modifiers.ctrl) {
    // Whatever lies over the chat closes first, so that the new chat is what shows.
    for (size_t i = 0; i <= escapeCloses_.size() && CloseTopmost(); ++i) {
    }
    // The key counts as taken even when the button cannot be tapped, for instance while an answer
    // streams.
    if (auto* button = newChatButton.Get(); button && button->CanTap()) OnClickNewChat();
    return true;
  }
  return Sibling<Appearance>().OnAppearanceKey(key, modifiers);
}

void ChatScreen::FocusInput() {
  if (auto* field = inputText.Get())
    App().focusRequest = engine::Ref<engine::SceneObject>(field->gameObject());
}

void ChatScreen::ShowFailure(const std::string& message) {
  if (auto* label = failureText.Get()) label->SetText(message);
  auto* notice = failureNotice.Get();
  // An empty message means hide. When the notice is already in the wanted state the event is not
  // raised, so two failures in a row change the text twice but tell the listeners once.
  if (!notice || notice->ActiveSelf() == !message.empty()) return;
  notice->SetActive(!message.empty());
  onFailureShown.Invoke(!message.empty());
}

void ChatScreen::ShowCopied() {
  if (auto* notice = copiedNotice.Get()) notice->SetActive(true);
  // Each copy takes a new serial number, and the routine acts if its number is still the latest.
  // With copies at 0 and 1 second, the routine waking at 1.5 finds a newer number and leaves; the
  // other hides the notice at 2.5.
  StartRoutine(HideCopiedLater(++copiedSerial_));
}

engine::Routine ChatScreen::HideCopiedLater(unsigned serial) {
  co_await Seconds(1.5);
  // A later copy keeps it up for its own while.
  if (serial != copiedSerial_) co_return;
  if (auto* notice = copiedNotice.Get()) notice->SetActive(false);
}

void ChatScreen::OnClickStop() {
  SoundManager::Instance()->PlaySelectSound();
  StreamResponse::Instance()->StopResponse();
  // The Stop control has just gone: the next keystrokes belong to the question field.
  FocusInput();
}

bool ChatScreen::IsWebAddress(const std::string& address) {
  auto startsWith = [&](std::string_view scheme) {
    if (address.size() <= scheme.size()) return false;
    for (size_t i = 0; i < scheme.size(); ++i)
      if (std::tolower(static_cast<unsigned char>(address[i])) != scheme[i]) return false;
    return true;
  };
  if (!startsWith("http://") && !startsWith("https://")) return false;
  // Control characters and spaces have no place in an address handed to another program.
  for (unsigned char c : address)
    if (c < 0x21 || c == 0x7F) return false;
  return true;
}

void ChatScreen::OpenLink(const std::string& address) {
  // Links with another scheme, such as file or mailto, end here and are not handed to the desktop.
  if (!IsWebAddress(address)) {
    engine::DebugLog::Log("Link not opened (not a web address): " + address);
    return;
  }
  SoundManager::Instance()->PlayClickSound();
  if (auto* urls = App().services.urls) urls->Open(address);
}

void ChatScreen::CopyCode(const std::string& code) {
  SoundManager::Instance()->PlaySelectSound();
  if (auto* clipboard = App().services.clipboard) clipboard->SetText(code);
  ShowCopied();
}

void ChatScreen::OnClickDallE() { FirebaseManager::LogEvent(events::kDallEClicked); }

void ChatScreen::OnClickReadButton() {
  // The pressed control shows the new look on its icon (or on itself when it has none).
  engine::Image* look = nullptr;
  if (auto* pressed = App().selectedObject.Get()) {
    auto* icon = pressed->FindChild("Icon");
    look = icon ? icon->GetComponent<engine::Image>() : pressed->GetComponent<engine::Image>();
  }
  auto* output = speech.Get();
  auto* sound = SoundManager::Instance();
  // The engine sees this flag through readAloudOn, so the switch also decides whether the rest of
  // a streaming answer is read.
  if (readEnabled) {
    if (look) look->picture = SpeakerOff;
    readEnabled = false;
    sound->PlaySoundOffSound();
    FirebaseManager::LogEvent("question_page_mute_clicked");
    if (output) {
      output->EndReading();
      output->StopSpeak();
    }
  } else {
    if (look) look->picture = SpeakerOn;
    readEnabled = true;
    sound->PlaySoundOnSound();
    // The whole answer so far, from its start; the reading goes on from its end.
    auto* engine = StreamResponse::Instance();
    if (output) {
      output->EndReading();
      // Back to the start, so that the answer is heard from its first word and not from where the
      // reading stopped.
      output->readPosition = 0;
      output->StartSpeak(engine->AIMessage, SpeechOutput::Utterance::Answer);
    }
  }
}

engine::Routine ChatScreen::SendMessageRoutine() {
  userClickedtext = false;
  if (auto* panel = DallEPanel.Get()) panel->SetActive(false);
  // The suggestions lie over the answer card: a question sent makes way for its answer.
  if (auto* panel = Sibling<CategoryPages>().CategoriesPanel.Get())
    if (auto* input = inputText.Get(); input && !input->Text().empty()) panel->SetActive(false);
  auto* engine = StreamResponse::Instance();
  if (editingIndex_ >= 0) {
    // Sending an edited question replaces it and drops what came after it.
    const std::string text = inputText ? inputText->Text() : std::string();
    const auto index = static_cast<size_t>(editingIndex_);
    // The edit mode ends when the engine accepts the new text. With an empty field, or after a
    // refusal, the notice stays and the user can try again.
    if (!text.empty() && engine->EditQuestion(index, text)) SetEditing(-1);
  } else {
    // No text is passed along: the engine asks for it through inputQuestion, set in
    // ListenToConversation.
    engine->SendMessage();
  }
  FocusInput();
  co_return;
}

engine::Routine ChatScreen::ChangeInputFieldAreaParent(engine::Ref<engine::SceneObject> newParent,
                                                       int index) {
  engine::Ref<engine::SceneObject> field =
      inputText ? engine::Ref<engine::SceneObject>(inputText->gameObject()) : nullptr;
  engine::Ref<engine::SceneObject> camera = cameraButtonObj;
  engine::Ref<engine::SceneObject> microphone = microphoneButtonObj;
  // Hidden during the move, so that no frame shows the three half way between the two parents.
  for (auto* o : {field.Get(), camera.Get(), microphone.Get()})
    if (o) o->SetActive(false);
  co_await NextFrame();
  // The new parent may have gone during the frame's wait. The controls then stay where they were
  // and are still shown again below.
  if (auto* parent = newParent.Get()) {
    if (auto* o = camera.Get()) o->SetParent(*parent, 2, true);
    if (auto* o = microphone.Get()) o->SetParent(*parent, 3, true);
    if (auto* o = field.Get()) o->SetParent(*parent, index, true);
  }
  for (auto* o : {field.Get(), camera.Get(), microphone.Get()})
    if (o) o->SetActive(true);
  FocusInput();
}

void ChatScreen::ListenToConversation() {
  auto* engine = StreamResponse::Instance();
  engine::Ref<engine::Component> host(Host());
  // The engine knows no widgets: it asks through these functions and tells through the events
  // below. Once the screen has gone they answer with an empty text or false.
  engine->inputQuestion = [host, this] {
    auto* field = host.Get() ? inputText.Get() : nullptr;
    return field ? field->Text() : std::string();
  };
  engine->currentModelLabel = [host, this] {
    auto* label = host.Get() ? currentModelText.Get() : nullptr;
    return label ? label->Text() : std::string();
  };
  engine->readAloudOn = [host, this] { return host.Get() && readEnabled; };
  engine->sendAvailable = [host, this] {
    auto* send = host.Get() ? sendMessageButton.Get() : nullptr;
    // Without a button to consult, sending counts as possible, so a missing widget does not block
    // the engine.
    return !send || send->interactable;
  };

  engine->onQuestionTaken.AddListener(Listener(*this, &ChatScreen::OnQuestionTaken));
  engine->onStreamingStarted.AddListener(Listener(*this, &ChatScreen::OnStreamingStarted));
  engine->onQuestionSent.AddListener(Listener(*this, &ChatScreen::OnQuestionSent));
  engine->onAnswerChanged.AddListener(Listener(*this, &ChatScreen::OnAnswerChanged));
  engine->onStreamingEnded.AddListener(Listener(*this, &ChatScreen::OnStreamingEnded));
  engine->onFailure.AddListener(Listener(*this, &ChatScreen::OnAnswerFailed));
  engine->onConversationEnded.AddListener(Listener(*this, &ChatScreen::OnConversationEnded));
}

void ChatScreen::OnQuestionTaken(const std::string& question) {
  if (auto* tutorial = HistoryManager::Instance()->historyTutorial.Get()) App().Destroy(*tutorial);
  if (auto* answer = responseText.Get()) answer->SetText("");
  if (auto* shown = questionText.Get())
    shown->SetText(StreamResponse::Instance()->isSuggestion
                       ? SuggestionChoice::lastClickedSuggestion
                       : question);
}

void ChatScreen::OnStreamingStarted() {
  SetActive(RegeneradeCopyButtons, false);
  ShowAnswerInfo(nullptr);
  // Switches off more than the button: the Enter path, sendAvailable and the New chat button all
  // go by this flag.
  if (auto* send = sendMessageButton.Get()) send->interactable = false;
  ShowStop(true);
  // A failure shown before goes, in the chat and in the conversation view.
  ShowFailure("");
}

void ChatScreen::OnQuestionSent(const std::string& /*question*/) {
  // Emptied here and not when the user presses Send, because inputQuestion reads the field in
  // between.
  if (auto* field = inputText.Get()) field->SetText("");
  SoundManager::Instance()->PlaySendMessageSound();
}

void ChatScreen::OnAnswerChanged(const std::string& answer) {
  auto* engine = StreamResponse::Instance();
  auto* sound = SoundManager::Instance();
  auto* label = responseText.Get();
  // The label still holds the previous partial answer here.
  auto* typing = sound->typeSource.Get();
  // The typing sound starts once for an answer, when more than three UTF-16 units of it are on
  // screen. typePlayed blocks a second start until OnStreamingEnded clears it.
  if (SettingsManager::Instance()->soundEnabled && typing && !typing->IsPlaying() && label &&
      engine::Utf16Length(label->Text()) > 3 && !sound->typePlayed) {
    sound->typePlayed = true;
    typing->Play();
  }
  if (auto* robot = RobotAnimator.Get()) robot->SetBool("isSpeaking", true);
  if (label) {
    // answer is the whole text so far and replaces the label's content; for Arabic the growing
    // text is shaped and wrapped anew with every change.
    if (engine->isArabic)
      StreamResponse::SetAndWrapArabicText(*label, answer, true);
    else
      label->SetText(answer);
  }
  if (!userClickedtext)
    if (auto* bar = chatScrollBar.Get()) bar->SetValue(0);
}

void ChatScreen::OnStreamingEnded(StreamResponse::StreamEnd how) {
  ShowStop(false);
  if (auto* send = sendMessageButton.Get()) send->interactable = true;
  SetActive(RegeneradeCopyButtons, true);
  // After a failure the view stays where it is.
  if (how != StreamResponse::StreamEnd::Failed) StartRoutine(ScroolScreen());
  if (auto* robot = RobotAnimator.Get()) robot->SetBool("isSpeaking", false);
  auto* sound = SoundManager::Instance();
  if (auto* typing = sound->typeSource.Get()) typing->Stop();
  sound->typePlayed = false;
}

void ChatScreen::OnAnswerFailed(const Conversation& /*conversation*/, const std::string& reason) {
  ShowFailure(StreamResponse::FailureText(reason));
}

void ChatScreen::OnConversationEnded(const Conversation& /*finished*/) {
  // The index points into the conversation that has just ended and would name a different message
  // in the next one.
  SetEditing(-1);
  ShowAnswerInfo(nullptr);
  if (auto* answer = responseText.Get()) answer->SetText("");
  if (auto* question = questionText.Get()) question->SetText("");
  ShowFailure("");
  SetActive(RegeneradeCopyButtons, false);
}

void ChatScreen::ShowStop(bool streaming) {
  // The two controls take turns: one of them is active, never both.
  if (auto* stop = stopButton.Get()) stop->gameObject().SetActive(streaming);
  if (auto* send = sendMessageButton.Get()) send->gameObject().SetActive(!streaming);
}

engine::Routine ChatScreen::ScroolScreen() {
  // Two frames let the buttons shown at the end of the stream take their place in the layout
  // first. The flag is tested after the wait, so a user who touched the text meanwhile is not
  // moved.
  co_await engine::NextFrame();
  co_await engine::NextFrame();
  if (!userClickedtext)
    if (auto* bar = chatScrollBar.Get()) bar->SetValue(0);
}

void ChatScreen::RefreshThread() {
  auto* parent = ThreadParent.Get();
  auto* engine = StreamResponse::Instance();
  // While the conversation view covers the chat screen it shows the conversation; the thread
  // catches up once the view closes.
  if (auto* view = ConversationView::Current()->chatHistoryPanel.Get();
      view && view->ActiveInHierarchy()) {
    // Forces a rebuild later even if list and size look the same by then.
    threadBehindView_ = true;
    return;
  }
  const Conversation& list = engine->messages;
  const size_t size = list ? list->size() : 0;
  const bool swapped = list != threadList_ || threadBehindView_;
  // The usual way out: the same list with the same number of messages needs no work.
  if (!swapped && size == threadSize_) return;
  threadBehindView_ = false;
  // The current turn begins at the last question (after the system message when there is
  // none, as in a conversation begun by a suggestion); the thread is what stands before it.
  size_t current = 0;
  while (current < size && (*list)[current].Role.value_or("") == "system") ++current;
  // The test comes before the decrement, so the body sees size - 1 down to current and the
  // unsigned index never runs below zero.
  for (size_t i = size; i-- > current;)
    if ((*list)[i].Role.value_or("") == "user") {
      current = i;
      break;
    }
  if (parent) {
    // A turn that moved backwards means messages were dropped, as after an edited question, and
    // bubbles for them may still stand. Otherwise the old bubbles stay and the new ones are added
    // behind them.
    if (swapped || current < threadCount_) {
      for (auto& child : parent->Children()) App().Destroy(*child);
      threadCount_ = 0;
    }
    if (auto* view = ConversationView::Current())
      for (size_t i = threadCount_; i < current; ++i) view->MakeBubble(App(), *parent, list, i);
  }
  threadList_ = list;
  threadSize_ = size;
  threadCount_ = current;
  // The question being edited no longer exists in the list.
  if (editingIndex_ >= static_cast<long>(size)) SetEditing(-1);
  // Another conversation came on screen (opened from the history, or back from it): its
  // latest turn shows as the current question and answer.
  if (swapped && size > 0 && !engine->RequestRunning()) {
    SetEditing(-1);
    if (auto* shown = questionText.Get())
      shown->SetText(current < size && (*list)[current].Role.value_or("") == "user"
                         ? (*list)[current].Content.value_or("")
                         : std::string());
    std::string answer;
    // A last turn without a reply leaves answer empty, which clears the previous conversation's
    // answer from the label.
    if (size > current && (*list)[size - 1].Role.value_or("") == "assistant")
      answer = (*list)[size - 1].Content.value_or("");
    if (auto* label = responseText.Get()) {
      if (engine->isArabic && !answer.empty())
        StreamResponse::SetAndWrapArabicText(*label, answer, true);
      else
        label->SetText(answer);
    }
  }
  if (!engine->RequestRunning()) ShowAnswerInfo(list);
  if (!userClickedtext)
    if (auto* bar = chatScrollBar.Get()) bar->SetValue(0);
}

void ChatScreen::ShowAnswerInfo(const Conversation& conversation) {
  auto* label = answerInfoText.Get();
  if (!label) return;
  std::string line;
  // The information belongs to a finished answer: with no conversation, or when the last message
  // is not the assistant's, the line is empty and the label hides.
  if (conversation && !conversation->empty() &&
      conversation->back().Role.value_or("") == "assistant")
    line = ConversationView::AnswerInfoText(conversation->back());
  if (label->Text() != line) label->SetText(line);
  label->gameObject().SetActive(!line.empty());
}

void ChatScreen::UpdateThreadControls() {
  auto* engine = StreamResponse::Instance();
  const bool streaming = engine->RequestRunning();
  // Away from the end after the user moved the view: the way back.
  if (auto* button = scrollToLatestButton.Get()) {
    // The button needs more than 8 units of distance from the end: with a MaxOffset of 500 it
    // shows below 492. Content that barely scrolls, by 1 unit or less, does not bring it up.
    bool away = false;
    if (auto* scroll = chatScroll.Get())
      away =
          userClickedtext && scroll->MaxOffset() > 1 && scroll->Offset() < scroll->MaxOffset() - 8;
    if (button->ActiveSelf() != away) button->SetActive(away);
  }
  // The cursor stands after the last piece of the answer while it grows.
  if (auto* cursor = streamingCursor.Get()) {
    bool show = streaming;
    if (show) {
      auto* label = responseText.Get();
      auto rendered = label ? engine::RenderLabel(*label) : nullptr;
      // Before the first piece arrives the cursor stands at the label's top left with these
      // default sizes.
      float x = 0, top = 0, height = 32;
      if (rendered && !rendered->pieces.empty()) {
        const engine::RichPiece& last = rendered->pieces.back();
        x = last.x + last.width;
        top = last.top;
        height = last.height;
      }
      engine::RectTransform& t = cursor->transform;
      // Anchored to the parent's top left corner, where y grows upwards, so the distance from the
      // top goes in negated. A last piece at x 120, width 30 and top 64 puts the cursor at (154,
      // -64), 4 units behind the text.
      t.anchorMin = t.anchorMax = t.pivot = {0, 1};
      t.anchoredPosition = {x + 4, -top};
      t.sizeDelta = {6, height};
    }
    if (cursor->ActiveSelf() != show) cursor->SetActive(show);
  }
}

void ChatScreen::OnClickScrollToLatest() {
  SoundManager::Instance()->PlayClickSound();
  // Also lets a running answer pull the view along again.
  userClickedtext = false;
  if (auto* bar = chatScrollBar.Get()) bar->SetValue(0);
  if (auto* scroll = chatScroll.Get()) scroll->Arrange();
}

void ChatScreen::OnClickCopyMessage(engine::SceneObject& bubble) {
  auto* marker = bubble.GetComponent<BubbleMessage>();
  const ChatMessage* message = marker ? marker->Message() : nullptr;
  // A bubble without a marker or a message is ignored before the sound, so nothing suggests that a
  // copy was made.
  if (!message) return;
  SoundManager::Instance()->PlaySelectSound();
  if (auto* clipboard = App().services.clipboard) clipboard->SetText(message->Content.value_or(""));
  ShowCopied();
}

void ChatScreen::OnClickEditMessage(engine::SceneObject& bubble) {
  auto* marker = bubble.GetComponent<BubbleMessage>();
  const ChatMessage* message = marker ? marker->Message() : nullptr;
  auto* engine = StreamResponse::Instance();
  // Only a question of the conversation being continued can be edited, and not while an
  // answer streams.
  if (!message || message->Role.value_or("") != "user" ||
      marker->conversation != engine->messages || engine->RequestRunning())
    return;
  SoundManager::Instance()->PlayClickSound();
  // The marker's index counts every message of the list, system ones included, which is also how
  // EditQuestion is addressed from EditMessage.
  SetEditing(static_cast<long>(marker->index));
  if (auto* field = inputText.Get()) field->SetText(message->Content.value_or(""));
  FocusInput();
}

void ChatScreen::OnClickCancelEdit() {
  SoundManager::Instance()->PlayClickSound();
  SetEditing(-1);
  // The field holds the old question that was put there for editing, so it goes together with the
  // edit mode.
  if (auto* field = inputText.Get()) field->SetText("");
  FocusInput();
}

void ChatScreen::SetEditing(long index) {
  // Any negative index means that no question is being edited.
  editingIndex_ = index;
  SetActive(editNotice, index >= 0);
}

std::optional<size_t> ChatScreen::MessageIndex(size_t n) const {
  const Conversation& list = StreamResponse::Instance()->messages;
  // n counts from 1 and passes over system messages, as the numbers in ThreadListing do. In
  // system, user, assistant, 1 gives index 1, 2 gives index 2, and 3 gives nothing.
  if (!list || n == 0) return std::nullopt;
  size_t seen = 0;
  for (size_t i = 0; i < list->size(); ++i) {
    if ((*list)[i].Role.value_or("") == "system") continue;
    if (++seen == n) return i;
  }
  return std::nullopt;
}

bool ChatScreen::CopyMessage(size_t n) {
  const auto index = MessageIndex(n);
  if (!index) return false;
  SoundManager::Instance()->PlaySelectSound();
  if (auto* clipboard = App().services.clipboard)
    clipboard->SetText((*StreamResponse::Instance()->messages)[*index].Content.value_or(""));
  ShowCopied();
  return true;
}

bool ChatScreen::EditMessage(size_t n, const std::string& text) {
  const auto index = MessageIndex(n);
  auto* engine = StreamResponse::Instance();
  // The order of the tests matters: a valid index proves that messages exists before the last test
  // reads from it.
  if (!index || engine->RequestRunning() || text.empty() ||
      (*engine->messages)[*index].Role.value_or("") != "user")
    return false;
  userClickedtext = false;
  if (!engine->EditQuestion(*index, text)) return false;
  // An edit begun by hand may point at a message that this one has just dropped.
  SetEditing(-1);
  return true;
}

std::vector<std::string> ChatScreen::ThreadListing() const {
  std::vector<std::string> lines;
  const Conversation& list = StreamResponse::Instance()->messages;
  if (!list) return lines;
  for (const ChatMessage& message : *list) {
    const std::string role = message.Role.value_or("");
    if (role == "system") continue;
    // Number, role and content are separated by tabs, and an assistant's line has the answer
    // information as a fourth column. The number comes from the lines so far, so skipped system
    // messages leave no gap and it can be given to CopyMessage or EditMessage.
    std::string line = std::to_string(lines.size() + 1) + '\t' + role + '\t' +
                       engine::Console::Escape(message.Content.value_or(""));
    if (role == "assistant") line += '\t' + ConversationView::AnswerInfoText(message);
    lines.push_back(std::move(line));
  }
  return lines;
}

}  // namespace ui
