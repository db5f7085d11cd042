#pragma once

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
};

// One line of the picker's list.
struct PickerEntry {
  std::string name;
  bool folder = false;
  bool operator==(const PickerEntry&) const = default;
};

// The app's own file picker: a panel with a title, the current folder and its entries (folders,
// then the files the filter lets through), a step up to the parent folder, a path field, and a
// confirm and a cancel button. Picks one regular file. The window has no system dialog to rely
// on, and automation drives this one like any panel: its path field is `pickerPath`, its
// buttons `OnClickPickerSelect` and `OnClickPickerCancel`.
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

  // Shows the panel; `done` runs once, with the picked path or nothing when cancelled. Opening
  // while open cancels the earlier pick.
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

 private:
  void Navigate(const std::string& folder);
  void Close(std::optional<std::string> path);
  void Say(const std::string& text);

  FilePickerSettings settings_;
  Done done_;
  std::string folder_;
  std::vector<PickerEntry> entries_;
};
