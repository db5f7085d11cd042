#pragma once

#include <optional>
#include <string>

#include "app/core/ScreenPart.h"
#include "engine/core/Ref.h"

class FilePicker;

namespace ui {

// The generated picture's Save as PNG (through the file chooser, the desktop's or the app's
// own) and Copy (to the clipboard as an image), shown on the image panel while it has a
// picture.
class PictureExport : public ScreenPart {
 public:
  static PictureExport* Current();

  // Filled by the scene.
  engine::Ref<FilePicker> filePicker;
  engine::Ref<engine::SceneObject> savePictureButton;
  engine::Ref<engine::SceneObject> copyPictureButton;
  // The prompt of the picture shown, for the name offered when it is saved.
  std::string picturePrompt;

  void OnClickSavePicture();
  void OnClickCopyPicture();
  // Writes the picture shown as a PNG file at `path`; false (with the reason) when there is no
  // picture or the file cannot be written.
  bool SavePictureAs(const std::string& path, std::string* error);
  // The file name offered for a picture made from `prompt`: its first words, without what a
  // file name cannot hold, and ".png".
  static std::string OfferedName(const std::string& prompt);

 protected:
  // Each frame: the controls show while there is a picture.
  void UpdatePictureExport();

 private:
  void PictureSaved(std::optional<std::string> path);
};

}  // namespace ui
