#include "app/history/HistoryList.h"

#include <algorithm>
#include <utility>

#include "app/chat/ChatScreen.h"
#include "app/chat/StreamResponse.h"
#include "app/core/FilePicker.h"
#include "app/core/Services.h"
#include "app/core/SoundManager.h"
#include "app/history/ConversationExport.h"
#include "app/history/HistoryManager.h"
#include "app/history/HistoryMessageList.h"
#include "app/history/MessageBoxScaler.h"
#include "app/prompts/SuggestionChoice.h"
#include "app/settings/SettingsManager.h"
#include "engine/log/DebugLog.h"
#include "engine/text/RichDocument.h"
#include "platform/xml/XmlDocument.h"

namespace {

engine::RichTextLabel* LabelAt(engine::SceneObject& entry, size_t child) {
  auto* object = entry.Child(child);
  return object ? object->GetComponent<engine::RichTextLabel>() : nullptr;
}

}  // namespace

namespace ui {

void HistoryList::StartHistoryList() {
  ListenToSessionStore();
  ListenToConversation();
  // A view showing a stored conversation closes before New chat begins the next one, so the
  // stored one is left as it is.
  Sibling<ChatScreen>().onNewChatStarting.AddListener(
      [this, host = engine::Ref<engine::Component>(Host())] {
        if (!host.Get()) return;
        if (auto* view = chatHistoryPanel.Get(); view && view->ActiveSelf()) OnClickCloseHistory();
      });
  GetMessageHistory();
}

void HistoryList::UpdateHistoryList() {
  if (bubblePending_) GrowBubble();
}

void HistoryList::ListenToConversation() {
  auto* engine = StreamResponse::Instance();
  engine->onConversationBegun.AddListener(Listener(*this, &HistoryList::OnConversationBegun));
  engine->onFirstQuestion.AddListener(Listener(*this, &HistoryList::OnFirstQuestion));
  engine->onStreamingStarted.AddListener(Listener(*this, &HistoryList::OnStreamingStarted));
  engine->onConversationChanged.AddListener(Listener(*this, &HistoryList::RefreshViewOf));
  engine->onAnswerChanged.AddListener(Listener(*this, &HistoryList::OnAnswerChanged));
  engine->onStreamingEnded.AddListener([self = Listener(*this, &HistoryList::OnStreamingEnded)](
                                           StreamResponse::StreamEnd) { self(); });
  engine->onAnswerComplete.AddListener(Listener(*this, &HistoryList::OnAnswerComplete));
  engine->onFailure.AddListener(Listener(*this, &HistoryList::OnAnswerFailed));
  engine->onConversationEnded.AddListener(Listener(*this, &HistoryList::OnConversationEnded));
}

void HistoryList::OnStreamingStarted() {
  // A failure shown before in the conversation view goes.
  if (auto* bubble = failureBubble_.Get()) App().Destroy(*bubble);
  failureBubble_.Reset();
  streamingBubble_.Reset();
  bubblePending_ = false;
}

void HistoryList::OnAnswerChanged(const std::string& /*answer*/) { bubblePending_ = true; }

void HistoryList::OnStreamingEnded() {
  // The conversation view is rebuilt from the stored answer; a failure keeps what arrived.
  bubblePending_ = false;
  streamingBubble_.Reset();
}

void HistoryList::OnAnswerFailed(const Conversation& conversation, const std::string& reason) {
  bubblePending_ = false;
  // Asked in the conversation view and still shown there: the view says so too, with a way to
  // ask again.
  auto* view = chatHistoryPanel.Get();
  auto* bubbles = HistoryMessageParent.Get();
  if (!view || !view->ActiveSelf() || !conversation || conversationInView != conversation ||
      !bubbles || !failureBubbleTemplate)
    return;
  engine::SceneObject& bubble = App().Instantiate(failureBubbleTemplate, *bubbles);
  failureBubble_ = engine::Ref<engine::SceneObject>(bubble);
  if (auto* label = LabelAt(bubble, 1)) label->SetText(StreamResponse::FailureText(reason));
  if (auto* bar = HistoryScrollbar.Get()) bar->SetValue(0);
}

void HistoryList::OnConversationEnded(const Conversation& finished) {
  // Every entry of the finished conversation, a search's hit as well as the listed one, keeps
  // it as it stands, in one copy they share: the live list is emptied for the next one, and
  // an entry left holding it would open the next conversation bound to this one's file.
  Conversation kept;
  for (engine::SceneObject* entry : AllEntries())
    if (auto* list = entry->GetComponent<HistoryMessageList>();
        list && finished && list->messagesOnHistory == finished) {
      if (!kept) kept = CopyConversation(finished);
      list->messagesOnHistory = kept;
    }
  streamingBubble_.Reset();
  bubblePending_ = false;
}

void HistoryList::GetMessageHistory() {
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
      title->SetText("<c=Copy>", messages.front().Title.value_or(DefaultTitle(messages)));
    if (auto* subtitle =
            entry.Child(1) ? entry.Child(1)->GetComponent<engine::RichTextLabel>() : nullptr)
      subtitle->SetText(messages[2].Content.value_or(""));
  }
}

void HistoryList::OnClickCloseHistory() {
  auto* history = HistoryManager::Instance();
  history->sessionFilePath = history->PrevsessionFilePath;
  StreamResponse::Instance()->messages =
      history->PrevMessages ? history->PrevMessages : NewConversation();
  SoundManager::Instance()->PlayBackSound();
  if (auto* panel = chatHistoryPanel.Get()) panel->SetActive(false);
  StartRoutine(
      Sibling<ChatScreen>().ChangeInputFieldAreaParent(Sibling<ChatScreen>().ChatPanel, 3));
}

void HistoryList::ListenToSessionStore() {
  auto* history = HistoryManager::Instance();
  history->onLoaded.AddListener(Listener(*this, &HistoryList::ShowHistoryPlaceholder));
  history->onFileNamed.AddListener(Listener(*this, &HistoryList::TellEntryItsFile));
  history->onSearchDone.AddListener(Listener(*this, &HistoryList::ShowSearchResult));
  // The store's first load ran in its creation step, before anyone listened.
  ShowHistoryPlaceholder();
}

void HistoryList::OnConversationBegun(const Conversation& conversation) {
  auto* parent = HistoryParent.Get();
  if (!parent || !historyEntryTemplate) return;
  // The new conversation shows at the top of the list, so the list comes back from a search.
  if (SearchShown() || !shownQuery_.empty()) {
    if (auto* field = searchField.Get()) field->SetText("", engine::Notify::No);
    EndSearch();
  }
  engine::SceneObject& entry = App().Instantiate(historyEntryTemplate, *parent, 0);
  if (auto* list = entry.GetComponent<HistoryMessageList>()) {
    list->messagesOnHistory = conversation;
    list->madeThisRun = true;
  }
  StreamResponse::Instance()->historyObj = engine::Ref<engine::SceneObject>(entry);
}

void HistoryList::OnFirstQuestion(const std::string& question) {
  // The conversation asked in is the one just begun, or one opened from the list whose first
  // question was edited: its own entries take the question as their title, unless it was
  // given one.
  auto* engine = StreamResponse::Instance();
  const Conversation& conversation = engine->messages;
  if (conversation && !conversation->empty() && conversation->front().Title) return;
  auto* entry = EntryOf(conversation).Get();
  if (!entry) return;
  auto* list = entry->GetComponent<HistoryMessageList>();
  ShowTitleOnEntriesOf(*entry, list->filePath,
                       engine->isSuggestion ? SuggestionChoice::lastClickedSuggestion : question);
}

void HistoryList::OnAnswerComplete(const Conversation& conversation, const std::string& answer,
                                   bool firstAnswer) {
  if (!firstAnswer) return;
  if (auto* entry = EntryOf(conversation).Get())
    if (auto* subtitle = LabelAt(*entry, 1)) subtitle->SetText(answer);
}

engine::Ref<engine::SceneObject> HistoryList::EntryOf(const Conversation& conversation) const {
  if (!conversation) return {};
  if (auto* entry = StreamResponse::Instance()->historyObj.Get())
    if (auto* list = entry->GetComponent<HistoryMessageList>();
        list && list->messagesOnHistory == conversation)
      return engine::Ref<engine::SceneObject>(*entry);
  // The listed entries first, then the search's hits (a hit opened holds a conversation the
  // list may not show).
  for (auto* parent : {HistoryParent.Get(), searchResults.Get()}) {
    if (!parent) continue;
    for (auto& child : parent->Children())
      if (auto* list = child->GetComponent<HistoryMessageList>();
          list && list->messagesOnHistory == conversation)
        return engine::Ref<engine::SceneObject>(*child);
  }
  return {};
}

void HistoryList::RefreshViewOf(const Conversation& conversation) {
  // The view is rebuilt from the list it shows, not from a list position, which entries made
  // since it was opened have shifted.
  if (!conversation || conversationInView != conversation) return;
  if (auto* entry = EntryOf(conversation).Get())
    if (auto* list = entry->GetComponent<HistoryMessageList>()) list->OnClickHistoryBox();
}

void HistoryList::GrowBubble() {
  bubblePending_ = false;
  auto* view = chatHistoryPanel.Get();
  auto* parent = HistoryMessageParent.Get();
  if (!view || !view->ActiveInHierarchy() || !parent || !assistantBubbleTemplate) return;
  // Only the view of the conversation the question was asked in shows its answer growing.
  auto* engine = StreamResponse::Instance();
  const Conversation& asked = engine->RequestConversation();
  if (!asked || conversationInView != asked) return;
  engine::SceneObject* bubble = streamingBubble_.Get();
  const bool made = !bubble || bubble->Parent() != parent;
  if (made) {
    bubble = &App().Instantiate(assistantBubbleTemplate, *parent);
    streamingBubble_ = engine::Ref<engine::SceneObject>(*bubble);
  }
  // An update that brought nothing new leaves the bubble, its size and the scroll position
  // as they are. Otherwise the sizing sets the answer on the text, measuring only what was
  // added, and the label lays out again only its last lines.
  auto* label = LabelAt(*bubble, 1);
  if (!made && label && label->Text() == engine->AIMessage) return;
  ShowMessageInBubble(*bubble, engine->AIMessage);
  if (auto* bar = HistoryScrollbar.Get()) bar->SetValue(0);
}

void HistoryList::ShowHistoryPlaceholder() {
  // The placeholder stands for an empty list: nothing readable is stored (no file, or none that
  // could be read) and no entry is shown. A listing that fails during the run, with entries
  // on screen, adds none below them.
  auto* history = HistoryManager::Instance();
  if (!history->AllChatHistroy.empty() || history->historyTutorial) return;
  auto* parent = HistoryParent.Get();
  if (!parent || !historyEmpty) return;
  for (auto& child : parent->Children())
    if (!child->IsPendingDestroy() && child->ActiveSelf() &&
        child->GetComponent<HistoryMessageList>())
      return;
  history->historyTutorial =
      engine::Ref<engine::SceneObject>(App().Instantiate(historyEmpty, *parent));
}

std::string HistoryList::DefaultTitle(const ChatList& conversation) {
  return conversation.size() > 1 ? conversation[1].Content.value_or("") : std::string();
}

void HistoryList::SetEntryTitle(engine::SceneObject& entry, const std::string& title) {
  if (auto* label = LabelAt(entry, 0)) label->SetText("<c=Copy>", title);
}

std::string HistoryList::EntryTitle(engine::SceneObject& entry) {
  // A hit's entry keeps its whole title as the listed entry does: the highlight is only drawn.
  if (auto* list = entry.GetComponent<HistoryMessageList>(); list && !list->shownTitle.empty())
    return list->shownTitle;
  auto* label = LabelAt(entry, 0);
  if (!label) return {};
  const std::string& text = label->Text();
  static const std::string kMarkup = "<c=Copy>";
  return text.rfind(kMarkup, 0) == 0 ? text.substr(kMarkup.size()) : text;
}

std::vector<engine::SceneObject*> HistoryList::ShownEntries() {
  std::vector<engine::SceneObject*> shown;
  auto* parent = SearchShown() ? searchResults.Get() : HistoryParent.Get();
  if (!parent || !parent->ActiveInHierarchy()) return shown;
  for (auto& child : parent->Children())
    if (!child->IsPendingDestroy() && child->ActiveSelf() &&
        child->GetComponent<HistoryMessageList>())
      shown.push_back(child.get());
  return shown;
}

std::vector<engine::SceneObject*> HistoryList::AllEntries() {
  std::vector<engine::SceneObject*> all;
  for (auto* parent : {HistoryParent.Get(), searchResults.Get()})
    if (parent)
      for (auto& child : parent->Children())
        if (!child->IsPendingDestroy() && child->GetComponent<HistoryMessageList>())
          all.push_back(child.get());
  return all;
}

bool HistoryList::IsStreaming(engine::SceneObject& entry) const {
  auto* engine = StreamResponse::Instance();
  auto* list = entry.GetComponent<HistoryMessageList>();
  if (!list || !engine->RequestRunning()) return false;
  const Conversation& asked = engine->RequestConversation();
  if (asked && list->messagesOnHistory == asked) return true;
  // Another entry of the same file holds the conversation being answered.
  auto* answered = EntryOf(asked).Get();
  auto* other = answered ? answered->GetComponent<HistoryMessageList>() : nullptr;
  return other && !list->filePath.empty() && other->filePath == list->filePath;
}

void HistoryList::OnClickRenameEntry(engine::SceneObject& entry) {
  SoundManager::Instance()->PlayClickSound();
  renaming_ = engine::Ref<engine::SceneObject>(entry);
  auto* panel = renamePanel.Get();
  auto* field = renameField.Get();
  if (!panel || !field) return;
  field->SetText(EntryTitle(entry), engine::Notify::No);
  field->selectionAnchor = 0;
  field->caret = static_cast<int>(field->Text().size());
  panel->SetActive(true);
  App().focusRequest = engine::Ref<engine::SceneObject>(field->gameObject());
}

void HistoryList::OnClickRenameSave() {
  auto* field = renameField.Get();
  auto* entry = renaming_.Get();
  if (entry && field) RenameEntry(*entry, field->Text());
  OnClickRenameCancel();
}

void HistoryList::OnClickRenameCancel() {
  renaming_.Reset();
  if (auto* panel = renamePanel.Get()) panel->SetActive(false);
}

bool HistoryList::RenameEntry(engine::SceneObject& entry, const std::string& title) {
  auto* list = entry.GetComponent<HistoryMessageList>();
  if (!list || !list->messagesOnHistory || list->messagesOnHistory->empty()) return false;
  const Conversation conversation = list->messagesOnHistory;
  const std::string path = list->filePath;
  if (!HistoryManager::Instance()->RenameConversation(conversation, path, title)) return false;
  const std::optional<std::string>& given = conversation->front().Title;
  ShowTitleOnEntriesOf(entry, path, given ? *given : DefaultTitle(*conversation));
  return true;
}

void HistoryList::ShowTitleOnEntriesOf(engine::SceneObject& entry, const std::string& path,
                                       const std::string& title) {
  auto* list = entry.GetComponent<HistoryMessageList>();
  const Conversation conversation = list ? list->messagesOnHistory : nullptr;
  // A hit's entry loses its highlight.
  for (engine::SceneObject* other : AllEntries()) {
    auto* otherList = other->GetComponent<HistoryMessageList>();
    if (other == &entry || (conversation && otherList->messagesOnHistory == conversation) ||
        (!path.empty() && otherList->filePath == path)) {
      SetEntryTitle(*other, title);
      if (!otherList->shownTitle.empty()) otherList->shownTitle = title;
    }
  }
}

void HistoryList::LetGoOf(const Conversation& conversation, const std::string& path) {
  auto* history = HistoryManager::Instance();
  auto* engine = StreamResponse::Instance();
  const bool samePath = !path.empty();
  if ((samePath && history->PrevsessionFilePath == path) ||
      (conversation && history->PrevMessages == conversation)) {
    history->PrevsessionFilePath.clear();
    history->PrevMessages = nullptr;
  }
  if (auto* view = chatHistoryPanel.Get();
      view && view->ActiveSelf() && conversation && conversationInView == conversation)
    OnClickCloseHistory();
  // The live conversation would be written again by its next save: a new one begins.
  if ((conversation && engine->messages == conversation) ||
      (samePath && history->sessionFilePath == path))
    engine->BeginNewConversation();
}

void HistoryList::OnClickDeleteEntry(engine::SceneObject& entry) {
  SoundManager::Instance()->PlayClickSound();
  DeleteEntry(entry);
}

bool HistoryList::DeleteEntry(engine::SceneObject& entry) {
  auto* list = entry.GetComponent<HistoryMessageList>();
  if (!list) return false;
  if (IsStreaming(entry)) {
    ShowNotice(Notice::Busy);
    return false;
  }
  auto* history = HistoryManager::Instance();
  const Conversation conversation = list->messagesOnHistory;
  const std::string path = list->filePath;
  if (!path.empty()) {
    std::string error;
    if (!history->DeleteConversationFile(path, &error)) {
      ShowNotice(Notice::Failed);
      return false;
    }
  }
  // The conversation deleted before this one can no longer come back.
  for (auto& earlier : deletedEntries_)
    if (auto* object = earlier.Get()) App().Destroy(*object);
  deletedEntries_.clear();
  // Every entry of the conversation goes: the listed one and its hit. Found before the
  // conversation is let go of, which gives the entries copies of it.
  std::vector<engine::SceneObject*> going;
  for (engine::SceneObject* other : AllEntries()) {
    auto* otherList = other->GetComponent<HistoryMessageList>();
    if (other == &entry || (conversation && otherList->messagesOnHistory == conversation) ||
        (!path.empty() && otherList->filePath == path))
      going.push_back(other);
  }
  LetGoOf(conversation, path);
  for (engine::SceneObject* object : going) {
    if (path.empty()) {
      // Never stored: nothing went to the trash and nothing can come back.
      App().Destroy(*object);
    } else {
      object->SetActive(false);
      deletedEntries_.emplace_back(*object);
    }
  }
  ShowHistoryPlaceholder();
  if (!path.empty()) ShowNotice(Notice::Deleted);
  return true;
}

bool HistoryList::OnClickUndoDelete() {
  auto* history = HistoryManager::Instance();
  if (!history->CanUndoDelete()) return false;
  std::string error;
  if (!history->UndoDelete(nullptr, &error)) {
    ShowNotice(Notice::Failed);
    return false;
  }
  if (auto* placeholder = history->historyTutorial.Get()) App().Destroy(*placeholder);
  history->historyTutorial.Reset();
  for (auto& deleted : deletedEntries_)
    if (auto* entry = deleted.Get()) entry->SetActive(true);
  deletedEntries_.clear();
  ++noticeSerial_;
  if (auto* notice = historyNotice.Get()) notice->SetActive(false);
  return true;
}

void HistoryList::ShowNotice(Notice notice) {
  auto* bar = historyNotice.Get();
  if (!bar) return;
  auto show = [](const engine::Ref<engine::SceneObject>& object, bool on) {
    if (auto* o = object.Get()) o->SetActive(on);
  };
  show(deletedText, notice == Notice::Deleted);
  show(deleteBusyText, notice == Notice::Busy);
  show(deleteFailedText, notice == Notice::Failed);
  show(exportedText, notice == Notice::Exported);
  show(exportFailedText, notice == Notice::ExportFailed);
  show(undoDeleteButton, notice == Notice::Deleted && HistoryManager::Instance()->CanUndoDelete());
  bar->SetActive(true);
  StartRoutine(HideNoticeLater(++noticeSerial_));
}

engine::Routine HistoryList::HideNoticeLater(uint64_t serial) {
  co_await engine::Seconds(kUndoSeconds);
  // A later notice keeps its own time.
  if (serial != noticeSerial_) co_return;
  if (auto* bar = historyNotice.Get()) bar->SetActive(false);
  if (deletedEntries_.empty()) co_return;
  for (auto& deleted : deletedEntries_)
    if (auto* entry = deleted.Get()) App().Destroy(*entry);
  deletedEntries_.clear();
  HistoryManager::Instance()->ForgetDeleted();
}

namespace {

// The interface language's text for `tag`, else `english`.
std::string Caption(const std::string& tag, const std::string& english) {
  const auto& document = SettingsManager::languageDocument;
  std::string text = document ? document->InnerText(tag).value_or("") : std::string();
  return text.empty() ? english : text;
}

// A file name made of a title: no folder separators or control characters, not hidden, short.
std::string FileNameOf(const std::string& title) {
  std::string name;
  for (char c : title) {
    const unsigned char u = static_cast<unsigned char>(c);
    if (u < 0x20 || c == '/' || c == '\\' || c == ':' || c == '*' || c == '?' || c == '"' ||
        c == '<' || c == '>' || c == '|')
      name.push_back(' ');
    else
      name.push_back(c);
  }
  const size_t first = name.find_first_not_of(" .");
  name = first == std::string::npos ? std::string() : name.substr(first);
  if (name.size() > 80) {
    size_t cut = 80;
    while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
    name.resize(cut);
  }
  while (!name.empty() && (name.back() == ' ' || name.back() == '.')) name.pop_back();
  return name.empty() ? "Conversation" : name;
}

}  // namespace

void HistoryList::OnClickExportEntry(engine::SceneObject& entry) {
  SoundManager::Instance()->PlayClickSound();
  auto* picker = exportPicker.Get();
  if (!picker) return;
  FilePickerSettings settings;
  settings.save = true;
  settings.title = Caption("ExportTitle", "Export conversation");
  settings.confirmText = Caption("RenameSave", "Save");
  settings.filters = {{"Markdown", {".md"}}, {"JSON", {".json"}}};
  settings.defaultFilter = ".md";
  settings.startFileName = FileNameOf(EntryTitle(entry)) + ".md";
  engine::Ref<engine::SceneObject> target(entry);
  engine::Ref<engine::Component> host(Host());
  picker->Open(std::move(settings), [this, host, target](std::optional<std::string> path) {
    if (!host.Get() || !path) return;
    if (auto* chosen = target.Get()) ExportEntry(*chosen, *path);
  });
}

bool HistoryList::ExportEntry(engine::SceneObject& entry, const std::string& path) {
  auto* list = entry.GetComponent<HistoryMessageList>();
  if (!list || !list->messagesOnHistory) return false;
  std::string error;
  const bool written = app::ExportConversation(*list->messagesOnHistory, EntryTitle(entry),
                                               list->filePath, path, &error);
  if (!written) engine::DebugLog::Warning("Could not export the conversation: " + error);
  ShowNotice(written ? Notice::Exported : Notice::ExportFailed);
  return written;
}

bool HistoryList::SearchShown() const {
  auto* results = searchResults.Get();
  return results && results->ActiveSelf();
}

bool HistoryList::SearchPending() const {
  auto* field = searchField.Get();
  const std::string query = field ? field->Text() : std::string();
  const bool words = app::HistorySearch::MatchIn(query, query).first != std::string::npos;
  return HistoryManager::Instance()->Searching() || (words && query != shownQuery_);
}

void HistoryList::OnSearchChanged(const std::string& text) {
  // Only spaces: nothing to look for.
  if (app::HistorySearch::MatchIn(text, text).first == std::string::npos) {
    EndSearch();
    return;
  }
  if (auto* clear = searchClearButton.Get()) clear->SetActive(true);
  HistoryManager::Instance()->Search(text);
}

void HistoryList::OnClickClearSearch() {
  SoundManager::Instance()->PlayClickSound();
  if (auto* field = searchField.Get()) field->SetText("");
  EndSearch();
}

void HistoryList::EndSearch() {
  shownQuery_.clear();
  if (auto* clear = searchClearButton.Get()) clear->SetActive(false);
  if (auto* none = searchNoMatch.Get()) none->SetActive(false);
  if (auto* results = searchResults.Get()) {
    for (auto& child : results->Children()) App().Destroy(*child);
    results->SetActive(false);
  }
  auto* parent = HistoryParent.Get();
  if (parent) parent->SetActive(true);
  if (auto* scroll = historyScroll.Get()) {
    if (parent) scroll->content = engine::Ref<engine::SceneObject>(*parent);
    scroll->SetOffset(0);
  }
}

namespace {

// Up to this many bytes of what comes before a match stand before it in a hit's line.
constexpr size_t kContextBefore = 32;

// `text` around a match at [begin, end): the words just before it (after an ellipsis when
// more came before), the match and all that follows, as three parts.
struct Around {
  std::string before, match, after;
};
Around Cut(const std::string& text, size_t begin, size_t end) {
  Around around;
  size_t from = begin > kContextBefore ? begin - kContextBefore : 0;
  while (from > 0 && (static_cast<unsigned char>(text[from]) & 0xC0) == 0x80) --from;
  if (from > 0) {
    // Start at a word where one begins near.
    const size_t space = text.find(' ', from);
    if (space != std::string::npos && space + 1 < begin) from = space + 1;
    around.before = "\u2026";
  }
  around.before += text.substr(from, begin - from);
  around.match = text.substr(begin, end - begin);
  around.after = text.substr(end);
  for (std::string* part : {&around.before, &around.match, &around.after})
    std::replace_if(
        part->begin(), part->end(), [](char c) { return c == '\n' || c == '\r' || c == '\t'; },
        ' ');
  return around;
}

// Shows `text` on the label with the match at [begin, end) highlighted. The highlight is the
// app's markup around the user's words, so it is drawn only where those words hold no '<'
// (which markup would read); otherwise the text shows plain.
void SetHighlighted(engine::RichTextLabel& label, const std::string& markup,
                    const std::string& text, size_t begin, size_t end) {
  const Around around = Cut(text, begin, end);
  if ((around.before + around.match).find('<') != std::string::npos) {
    label.SetText(markup, around.before + around.match + around.after);
    return;
  }
  // Spaces after the match stay in the markup: a Markdown preview of the rest would drop them.
  const size_t words = std::min(around.after.find_first_not_of(' '), around.after.size());
  const std::string back = markup.empty() ? "</c>" : markup;
  label.SetText(markup + around.before + "<b><c=Title>" + around.match + back + "</b>" +
                    around.after.substr(0, words),
                around.after.substr(words));
}

}  // namespace

void HistoryList::ShowSearchResult(const app::SearchResult& result) {
  auto* field = searchField.Get();
  auto* results = searchResults.Get();
  auto* parent = HistoryParent.Get();
  // A result for a query the field no longer holds is of no use.
  if (!field || !results || !parent || !historyEntryTemplate || result.query != field->Text())
    return;
  if (app::HistorySearch::MatchIn(result.query, result.query).first == std::string::npos) return;
  shownQuery_ = result.query;
  for (auto& child : results->Children()) App().Destroy(*child);
  auto* history = HistoryManager::Instance();
  for (const app::SearchHit& hit : result.hits) {
    // The hit shares the conversation of its listed entry, else the stored one.
    Conversation conversation;
    engine::SceneObject* listed = nullptr;
    for (auto& child : parent->Children())
      if (auto* list = child->GetComponent<HistoryMessageList>();
          list && !child->IsPendingDestroy() && child->ActiveSelf() && list->filePath == hit.path) {
        conversation = list->messagesOnHistory;
        listed = child.get();
        break;
      }
    if (!conversation)
      for (size_t i = 0; i < history->filepaths.size() && i < history->AllChatHistroy.size(); ++i)
        if (history->filepaths[i] == hit.path) conversation = history->AllChatHistroy[i];
    if (!conversation || conversation->empty()) continue;
    const ChatList& messages = *conversation;
    engine::SceneObject& entry = App().Instantiate(historyEntryTemplate, *results);
    auto* list = entry.GetComponent<HistoryMessageList>();
    list->messagesOnHistory = conversation;
    list->filePath = hit.path;
    const std::string title =
        listed ? EntryTitle(*listed) : messages.front().Title.value_or(DefaultTitle(messages));
    list->shownTitle = title;
    std::string subtitle = listed && LabelAt(*listed, 1) ? LabelAt(*listed, 1)->Text()
                           : messages.size() > 2         ? messages[2].Content.value_or("")
                                                         : std::string();
    if (listed) {
      if (auto* a = listed->Child(2))
        if (auto* b = entry.Child(2)) b->transform = a->transform;
      if (auto* a = listed->Child(3))
        if (auto* b = entry.Child(3)) b->transform = a->transform;
    } else if (messages.size() > 1 && messages[1].Role.value_or("") == "assistant") {
      auto* a = entry.Child(2);
      auto* b = entry.Child(3);
      if (a && b) std::swap(a->transform.anchoredPosition, b->transform.anchoredPosition);
    }
    auto* titleLabel = LabelAt(entry, 0);
    auto* subtitleLabel = LabelAt(entry, 1);
    // The match shows where it is: in the title, else in the second line, around the words
    // of the message that matched.
    auto [begin, end] = app::HistorySearch::MatchIn(title, result.query);
    if (titleLabel) {
      if (begin != std::string::npos)
        SetHighlighted(*titleLabel, "<c=Copy>", title, begin, end);
      else
        titleLabel->SetText("<c=Copy>", title);
    }
    if (begin == std::string::npos && hit.message >= 0 &&
        static_cast<size_t>(hit.message) < messages.size()) {
      const std::string content = messages[static_cast<size_t>(hit.message)].Content.value_or("");
      std::string words = engine::MarkdownPlainText(content);
      std::tie(begin, end) = app::HistorySearch::MatchIn(words, result.query);
      if (begin == std::string::npos) {
        words = content;
        std::tie(begin, end) = app::HistorySearch::MatchIn(words, result.query);
      }
      if (begin != std::string::npos && subtitleLabel) {
        SetHighlighted(*subtitleLabel, "", words, begin, end);
        continue;
      }
    }
    if (subtitleLabel) subtitleLabel->SetText(subtitle);
  }
  if (auto* none = searchNoMatch.Get()) none->SetActive(result.hits.empty());
  parent->SetActive(false);
  results->SetActive(true);
  if (auto* scroll = historyScroll.Get()) {
    scroll->content = engine::Ref<engine::SceneObject>(*results);
    scroll->SetOffset(0);
  }
}

void HistoryList::TellEntryItsFile(const Conversation& conversation, const std::string& path) {
  // The entry showing this conversation learns its file now, so opening it later can never bind
  // it to another conversation's file.
  auto* parent = HistoryParent.Get();
  if (!parent || !conversation) return;
  for (auto& child : parent->Children())
    if (auto* list = child->GetComponent<HistoryMessageList>();
        list && list->messagesOnHistory == conversation && list->filePath.empty())
      list->filePath = path;
}

}  // namespace ui
