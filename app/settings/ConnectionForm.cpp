/*
 * Runs the form in which the user picks a model server: it reads the fields, hands the work to
 * ConnectionManager and turns each result into a message. Test, Save and key removal share busy_,
 * which is set before the request and cleared in its callback, so one of them runs at a time. The
 * server's models land in listedModels_; FillModelRows filters them into shownModels_, the list
 * that row clicks index. The callbacks that capture this also hold a Ref to the host component and
 * do nothing once that host is gone.
 */
#include "app/settings/ConnectionForm.h"

#include <algorithm>

#include "app/core/PrefKeys.h"
#include "app/core/Services.h"
#include "app/core/SoundManager.h"
#include "app/engagement/FirebaseManager.h"
#include "app/settings/Caption.h"
#include "app/settings/SettingsManager.h"
#include "engine/text/TextLayout.h"
#include "engine/widgets/Animator.h"
#include "platform/text/ArabicShaper.h"
#include "platform/text/RightToLeft.h"
#include "platform/xml/XmlDocument.h"

namespace ui {
namespace {

// `text` with "{0}" replaced by `value`.
std::string Fill(std::string text, const std::string& value) {
  // Replaces the first "{0}" only; a text without one comes back unchanged, so a translation may
  // leave the value out.
  if (size_t at = text.find("{0}"); at != std::string::npos) text.replace(at, 3, value);
  return text;
}

// Gives the label a text of the app's (never markup from outside: addresses and model names
// are escaped), shaped right to left in the Arabic interface.
void Show(engine::RichTextLabel* label, const std::string& text) {
  if (!label) return;
  if (Prefs().GetString(prefs::kAppTextLanguage, "en") == "ar" &&
      platform::ArabicShaper::HasArabicLetters(std::string_view(text))) {
    // The shaper measures pieces in the label's own units, so the world width is divided by the
    // scale: 300 in the world at scale 0.5 gives 600. A zero scale gives width 0 instead of a
    // division by zero.
    engine::Rect rect = label->gameObject().WorldRect();
    engine::Vec2 scale = label->gameObject().WorldScale();
    const float width = scale.x != 0 ? rect.width / scale.x : 0;
    const float size = label->fontSize;
    const bool bold = label->bold;
    // Digits stay as written: the messages carry addresses, ports and model names.
    std::string shaped = platform::rtl::ShapeMarkedUp(
        text, false, width,
        [size, bold](std::string_view piece) { return engine::TextWidth(piece, size, bold); });
    label->SetShapedText(shaped, text);
    return;
  }
  label->SetText(text);
}

// Changes ASCII letters only. The bytes of other UTF-8 characters lie outside A to Z and pass
// through whole, so the result still works for a substring search.
std::string Lower(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

}  // namespace

// Passes no values, so Caption leaves "{0}" and "{1}" standing in the text and the caller can put
// the values in afterwards.
std::string ConnectionForm::Words(const char* tag, const std::string& english) {
  return Caption(tag, english);
}

// The number of models matters to the Listed message alone. ServerError leaves the switch for the
// last return, which also catches a value that no case names.
std::string ConnectionForm::OutcomeMessage(platform::ModelListOutcome outcome, size_t models) {
  using platform::ModelListOutcome;
  switch (outcome) {
    case ModelListOutcome::Listed:
      return Fill(Words("ConnectionListed", "The server answers: {0} models."),
                  std::to_string(models));
    case ModelListOutcome::NoServer:
      return Words("ConnectionNoServer",
                   "No server answers at that address. Check the address and that the server "
                   "is running.");
    case ModelListOutcome::KeyRefused:
      return Words("ConnectionKeyRefused", "The server refused the API key. Check the key.");
    case ModelListOutcome::NotCompatible:
      return Words("ConnectionNotCompatible",
                   "Something answers at that address, but not as an OpenAI-compatible server "
                   "does.");
    case ModelListOutcome::NoModelList:
      return Words("ConnectionNoModelList",
                   "The server lists no models. Type the model's name, then Save.");
    case ModelListOutcome::TlsFailure:
      return Words("ConnectionTls",
                   "The secure connection failed: the server's certificate is not trusted, or "
                   "its TLS handshake failed.");
    case ModelListOutcome::TimedOut:
      return Words("ConnectionTimeout", "The server did not answer in time.");
    case ModelListOutcome::ServerError:
      break;
  }
  return Words("ConnectionServerError", "The server failed to answer. Try again later.");
}

// The order of the checks decides the message. A key that could not be stored comes first; then a
// save that did not happen, where a good test without a model asks for one and anything else
// reports the test's outcome; then a connection saved but not in use. What is left is plain
// success, naming the model.
std::string ConnectionForm::SaveMessage(const ConnectionManager::SaveResult& result) {
  if (!result.storeError.empty())
    return Words("ConnectionKeyNotSaved",
                 "The key could not be saved, so the connection was not changed.");
  if (!result.saved) {
    if (result.test.ok && result.model.empty())
      return Words("ConnectionNeedModel", "Type or choose a model, then Save.");
    return OutcomeMessage(result.test.outcome, result.test.models.size());
  }
  if (!result.inUse)
    return Words("ConnectionSavedOverridden",
                 "Saved. The command line or the environment (OPENAI_API_KEY, OPENAI_BASE_URL) "
                 "names another connection, which comes first while it is set.");
  return Fill(Words("ConnectionSaved", "Saved. {0} answers from now on."), result.model);
}

std::string ConnectionForm::ForgetMessage(const ConnectionManager::ForgetResult& result) {
  if (!result.error.empty())
    return Words("ConnectionKeyNotRemoved", "The key could not be removed. Try again later.");
  if (!result.removed) return Words("ConnectionNoKeyToRemove", "No key is saved for this server.");
  return Words("ConnectionKeyRemoved", "The saved key was removed.");
}

// An empty or unknown place falls through to the last line, so a new kind of place needs a branch
// here and in KeyPlaceShort.
std::string ConnectionForm::KeyPlaceLine(const std::string& keyPlace) {
  if (keyPlace == "keyring")
    return Words("ConnectionKeyInKeyring", "The key is kept in the desktop's keyring.");
  if (keyPlace == "file")
    return Words("ConnectionKeyInFile",
                 "No keyring answers: the key is kept in a file of the data folder that only "
                 "you can read.");
  if (keyPlace == "environment")
    return Words("ConnectionKeyInEnvironment", "The key comes from OPENAI_API_KEY.");
  if (keyPlace == "backend")
    return Words("ConnectionKeyFromBackend", "The key comes from the backend's configuration.");
  return Words("ConnectionNoKey", "No key is saved.");
}

std::string ConnectionForm::KeyPlaceShort(const std::string& keyPlace) {
  if (keyPlace == "keyring")
    return Words("ConnectionKeyShortKeyring", "Key: in the desktop's keyring");
  if (keyPlace == "file")
    return Words("ConnectionKeyShortFile", "Key: in a private file (no keyring)");
  if (keyPlace == "environment")
    return Words("ConnectionKeyShortEnvironment", "Key: OPENAI_API_KEY");
  if (keyPlace == "backend") return Words("ConnectionKeyShortBackend", "Key: from the backend");
  return Words("ConnectionKeyShortNone", "Key: none");
}

void ConnectionForm::StartConnectionForm() {
  auto* connection = ConnectionManager::Instance();
  connection->onLocalServersFound.AddListener(Listener(*this, &ConnectionForm::FillServerRows));
  engine::Ref<engine::Component> host(Host());
  connection->onConnectionChanged.AddListener([host, this](const ModelConnection& active) {
    if (!host.Get()) return;
    Show(keyPlaceText.Get(), KeyPlaceLine(active.keyPlace));
  });
  // Shows what localServers already holds, as a search that ended before the listener was added
  // raises no event for this form.
  FillServerRows();
}

void ConnectionForm::ShowMessage(const std::string& text) { Show(connectionMessage.Get(), text); }

// A typed key wins. Otherwise the key in use is returned only when both addresses are equal after
// normalising, so a test does not send one server's key to another; a different address gives an
// empty string.
std::string ConnectionForm::KeyFor(const std::string& address) const {
  const std::string typed = connectionKey ? connectionKey->Text() : std::string();
  if (!typed.empty()) return typed;
  const ModelConnection& active = ConnectionManager::Instance()->active;
  return ConnectionManager::Normalized(active.address) == ConnectionManager::Normalized(address)
             ? active.key
             : std::string();
}

void ConnectionForm::OnClickConnection() {
  SoundManager::Instance()->PlayClickSound();
  auto* connection = ConnectionManager::Instance();
  const ModelConnection& active = connection->active;
  // The form starts from what is in use; the offline responder's address is no choice of the
  // user's, so it starts empty then (the official service).
  const bool offline = active.source == ConnectionSource::Offline;
  if (auto* field = connectionAddress.Get())
    field->SetText(offline ? std::string() : active.address, engine::Notify::No);
  if (auto* field = connectionKey.Get()) {
    // The key field starts empty and masked even when a key is in use; KeyFor reads an empty field
    // as the key in use for that address.
    field->SetText("", engine::Notify::No);
    field->SetMasked(true);
  }
  Show(showKeyCaption.Get(), Words("ConnectionShowKey", "Show"));
  if (auto* field = connectionModel.Get())
    field->SetText(offline ? std::string() : active.model, engine::Notify::No);
  Show(keyPlaceText.Get(), KeyPlaceLine(offline ? connection->keyPlace : active.keyPlace));
  ShowMessage("");
  listedModels_ = connection->models;
  FillModelRows();
  if (auto* panel = ConnectionPanel.Get()) {
    panel->SetActive(true);
    if (auto* animator = panel->GetComponent<engine::Animator>()) {
      // CloseConnection leaves the Close flag set, so it is cleared before Open plays.
      animator->SetBool("Close", false);
      animator->Play("Open", 0, 0);
    }
  }
  // The list of the server in use, fresh.
  if (!offline) {
    engine::Ref<engine::Component> host(Host());
    connection->RefreshModels([host, this](const ConnectionManager::TestResult& test) {
      if (!host.Get()) return;
      // The list is replaced even by an empty one; the picker then shows the hint to test the
      // connection.
      listedModels_ = test.models;
      FillModelRows();
    });
  }
  FirebaseManager::LogEvent("setting_connection_clicked");
}

void ConnectionForm::OnClickCloseConnection() {
  SoundManager::Instance()->PlayBackSound();
  StartRoutine(CloseConnection());
}

// Sets the animator's Close flag, gives the animation half a second and then switches the panel
// off. The Ref is read again after the wait because the panel may have been destroyed meanwhile.
engine::Routine ConnectionForm::CloseConnection() {
  if (auto* panel = ConnectionPanel.Get())
    if (auto* animator = panel->GetComponent<engine::Animator>()) animator->SetBool("Close", true);
  co_await engine::Seconds(0.5);
  if (auto* panel = ConnectionPanel.Get()) panel->SetActive(false);
}

void ConnectionForm::OnClickShowKey() {
  SoundManager::Instance()->PlayClickSound();
  auto* field = connectionKey.Get();
  if (!field) return;
  field->SetMasked(!field->masked);
  Show(showKeyCaption.Get(),
       field->masked ? Words("ConnectionShowKey", "Show") : Words("ConnectionHideKey", "Hide"));
}

void ConnectionForm::OnClickTestConnection() {
  SoundManager::Instance()->PlayClickSound();
  if (busy_) return;
  const std::string address = connectionAddress ? connectionAddress->Text() : std::string();
  busy_ = true;
  ShowMessage(Words("ConnectionTesting", "Testing\u2026"));
  engine::Ref<engine::Component> host(Host());
  ConnectionManager::Instance()->TestConnection(
      address, KeyFor(address), [host, this](const ConnectionManager::TestResult& test) {
        if (!host.Get()) return;
        busy_ = false;
        ShowMessage(OutcomeMessage(test.outcome, test.models.size()));
        listedModels_ = test.models;
        FillModelRows();
      });
}

void ConnectionForm::OnClickSaveConnection() {
  SoundManager::Instance()->PlayClickSound();
  if (busy_) return;
  const std::string address = connectionAddress ? connectionAddress->Text() : std::string();
  const std::string model = connectionModel ? connectionModel->Text() : std::string();
  const std::string typedKey = connectionKey ? connectionKey->Text() : std::string();
  busy_ = true;
  ShowMessage(Words("ConnectionTesting", "Testing\u2026"));
  engine::Ref<engine::Component> host(Host());
  // Connect gets the key as typed, not KeyFor's answer, so an empty string tells it that no key
  // was entered.
  ConnectionManager::Instance()->Connect(
      address, model, typedKey, [host, this](const ConnectionManager::SaveResult& result) {
        if (!host.Get()) return;
        busy_ = false;
        ShowMessage(SaveMessage(result));
        // A save that brings no models keeps the list shown so far, unlike a test, which replaces
        // it.
        if (!result.test.models.empty()) listedModels_ = result.test.models;
        // The typed key is cleared once saved; after a failure the fields stay as they are, so the
        // user can correct them and try again.
        if (result.saved) {
          if (auto* field = connectionKey.Get()) field->SetText("", engine::Notify::No);
          if (auto* field = connectionModel.Get()) field->SetText(result.model, engine::Notify::No);
          // The manager's own keyPlace is shown when it is set and the active connection has a
          // key; in the other cases active.keyPlace is. With keyPlace "file" and an empty active
          // key, the line follows active.keyPlace.
          Show(keyPlaceText.Get(),
               KeyPlaceLine(ConnectionManager::Instance()->keyPlace.empty() ||
                                    ConnectionManager::Instance()->active.key.empty()
                                ? ConnectionManager::Instance()->active.keyPlace
                                : ConnectionManager::Instance()->keyPlace));
        }
        FillModelRows();
      });
  FirebaseManager::LogEvent("setting_connection_saved");
}

void ConnectionForm::OnClickLookForLocalServers() {
  SoundManager::Instance()->PlayClickSound();
  Show(serversNote.Get(), Words("ConnectionSearching", "Looking for local servers\u2026"));
  // The old rows go at once; FillServerRows brings rows back when onLocalServersFound fires.
  for (auto& row : serverRows)
    if (auto* button = row.Get()) button->gameObject().SetActive(false);
  ConnectionManager::Instance()->LookForLocalServers();
}

void ConnectionForm::OnClickRemoveKey() {
  SoundManager::Instance()->PlayClickSound();
  if (busy_) return;
  const std::string address = connectionAddress ? connectionAddress->Text() : std::string();
  // Nothing is deleted yet: this names the server in its normalised form and opens the dialog.
  // removeKeyMessage is a plain Label, so it takes its text directly and not through Show.
  if (auto* label = removeKeyMessage.Get())
    label->SetText(Caption("ConnectionRemoveKeyMessage",
                           "The API key saved for {0} is deleted from where it is kept. The "
                           "address and the model stay saved.",
                           {ConnectionManager::Normalized(address)}));
  if (auto* panel = RemoveKeyPanel.Get()) {
    panel->SetActive(true);
    if (auto* animator = panel->GetComponent<engine::Animator>()) {
      animator->SetBool("Close", false);
      animator->Play("Open", 0, 0);
    }
  }
}

void ConnectionForm::OnClickCancelRemoveKey() {
  SoundManager::Instance()->PlayBackSound();
  StartRoutine(CloseRemoveKey());
}

void ConnectionForm::OnClickConfirmRemoveKey() {
  SoundManager::Instance()->PlayClickSound();
  // The dialog closes before busy_ is checked, so it goes away even when another request is
  // running and the removal is not started.
  StartRoutine(CloseRemoveKey());
  if (busy_) return;
  const std::string address = connectionAddress ? connectionAddress->Text() : std::string();
  busy_ = true;
  engine::Ref<engine::Component> host(Host());
  ConnectionManager::Instance()->ForgetKey(
      address, [host, this](const ConnectionManager::ForgetResult& result) {
        if (!host.Get()) return;
        busy_ = false;
        ShowMessage(ForgetMessage(result));
        if (auto* field = connectionKey.Get()) field->SetText("", engine::Notify::No);
        Show(keyPlaceText.Get(), KeyPlaceLine(ConnectionManager::Instance()->active.keyPlace));
      });
  FirebaseManager::LogEvent("setting_connection_key_removed");
}

engine::Routine ConnectionForm::CloseRemoveKey() {
  if (auto* panel = RemoveKeyPanel.Get())
    if (auto* animator = panel->GetComponent<engine::Animator>()) animator->SetBool("Close", true);
  co_await engine::Seconds(0.5);
  if (auto* panel = RemoveKeyPanel.Get()) panel->SetActive(false);
}

// The row is an index into shownModels_, the filtered list, not into listedModels_. Once picked,
// the field holds an exact name, so the refill starts from the whole list again, cut to the rows
// there are.
void ConnectionForm::OnClickModelRow(int row) {
  SoundManager::Instance()->PlaySelectSound();
  if (row < 0 || row >= static_cast<int>(shownModels_.size())) return;
  if (auto* field = connectionModel.Get()) field->SetText(shownModels_[row], engine::Notify::No);
  FillModelRows();
}

// Returns while a request runs, before the fields are touched: Save would refuse and leave the
// form showing a server that was not connected.
void ConnectionForm::OnClickServerRow(int row) {
  SoundManager::Instance()->PlaySelectSound();
  const auto& servers = ConnectionManager::Instance()->localServers;
  if (row < 0 || row >= static_cast<int>(servers.size()) || busy_) return;
  const platform::LocalServer& server = servers[row];
  const std::string address = ConnectionManager::LocalAddress(server.address);
  if (auto* field = connectionAddress.Get()) field->SetText(address, engine::Notify::No);
  if (auto* field = connectionKey.Get()) field->SetText("", engine::Notify::No);
  // A local server needs no key: choosing it connects at once, with the model last used there.
  std::string model = ConnectionManager::RememberedModel(address);
  // With no model remembered, the first one the server lists is taken; if it lists none, the field
  // is left empty.
  if (model.empty() && !server.models.empty()) model = server.models.front();
  if (auto* field = connectionModel.Get()) field->SetText(model, engine::Notify::No);
  // Save reads the address, key and model back from the fields, so all three must be set before
  // this call.
  OnClickSaveConnection();
}

void ConnectionForm::OnModelTyped() { FillModelRows(); }

void ConnectionForm::FillModelRows() {
  const std::string typed = connectionModel ? connectionModel->Text() : std::string();
  const std::string current = ConnectionManager::Instance()->active.model;
  // The whole list while it is short or the field names one of it; else what contains the
  // typed text.
  const bool exact =
      std::find(listedModels_.begin(), listedModels_.end(), typed) != listedModels_.end();
  shownModels_.clear();
  const std::string needle = Lower(typed);
  for (const auto& model : listedModels_)
    if (exact || needle.empty() || Lower(model).find(needle) != std::string::npos)
      shownModels_.push_back(model);
  // Taken before the cut, for the note below: 10 matches in 6 rows give 10 - 6 = 4 more.
  const size_t total = shownModels_.size();
  if (shownModels_.size() > static_cast<size_t>(kModelRows)) {
    // The chosen and the current one stay in view when the list is cut.
    std::stable_partition(shownModels_.begin(), shownModels_.end(),
                          [&](const std::string& m) { return m == typed || m == current; });
    // The partition has moved the typed and the current model to the front, so the cut spares
    // them. The sort then puts the kept names in order; a list that fits is not sorted and keeps
    // the order it came in.
    shownModels_.resize(kModelRows);
    std::sort(shownModels_.begin(), shownModels_.end());
  }
  for (int i = 0; i < static_cast<int>(modelRows.size()); ++i) {
    auto* button = modelRows[i].Get();
    if (!button) continue;
    const bool used = i < static_cast<int>(shownModels_.size());
    button->gameObject().SetActive(used);
    if (!used) continue;
    const std::string& model = shownModels_[i];
    // The one in use is marked; the one in the field is ticked.
    std::string mark = model == current ? "<c=Copy>\u25CF </c>" : "";
    // A model that is both typed and in use keeps the dot; the tick is set only where the two
    // differ.
    if (model == typed && model != current) mark = "<c=Copy>\u2713 </c>";
    if (auto* label =
            button->gameObject().FindChild("Caption")->GetComponent<engine::RichTextLabel>())
      label->SetText(mark, model);
  }
  if (auto* note = modelListNote.Get()) {
    // A filter that matches nothing leaves total and shownModels_ at 0, so the note is blank
    // rather than the hint, which is for an empty listedModels_.
    if (listedModels_.empty())
      Show(note, Words("ConnectionListHint", "Test connection lists the server's models here."));
    else if (total > shownModels_.size())
      Show(note, Fill(Words("ConnectionMoreModels", "{0} more: type to filter the list."),
                      std::to_string(total - shownModels_.size())));
    else
      Show(note, "");
  }
}

void ConnectionForm::FillServerRows() {
  auto* connection = ConnectionManager::Instance();
  const auto& servers = connection->localServers;
  for (int i = 0; i < static_cast<int>(serverRows.size()); ++i) {
    auto* button = serverRows[i].Get();
    if (!button) continue;
    const bool used = i < static_cast<int>(servers.size());
    button->gameObject().SetActive(used);
    if (!used) continue;
    std::string caption = Words("ConnectionLocalServer", "Local server at {0}: {1} models");
    caption = Fill(caption, servers[i].address);
    if (size_t at = caption.find("{1}"); at != std::string::npos)
      caption.replace(at, 3, std::to_string(servers[i].models.size()));
    if (auto* label =
            button->gameObject().FindChild("Caption")->GetComponent<engine::RichTextLabel>())
      Show(label, caption);
  }
  // A running search is checked first, so an empty list is not reported as no server found before
  // the search ends.
  if (connection->searching)
    Show(serversNote.Get(), Words("ConnectionSearching", "Looking for local servers\u2026"));
  else if (servers.empty())
    Show(serversNote.Get(), Words("ConnectionNoLocalServer", "No local server found."));
  else
    Show(serversNote.Get(), "");
}

}  // namespace ui
