/*
 * Offers the picture on the chat screen's image panel as a PNG, written to a file through the
 * chooser or put on the clipboard. Each path asks Shown() for the texture at the moment it needs
 * it, so nothing is kept between a click and the chooser's later answer. Outcomes appear through
 * PdfImport's message line, while the technical reason goes to the debug log.
 */
#include "app/imagegen/PictureExport.h"

#include <filesystem>

#include "app/chat/ChatScreen.h"
#include "app/core/FilePicker.h"
#include "app/core/LocalText.h"
#include "app/core/Services.h"
#include "app/core/SoundManager.h"
#include "app/docs/PdfImport.h"
#include "engine/log/DebugLog.h"
#include "engine/widgets/Image.h"
#include "platform/device/Device.h"
#include "platform/fs/AtomicFile.h"
#include "platform/image/ImageCodec.h"

namespace fs = std::filesystem;

namespace {

// Null stands for no image component, no texture or an empty one. The pointer is borrowed from the
// image, so callers use it at once and don't store it. A current chat screen must exist.
const platform::Texture* Shown() {
  auto* image = ui::ChatScreen::Current()->responseImage.Get();
  return image && image->texture && !image->texture->Empty() ? image->texture.get() : nullptr;
}

}  // namespace

namespace ui {

// For example "a red/blue  cat" gives "a redblue cat.png": the slash is dropped without splitting
// the word, and the two spaces become one.
std::string PictureExport::OfferedName(const std::string& prompt) {
  std::string name;
  int words = 0;
  bool space = false;
  // Unsigned, so that the bytes of UTF-8 letters, 0x80 and up, pass the control-character test
  // below instead of comparing as negative.
  for (unsigned char c : prompt) {
    if (c == ' ' || c == '\n' || c == '\t') {
      // A gap is only remembered here and written when another character follows, so the name gets
      // no leading or trailing blank.
      space = !name.empty();
      continue;
    }
    // Path separators, control characters and what desktops refuse in names.
    if (c < 0x20 || c == '/' || c == '\\' || c == ':' || c == '*' || c == '?' || c == '"' ||
        c == '<' || c == '>' || c == '|')
      continue;
    if (space) {
      // Counts gaps, so the sixth one ends the name after six words. The length is tested only at
      // a gap too: a word is kept whole even when it passes 60 bytes.
      if (++words == 6 || name.size() > 60) break;
      name += ' ';
      space = false;
    }
    name += static_cast<char>(c);
  }
  while (!name.empty() && name.front() == '.') name.erase(0, 1);
  // Reached with an empty prompt, or one made only of blanks, dots and refused characters.
  if (name.empty()) name = "Tulvor picture";
  return name + ".png";
}

void PictureExport::UpdatePictureExport() {
  const bool shown = Shown() != nullptr;
  for (auto* control : {savePictureButton.Get(), copyPictureButton.Get()})
    if (control && control->ActiveSelf() != shown) control->SetActive(shown);
}

// `error` must not be null. The picture written is the one shown now, which is looked up again
// because the chooser was open in between.
bool PictureExport::SavePictureAs(const std::string& path, std::string* error) {
  const platform::Texture* picture = Shown();
  if (!picture) {
    *error = "no picture";
    return false;
  }
  std::string png;
  if (!platform::EncodePng(*picture, platform::PngChannels::Rgba, png, error)) return false;
  return platform::WriteFileAtomically(path, png, error);
}

void PictureExport::OnClickSavePicture() {
  SoundManager::Instance()->PlayClickSound();
  if (!Shown()) return;
  FilePickerSettings settings;
  settings.title = LocalText("SavePictureTitle", "Save picture");
  settings.confirmText = LocalText("SaveButton", "Save");
  settings.filters = {{LocalText("PngPictures", "PNG pictures"), {".png"}}};
  settings.defaultFilter = ".png";
  settings.startFolder = FilePicker::PicturesFolder();
  settings.startFileName = OfferedName(picturePrompt);
  settings.save = true;
  // The chooser may answer after this component is gone. The callback therefore asks the reference
  // first and touches `this` only when the host still exists.
  engine::Ref<engine::Component> host(Host());
  if (auto* picker = filePicker.Get())
    picker->Open(settings, [host, this](std::optional<std::string> path) {
      if (host.Get()) PictureSaved(std::move(path));
    });
}

void PictureExport::PictureSaved(std::optional<std::string> path) {
  if (!path) return;
  std::string target = *path;
  // The chooser's name is the user's; the file is a PNG all the same.
  std::string ending = fs::path(target).extension().string();
  for (char& c : ending) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  // "cat.PNG" stays as it is, "cat.jpg" becomes "cat.jpg.png" and "cat" becomes "cat.png".
  if (ending != ".png") target += ".png";
  std::string error;
  auto& message = Sibling<PdfImport>();
  if (!SavePictureAs(target, &error)) {
    engine::DebugLog::Log(error + " - picture save failed.");
    message.ShowImportMessage(LocalText("PictureNotSaved", "The picture could not be saved."));
    return;
  }
  message.ShowImportMessage(
      LocalText("PictureSaved", "Saved as {0}", fs::path(target).filename().string()));
}

void PictureExport::OnClickCopyPicture() {
  SoundManager::Instance()->PlaySelectSound();
  const platform::Texture* picture = Shown();
  auto* clipboard = App().services.clipboard;
  if (!picture || !clipboard) return;
  std::string png, error;
  auto& message = Sibling<PdfImport>();
  // The clipboard is only given bytes that were encoded successfully, since a failed encoding ends
  // the test first.
  if (!platform::EncodePng(*picture, platform::PngChannels::Rgba, png, &error) ||
      !clipboard->SetImage(png)) {
    engine::DebugLog::Log(error + " - picture copy failed.");
    message.ShowImportMessage(LocalText("PictureNotCopied", "The picture could not be copied."));
    return;
  }
  message.ShowImportMessage(LocalText("PictureCopied", "Picture copied"));
}

}  // namespace ui
