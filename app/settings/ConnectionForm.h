#pragma once

#include <string>
#include <vector>

#include "app/core/ScreenPart.h"
#include "app/settings/ConnectionManager.h"
#include "engine/core/Ref.h"
#include "engine/routine/Routine.h"
#include "engine/widgets/Button.h"
#include "engine/widgets/InputField.h"
#include "engine/widgets/RichTextLabel.h"

namespace ui {

// The Connection form, a sheet over the settings: the server's address, its API key (masked,
// with show and hide, and a way to remove the one saved), the model (typed, or picked from the
// server's list, which the typed text filters), Test connection, Save, and the local servers
// found on this machine. What it
// does goes through ConnectionManager; the messages are the interface language's.
class ConnectionForm : public ScreenPart {
 public:
  static ConnectionForm* Current();

  // How many model rows and local-server rows the sheet holds.
  static constexpr int kModelRows = 6;
  static constexpr int kServerRows = 4;

  engine::Ref<engine::SceneObject> ConnectionPanel;
  engine::Ref<engine::InputField> connectionAddress;
  engine::Ref<engine::InputField> connectionKey;
  engine::Ref<engine::InputField> connectionModel;
  engine::Ref<engine::RichTextLabel> showKeyCaption;
  engine::Ref<engine::RichTextLabel> connectionMessage;
  engine::Ref<engine::RichTextLabel> keyPlaceText;
  engine::Ref<engine::RichTextLabel> modelListNote;
  // The rows of the model picker and of the local servers; a row's caption is its child 0.
  std::vector<engine::Ref<engine::Button>> modelRows;
  std::vector<engine::Ref<engine::Button>> serverRows;
  engine::Ref<engine::RichTextLabel> serversNote;
  // The dialog asking whether to remove the saved key, and its message naming the server.
  engine::Ref<engine::SceneObject> RemoveKeyPanel;
  engine::Ref<engine::Label> removeKeyMessage;

  void OnClickConnection();
  void OnClickCloseConnection();
  void OnClickShowKey();
  void OnClickTestConnection();
  void OnClickSaveConnection();
  void OnClickLookForLocalServers();
  // Remove asks first; Remove in the dialog deletes the key saved for the address in the form
  // (ConnectionManager::ForgetKey), Cancel leaves it.
  void OnClickRemoveKey();
  void OnClickConfirmRemoveKey();
  void OnClickCancelRemoveKey();
  // The message after a removal.
  static std::string ForgetMessage(const ConnectionManager::ForgetResult& result);
  void OnClickModelRow(int row);
  void OnClickServerRow(int row);
  // The model field changed: the list shows the models that contain the typed text.
  void OnModelTyped();

  // The message of a test's outcome, in the interface language.
  static std::string OutcomeMessage(platform::ModelListOutcome outcome, size_t models = 0);
  // The message after Save (or the console's connect) that did not save, or did.
  static std::string SaveMessage(const ConnectionManager::SaveResult& result);
  // The line that says where the key is kept.
  static std::string KeyPlaceLine(const std::string& keyPlace);
  // The same in a few words, for the settings' summary.
  static std::string KeyPlaceShort(const std::string& keyPlace);
  // A text of the interface language's document, `english` where it has none.
  static std::string Words(const char* tag, const std::string& english);

 protected:
  void StartConnectionForm();

 private:
  void ShowMessage(const std::string& text);
  void FillModelRows();
  void FillServerRows();
  // The key to test or save with: the one typed, else the one in use for that address.
  std::string KeyFor(const std::string& address) const;
  engine::Routine CloseConnection();
  engine::Routine CloseRemoveKey();
  std::vector<std::string> shownModels_;
  std::vector<std::string> listedModels_;
  bool busy_ = false;
};

}  // namespace ui
