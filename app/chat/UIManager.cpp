#include "app/chat/UIManager.h"

#include <cctype>
#include <random>
#include <string_view>

#include "app/backend/PlayfabController.h"
#include "app/chat/StreamResponse.h"
#include "app/core/AppServices.h"
#include "app/core/PrefKeys.h"
#include "app/core/Services.h"
#include "app/core/SoundManager.h"
#include "app/engagement/AnalyticsEvents.h"
#include "app/engagement/FirebaseManager.h"
#include "app/engagement/ShareSheet.h"
#include "app/history/HistoryManager.h"
#include "app/history/HistoryMessageList.h"
#include "app/prompts/AIModel.h"
#include "app/prompts/Suggestion.h"
#include "app/scan/ImagePixelCoordinates.h"
#include "app/voice/SpeechOutput.h"
#include "app/voice/VoiceRecognizer.h"
#include "engine/input/SceneWalk.h"
#include "engine/log/DebugLog.h"
#include "engine/runtime/Screen.h"
#include "engine/text/Utf.h"
#include "engine/widgets/Image.h"
#include "platform/device/Device.h"
#include "platform/fs/AtomicFile.h"
#include "platform/image/ImageCodec.h"

using engine::NextFrame;
using engine::Seconds;
using engine::Until;

void UIManager::Start() {
  engine::Ref<UIManager> self(this);
  App().keyHandler = [self](engine::Key key, engine::KeyModifiers modifiers) {
    auto* me = self.Get();
    return me && me->OnKey(key, modifiers);
  };
  ListenToConversation();
  ListenToSessionStore();
  readEnabled = true;
  ListenToBackend();
  ListenToTextDetection();
  VoiceRecognizer::Instance()->onResult.AddListener(
      [this](const std::string& text) { OnResultSpeech(text); });
  GetMessageHistory();
  RefreshConnection();
  StartRoutine(StartUp());
  StartRoutine(CreateModels());
  StartRoutine(PoweredByGPT());
  if (Prefs().GetString(prefs::kAppTextLanguage, "en") == "ar") {
    if (auto* p = PlaceholderInputField.Get()) p->alignment = engine::TextAlign::MiddleCenter;
    if (auto* t = TextInputField.Get()) t->alignment = engine::TextAlign::MiddleRight;
    // Shaped answers are laid out in lines that start at the label's right edge. They are in
    // visual order, line by line, so the label shows them as laid out, not as Markdown.
    // FIXME: shape the text runs of the rendered Markdown instead, keeping its structure.
    if (auto* label = responseText.Get()) {
      label->alignment = engine::TextAlign::TopRight;
      label->kind = engine::TextKind::Literal;
    }
  }
}

engine::Routine UIManager::StartUp() {
  co_await Seconds(3);
  co_await Until([] { return PlayfabController::Instance()->isLoggedIn; });
  co_await Seconds(0.75);
  OnClickCategory();
  co_await Seconds(0.5);
  if (auto* dispatcher = eventSystem.Get()) dispatcher->SetActive(true);
  FocusInput();
}

engine::Routine UIManager::PoweredByGPT() {
  co_await Seconds(0.25);
  if (auto* banner = poweredByGPT.Get()) banner->SetText("<c=Copy>Powered By ChatGPT");
}

engine::Routine UIManager::CreateModels() {
  // The cards of a new scene start with the first one chosen.
  AIModel::lastSelectedAI = 0;
  co_await NextFrame();
  for (const auto& persona : ModelList) {
    if (auto* parent = ModelParent.Get()) {
      engine::SceneObject& card = App().Instantiate(persona, *parent);
      for (size_t at; (at = card.name.find("(Clone)")) != std::string::npos;)
        card.name.erase(at, 7);
    }
    co_await NextFrame();
  }
  if (auto* parent = ModelParent.Get()) parent->transform.anchoredPosition.y -= 3500;
}

void UIManager::OnClickSendMessageButton() { StartRoutine(SendMessageRoutine()); }

void UIManager::OnInpuFielEndEdit() {
  auto* send = sendMessageButton.Get();
  if (!send || !send->interactable) return;
  StartRoutine(SendMessageRoutine());
  restoredString.clear();
}

void UIManager::CalculateInputLenght() {
  std::string text = inputText ? inputText->Text() : std::string();
  if (auto* counter = CharCounter.Get())
    counter->SetText(std::to_string(engine::Utf16Length(text)) + "/940");
  restoredString = text;
}

void UIManager::OnInpuTextEndEdit() {
  auto* field = inputText.Get();
  if (!field) return;
  std::string text = restoredString;
  // The field keeps the text as written (what is sent, counted and stored); Arabic in it is
  // shaped only where it is drawn, while the field is not being edited.
  field->SetText(text);
}

void UIManager::OnTextClicked() { userClickedtext = true; }

void UIManager::RegenerateResponse() {
  SoundManager::Instance()->PlaySelectSound();
  userClickedtext = false;
  if (auto* panel = DallEPanel.Get()) panel->SetActive(false);
  StreamResponse::Instance()->RegenerateResponse();
  FirebaseManager::LogEvent("question_page_regenerate_clicked");
}

void UIManager::OnClickCopy() {
  SoundManager::Instance()->PlaySelectSound();
  // The logical answer: an Arabic label holds its shaped, reordered form.
  const std::string& answer = StreamResponse::Instance()->AIMessage;
  if (auto* clipboard = App().services.clipboard; clipboard && responseText)
    clipboard->SetText(answer.empty() ? responseText->Text() : answer);
  ShowCopied();
  FirebaseManager::LogEvent("question_page_copy_clicked");
}

void UIManager::Update() {
  if (bubblePending_) GrowBubble();
  UpdateCameraPreview();
  // New chat is there exactly when a question can be sent: not while an answer streams.
  if (auto* button = newChatButton.Get())
    if (auto* send = sendMessageButton.Get())
      button->interactable = send->interactable && !StreamResponse::Instance()->RequestRunning();
}

// The camera stream is a device the scan screen may still hold open; it is released with the
// scene, whether or not the user left the scan screen first.
void UIManager::OnDestroy() {
  if (webcamTexture) webcamTexture->Stop();
  webcamTexture.reset();
}

void UIManager::OnClickNewChat() {
  SoundManager::Instance()->PlayClickSound();
  auto* engine = StreamResponse::Instance();
  if (engine->RequestRunning()) return;
  // From an opened stored conversation, back to the chat screen first, so that the stored
  // one is left as it is.
  if (auto* view = chatHistoryPanel.Get(); view && view->ActiveSelf()) OnClickCloseHistory();
  engine->BeginNewConversation();
  if (auto* field = inputText.Get()) field->SetText("");
  FocusInput();
}

std::string UIManager::ConnectionDescription() {
  const AppServices& app = AppServices::Current();
  auto* backend = PlayfabController::Instance();
  std::string text = "Backend: ";
  if (app.backendEmbedded)
    text += "built in, on this computer";
  else
    text += app.backendAddress.empty() ? std::string("none") : app.backendAddress;
  text += "\nModel: ";
  if (!backend->titleDataSettled) {
    text += "connecting\u2026";
  } else if (backend->ModelConnected()) {
    text += (backend->EngineModel.empty() ? std::string("(unnamed)") : backend->EngineModel) +
            " at " + backend->modelAddress;
  } else {
    text += "none: the built-in offline responder answers";
  }
  text +=
      "\nTo connect a model, set OPENAI_API_KEY (and OPENAI_MODEL or OPENAI_BASE_URL if "
      "needed) in the environment or in settings.conf in the data folder, then restart.";
  return text;
}

void UIManager::ListenToBackend() {
  auto* backend = PlayfabController::Instance();
  engine::Ref<UIManager> self(this);
  backend->onUpdateNeeded.AddListener([self] {
    if (auto* me = self.Get())
      if (auto* panel = me->forceUpdatePanel.Get()) panel->SetActive(true);
  });
  backend->onTitleDataSettled.AddListener([self](const RemoteConfiguration&) {
    if (auto* me = self.Get()) me->RefreshConnection();
  });
  // The input area takes long texts once logged in: no counter, a high limit, and the send
  // button lower.
  backend->onLoggedIn.AddListener([self] {
    auto* me = self.Get();
    if (!me) return;
    if (auto* counter = me->CharCounter.Get()) counter->gameObject().SetActive(false);
    if (auto* input = me->inputText.Get()) input->characterLimit = 99999;
    if (auto* send = me->sendMessageButton.Get())
      send->gameObject().transform.anchoredPosition.y -= 16;
  });
}

void UIManager::RefreshConnection() {
  auto* backend = PlayfabController::Instance();
  if (auto* status = connectionStatus.Get()) {
    if (!backend->titleDataSettled) {
      status->SetText("Connecting\u2026");
    } else if (backend->ModelConnected()) {
      status->SetText("<c=Copy>\u25CF </c>", backend->EngineModel);
    } else {
      status->SetText(std::string(kOfflineStatus) + "\nSet OPENAI_API_KEY (see Settings)");
    }
  }
  if (auto* text = connectionText.Get()) text->SetText(ConnectionDescription());
}

void UIManager::AddEscapeClose(engine::SceneObject& panel, std::function<void()> close) {
  escapeCloses_.push_back({engine::Ref<engine::SceneObject>(panel), std::move(close)});
}

bool UIManager::CloseTopmost() {
  // The open one drawn last lies on top.
  const EscapeClose* top = nullptr;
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
  std::function<void()> close = top->close;
  close();
  return true;
}

bool UIManager::OnKey(engine::Key key, engine::KeyModifiers modifiers) {
  if (key == engine::Key::Escape) return CloseTopmost();
  if (key == engine::Key::New && modifiers.ctrl) {
    if (auto* button = newChatButton.Get(); button && button->CanTap()) OnClickNewChat();
    return true;
  }
  return false;
}

void UIManager::FocusInput() {
  if (auto* field = inputText.Get())
    App().focusRequest = engine::Ref<engine::SceneObject>(field->gameObject());
}

void UIManager::ShowFailure(const std::string& message) {
  if (auto* label = failureText.Get()) label->SetText(message);
  auto* notice = failureNotice.Get();
  if (!notice || notice->ActiveSelf() == !message.empty()) return;
  notice->SetActive(!message.empty());
  onFailureShown.Invoke(!message.empty());
}

void UIManager::ShowCopied() {
  if (auto* notice = copiedNotice.Get()) notice->SetActive(true);
  StartRoutine(HideCopiedLater(++copiedSerial_));
}

engine::Routine UIManager::HideCopiedLater(unsigned serial) {
  co_await Seconds(1.5);
  // A later copy keeps it up for its own while.
  if (serial != copiedSerial_) co_return;
  if (auto* notice = copiedNotice.Get()) notice->SetActive(false);
}

void UIManager::OnClickStop() {
  SoundManager::Instance()->PlaySelectSound();
  StreamResponse::Instance()->StopResponse();
}

bool UIManager::IsWebAddress(const std::string& address) {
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

void UIManager::OpenLink(const std::string& address) {
  if (!IsWebAddress(address)) {
    engine::DebugLog::Log("Link not opened (not a web address): " + address);
    return;
  }
  SoundManager::Instance()->PlayClickSound();
  if (auto* urls = App().services.urls) urls->Open(address);
}

void UIManager::CopyCode(const std::string& code) {
  SoundManager::Instance()->PlaySelectSound();
  if (auto* clipboard = App().services.clipboard) clipboard->SetText(code);
  ShowCopied();
}

void UIManager::OnClickDallE() { FirebaseManager::LogEvent(events::kDallEClicked); }
void UIManager::OnClickReadButton() {
  // The pressed control shows the new look on its icon (or on itself when it has none).
  engine::Image* look = nullptr;
  if (auto* pressed = App().selectedObject.Get()) {
    auto* icon = pressed->FindChild("Icon");
    look = icon ? icon->GetComponent<engine::Image>() : pressed->GetComponent<engine::Image>();
  }
  auto* speech = SpeechOutput::Instance();
  auto* sound = SoundManager::Instance();
  if (readEnabled) {
    if (look) look->picture = SpeakerOff;
    readEnabled = false;
    sound->PlaySoundOffSound();
    FirebaseManager::LogEvent("question_page_mute_clicked");
    speech->EndReading();
    speech->StopSpeak();
  } else {
    if (look) look->picture = SpeakerOn;
    readEnabled = true;
    sound->PlaySoundOnSound();
    // The whole answer so far, from its start; the reading goes on from its end.
    auto* engine = StreamResponse::Instance();
    speech->EndReading();
    speech->readPosition = 0;
    speech->StartSpeak(engine->AIMessage, SpeechOutput::Utterance::Answer);
  }
}

engine::Routine UIManager::SendMessageRoutine() {
  userClickedtext = false;
  if (auto* panel = DallEPanel.Get()) panel->SetActive(false);
  // The suggestions lie over the answer card: a question sent makes way for its answer.
  if (auto* panel = CategoriesPanel.Get())
    if (auto* input = inputText.Get(); input && !input->Text().empty()) panel->SetActive(false);
  StreamResponse::Instance()->SendMessage();
  FocusInput();
  co_return;
}

engine::Routine UIManager::ChangeInputFieldAreaParent(engine::Ref<engine::SceneObject> newParent,
                                                      int index) {
  engine::Ref<engine::SceneObject> field =
      inputText ? engine::Ref<engine::SceneObject>(inputText->gameObject()) : nullptr;
  engine::Ref<engine::SceneObject> camera = cameraButtonObj;
  engine::Ref<engine::SceneObject> microphone = microphoneButtonObj;
  for (auto* o : {field.Get(), camera.Get(), microphone.Get()})
    if (o) o->SetActive(false);
  co_await NextFrame();
  if (auto* parent = newParent.Get()) {
    if (auto* o = camera.Get()) o->SetParent(*parent, 2, true);
    if (auto* o = microphone.Get()) o->SetParent(*parent, 3, true);
    if (auto* o = field.Get()) o->SetParent(*parent, index, true);
  }
  for (auto* o : {field.Get(), camera.Get(), microphone.Get()})
    if (o) o->SetActive(true);
  FocusInput();
}

void UIManager::GetMessageHistory() {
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

void UIManager::OnClickCloseHistory() {
  auto* history = HistoryManager::Instance();
  history->sessionFilePath = history->PrevsessionFilePath;
  StreamResponse::Instance()->messages =
      history->PrevMessages ? history->PrevMessages : NewConversation();
  SoundManager::Instance()->PlayBackSound();
  if (auto* panel = chatHistoryPanel.Get()) panel->SetActive(false);
  StartRoutine(ChangeInputFieldAreaParent(ChatPanel, 3));
}

void UIManager::OnClickCategory() {
  auto* panel = CategoriesPanel.Get();
  if (!panel || panel->ActiveSelf()) return;
  panel->SetActive(true);
  SoundManager::Instance()->PlayClickSound();
  if (auto* animator = panel->GetComponent<engine::Animator>()) {
    animator->SetBool("Close", false);
    animator->Play("Categories", 0, 0);
  }
}

void UIManager::OnClickCloseCategories() {
  SoundManager::Instance()->PlayBackSound();
  StartRoutine(CloseCategories());
}

engine::Routine UIManager::CloseCategories() {
  if (auto* panel = CategoriesPanel.Get())
    if (auto* animator = panel->GetComponent<engine::Animator>()) animator->SetBool("Close", true);
  co_await Seconds(0.5);
  if (auto* panel = CategoriesPanel.Get()) panel->SetActive(false);
}

void UIManager::OnClickCategoryButton() {
  SoundManager::Instance()->PlayClickSound();
  // The button just tapped; anything else selected (or nothing) leaves the page as it is.
  auto* selected = runtime().selectedObject.Get();
  auto* category = selected ? selected->GetComponent<Suggestion>() : nullptr;
  auto* page = category ? category->sbase.Get() : nullptr;
  if (!page) return;
  if (auto* shown = lastSuggestionBase.Get()) shown->SetActive(false);
  page->SetActive(true);
  lastSuggestionBase = category->sbase;
}

void UIManager::OnClickModels() {
  if (auto* panel = ModelPanel.Get()) {
    panel->SetActive(true);
    if (auto* animator = panel->GetComponent<engine::Animator>()) {
      animator->SetBool("Close", false);
      animator->Play("Model_Open", 0, 0);
    }
  }
  FirebaseManager::LogEvent("question_page_models_clicked");
  SoundManager::Instance()->PlayClickSound();
}

void UIManager::OnClickCloseModels() {
  SoundManager::Instance()->PlayBackSound();
  StartRoutine(CloseModels());
}

engine::Routine UIManager::CloseModels() {
  if (auto* panel = ModelPanel.Get())
    if (auto* animator = panel->GetComponent<engine::Animator>()) animator->SetBool("Close", true);
  co_await Seconds(0.5);
  if (auto* panel = ModelPanel.Get()) panel->SetActive(false);
}

void UIManager::OnClickSetting() {
  SoundManager::Instance()->PlayClickSound();
  if (auto* panel = SettingPanel.Get()) {
    panel->SetActive(true);
    if (auto* animator = panel->GetComponent<engine::Animator>()) {
      animator->SetBool("Close", false);
      animator->Play("Setting", 0, 0);
    }
  }
  if (auto* slider = SpeechSpeedSlider.Get())
    slider->SetValue(Prefs().GetFloat(prefs::kReadSpeed, 1));
  RefreshConnection();
  FirebaseManager::LogEvent("setting_btn_clicked");
}

void UIManager::OnClickCloseSetting() {
  SoundManager::Instance()->PlayBackSound();
  StartRoutine(CloseSetting());
}

engine::Routine UIManager::CloseSetting() {
  if (auto* panel = SettingPanel.Get())
    if (auto* animator = panel->GetComponent<engine::Animator>()) animator->SetBool("Close", true);
  co_await Seconds(0.5);
  if (auto* panel = SettingPanel.Get()) panel->SetActive(false);
}

void UIManager::OnClickReconnect() {
  auto* reachability = App().services.reachability;
  if (reachability && !reachability->IsReachable()) StartRoutine(ReconnectBounce());
}

engine::Routine UIManager::ReconnectBounce() {
  auto animator = [this]() -> engine::Animator* {
    auto* panel = NoConnectionPanel.Get();
    return panel ? panel->GetComponent<engine::Animator>() : nullptr;
  };
  if (auto* a = animator()) a->SetBool("Close", true);
  co_await NextFrame();
  co_await NextFrame();
  if (auto* a = animator()) a->SetBool("Close", false);
}

void UIManager::OnClickUpdate() {
  if (auto* urls = App().services.urls) urls->Open(AppServices::Current().config.storePage);
}

void UIManager::OnRobotClicked() { StartRoutine(RobotAnimation()); }

engine::Routine UIManager::RobotAnimation() {
  engine::Ref<engine::SceneObject> target = App().selectedObject;
  if (auto* t = target.Get()) t->SetActive(false);
  static std::mt19937 rng(std::random_device{}());
  std::uniform_int_distribution<int> draw(1, 3);
  int number = draw(rng);
  while (number == previousAnimNumber) number = draw(rng);
  previousAnimNumber = number;
  auto* sound = SoundManager::Instance();
  if (number == 1) sound->PlayRobotAnimCircleSound();
  if (number == 2) sound->PlayRobotAnimFlySound();
  if (number == 3) sound->PlayRobotAnimMiddleSound();
  if (auto* animator = robotAnimator.Get()) animator->SetInteger("RobotAnimation", number);
  co_await Seconds(0.5);
  if (auto* animator = robotAnimator.Get()) animator->SetInteger("RobotAnimation", 0);
  if (number == 3) {
    co_await Seconds(1.6);
    co_await Seconds(1.3);
  } else {
    co_await Seconds(1.3);
  }
  if (auto* t = target.Get()) t->SetActive(true);
}

void UIManager::ReloadScene() { App().ReloadScene(); }

void UIManager::OnClickShare() {
  SoundManager::Instance()->PlayClickSound();
  StartRoutine(TakeScreenshotAndShare());
  FirebaseManager::LogEvent(events::kShareClicked);
}

engine::Routine UIManager::TakeScreenshotAndShare() {
  // Locals first, and waits that capture nothing: g++ 12 mishandles coroutine locals otherwise.
  struct Hidden {
    engine::Ref<engine::SceneObject> object;
    bool wasActive;
  };
  std::vector<Hidden> hidden;
  for (const auto* button : {&ModelsButton, &UploadButton, &ReadButton})
    if (auto* object = button->Get()) {
      hidden.push_back({*button, object->ActiveSelf()});
      object->SetActive(false);
    }
  co_await engine::EndOfFrame();

  // A square as wide as the screen, its bottom edge a little above the bottom edge of the
  // image that ImagePixelCoordinates tracks. The screen is read as it is drawn now, without the
  // hidden controls. The square stays on the screen when it is lower than wide.
  auto* screen = App().services.screen;
  auto picture = std::make_shared<platform::Texture>();
  std::string path = App().services.cacheFolder + "/" + "shared img.png";
  std::string error;
  bool written = false;
  if (!screen) {
    error = "no screen to read";
  } else {
    const int side = screen->Width();
    const int height = screen->Height();
    // The row of the tracked image's bottom edge, measured now (the window may have been
    // resized), in the runtime's screen pixels and then in those of the screen read here.
    if (auto* tracker = App().FindFirstActive<ImagePixelCoordinates>()) tracker->Measure();
    const int bottomLeftY =
        static_cast<int>(static_cast<int64_t>(ImagePixelCoordinates::bottomLeftY) * height /
                         std::max(1, App().screenHeight));
    int bottom = static_cast<int>(0.02 * height) + bottomLeftY;
    bottom = std::max(0, std::min(bottom, height - side));
    std::string png;
    if (!screen->ReadPixels(0, bottom, side, side, *picture)) {
      error = "the screen could not be read";
    } else if (platform::EncodePng(*picture, platform::PngChannels::Rgb, png, &error)) {
      written = platform::WriteFileAtomically(path, png, &error);
    }
  }
  if (!written) {
    engine::DebugLog::Log("Screenshot not shared: " + error);
    path.clear();
  }

  ShareSheet::Instance()->Share(
      {"Tulvor AI!", AppServices::Current().config.storePage, path,
       "Embrace the future of artificial intelligence with \"Tulvor AI\", the most advanced and "
       "free chatbot available on Google Play. Download the app now and start chatting with the "
       "smartest AI based on the power of ChatGPT and GPT-4! \r\n\r\n"},
      [](const ShareResult& result) {
        engine::DebugLog::Log("Share result: " + result.name + ", selected app: " + result.target);
      });
  // The sheet shows the picture itself: the file's name stays the same from share to share.
  if (written)
    if (auto* image = ShareSheet::Instance()->attachmentImage.Get()) image->texture = picture;

  // Each control as it was before, right after the sheet was asked for.
  for (const Hidden& h : hidden)
    if (auto* object = h.object.Get()) object->SetActive(h.wasActive);
}
