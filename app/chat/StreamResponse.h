#pragma once

#include <memory>
#include <string>
#include <vector>

#include "app/core/Conversation.h"
#include "app/core/Singleton.h"
#include "engine/core/Ref.h"
#include "engine/routine/Routine.h"
#include "engine/widgets/RichTextLabel.h"
#include "platform/openai/CancellationToken.h"
#include "platform/openai/OpenAIClient.h"

// The conversation on screen: turns the question in the input field into a streamed chat
// request, shows the answer growing in the answer label, and on completion appends it to the
// conversation, stores it and refreshes its history entry.
class StreamResponse : public Singleton<StreamResponse> {
 public:
  StreamResponse();

  // The conversation on screen, shared with its history entry.
  Conversation messages;
  // The answer received so far for the current request.
  std::string AIMessage;
  // The language-model client; made when the remote configuration arrives.
  std::unique_ptr<platform::OpenAIClient> openai;
  // The history entry of the conversation begun most recently in this run.
  engine::Ref<engine::SceneObject> historyObj;
  // The role prompt of the next new conversation.
  std::string selectedAIModel;
  float selectedTemperature = 0.7f;
  bool isSuggestion = false;
  bool isArabic = false;

  void Awake() override;
  void Start() override;
  void Update() override;
  void OnDestroy() override;

  // Sends the input field's text as the next question.
  void SendMessage();
  // Asks the last question again.
  void RegenerateResponse();
  // Ends the conversation on screen and prepares a new one with the current persona: every
  // history entry holding the live list keeps a copy of the finished conversation (its file
  // stays), the live list is emptied in place, both session file paths are cleared, and the
  // answer, the question above it, a failure message and the regenerate and copy buttons go.
  void BeginNewConversation();
  // Ends the streaming answer where it is: the request is cancelled, the partial answer stays
  // on screen and is stored as the answer, and the send button comes back. Nothing while no
  // answer streams.
  void StopResponse();

  // Sets the label to the answer shaped for right-to-left reading: each paragraph packed into
  // lines in reading order (measured at font size 36 or the label's own size when larger),
  // each line in visual order, lines joined by " \n ". An answer without Arabic letters is
  // set unchanged; one that shapes to nothing leaves the label as it is.
  static void SetAndWrapArabicText(engine::RichTextLabel& textUi, const std::string& arabicText,
                                   bool wrap);

  // The short text shown in the answer label when a request fails.
  static std::string FailureText(const std::string& reason);
  // Whether a request is running (between its start and its completion step).
  bool RequestRunning() const { return requestRunning_; }

 private:
  void StartRequest(float temperature);
  void HandleResponse(const std::vector<platform::ChatChunk>& responses);
  void OnResponseComplete(bool stopped = false);
  // While an answer streams the Stop control stands in the send button's place.
  void ShowStop(bool streaming);
  void OnRequestFailed(const std::string& reason);
  engine::Routine ScroolScreen();
  engine::Routine ReadTheMessage();
  engine::Routine WaitForResponseEnd();
  // The answer growing in the open conversation view: one bubble after the conversation's,
  // refreshed at most once a frame.
  void GrowBubble();
  // Rebuilds the conversation view when it shows `conversation`.
  void RefreshViewOf(const Conversation& conversation);
  // The history entry that holds `conversation`, if any.
  engine::Ref<engine::SceneObject> EntryOf(const Conversation& conversation) const;
  void ResetReadAloud();

  // Cancels the running request; a new one for every request.
  platform::CancellationSource token;
  // Where the running request was asked, taken when it starts: its answer is appended to that
  // list, stored in that file and shown on that entry, whatever the user opens meanwhile.
  struct AskedIn {
    Conversation list;
    // Empty while the conversation has no file; the first save that succeeds names it.
    std::string filePath;
    engine::Ref<engine::SceneObject> entry;
  };
  AskedIn asked_;
  int answerIndex = 0;
  bool requestRunning_ = false;
  bool bubblePending_ = false;
  engine::Ref<engine::SceneObject> streamingBubble_;
  std::uint64_t requestSerial_ = 0;
};
