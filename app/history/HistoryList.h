#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "app/core/Conversation.h"
#include "app/core/ScreenPart.h"
#include "app/history/ConversationView.h"
#include "app/history/HistorySearch.h"
#include "engine/core/Ref.h"
#include "engine/routine/Routine.h"
#include "engine/runtime/Runtime.h"
#include "engine/widgets/InputField.h"
#include "engine/widgets/ScrollBar.h"
#include "engine/widgets/ScrollView.h"

class FilePicker;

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

  // The sheet that renames a conversation: its panel, the field holding the new title.
  engine::Ref<engine::SceneObject> renamePanel;
  engine::Ref<engine::InputField> renameField;
  // The bar that follows a deletion (with Undo for kUndoSeconds) or says why one did not
  // happen; exactly one of its texts shows.
  engine::Ref<engine::SceneObject> historyNotice;
  engine::Ref<engine::SceneObject> deletedText;
  engine::Ref<engine::SceneObject> deleteBusyText;
  engine::Ref<engine::SceneObject> deleteFailedText;
  engine::Ref<engine::SceneObject> exportedText;
  engine::Ref<engine::SceneObject> exportFailedText;
  // The file chooser an export is saved through.
  engine::Ref<FilePicker> exportPicker;
  engine::Ref<engine::SceneObject> undoDeleteButton;
  static constexpr double kUndoSeconds = 6;
  // Search above the history: the field, the view that scrolls the entries, the list of hits
  // shown instead of HistoryParent while a search is on, the text shown when nothing matches
  // and the control that ends the search.
  engine::Ref<engine::InputField> searchField;
  engine::Ref<engine::ScrollView> historyScroll;
  engine::Ref<engine::SceneObject> searchResults;
  engine::Ref<engine::SceneObject> searchNoMatch;
  engine::Ref<engine::SceneObject> searchClearButton;

  void GetMessageHistory();
  void OnClickCloseHistory();

  // The entries the history list shows, from the top (N counts from 1 here).
  std::vector<engine::SceneObject*> ShownEntries();
  // The title an entry shows, as written (without the label's markup).
  static std::string EntryTitle(engine::SceneObject& entry);
  // The entry's Rename control: the rename sheet opens with its title.
  void OnClickRenameEntry(engine::SceneObject& entry);
  void OnClickRenameSave();
  void OnClickRenameCancel();
  // Renames the entry's conversation at once (an empty title gives back the first question).
  bool RenameEntry(engine::SceneObject& entry, const std::string& title);
  void OnClickDeleteEntry(engine::SceneObject& entry);
  // The entry's Delete control: its file goes to the trash and the notice offers Undo. A
  // conversation being answered is not deleted (the notice says so). Returns whether it went.
  bool DeleteEntry(engine::SceneObject& entry);
  // Puts the conversation deleted last back, with its entry where it was.
  bool OnClickUndoDelete();
  // The search field changed: every stored conversation is searched for `text` (an empty one
  // ends the search).
  void OnSearchChanged(const std::string& text);
  void OnClickClearSearch();
  // Whether the list shows a search's hits.
  bool SearchShown() const;
  // Whether the hits of the field's text are still to come.
  bool SearchPending() const;
  // The entry's Export control: the file chooser asks where, and the file's name says how
  // (".json" the conversation file itself, else Markdown).
  void OnClickExportEntry(engine::SceneObject& entry);
  // Writes the entry's conversation to `path` as its name says; the notice tells how it went.
  bool ExportEntry(engine::SceneObject& entry, const std::string& path);
  // Whether `entry`'s conversation is the one a request is being answered in.
  bool IsStreaming(engine::SceneObject& entry) const;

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
  void ShowSearchResult(const app::SearchResult& result);
  void EndSearch();
  // The entries of the history list and of the hits.
  std::vector<engine::SceneObject*> AllEntries();
  // The query the hits on screen answer.
  std::string shownQuery_;
  // The title an entry shows for `conversation` when none was given: its second message.
  static std::string DefaultTitle(const ChatList& conversation);
  void SetEntryTitle(engine::SceneObject& entry, const std::string& title);
  // `entry` and every other entry of its conversation (holding the same list, or the same
  // file `path`) show `title`.
  void ShowTitleOnEntriesOf(engine::SceneObject& entry, const std::string& path,
                            const std::string& title);
  enum class Notice { Deleted, Busy, Failed, Exported, ExportFailed };
  void ShowNotice(Notice notice);
  engine::Routine HideNoticeLater(uint64_t serial);
  // Ends whatever shows the conversation of a deleted file: the view, the live conversation,
  // the one remembered for closing the view.
  void LetGoOf(const Conversation& conversation, const std::string& path);
  // The entry being renamed and the entries of the conversation deleted last (hidden until
  // the undo time is over).
  engine::Ref<engine::SceneObject> renaming_;
  std::vector<engine::Ref<engine::SceneObject>> deletedEntries_;
  uint64_t noticeSerial_ = 0;
  bool bubblePending_ = false;
  engine::Ref<engine::SceneObject> streamingBubble_;
  engine::Ref<engine::SceneObject> failureBubble_;
};

}  // namespace ui
