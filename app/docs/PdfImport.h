#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "app/core/ScreenPart.h"
#include "engine/core/Ref.h"
#include "engine/routine/Routine.h"
#include "engine/widgets/RichTextLabel.h"

class FilePicker;

namespace ui {

// PDF import: the upload control opens the file picker on the data folder's "PDF" folder; the
// picked document is copied into the data folder and its text replaces the question field.
class PdfImport : public ScreenPart {
 public:
  static PdfImport* Current();

  // The picker the upload control opens; set by the scene.
  engine::Ref<FilePicker> filePicker;
  // The overlay shown from the upload control until the text is placed.
  engine::Ref<engine::SceneObject> uploadPanel;
  engine::Ref<engine::RichTextLabel> uploadProgress;
  // A short line on the chat screen when an import failed.
  engine::Ref<engine::RichTextLabel> importMessage;

  void ShowFileBrowser();
  std::string ReadPdfFile(const std::string& fileName);
  // Imports the PDF at `path` as a pick of it would (a dropped file): the upload overlay shows
  // while it is copied into the data folder and read.
  void ImportPdf(const std::string& path);
  // Shows `message` on the chat screen for a few seconds; an empty one hides it.
  void ShowImportMessage(const std::string& message);
  // The input field's limit for an imported text, in UTF-16 units.
  static constexpr size_t kImportLimit = 99999;

 private:
  engine::Routine LoadDialog();
  // Copies the chosen document into the data folder and puts its text into the field; then
  // hides the overlay.
  engine::Routine ImportChosen(std::optional<std::string> chosen);
  engine::Routine HideImportMessage(uint64_t serial);
  uint64_t importMessageSerial_ = 0;
};

}  // namespace ui
