#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/chat/StreamResponse.h"
#include "app/core/Conversation.h"
#include "app/core/Singleton.h"
#include "engine/core/Ref.h"
#include "engine/input/Keys.h"
#include "engine/routine/Routine.h"
#include "engine/runtime/Runtime.h"
#include "engine/widgets/Animator.h"
#include "engine/widgets/Button.h"
#include "engine/widgets/Image.h"
#include "engine/widgets/InputField.h"
#include "engine/widgets/Label.h"
#include "engine/widgets/ParticleEffect.h"
#include "engine/widgets/RichTextLabel.h"
#include "engine/widgets/ScrollBar.h"
#include "engine/widgets/Slider.h"
#include "platform/camera/Camera.h"

// The chat screen's widgets and the handlers bound to them, the panels it opens and closes,
// and the history list.
class UIManager : public Singleton<UIManager> {
 public:
  // Chat screen.
  engine::Ref<engine::InputField> inputText;
  engine::Ref<engine::Label> PlaceholderInputField;
  engine::Ref<engine::Label> TextInputField;
  engine::Ref<engine::Button> sendMessageButton;
  // Stands in the send button's place while an answer streams; the object is named after its
  // handler, OnClickStop.
  engine::Ref<engine::Button> stopButton;
  engine::Ref<engine::RichTextLabel> CharCounter;
  engine::Ref<engine::RichTextLabel> responseText;
  engine::Ref<engine::ScrollBar> chatScrollBar;
  engine::Ref<engine::SceneObject> RegeneradeCopyButtons;
  engine::Ref<engine::RichTextLabel> poweredByGPT;
  engine::Ref<engine::SceneObject> DallEPanel;
  // Image generation: the picture, the waiting (or failure) label and the control asking for it.
  engine::Ref<engine::Image> responseImage;
  engine::Ref<engine::SceneObject> imageLoadingLabel;
  engine::Ref<engine::SceneObject> imageRequestButton;
  // Controls kept out of the shared screenshot.
  engine::Ref<engine::SceneObject> ModelsButton;
  engine::Ref<engine::SceneObject> UploadButton;
  engine::Ref<engine::SceneObject> ReadButton;
  engine::Ref<engine::SceneObject> cameraButtonObj;
  engine::Ref<engine::SceneObject> microphoneButtonObj;
  engine::Ref<engine::SceneObject> ChatPanel;
  engine::Ref<engine::SceneObject> LoadingPanel;
  engine::Ref<engine::SceneObject> chatHistoryPanel;
  engine::Ref<engine::RichTextLabel> currentModelText;
  engine::Ref<engine::Animator> RobotAnimator;
  engine::Ref<engine::SceneObject> eventSystem;
  engine::Ref<engine::SceneObject> CategoriesPanel;
  // The category pages: their container, the page shown, and the templates of a page (child 0
  // holds, as its child 0, the container of the buttons) and of a suggestion button.
  engine::Ref<engine::SceneObject> SuggestionBaseParent;
  engine::Ref<engine::SceneObject> lastSuggestionBase;
  engine::Runtime::Template suggestionPageTemplate;
  engine::Runtime::Template suggestionButtonTemplate;
  // The model panel, the persona templates in display order and the cards' container.
  engine::Ref<engine::SceneObject> ModelPanel;
  std::vector<engine::Runtime::Template> ModelList;
  engine::Ref<engine::SceneObject> ModelParent;
  // The header's "New chat" button (named after its handler, OnClickNewChat); usable exactly
  // when the send button is.
  engine::Ref<engine::Button> newChatButton;
  // The question being answered, shown above the answer.
  engine::Ref<engine::RichTextLabel> questionText;
  // A failed request's message under the answer, in a style of its own.
  engine::Ref<engine::SceneObject> failureNotice;
  engine::Ref<engine::RichTextLabel> failureText;
  // Raised with whether the failure message shows, so that the layout can make room for it.
  engine::Event<bool> onFailureShown;
  // What answers: the model's name, or that no model is connected and how to connect one (in
  // the header), and the settings' Connection section.
  engine::Ref<engine::RichTextLabel> connectionStatus;
  engine::Ref<engine::RichTextLabel> connectionText;
  // The short confirmation after a copy.
  engine::Ref<engine::SceneObject> copiedNotice;
  // The chat screen's background effect (hidden while a full-screen camera view is open).
  engine::Ref<engine::ParticleEffect> WarpDrive;

  // History list and conversation view.
  engine::Ref<engine::SceneObject> HistoryParent;
  engine::Runtime::Template historyEntryTemplate;
  // The placeholder shown in the history list while nothing is stored.
  engine::Runtime::Template historyEmpty;
  engine::Ref<engine::SceneObject> HistoryMessageParent;
  engine::Runtime::Template userBubbleTemplate;
  engine::Runtime::Template assistantBubbleTemplate;
  engine::Ref<engine::ScrollBar> HistoryScrollbar;
  // An assistant bubble saying a request failed, with a regenerate button (child 2, named
  // HistoryRegenerate); shown in the conversation view, never stored.
  engine::Runtime::Template failureBubbleTemplate;
  // The conversation the conversation view was last built from.
  Conversation conversationInView;

  // Panels and the avatar.
  engine::Ref<engine::SceneObject> SettingPanel;
  engine::Ref<engine::Slider> SpeechSpeedSlider;
  engine::Ref<engine::SceneObject> NoConnectionPanel;
  engine::Ref<engine::SceneObject> forceUpdatePanel;
  engine::Ref<engine::Animator> robotAnimator;
  // The last tap animation played; -1 lets the first tap choose any.
  int previousAnimNumber = -1;

  // Scan screen (camera preview, capture, gallery pick, tutorial, wait overlay).
  engine::Ref<engine::SceneObject> ScanPanel;
  // The preview surface: its image shows the stream's frames; its scale is the capture size.
  engine::Ref<engine::Image> CameraViewRenderer;
  engine::Ref<engine::SceneObject> ScanTutorial;
  engine::Ref<engine::SceneObject> ScanTutorialContinueButton;
  engine::Ref<engine::SceneObject> ScanWaitPanel;
  engine::Ref<engine::Animator> ScanWaitAnimator;
  engine::Ref<engine::Button> ChangeCameraButton;
  // The layout rectangle of the input field's text, which the scanned-text scroll moves.
  engine::Ref<engine::SceneObject> inputTextRT;
  // A short line on the scan screen saying why a reading gave no text.
  engine::Ref<engine::RichTextLabel> scanMessage;
  // The live capture stream; empty until the scan screen is first opened.
  std::unique_ptr<platform::CameraStream> webcamTexture;
  bool isUsingFrontCamera = false;
  // Whether the preview surface is turned by 180° (a front stream that really started).
  bool previewTurned = false;
  // PDF import: the overlay shown from the upload control until the text is placed.
  engine::Ref<engine::SceneObject> uploadPanel;
  engine::Ref<engine::RichTextLabel> uploadProgress;
  // A short line on the chat screen when an import failed.
  engine::Ref<engine::RichTextLabel> importMessage;

  // Answers are read aloud while they stream.
  bool readEnabled = false;
  // The read toggle's two looks (pictures under the resource folder).
  std::string SpeakerOn;
  std::string SpeakerOff;
  // The user has touched the answer: streamed updates then leave the scroll position alone.
  bool userClickedtext = false;

  void Start() override;
  void Update() override;

  // Bound to the chat screen's widgets.
  void OnClickSendMessageButton();
  void OnInpuFielEndEdit();
  void CalculateInputLenght();
  void OnInpuTextEndEdit();
  void OnTextClicked();
  void RegenerateResponse();
  void OnClickCopy();
  void OnClickDallE();
  void OnClickShare();
  void OnClickStop();
  // The header's "New chat": a new conversation with the current persona.
  void OnClickNewChat();
  // Shows `message` in the failure style under the answer; an empty message hides it.
  void ShowFailure(const std::string& message);
  // Shows "Copied" for a moment.
  void ShowCopied();

  // Writes what is connected into the header and the Connection section.
  void RefreshConnection();
  // The Connection section's text: the backend and the model in use and how to connect one.
  // It never holds the key.
  static std::string ConnectionDescription();
  static constexpr const char* kOfflineStatus = "Offline: no model connected";

  // Keyboard: Escape closes the topmost open panel, sheet or view registered here (one that is
  // already closing does not count); Ctrl+N starts a new chat.
  void AddEscapeClose(engine::SceneObject& panel, std::function<void()> close);
  bool CloseTopmost();
  bool OnKey(engine::Key key, engine::KeyModifiers modifiers);
  // Gives the question field the keyboard focus (in a window).
  void FocusInput();
  // A tap on a link in an answer: web addresses (http, https) open in the system's browser;
  // any other kind of address is left alone.
  void OpenLink(const std::string& address);
  // A code block's copy control: its code goes to the clipboard.
  void CopyCode(const std::string& code);
  // Whether `address` is a web address that may be handed to the system opener.
  static bool IsWebAddress(const std::string& address);
  // The read toggle: switches reading answers aloud off and on.
  void OnClickReadButton();
  // Voice input: the microphone button, its consent dialog, and the recogniser's result.
  void OnClickSpeechButton();
  void OnClickAllowMicrophone();
  void OnClickDenyMicrophone();
  void OnResultSpeech(const std::string& text);
  // The microphone consent dialog ("Allow Tulvor AI to use the microphone?").
  engine::Ref<engine::SceneObject> MicrophoneConsentPanel;

  // Used by the suggestion buttons as well.
  engine::Routine SendMessageRoutine();
  // Moves the input field and its buttons under `newParent`, the field at `index`.
  engine::Routine ChangeInputFieldAreaParent(engine::Ref<engine::SceneObject> newParent, int index);

  // History list.
  void GetMessageHistory();
  void OnClickCloseHistory();

  // Category panel.
  void OnClickCategory();
  void OnClickCloseCategories();
  // Bound to every category button: shows the page of the button just tapped.
  void OnClickCategoryButton();

  // Model panel.
  void OnClickModels();
  void OnClickCloseModels();

  // Panels and the avatar.
  void OnClickSetting();
  void OnClickCloseSetting();
  void OnClickReconnect();
  void OnClickUpdate();
  void OnRobotClicked();
  // Reloads the scene, which recreates every manager.
  void ReloadScene();

  // Scan screen.
  void OnClickCamera();
  void OnClickChangeCamera();
  void OnClickCapture();
  void OnClickGallery();
  void OnClickBacktoChatScene();
  void OnClickScanTutorialContinue();
  void OnScanTutorialDescriptionFinish();
  void ImagePickedFromGallery(std::optional<std::string> path);
  // A copy of the stream's current frame, as large as the frame.
  static platform::Texture CaptureWebcamTexture(const platform::CameraStream& stream);
  // The capture size for a device's resolutions (0 × 0 when none fits).
  static platform::CameraResolution ChooseCaptureSize(
      const std::vector<platform::CameraResolution>& resolutions);
  // Shows `message` on the scan screen for a few seconds; an empty one hides it.
  void ShowScanMessage(const std::string& message);
  // After a recognition: waits a second and until the wait overlay's animation has ended, then
  // hides the overlay and leaves the scan screen.
  engine::Routine CloseScanPanel();
  // Scrolls the input field's text up 77 frames by 3 units and back down.
  engine::Routine AnimateScannedText();
  // Gallery files above this size are refused before they are read.
  static constexpr uint64_t kGalleryFileLimit = 20 * 1024 * 1024;

  // PDF import.
  void ShowFileBrowser();
  std::string ReadPdfFile(const std::string& fileName);
  // The input field's limit for an imported text, in UTF-16 units.
  static constexpr size_t kImportLimit = 99999;

  // Hands the camera stream's newest frame to the preview (each frame).
  void UpdateCameraPreview();
  void OnDestroy() override;

 private:
  // The screen's side of the conversation engine and the session store, subscribed at start:
  // each of these puts one of their steps on the widgets.
  void ListenToConversation();
  void ListenToSessionStore();
  void OnQuestionTaken(const std::string& question);
  void OnConversationBegun(const Conversation& conversation);
  void OnFirstQuestion(const std::string& question);
  void OnStreamingStarted();
  void OnQuestionSent(const std::string& question);
  void OnAnswerChanged(const std::string& answer);
  void OnStreamingEnded(StreamResponse::StreamEnd how);
  void OnAnswerComplete(const Conversation& conversation, const std::string& answer,
                        bool firstAnswer);
  void OnAnswerFailed(const Conversation& conversation, const std::string& reason);
  void OnConversationEnded(const Conversation& finished);
  // While an answer streams the Stop control stands in the send button's place.
  void ShowStop(bool streaming);
  // Two frames after an answer ends, it scrolls to its end unless the user has touched it.
  engine::Routine ScroolScreen();
  // The history entry that holds `conversation`, if any.
  engine::Ref<engine::SceneObject> EntryOf(const Conversation& conversation) const;
  // Rebuilds the conversation view when it shows `conversation`.
  void RefreshViewOf(const Conversation& conversation);
  // The answer growing in the open conversation view: one bubble after the conversation's,
  // refreshed at most once a frame.
  void GrowBubble();
  // Shows the history placeholder while nothing readable is stored and no entry is listed.
  void ShowHistoryPlaceholder();
  // A conversation's first file is named: the entry that shows it without a file learns it.
  void TellEntryItsFile(const Conversation& conversation, const std::string& path);
  bool bubblePending_ = false;
  engine::Ref<engine::SceneObject> streamingBubble_;
  engine::Ref<engine::SceneObject> failureBubble_;

  engine::Routine WaitForMicrophonePermission();
  static bool MicrophoneGranted();
  void RequestMicrophone();
  bool waitingForMicrophone_ = false;

  engine::Routine TakeScreenshotAndShare();
  engine::Routine StartUp();
  engine::Routine HideCopiedLater(unsigned serial);
  unsigned copiedSerial_ = 0;
  struct EscapeClose {
    engine::Ref<engine::SceneObject> panel;
    std::function<void()> close;
  };
  std::vector<EscapeClose> escapeCloses_;
  engine::Routine PoweredByGPT();
  engine::Routine CreateModels();
  engine::Routine CloseSetting();
  engine::Routine CloseCategories();
  engine::Routine CloseModels();
  engine::Routine ReconnectBounce();
  engine::Routine RobotAnimation();
  engine::Routine ChangeCamera();
  engine::Routine GetScreenShot();
  engine::Routine HideScanMessage(uint64_t serial);
  engine::Routine LoadDialog();
  engine::Routine HideImportMessage(uint64_t serial);
  void ShowImportMessage(const std::string& message);
  uint64_t importMessageSerial_ = 0;
  // Starts a stream on `device`; true when it started.
  bool StartStream(const platform::CameraDevice& device);
  void TurnPreview(bool turned);
  uint64_t scanMessageSerial_ = 0;
  bool previewSizedFromFrame_ = false;
  // The text detection's events, applied to the wait overlay, the input field and the scan
  // message; subscribed at start.
  void ListenToTextDetection();
  void ShowScannedText(const std::string& text);
  void ShowNoScannedText();
  // Ends a reading that gave no text into the field: the overlay closes and the scan screen
  // stays, with `message` on it.
  void EndScanWithoutText(const std::string& message);
  // The backend session's events: the update panel, the connection line, the input area once
  // logged in; subscribed at start.
  void ListenToBackend();

  std::string restoredString;
};
