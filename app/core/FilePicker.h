#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "engine/core/Ref.h"
#include "engine/runtime/Runtime.h"
#include "engine/scene/Component.h"
#include "engine/widgets/Button.h"
#include "engine/widgets/Image.h"
#include "engine/widgets/InputField.h"
#include "engine/widgets/Label.h"

namespace platform {
struct FileChooserResult;
}

// A named set of file name endings (".pdf"), compared without regard to case.
struct FileFilter {
  std::string name;
  std::vector<std::string> extensions;
};

struct FilePickerSettings {
  std::string title;
  std::string confirmText = "Select";
  // The filters offered; the one whose extensions hold `defaultFilter` is used (else the
  // first). No filter: every file.
  std::vector<FileFilter> filters;
  std::string defaultFilter;
  // Files with these endings are never listed nor picked.
  std::vector<std::string> excludedExtensions;
  std::string startFolder;
  std::string startFileName;
  // Chooses where to save a new file instead of an existing one: a name that is not there
  // yet is taken (with the default filter's ending when it has none of the filter's), and one
  // that is there only when confirmed a second time.
  bool save = false;
};

// One line of the picker's list.
struct PickerEntry {
  std::string name;
  bool folder = false;
  bool operator==(const PickerEntry&) const = default;
};

// Picks one regular file: through the desktop's file chooser (the XDG desktop portal) where the
// app has one (AppServices::fileChooser) and it answers, else with the app's own picker, a panel
// with a title, the current folder and its entries (folders, then the files the filter lets
// through), a step up to the parent folder, a path field, and a confirm and a cancel button.
// A portal that does not answer is not asked again in this run. Automation drives the own
// picker like any panel: its path field is `pickerPath`, its buttons `OnClickPickerSelect` and
// `OnClickPickerCancel`.
class FilePicker : public engine::Component {
 public:
  using Done = std::function<void(std::optional<std::string> path)>;

  // Filled by the scene.
  engine::Ref<engine::SceneObject> panel;
  engine::Ref<engine::Label> title;
  engine::Ref<engine::Label> folderLabel;
  engine::Ref<engine::Label> filterLabel;
  engine::Ref<engine::Label> message;
  engine::Ref<engine::SceneObject> listContent;
  engine::Runtime::Template entryTemplate;  // child 0 icon, child 1 name label
  engine::Ref<engine::InputField> pickerPath;
  engine::Ref<engine::Label> confirmLabel;
  // The row of places (its children are made from placeTemplate: a button whose child 0 is its
  // label).
  engine::Ref<engine::SceneObject> placesContent;
  engine::Runtime::Template placeTemplate;

  // A folder the picker offers to go to at once.
  struct Place {
    std::string name;
    std::string folder;
    bool operator==(const Place&) const = default;
  };
  // Home, Pictures, Documents and Downloads (those that are there), then the folders of the
  // last picks (newest first, at most kRecentFolders), each once.
  std::vector<Place> Places() const;
  static constexpr size_t kRecentFolders = 3;
  void OnClickPlace(const Place& place);

  // Asks the desktop's chooser, or shows the panel; `done` runs once, with the picked path or
  // nothing when cancelled. Opening while open cancels the earlier pick.
  void Open(FilePickerSettings settings, Done done);
  bool IsOpen() const { return static_cast<bool>(done_); }
  const std::string& CurrentFolder() const { return folder_; }
  const std::vector<PickerEntry>& Entries() const { return entries_; }

  void OnClickPickerSelect();
  void OnClickPickerCancel();
  void OnClickPickerUp();
  // Opens a folder of the list, or puts a file's name into the path field.
  void OnClickEntry(const PickerEntry& entry);

  // The entries of `folder` as the picker lists them: hidden names and what the filter or the
  // exclusions keep out are left out; folders first, then files, each by name. At most
  // `limit` entries; `more` tells whether some were left out. False when it cannot be read.
  static bool ListEntries(const std::string& folder, const FilePickerSettings& settings,
                          std::vector<PickerEntry>& out, bool* more = nullptr, size_t limit = 400);
  // Whether a file named `name` may be picked under `settings`.
  static bool Accepts(const std::string& name, const FilePickerSettings& settings);
  // The user's pictures folder (XDG_PICTURES_DIR), else ~/Pictures, else the home folder.
  static std::string PicturesFolder();
  // The user's folder named `key` in user-dirs.dirs ("XDG_DOCUMENTS_DIR"), else ~/`fallback`;
  // empty when neither is there.
  static std::string UserFolder(const char* key, const char* fallback);
  // `typed` (a name in `folder`, a path from it, or an absolute or ~ path) completed as far as
  // the names there that `settings` lets through agree: a folder's name whole with a "/" after
  // it, else the part all matching names share. Unchanged when nothing matches.
  static std::string CompletePath(const std::string& typed, const std::string& folder,
                                  const FilePickerSettings& settings);
  // The glob pattern a file chooser matches `extension` (".pdf") with in any case
  // ("*.[pP][dD][fF]").
  static std::string AnyCasePattern(const std::string& extension);
  // Whether the desktop's chooser is being asked (the panel is not shown meanwhile).
  bool AskingSystemChooser() const { return asking_; }

 private:
  void ShowPanel();
  void AskSystemChooser();
  void TakeSystemChoice(uint64_t request, const platform::FileChooserResult& result);
  void Navigate(const std::string& folder);
  void ShowPlaces();
  void ConfirmSave(std::filesystem::path path);
  void RememberFolder(const std::string& folder);
  void Close(std::optional<std::string> path);
  void Say(const std::string& text);

  FilePickerSettings settings_;
  Done done_;
  std::string folder_;
  std::vector<PickerEntry> entries_;
  // Counts the opens, so that an answer to an earlier one is known as such.
  uint64_t request_ = 0;
  bool asking_ = false;
  // Save: the existing file that one more confirmation replaces.
  std::string replaceConfirmed_;
};
