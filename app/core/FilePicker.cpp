/*
 * Runs a modal-style file choice inside the app's own scene. Opening stores the settings and the
 * callback, then navigation lists a folder, rebuilds the rows and reports through the message
 * label. Clicking a file just fills the path field; confirming resolves that text and checks it
 * against the disk and the filter. The stored callback doubles as the open flag, and closing,
 * whether by a pick, a cancel or a second opening, hands it the result.
 */
#include "app/core/FilePicker.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "app/core/Services.h"
#include "app/core/SoundManager.h"

namespace fs = std::filesystem;

namespace {

// The cast to unsigned char in the lambda's parameter matters, since tolower is undefined for
// negative char values such as UTF-8 bytes.
std::string Lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
  return s;
}

// The size test guards the subtraction against wrapping below zero. An empty ending matches every
// name.
bool EndsWith(const std::string& name, const std::string& ending) {
  return ending.size() <= name.size() &&
         Lower(name.substr(name.size() - ending.size())) == Lower(ending);
}

// The result points into `settings`, so it must not outlive them. Null means there are no filters
// at all.
const FileFilter* ActiveFilter(const FilePickerSettings& settings) {
  for (const auto& filter : settings.filters)
    for (const auto& extension : filter.extensions)
      if (Lower(extension) == Lower(settings.defaultFilter)) return &filter;
  return settings.filters.empty() ? nullptr : &settings.filters.front();
}

std::string Home() {
  const char* home = std::getenv("HOME");
  return home && *home ? home : "/";
}

}  // namespace

bool FilePicker::Accepts(const std::string& name, const FilePickerSettings& settings) {
  // Exclusions are tested first, so they win over a filter that lists the same ending.
  for (const auto& excluded : settings.excludedExtensions)
    if (EndsWith(name, excluded)) return false;
  const FileFilter* filter = ActiveFilter(settings);
  if (!filter) return true;
  for (const auto& extension : filter->extensions)
    if (EndsWith(name, extension)) return true;
  return false;
}

bool FilePicker::ListEntries(const std::string& folder, const FilePickerSettings& settings,
                             std::vector<PickerEntry>& out, bool* more, size_t limit) {
  out.clear();
  if (more) *more = false;
  std::error_code ec;
  fs::directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec);
  if (ec) return false;
  std::vector<PickerEntry> folders, files;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    // A read error midway ends the loop; the entries gathered so far are kept and the result is
    // still true.
    if (ec) break;
    const std::string name = it->path().filename().string();
    if (name.empty() || name[0] == '.') continue;
    std::error_code statError;
    // Links count as what they point at; broken ones are left out.
    if (it->is_directory(statError)) {
      folders.push_back({name, true});
    } else if (it->is_regular_file(statError) && Accepts(name, settings)) {
      files.push_back({name, false});
    }
    // Bounds the work in huge folders: with a limit of 400, reading stops at the 1601st entry.
    // Sorting then covers just what was read, in the order the system returned it.
    if (folders.size() + files.size() > 4 * limit) break;
  }
  // Names equal but for case, such as "A.png" and "a.png", fall back to a byte comparison, so
  // their order is fixed.
  auto byName = [](const PickerEntry& a, const PickerEntry& b) {
    std::string la = Lower(a.name), lb = Lower(b.name);
    return la != lb ? la < lb : a.name < b.name;
  };
  std::sort(folders.begin(), folders.end(), byName);
  std::sort(files.begin(), files.end(), byName);
  out = std::move(folders);
  out.insert(out.end(), files.begin(), files.end());
  // Folders stand in front, so the cut drops files first.
  if (out.size() > limit) {
    out.resize(limit);
    if (more) *more = true;
  }
  return true;
}

std::string FilePicker::PicturesFolder() {
  const std::string home = Home();
  std::string config = std::getenv("XDG_CONFIG_HOME") && *std::getenv("XDG_CONFIG_HOME")
                           ? std::getenv("XDG_CONFIG_HOME")
                           : home + "/.config";
  std::ifstream dirs(config + "/user-dirs.dirs");
  std::string line;
  while (std::getline(dirs, line)) {
    if (line.rfind("XDG_PICTURES_DIR=", 0) != 0) continue;
    // 17 is the length of "XDG_PICTURES_DIR=". With home /home/u, the value "$HOME/Bilder" in
    // quotes loses the quotes and becomes /home/u/Bilder.
    std::string value = line.substr(17);
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
      value = value.substr(1, value.size() - 2);
    if (value.rfind("$HOME", 0) == 0) value = home + value.substr(5);
    std::error_code ec;
    // A value that is relative or names no existing folder is passed over, and the search goes on
    // to the fallbacks.
    if (!value.empty() && value[0] == '/' && fs::is_directory(value, ec)) return value;
  }
  std::error_code ec;
  if (fs::is_directory(home + "/Pictures", ec)) return home + "/Pictures";
  return home;
}

void FilePicker::Open(FilePickerSettings settings, Done done) {
  // The earlier pick must end before the members are overwritten, so its callback still runs, with
  // nullopt.
  if (done_) Close(std::nullopt);
  settings_ = std::move(settings);
  done_ = std::move(done);
  if (auto* t = title.Get()) t->SetText(settings_.title);
  if (auto* c = confirmLabel.Get()) c->SetText(settings_.confirmText);
  if (auto* f = filterLabel.Get()) {
    std::string text;
    if (const FileFilter* filter = ActiveFilter(settings_)) {
      // A filter "Images" with .png and .jpg reads "Images (.png, .jpg)".
      text = filter->name + " (";
      for (size_t i = 0; i < filter->extensions.size(); ++i)
        text += (i ? ", " : "") + filter->extensions[i];
      text += ")";
    } else {
      text = "All files";
    }
    f->SetText(text);
  }
  if (auto* field = pickerPath.Get()) field->SetText(settings_.startFileName);
  Say({});
  std::error_code ec;
  std::string start = settings_.startFolder;
  if (start.empty() || !fs::is_directory(start, ec)) start = Home();
  Navigate(start);
  if (auto* p = panel.Get()) p->SetActive(true);
}

void FilePicker::Navigate(const std::string& folder) {
  std::error_code ec;
  // Resolving links and ".." here lets the step up work on the text of `folder_`. If resolving
  // fails, the folder is used as given.
  fs::path canonical = fs::weakly_canonical(folder, ec);
  folder_ = ec ? folder : canonical.string();
  bool more = false;
  if (!ListEntries(folder_, settings_, entries_, &more)) {
    entries_.clear();
    Say("This folder cannot be opened.");
  } else if (more) {
    Say("Only the first " + std::to_string(entries_.size()) + " entries are listed.");
  } else if (entries_.empty()) {
    Say("Nothing to pick in this folder. Type a path below.");
  } else {
    Say({});
  }
  if (auto* f = folderLabel.Get()) f->SetText(folder_);
  auto* content = listContent.Get();
  // `folder_` and `entries_` are already up to date here, even when no list widget exists to show
  // them.
  if (!content) return;
  for (auto& child : content->Children()) App().Destroy(*child);
  if (!entryTemplate) return;
  for (const PickerEntry& entry : entries_) {
    engine::SceneObject& row = App().Instantiate(entryTemplate, *content);
    row.name = entry.name;
    if (auto* icon = row.Child(0))
      if (auto* image = icon->GetComponent<engine::Image>())
        image->picture = entry.folder ? "pictures/folder.png" : "pictures/file.png";
    if (auto* label = row.Child(1) ? row.Child(1)->GetComponent<engine::Label>() : nullptr)
      label->SetText(entry.name);
    if (auto* button = row.GetComponent<engine::Button>()) {
      // The listener holds a Ref, checked at click time, instead of a bare `this`. It copies the
      // entry because `entries_` is refilled on the next navigation.
      engine::Ref<FilePicker> self(this);
      button->onClick.AddListener([self, entry] {
        if (auto* picker = self.Get()) picker->OnClickEntry(entry);
      });
    }
  }
}

void FilePicker::OnClickEntry(const PickerEntry& entry) {
  SoundManager::Instance()->PlayClickSound();
  if (entry.folder) {
    Navigate((fs::path(folder_) / entry.name).string());
    return;
  }
  // The bare name is enough, since confirming joins a relative path to the current folder.
  if (auto* field = pickerPath.Get()) field->SetText(entry.name);
}

void FilePicker::OnClickPickerUp() {
  SoundManager::Instance()->PlayClickSound();
  // The parent of "/" is "/" itself, so stepping up at the root lists it again.
  fs::path parent = fs::path(folder_).parent_path();
  if (!parent.empty()) Navigate(parent.string());
}

void FilePicker::OnClickPickerSelect() {
  if (!done_) return;
  std::string typed = pickerPath ? pickerPath->Text() : std::string();
  while (!typed.empty() && (typed.back() == ' ' || typed.back() == '\n')) typed.pop_back();
  if (typed.empty()) {
    Say("Choose a file first.");
    return;
  }
  // "~/a.png" becomes the home folder plus "/a.png". A form like "~name" is not expanded and
  // counts as a relative name.
  if (typed == "~" || typed.rfind("~/", 0) == 0) typed = Home() + typed.substr(1);
  fs::path path = typed[0] == '/' ? fs::path(typed) : fs::path(folder_) / typed;
  std::error_code ec;
  // A typed folder is opened instead of picked, and the field is cleared for the next choice.
  if (fs::is_directory(path, ec)) {
    if (auto* field = pickerPath.Get()) field->SetText({});
    Navigate(path.string());
    return;
  }
  struct stat info {};
  // stat follows links, so a link to a regular file passes, while devices, pipes and missing paths
  // are refused.
  if (stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
    Say("There is no such file.");
    return;
  }
  // Typed paths bypass the list, so the filter has to be applied again here.
  if (!Accepts(path.filename().string(), settings_)) {
    const FileFilter* filter = ActiveFilter(settings_);
    Say(filter ? "Choose one of the " + filter->name + "." : "This file cannot be picked.");
    return;
  }
  // Normalising works on the text alone: "/a/b/../c.png" becomes "/a/c.png", and links stay
  // unresolved.
  Close(path.lexically_normal().string());
}

void FilePicker::OnClickPickerCancel() {
  if (!done_) return;
  Close(std::nullopt);
}

void FilePicker::Close(std::optional<std::string> path) {
  if (auto* p = panel.Get()) p->SetActive(false);
  if (auto* content = listContent.Get())
    for (auto& child : content->Children()) App().Destroy(*child);
  entries_.clear();
  // The callback is moved out and the member cleared before the call, so the picker already counts
  // as closed while it runs. It can therefore open a new pick without that cancelling this one
  // again.
  Done done = std::move(done_);
  done_ = nullptr;
  if (done) done(std::move(path));
}

void FilePicker::Say(const std::string& text) {
  if (auto* m = message.Get()) m->SetText(text);
}
