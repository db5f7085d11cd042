#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/core/Conversation.h"
#include "app/core/Singleton.h"
#include "engine/core/Event.h"
#include "engine/core/Ref.h"
#include "engine/routine/Routine.h"
#include "engine/widgets/RichTextLabel.h"
#include "platform/openai/CancellationToken.h"
#include "platform/openai/OpenAIClient.h"

// The conversation on screen: turns the question of the input field into a streamed chat
// request, follows the answer as it grows, and on completion appends it to the conversation,
// stores it and counts it for the review prompt. It knows no screen: it reads what it needs of
// the screen through the plain members below, and reports every step through its events, whose
// listeners (the chat screen) run synchronously and in the order they were added, inside the
// step that raises them.
class SpeechOutput;

class StreamResponse : public Singleton<StreamResponse> {
 public:
  // Reads answers aloud; set by the scene (without it, nothing is read).
  engine::Ref<SpeechOutput> speech;
  // How a request ended.
  enum class StreamEnd { Completed, Stopped, Failed };

  StreamResponse();

  // The conversation on screen, shared with its history entry.
  Conversation messages;
  // The answer received so far for the current request, as the model wrote it.
  std::string AIMessage;
  // The language-model client; made when the remote configuration arrives.
  std::unique_ptr<platform::OpenAIClient> openai;
  // The history entry of the conversation begun most recently in this run; the listener of
  // onConversationBegun sets it.
  engine::Ref<engine::SceneObject> historyObj;
  // The role prompt of the next new conversation.
  std::string selectedAIModel;
  float selectedTemperature = 0.7f;
  bool isSuggestion = false;
  bool isArabic = false;

  // What the engine reads of the screen; the chat screen sets these at its start. Unset, there
  // is no question to send, no persona label, reading aloud is off, and sending is possible
  // exactly while no request runs.
  //
  // The text of the input field: the question SendMessage sends.
  std::function<std::string()> inputQuestion;
  // The text of the current-model label ("<c=Title>Model: " and the persona's name), which
  // names the analytics event of a sent question.
  std::function<std::string()> currentModelLabel;
  // Whether answers are read aloud (the read toggle).
  std::function<bool()> readAloudOn;
  // Whether the send button is interactable: the app-wide sign that no answer streams, which
  // image generation switches as well. The reading of an answer waits for it.
  std::function<bool()> sendAvailable;

  // Sending a question (SendMessage), in the order they are raised:
  //
  // A non-empty question has been taken from the input field, before the conversation changes:
  // the answer label empties, the question shows above it, the history placeholder goes.
  engine::Event<const std::string&> onQuestionTaken;
  // The live list was empty, so the question begins a new conversation; raised before the
  // system message is appended. The history list makes the conversation's entry at the top,
  // gives it this list (shared, not copied) and sets historyObj.
  engine::Event<const Conversation&> onConversationBegun;
  // The conversation holds only its system message, so this question is its first: the
  // current entry (historyObj) takes its title, which is the suggestion's text when
  // isSuggestion is set.
  engine::Event<const std::string&> onFirstQuestion;
  // A request is about to start (sending, and regenerating): from here until onStreamingEnded
  // the send button is not interactable, the regenerate and copy buttons are hidden and an
  // earlier failure message is gone. Raised after the read-aloud progress was reset.
  engine::Event<> onStreamingStarted;
  // A message was appended to `conversation`: the question (raised even when the single-space
  // question of a suggestion appends none) and, after it was stored, the answer. A
  // conversation view that shows it is rebuilt.
  engine::Event<const Conversation&> onConversationChanged;
  // The question is in the conversation and stored, AIMessage is empty: the input field
  // empties and the send sound plays. Raised before the analytics event and the request.
  engine::Event<const std::string&> onQuestionSent;
  //
  // While the answer streams:
  //
  // Every partial result, with the whole answer so far (AIMessage): the answer label shows it
  // (shaped right to left when isArabic), the typing sound starts, the avatar speaks and the
  // answer scrolls to its end unless the user has touched it.
  engine::Event<const std::string&> onAnswerChanged;
  // The request has ended, as `how` says: the send button is interactable again, the
  // regenerate and copy buttons show, the avatar stops speaking and the typing sound stops;
  // a completed or stopped answer scrolls to its end two frames later. On completion it comes
  // right after the answer was appended, before onAnswerComplete; on failure, after onFailure.
  engine::Event<StreamEnd> onStreamingEnded;
  // The answer is complete and belongs to `conversation` (appended to it, or already its last
  // message when the completion is reported again); raised before the conversation is stored.
  // `firstAnswer` is true when it is the conversation's first answer: the history entry of the
  // conversation takes it as its subtitle. Not raised when the conversation was emptied while
  // the answer streamed, nor when Stop came before the first word.
  engine::Event<const Conversation&, const std::string&, bool> onAnswerComplete;
  // The request failed: `reason` is a short text without the key; the request was asked in
  // `conversation`, which keeps its unanswered question. What arrived of the answer stays on
  // screen and is not stored.
  engine::Event<const Conversation&, const std::string&> onFailure;
  //
  // BeginNewConversation: the conversation `finished` ends, raised before the live list is
  // emptied in place. Every holder of the list that keeps the conversation (its history
  // entry) takes a copy now; the answer, the question above it and a failure message go.
  engine::Event<const Conversation&> onConversationEnded;

  void Awake() override;
  void Start() override;
  void OnDestroy() override;

  // Sends the input field's text as the next question.
  void SendMessage();
  // Replaces the question at `index` of the live conversation with `text` and asks it again:
  // the turns after it are dropped, and the conversation is stored once, as edited. Returns
  // false, changing nothing, while an answer streams, for an index that is not a question and
  // for an empty text.
  bool EditQuestion(size_t index, const std::string& text);
  // Asks the last question again.
  void RegenerateResponse();
  // Ends the conversation on screen and prepares a new one with the current persona: the
  // holders of the live list keep a copy of the finished conversation (its file stays), the
  // live list is emptied in place and both session file paths are cleared.
  void BeginNewConversation();
  // Ends the streaming answer where it is: the request is cancelled, the partial answer is
  // stored as the answer, and sending is possible again. Nothing while no answer streams.
  void StopResponse();

  // Sets the label to the answer shaped for right-to-left reading: each paragraph packed into
  // lines in reading order (measured at font size 36 or the label's own size when larger),
  // each line in visual order, lines joined by " \n ". An answer without Arabic letters is
  // set unchanged; one that shapes to nothing leaves the label as it is.
  static void SetAndWrapArabicText(engine::RichTextLabel& textUi, const std::string& arabicText,
                                   bool wrap);

  // The short text shown in the answer label when a request fails.
  static std::string FailureText(const std::string& reason);
  // The analytics event named after the persona of a current-model label: the text after its
  // first ':' (up to a second one), with every space removed. A label without ':' gives its
  // text without markup tags and spaces.
  static std::string PersonaEventName(const std::string& label);
  // Whether a request is running (between its start and its completion step).
  bool RequestRunning() const { return requestRunning_; }
  // The conversation the running request was asked in (empty while none runs): its answer is
  // appended to that list whatever the user opens meanwhile.
  const Conversation& RequestConversation() const { return asked_.list; }

 private:
  void SendQuestion(const std::string& question);
  void StartRequest(float temperature);
  void HandleResponse(const std::vector<platform::ChatChunk>& responses);
  // The end of the request numbered `serial`: the first report appends the answer, a repeated
  // report of the same request appends nothing (whatever the answer's text).
  void OnResponseComplete(std::uint64_t serial, bool stopped = false);
  // The answer as appended: its text and how it was written.
  ChatMessage AnswerMessage() const;
  void OnRequestFailed(const std::string& reason);
  engine::Routine ReadTheMessage();
  engine::Routine WaitForResponseEnd();
  void ResetReadAloud();
  bool SendAvailable() const { return sendAvailable ? sendAvailable() : !requestRunning_; }
  bool ReadAloudOn() const { return readAloudOn && readAloudOn(); }

  // Cancels the running request; a new one for every request.
  platform::CancellationSource token;
  // Where the running request was asked, taken when it starts: its answer is appended to that
  // list and stored in that file, whatever the user opens meanwhile.
  struct AskedIn {
    Conversation list;
    // Empty while the conversation has no file; the first save that succeeds names it.
    std::string filePath;
  };
  AskedIn asked_;
  // The request answered last, kept for a repeated report of its completion.
  struct Answered {
    std::uint64_t serial = 0;
    AskedIn asked;
  };
  Answered answered_;
  // Of the running request: the model asked, when it started (app clock, seconds) and the
  // server's token counts once they came.
  std::string requestModel_;
  double requestStart_ = 0;
  std::optional<platform::ChatUsage> usage_;
  int answerIndex = 0;
  bool requestRunning_ = false;
  std::uint64_t requestSerial_ = 0;
  // Of the running request: how many of its chunks AIMessage joins, and its length then.
  size_t joinedChunks_ = 0;
  size_t joinedLength_ = 0;
};
