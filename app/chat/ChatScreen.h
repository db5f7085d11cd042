#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/chat/StreamResponse.h"
#include "app/core/Conversation.h"
#include "app/core/ScreenPart.h"
#include "engine/core/Event.h"
#include "engine/core/Ref.h"
#include "engine/input/Keys.h"
#include "engine/routine/Routine.h"
#include "engine/widgets/Animator.h"
#include "engine/widgets/Button.h"
#include "engine/widgets/Image.h"
#include "engine/widgets/InputField.h"
#include "engine/widgets/Label.h"
#include "engine/widgets/ParticleEffect.h"
#include "engine/widgets/RichTextLabel.h"
#include "engine/widgets/ScrollBar.h"
#include "engine/widgets/ScrollView.h"

class SpeechOutput;

namespace ui {

// The chat screen: the question field and its buttons, the answer card, the header, and the
// keyboard. It puts the conversation engine's steps on its widgets (subscribed at start) and
// tells the engine what the screen holds (the question, the persona label, the read toggle).
class ChatScreen : public ScreenPart {
 public:
  static ChatScreen* Current();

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
  engine::Ref<engine::RichTextLabel> currentModelText;
  engine::Ref<engine::Animator> RobotAnimator;
  engine::Ref<engine::SceneObject> eventSystem;
  // The header's "New chat" button (named after its handler, OnClickNewChat); usable exactly
  // when the send button is.
  engine::Ref<engine::Button> newChatButton;
  // The question being answered, shown above the answer.
  engine::Ref<engine::RichTextLabel> questionText;
  // The live conversation's earlier turns, one bubble a message (in the conversation view's
  // bubble style), above the current question and answer in the answer's scroll area.
  engine::Ref<engine::SceneObject> ThreadParent;
  // The answer's scroll area: the thread, the question and the answer.
  engine::Ref<engine::ScrollView> chatScroll;
  // Appears when the user has scrolled up from the end while an answer streams or after it.
  engine::Ref<engine::SceneObject> scrollToLatestButton;
  // At the end of the answer while it streams.
  engine::Ref<engine::SceneObject> streamingCursor;
  // Under the current answer: the model, when, how long, and the tokens.
  engine::Ref<engine::RichTextLabel> answerInfoText;
  // Above the input row while a question of the conversation is being edited.
  engine::Ref<engine::SceneObject> editNotice;
  // The question field's character limit as the screen shows it, and how near the limit
  // the counter appears.
  static constexpr int kCharacterLimit = 940;
  static constexpr int kCounterShownFrom = 800;
  // A failed request's message under the answer, in a style of its own.
  engine::Ref<engine::SceneObject> failureNotice;
  engine::Ref<engine::RichTextLabel> failureText;
  // Raised with whether the failure message shows, so that the layout can make room for it.
  engine::Event<bool> onFailureShown;
  // Raised once at start-up, when the app is logged in and the screen has settled, just
  // before touch input is enabled: the category panel opens on it.
  engine::Event<> onReadyForQuestions;
  // Raised by New chat before the new conversation begins, so that a view showing a stored
  // conversation closes first and leaves it as it is.
  engine::Event<> onNewChatStarting;
  // What answers: the model's name, or that no model is connected and how to connect one (in
  // the header), and the settings' Connection section.
  engine::Ref<engine::RichTextLabel> connectionStatus;
  engine::Ref<engine::RichTextLabel> connectionText;
  // The short confirmation after a copy.
  engine::Ref<engine::SceneObject> copiedNotice;
  // The chat screen's background effect (hidden while a full-screen camera view is open).
  engine::Ref<engine::ParticleEffect> WarpDrive;

  // Reads answers aloud; set by the scene.
  engine::Ref<SpeechOutput> speech;
  // Answers are read aloud while they stream.
  bool readEnabled = false;
  // The read toggle's two looks (pictures under the resource folder).
  std::string SpeakerOn;
  std::string SpeakerOff;
  // The user has touched the answer: streamed updates then leave the scroll position alone.
  bool userClickedtext = false;

  // Bound to the chat screen's widgets.
  void OnClickSendMessageButton();
  void OnInpuFielEndEdit();
  void CalculateInputLenght();
  void OnInpuTextEndEdit();
  void OnTextClicked();
  void RegenerateResponse();
  void OnClickCopy();
  void OnClickDallE();
  void OnClickStop();
  // The header's "New chat": a new conversation with the current persona.
  void OnClickNewChat();
  // The scroll-to-latest button: back to the end of the answer, which then follows the stream.
  void OnClickScrollToLatest();
  // A bubble's Copy: the message's text as written (its Markdown) goes to the clipboard.
  void OnClickCopyMessage(engine::SceneObject& bubble);
  // A question bubble's Edit: the question goes into the field; sending replaces it and drops
  // the turns after it. Cancel leaves the conversation as it is.
  void OnClickEditMessage(engine::SceneObject& bubble);
  void OnClickCancelEdit();
  // The same from the console, by position: message `n` (from 1) of the live conversation,
  // the system message not counted. False when there is no such message (or, for an edit,
  // when it is not a question or an answer streams).
  bool CopyMessage(size_t n);
  bool EditMessage(size_t n, const std::string& text);
  // The live conversation as the thread shows it, one line a message from 1: number, role,
  // text (escaped) and, for an answer, the line saying how it was written, tab-separated.
  std::vector<std::string> ThreadListing() const;
  // The position in the live conversation of the question being edited, or -1.
  long EditingIndex() const { return editingIndex_; }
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
  // The status line's second line while offline: where a model is connected.
  static constexpr const char* kConnectInSettings = "Connect one in Settings";

  // Keyboard: Escape closes the topmost open panel, sheet or view registered here (one that is
  // already closing does not count); Ctrl+N starts a new chat.
  void AddEscapeClose(engine::SceneObject& panel, std::function<void()> close);
  bool CloseTopmost();
  // The panels that Escape would close, open now and not on their way out.
  std::vector<engine::SceneObject*> OpenPanels();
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

  // Used by the suggestion buttons as well.
  engine::Routine SendMessageRoutine();
  // Moves the input field and its buttons under `newParent`, the field at `index`.
  engine::Routine ChangeInputFieldAreaParent(engine::Ref<engine::SceneObject> newParent, int index);

 protected:
  // Steps of the host's lifecycle.
  void StartChatScreen();
  void UpdateChatScreen();

 private:
  // The screen's side of the conversation engine, subscribed at start.
  void ListenToConversation();
  // The backend session's events: the connection line, and the input area once logged in.
  void ListenToBackend();
  void OnQuestionTaken(const std::string& question);
  void OnStreamingStarted();
  void OnQuestionSent(const std::string& question);
  void OnAnswerChanged(const std::string& answer);
  void OnStreamingEnded(StreamResponse::StreamEnd how);
  void OnAnswerFailed(const Conversation& conversation, const std::string& reason);
  void OnConversationEnded(const Conversation& finished);
  // While an answer streams the Stop control stands in the send button's place.
  void ShowStop(bool streaming);
  // Two frames after an answer ends, it scrolls to its end unless the user has touched it.
  engine::Routine ScroolScreen();
  // Keeps the thread in step with the live conversation: appends the bubbles of new earlier
  // turns, and rebuilds the thread when the list was swapped or edited. Runs every frame.
  void RefreshThread();
  // The scroll-to-latest button, the cursor and the counter, every frame.
  void UpdateThreadControls();
  // Shows the current answer's line saying how it was written (empty hides it).
  void ShowAnswerInfo(const Conversation& conversation);
  void SetEditing(long index);
  // Index of a message of the live conversation by its position among the non-system ones.
  std::optional<size_t> MessageIndex(size_t n) const;

  // In the Arabic interface: packs the answer label's shaped lines again when its width changed.
  void RewrapAnswer();
  float wrappedWidth_ = -1;
  unsigned wrappedRevision_ = ~0u;
  engine::Routine StartUp();
  engine::Routine PoweredByGPT();
  engine::Routine HideCopiedLater(unsigned serial);
  unsigned copiedSerial_ = 0;
  struct EscapeClose {
    engine::Ref<engine::SceneObject> panel;
    std::function<void()> close;
  };
  std::vector<EscapeClose> escapeCloses_;
  std::string restoredString;
  // What the thread shows: of which list, up to which message (not included).
  Conversation threadList_;
  size_t threadCount_ = 0;
  size_t threadSize_ = 0;
  // The conversation view was open over the thread: the thread is set anew when it closes.
  bool threadBehindView_ = false;
  long editingIndex_ = -1;
};

}  // namespace ui
