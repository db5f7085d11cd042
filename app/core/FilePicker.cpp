/*
 * Lets the user choose a file to open or a place to save one, through the desktop's chooser or an
 * in-app panel, and hands the outcome to a callback. Open stores the settings and callback and
 * takes one of the two routes; both finish in Close, which passes on a path or nullopt. In the
 * panel, Navigate lists a folder, clicks lead to another folder or fill the path field, and
 * OnClickPickerSelect checks that field before closing. A set done_ marks a pending request, and
 * request_ tells a late chooser answer from a current one. Folders of panel picks return later as
 * places.
 */
#include "app/core/FilePicker.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/core/AppServices.h"
#include "app/core/LocalText.h"
#include "app/core/Services.h"
#include "app/core/SoundManager.h"
#include "app/settings/Caption.h"
#include "engine/log/DebugLog.h"
#include "engine/text/TextLayout.h"
#include "platform/portal/FileChooser.h"

namespace fs = std::filesystem;

namespace {

// The folders of the last picks, newest first, one a line.
constexpr const char* kRecentFoldersKey = "RecentPickerFolders";
// The places' rows, a pill and the gap below it.
constexpr float kPlaceRowHeight = 64;

// The lambda takes unsigned char because std::tolower is undefined for negative values, which the
// bytes of a non-ASCII name can be as plain char.
std::string Lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
  return s;
}

// Ignores case: "Photo.JPG" with ".jpg" compares the part from 9 - 4 = 5. The size check must come
// first, or the subtraction would wrap and substr throw.
bool EndsWith(const std::string& name, const std::string& ending) {
  return ending.size() <= name.size() &&
         Lower(name.substr(name.size() - ending.size())) == Lower(ending);
}

// defaultFilter holds an extension, not a filter's name: the first filter listing it wins, else
// the first of all, and nullptr means there are no filters. The pointer leads into
// settings.filters, so it is good only while those stay unchanged.
const FileFilter* ActiveFilter(const FilePickerSettings& settings) {
  for (const auto& filter : settings.filters)
    for (const auto& extension : filter.extensions)
      if (Lower(extension) == Lower(settings.defaultFilter)) return &filter;
  return settings.filters.empty() ? nullptr : &settings.filters.front();
}

// An unset or empty HOME gives "/", so callers can append to the result without checking it.
std::string Home() {
  const char* home = std::getenv("HOME");
  return home && *home ? home : "/";
}

}  // namespace

// Exclusions are tested before the filter, so an excluded ending is refused even when the active
// filter lists it. Only the active filter counts, not the others offered.
bool FilePicker::Accepts(const std::string& name, const FilePickerSettings& settings) {
  for (const auto& excluded : settings.excludedExtensions)
    if (EndsWith(name, excluded)) return false;
  const FileFilter* filter = ActiveFilter(settings);
  if (!filter) return true;
  for (const auto& extension : filter->extensions)
    if (EndsWith(name, extension)) return true;
  return false;
}

// Gives folders first, then files, each sorted without regard to case. When opening the folder
// reports an error it returns false, with `out` empty and `more` false.
bool FilePicker::ListEntries(const std::string& folder, const FilePickerSettings& settings,
                             std::vector<PickerEntry>& out, bool* more, size_t limit) {
  out.clear();
  if (more) *more = false;
  std::error_code ec;
  fs::directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec);
  if (ec) return false;
  std::vector<PickerEntry> folders, files;
  // increment(ec) reports a failing read through ec, where ++ would throw; the entries read until
  // then are kept.
  for (; it != fs::directory_iterator(); it.increment(ec)) {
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
    // Bounds the work in huge folders: with a limit of 100, reading stops once 401 entries are
    // kept. Sorting comes later, so the list is then the first by name among those read, not of
    // the whole folder.
    if (folders.size() + files.size() > 4 * limit) break;
  }
  // Names that differ only in case are ordered by their exact bytes ("README" before "Readme"), so
  // the order does not depend on how the directory returns them.
  auto byName = [](const PickerEntry& a, const PickerEntry& b) {
    std::string la = Lower(a.name), lb = Lower(b.name);
    return la != lb ? la < lb : a.name < b.name;
  };
  std::sort(folders.begin(), folders.end(), byName);
  std::sort(files.begin(), files.end(), byName);
  out = std::move(folders);
  out.insert(out.end(), files.begin(), files.end());
  // Folders stand in front, so the cut takes files away first.
  if (out.size() > limit) {
    out.resize(limit);
    if (more) *more = true;
  }
  return true;
}

// Looks `key` up in the desktop's user-dirs.dirs, then tries `fallback` below the home folder. An
// empty result means neither is a folder that can be used.
std::string FilePicker::UserFolder(const char* key, const char* fallback) {
  const std::string home = Home();
  const char* configHome = std::getenv("XDG_CONFIG_HOME");
  const std::string config = configHome && *configHome ? configHome : home + "/.config";
  // If the file cannot be opened, the loop below does not run and the fallback decides.
  std::ifstream dirs(config + "/user-dirs.dirs");
  const std::string prefix = std::string(key) + "=";
  std::string line;
  std::error_code ec;
  while (std::getline(dirs, line)) {
    // rfind at position 0 is a "starts with" test; the "=" in the prefix keeps a longer key from
    // matching.
    if (line.rfind(prefix, 0) != 0) continue;
    std::string value = line.substr(prefix.size());
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
      value = value.substr(1, value.size() - 2);
    // "$HOME" is five characters: "$HOME/Bilder" with the home folder /home/ana becomes
    // "/home/ana/Bilder".
    if (value.rfind("$HOME", 0) == 0) value = home + value.substr(5);
    // A folder set to the home folder itself means the desktop has none of its own.
    while (value.size() > 1 && value.back() == '/') value.pop_back();
    // A value that fails these tests does not end the search; a later line with the same key may
    // still serve.
    if (!value.empty() && value[0] == '/' && fs::is_directory(value, ec) &&
        !fs::equivalent(value, home, ec))
      return value;
  }
  const std::string guess = home + "/" + fallback;
  return fs::is_directory(guess, ec) ? guess : std::string();
}

std::string FilePicker::PicturesFolder() {
  const std::string pictures = UserFolder("XDG_PICTURES_DIR", "Pictures");
  return pictures.empty() ? Home() : pictures;
}

std::vector<FilePicker::Place> FilePicker::Places() const {
  std::vector<Place> places;
  // The first entry for a folder wins, so the order of the calls below matters: a recent folder
  // that is also Pictures keeps the name Pictures. Folders are compared as text.
  auto add = [&places](std::string name, std::string folder) {
    if (folder.empty()) return;
    for (const auto& place : places)
      if (place.folder == folder) return;
    places.push_back({std::move(name), std::move(folder)});
  };
  add(LocalText("PickerHome", "Home"), Home());
  add(LocalText("PickerPictures", "Pictures"), UserFolder("XDG_PICTURES_DIR", "Pictures"));
  add(LocalText("PickerDocuments", "Documents"), UserFolder("XDG_DOCUMENTS_DIR", "Documents"));
  add(LocalText("PickerDownloads", "Downloads"), UserFolder("XDG_DOWNLOAD_DIR", "Downloads"));
  std::istringstream recent(Prefs().GetString(kRecentFoldersKey, ""));
  std::string folder;
  std::error_code ec;
  // Remembered folders that are gone are passed over here but stay in the preference.
  while (std::getline(recent, folder))
    if (!folder.empty() && fs::is_directory(folder, ec))
      add(fs::path(folder).filename().string(), folder);
  return places;
}

// Puts the folder in front and drops its older entry, so picking from c when a, b, c are stored
// gives c, a, b. The new folder counts towards kRecentFolders.
void FilePicker::RememberFolder(const std::string& folder) {
  std::vector<std::string> folders = {folder};
  std::istringstream recent(Prefs().GetString(kRecentFoldersKey, ""));
  std::string line;
  while (std::getline(recent, line) && folders.size() < kRecentFolders)
    if (!line.empty() && line != folder) folders.push_back(line);
  std::string joined;
  for (const auto& f : folders) joined += f + "\n";
  Prefs().SetString(kRecentFoldersKey, joined);
}

void FilePicker::OnClickPlace(const Place& place) {
  SoundManager::Instance()->PlayClickSound();
  Navigate(place.folder);
}

// Builds the pills anew from Places(). ShowPanel calls this, so a folder remembered by one pick
// shows when the panel is next opened.
void FilePicker::ShowPlaces() {
  auto* content = placesContent.Get();
  if (!content) return;
  for (auto& child : content->Children()) App().Destroy(*child);
  if (!placeTemplate) return;
  // Left to right, wrapping onto a second row; what fits in neither is left out.
  const float rowWidth = content->transform.sizeDelta.x;
  // y runs downwards: 0 is the first row, -64 the second, and reaching -128 ends the loop.
  float x = 0, y = 0;
  for (const Place& place : Places()) {
    engine::SceneObject& pill = App().Instantiate(placeTemplate, *content);
    pill.name = "Place " + place.name;
    auto* label = pill.Child(0) ? pill.Child(0)->GetComponent<engine::Label>() : nullptr;
    if (label) label->SetText(place.name);
    // As wide as its name, at most as wide as the row.
    const float width = std::min(
        rowWidth, (label ? engine::TextWidth(place.name, label->fontSize, label->bold) : 80) + 40);
    // With a row of 600 and pills of 200, they start at 0, 212 and 424; the third would end at 624
    // and wraps. The test x > 0 keeps a pill as wide as the row from leaving an empty row behind.
    if (x > 0 && x + width > rowWidth) {
      x = 0;
      y -= kPlaceRowHeight;
    }
    // The pill had to be made before its width could be measured with its label's font, so one
    // that finds no room is destroyed again.
    if (y <= -2 * kPlaceRowHeight) {
      App().Destroy(pill);
      break;
    }
    pill.transform.anchoredPosition = {x, y};
    pill.transform.sizeDelta.x = width;
    x += width + 12;
    if (auto* button = pill.GetComponent<engine::Button>()) {
      // The listener holds a Ref, checked at each click, instead of a bare pointer to the picker,
      // and its own copy of the place, since the list looped over is a temporary.
      engine::Ref<FilePicker> self(this);
      button->onClick.AddListener([self, place] {
        if (auto* picker = self.Get()) picker->OnClickPlace(place);
      });
    }
  }
}

// Extends the last part of the typed path as far as all matching entries agree, and returns the
// text unchanged when nothing matches. Matching is case-sensitive, and since ListEntries supplies
// the names, hidden and filtered-out files are not offered.
std::string FilePicker::CompletePath(const std::string& typed, const std::string& folder,
                                     const FilePickerSettings& settings) {
  if (typed.empty()) return typed;
  std::string path = typed;
  if (path == "~" || path.rfind("~/", 0) == 0) path = Home() + path.substr(1);
  if (path[0] != '/') path = (fs::path(folder) / path).string();
  const size_t slash = path.rfind('/');
  // For a path directly below the root the part before the slash is empty, so "/" is put in its
  // place.
  const std::string dir = slash == 0 ? "/" : path.substr(0, slash);
  const std::string prefix = path.substr(slash + 1);
  std::vector<PickerEntry> entries;
  if (!ListEntries(dir, settings, entries)) return typed;
  std::vector<const PickerEntry*> matches;
  for (const auto& entry : entries)
    if (entry.name.rfind(prefix, 0) == 0) matches.push_back(&entry);
  if (matches.empty()) return typed;
  // Starts from one whole name and shortens it against each match: "photo1.png" and "photo2.png"
  // leave "photo".
  std::string common = matches.front()->name;
  for (const auto* match : matches) {
    size_t n = 0;
    while (n < common.size() && n < match->name.size() && common[n] == match->name[n]) ++n;
    common.resize(n);
  }
  // Only a single match that is a folder gets the slash; OnClickPickerSelect takes that slash as
  // the sign to open it.
  if (matches.size() == 1 && matches.front()->folder) common += "/";
  if (common.size() <= prefix.size() && common.back() != '/') return typed;
  // Only the last part is replaced, so "~/Pic" with Pictures as its one match becomes
  // "~/Pictures/", the start staying as the user wrote it.
  return typed.substr(0, typed.size() - prefix.size()) + common;
}

// A request still pending is first answered with nullopt, so its caller is not left waiting. The
// new serial then makes any chooser answer to the earlier request stale.
void FilePicker::Open(FilePickerSettings settings, Done done) {
  if (done_) Close(std::nullopt);
  settings_ = std::move(settings);
  done_ = std::move(done);
  ++request_;
  if (AppServices::Current().fileChooser)
    AskSystemChooser();
  else
    ShowPanel();
}

// Spells out both cases of each letter for choosers that match with regard to case: ".mp3" becomes
// "*.[mM][pP]3".
std::string FilePicker::AnyCasePattern(const std::string& extension) {
  std::string pattern = "*";
  for (unsigned char c : extension) {
    if (std::isalpha(c)) {
      pattern += '[';
      pattern += static_cast<char>(std::tolower(c));
      pattern += static_cast<char>(std::toupper(c));
      pattern += ']';
    } else {
      pattern += static_cast<char>(c);
    }
  }
  return pattern;
}

void FilePicker::AskSystemChooser() {
  platform::FileChooserRequest request;
  if (settings_.save) {
    request.mode = platform::FileChooserRequest::Mode::Save;
    request.currentName = settings_.startFileName;
  }
  request.title = settings_.title;
  // The dialog stays over the app's window.
  request.parentWindow = App().services.windowHandle;
  request.acceptLabel = settings_.confirmText;
  const FileFilter* active = ActiveFilter(settings_);
  for (const auto& filter : settings_.filters) {
    platform::FileChooserFilter offered;
    offered.name = filter.name;
    for (const auto& extension : filter.extensions)
      offered.patterns.push_back(AnyCasePattern(extension));
    // The size is read before the push below, so it is the index this filter is about to get.
    if (&filter == active) request.currentFilter = static_cast<int>(request.filters.size());
    request.filters.push_back(std::move(offered));
  }
  std::error_code ec;
  if (!settings_.startFolder.empty() && fs::is_directory(settings_.startFolder, ec))
    request.currentFolder = settings_.startFolder;
  // Set before the chooser is called, because TakeSystemChoice ignores answers while it is false.
  asking_ = true;
  engine::Ref<FilePicker> self(this);
  engine::Runtime* runtime = &App();
  const uint64_t serial = request_;
  // The chooser answers on its own thread, and goes before the runtime does.
  AppServices::Current().fileChooser->Choose(
      request, [runtime, self, serial](platform::FileChooserResult result) {
        // Post hands the answer to the runtime, so the picker's state is not touched on the
        // chooser's thread. Whether the picker still exists is asked only when the posted call
        // runs.
        runtime->Post([self, serial, result] {
          if (auto* picker = self.Get()) picker->TakeSystemChoice(serial, result);
        });
      });
}

// Takes an answer only for the current request, and only once: after Close, or after the panel has
// taken over, asking_ is false and a further answer is dropped.
void FilePicker::TakeSystemChoice(uint64_t request, const platform::FileChooserResult& result) {
  if (request != request_ || !done_ || !asking_) return;
  asking_ = false;
  using Outcome = platform::FileChooserResult::Outcome;
  const std::string& path = result.path;
  switch (result.outcome) {
    case Outcome::Chosen:
      // The chooser's filter is the user's to change; what is never picked stays out.
      for (const auto& excluded : settings_.excludedExtensions)
        if (EndsWith(path, excluded)) return Close(std::nullopt);
      return Close(path);
    case Outcome::Cancelled:
      return Close(std::nullopt);
    case Outcome::Unavailable:
      engine::DebugLog::Log("The desktop's file chooser is not used: " + result.error +
                            "; the app's own picker is.");
      // Clearing the shared pointer sends later Open calls straight to the panel. done_ stays set,
      // so the present request goes on there with the same settings and callback.
      AppServices::Current().fileChooser = nullptr;
      return ShowPanel();
  }
}

// Fills the panel and shows it last. Each scene reference is checked, so a panel lacking one of
// these parts still works with the rest.
void FilePicker::ShowPanel() {
  if (auto* t = title.Get()) t->SetText(settings_.title);
  if (auto* c = confirmLabel.Get()) c->SetText(settings_.confirmText);
  if (auto* f = filterLabel.Get()) {
    std::string text;
    // Gives a text such as "Images (.png, .jpg)" for a filter named Images.
    if (const FileFilter* filter = ActiveFilter(settings_)) {
      text = filter->name + " (";
      for (size_t i = 0; i < filter->extensions.size(); ++i)
        text += (i ? ", " : "") + filter->extensions[i];
      text += ")";
    } else {
      text = Caption("PickerAllFiles", "All files");
    }
    f->SetText(text);
  }
  if (auto* field = pickerPath.Get()) field->SetText(settings_.startFileName);
  Say({});
  std::error_code ec;
  std::string start = settings_.startFolder;
  if (start.empty() || !fs::is_directory(start, ec)) start = Home();
  Navigate(start);
  ShowPlaces();
  if (auto* p = panel.Get()) p->SetActive(true);
}

// Makes `folder` the current one, reads its entries and rebuilds the rows. The path is resolved
// first, so links and ".." are gone from folder_ and going up follows the real parents; if
// resolving fails, the path is used as given.
void FilePicker::Navigate(const std::string& folder) {
  std::error_code ec;
  fs::path canonical = fs::weakly_canonical(folder, ec);
  folder_ = ec ? folder : canonical.string();
  bool more = false;
  if (!ListEntries(folder_, settings_, entries_, &more)) {
    entries_.clear();
    Say(Caption("PickerFolderUnreadable", "This folder cannot be opened."));
  } else if (more) {
    // entries_ has been cut already, so its size is the number of rows shown.
    Say(Caption("PickerListCut", "Only the first {0} entries are listed.",
                {std::to_string(entries_.size())}));
  } else if (entries_.empty() && !settings_.save) {
    Say(Caption("PickerNothingHere", "Nothing to pick in this folder. Type a path below."));
  } else {
    Say({});
  }
  if (auto* f = folderLabel.Get()) f->SetText(folder_);
  auto* content = listContent.Get();
  if (!content) return;
  for (auto& child : content->Children()) App().Destroy(*child);
  if (!entryTemplate) return;
  for (const PickerEntry& entry : entries_) {
    engine::SceneObject& row = App().Instantiate(entryTemplate, *content);
    row.name = entry.name;
    // Relies on the template's layout: the icon is child 0, the label child 1, and the button sits
    // on the row itself.
    if (auto* icon = row.Child(0))
      if (auto* image = icon->GetComponent<engine::Image>())
        image->picture = entry.folder ? "pictures/folder.png" : "pictures/file.png";
    if (auto* label = row.Child(1) ? row.Child(1)->GetComponent<engine::Label>() : nullptr)
      label->SetText(entry.name);
    if (auto* button = row.GetComponent<engine::Button>()) {
      engine::Ref<FilePicker> self(this);
      // The entry is captured by value because entries_ is replaced by the next Navigate.
      button->onClick.AddListener([self, entry] {
        if (auto* picker = self.Get()) picker->OnClickEntry(entry);
      });
    }
  }
}

// A folder opens at once, while a file only fills the path field; the pick is made by
// OnClickPickerSelect.
void FilePicker::OnClickEntry(const PickerEntry& entry) {
  SoundManager::Instance()->PlayClickSound();
  if (entry.folder) {
    Navigate((fs::path(folder_) / entry.name).string());
    return;
  }
  if (auto* field = pickerPath.Get()) field->SetText(entry.name);
}

void FilePicker::OnClickPickerUp() {
  SoundManager::Instance()->PlayClickSound();
  fs::path parent = fs::path(folder_).parent_path();
  // The parent of "/" is "/" again, so at the top this just lists the root anew.
  if (!parent.empty()) Navigate(parent.string());
}

// Settles what the path field means, in this order: a folder is opened, a save goes to
// ConfirmSave, an existing regular file that passes the filter is picked, and anything else is
// tried as the start of a name to complete.
void FilePicker::OnClickPickerSelect() {
  if (!done_) return;
  std::string typed = pickerPath ? pickerPath->Text() : std::string();
  while (!typed.empty() && (typed.back() == ' ' || typed.back() == '\n')) typed.pop_back();
  if (typed.empty()) {
    Say(Caption("PickerChooseFirst", "Choose a file first."));
    return;
  }
  if (typed == "~" || typed.rfind("~/", 0) == 0) typed = Home() + typed.substr(1);
  fs::path path = typed[0] == '/' ? fs::path(typed) : fs::path(folder_) / typed;
  std::error_code ec;
  // Comes before the save branch, so naming a folder while saving enters it. The field is emptied
  // so that the next Select does not look for the same name inside the new folder.
  if (fs::is_directory(path, ec)) {
    if (auto* field = pickerPath.Get()) field->SetText({});
    Navigate(path.string());
    return;
  }
  if (settings_.save) return ConfirmSave(path);
  struct stat info {};
  // stat follows links, so a link to a regular file passes, while devices and pipes do not.
  if (stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
    // Reads the field again because `typed` has had its "~" expanded, and completion is to keep
    // the user's own spelling.
    const std::string typedText = pickerPath ? pickerPath->Text() : std::string();
    const std::string completed = CompletePath(typedText, folder_, settings_);
    if (completed != typedText) {
      Say({});
      // A folder completed whole opens, as a typed one does.
      if (!completed.empty() && completed.back() == '/') {
        std::string opened = completed;
        if (opened.rfind("~/", 0) == 0) opened = Home() + opened.substr(1);
        if (auto* field = pickerPath.Get()) field->SetText({});
        Navigate(opened[0] == '/' ? opened : (fs::path(folder_) / opened).string());
        return;
      }
      // The longer text is only shown; the user selects again to take it or to complete further.
      if (auto* field = pickerPath.Get()) field->SetText(completed);
      return;
    }
    Say(Caption("PickerNoSuchFile", "There is no such file."));
    return;
  }
  // A typed path can name a file that the list left out, so the filter is applied here as well.
  if (!Accepts(path.filename().string(), settings_)) {
    const FileFilter* filter = ActiveFilter(settings_);
    Say(filter ? Caption("PickerChooseFiltered", "Choose one of the {0}.", {filter->name})
               : Caption("PickerCannotPick", "This file cannot be picked."));
    return;
  }
  // Remembered before Close runs the callback, so a callback that opens the picker again finds the
  // folder among the places. Normalising turns "/a/x/../b.png" into "/a/b.png".
  RememberFolder(fs::path(path.lexically_normal()).parent_path().string());
  Close(path.lexically_normal().string());
}

void FilePicker::ConfirmSave(fs::path path) {
  std::error_code ec;
  if (!fs::is_directory(path.parent_path(), ec)) {
    Say(LocalText("PickerNoFolder", "There is no such folder."));
    return;
  }
  // A name with the ending of any filter offered keeps it: that filter was meant.
  bool offered = false;
  for (const auto& filter : settings_.filters)
    for (const auto& extension : filter.extensions)
      if (EndsWith(path.filename().string(), extension)) offered = true;
  // With ".txt" active, "notes" becomes "notes.txt" and "notes.v2" becomes "notes.v2.txt", while
  // "notes.md" stays if some filter offers ".md".
  if (!offered && !Accepts(path.filename().string(), settings_)) {
    const FileFilter* filter = ActiveFilter(settings_);
    if (filter && !filter->extensions.empty()) path += filter->extensions.front();
  }
  path = path.lexically_normal();
  // The first Select on an existing file stores its path and asks; a second one with the same path
  // goes through. Another existing name asks anew. The path is compared after the ending is added
  // and it is normalised, so it is the file really meant.
  if (fs::exists(path, ec) && replaceConfirmed_ != path.string()) {
    replaceConfirmed_ = path.string();
    Say(LocalText("PickerReplace", "{0} is there already. Select again to replace it.",
                  path.filename().string()));
    return;
  }
  RememberFolder(path.parent_path().string());
  Close(path.string());
}

void FilePicker::OnClickPickerCancel() {
  if (!done_) return;
  Close(std::nullopt);
}

// The common end of every request. It resets the picker before calling back, and a system dialog
// still open is not closed here; its answer is ignored because asking_ is false.
void FilePicker::Close(std::optional<std::string> path) {
  asking_ = false;
  replaceConfirmed_.clear();
  if (auto* p = panel.Get()) p->SetActive(false);
  if (auto* content = listContent.Get())
    for (auto& child : content->Children()) App().Destroy(*child);
  entries_.clear();
  // Moved to a local so that the callback may call Open itself: done_ is already free by then, and
  // nothing afterwards overwrites the new request. The explicit nullptr is needed because a
  // moved-from std::function has an unspecified state.
  Done done = std::move(done_);
  done_ = nullptr;
  if (done) done(std::move(path));
}

// An empty text clears the message line.
void FilePicker::Say(const std::string& text) {
  if (auto* m = message.Get()) m->SetText(text);
}
