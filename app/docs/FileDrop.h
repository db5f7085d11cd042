#pragma once

#include <string>
#include <vector>

#include "app/core/ScreenPart.h"
#include "engine/core/Event.h"

namespace ui {

// Files dropped on the window (the runtime's onFilesDropped, which the console's `drop` raises
// too): a PDF goes through the PDF import, a picture through the text detection as if it had
// been picked in the gallery, a plain text or Markdown file into the question. Anything else,
// several files at once, or a drop while a file is still being read is refused with a line
// saying why. A file dropped while the app's own picker is open is picked there.
class FileDrop : public ScreenPart {
 public:
  static FileDrop* Current();

  enum class DroppedKind { Pdf, Picture, Text, Other };
  // What a file is taken for, by the ending of its name (any case).
  static DroppedKind KindOf(const std::string& path);

  void OnFilesDropped(const std::vector<std::string>& paths);
  // Puts the text file at `path` into the question after what is typed there. Returns false,
  // with the line to show, when it is not readable text.
  bool PutTextFile(const std::string& path, std::string* problem);

  // Text files above this size are refused before they are read.
  static constexpr size_t kTextFileLimit = 4 * 1024 * 1024;

 protected:
  void StartFileDrop();
  void DestroyFileDrop();

 private:
  void Refuse(const std::string& message);
  engine::Event<std::vector<std::string>>::Handle subscription_ = 0;
};

}  // namespace ui
