#pragma once

#include <string>

#include "app/core/Conversation.h"
#include "app/core/ScreenPart.h"
#include "app/history/ConversationView.h"
#include "engine/core/Ref.h"
#include "engine/routine/Routine.h"
#include "engine/runtime/Runtime.h"
#include "engine/widgets/ScrollBar.h"

namespace ui {

// The history list and the conversation view: one entry per stored conversation (and one for
// the conversation begun in this run), the placeholder while nothing is stored, and the view of
// an opened conversation with its answer growing and its failure bubble. It puts the session
// store's and the conversation engine's steps on its widgets (subscribed at start). The view's
// widgets are in ConversationView, which the entries build the view in.
class HistoryList : public ScreenPart, public ConversationView {
 public:
  static HistoryList* Current();

  engine::Ref<engine::SceneObject> HistoryParent;
  engine::Runtime::Template historyEntryTemplate;
  // The placeholder shown in the history list while nothing is stored.
  engine::Runtime::Template historyEmpty;
  // An assistant bubble saying a request failed, with a regenerate button (child 2, named
  // HistoryRegenerate); shown in the conversation view, never stored.
  engine::Runtime::Template failureBubbleTemplate;

  void GetMessageHistory();
  void OnClickCloseHistory();

 protected:
  // Steps of the host's lifecycle.
  void StartHistoryList();
  void UpdateHistoryList();

 private:
  // The list's side of the session store and of the conversation engine, subscribed at start.
  void ListenToSessionStore();
  void ListenToConversation();
  void OnConversationBegun(const Conversation& conversation);
  void OnFirstQuestion(const std::string& question);
  void OnStreamingStarted();
  void OnAnswerChanged(const std::string& answer);
  void OnStreamingEnded();
  void OnAnswerComplete(const Conversation& conversation, const std::string& answer,
                        bool firstAnswer);
  void OnAnswerFailed(const Conversation& conversation, const std::string& reason);
  void OnConversationEnded(const Conversation& finished);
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
};

}  // namespace ui
