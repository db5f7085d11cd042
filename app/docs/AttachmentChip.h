#pragma once

#include <cstddef>
#include <string>

#include "app/core/ScreenPart.h"
#include "engine/core/Ref.h"
#include "engine/widgets/Label.h"

namespace ui {

// A chip above the question field naming where its imported or scanned text came from
// ("notes.pdf, 12 pages", "Scan, 4 lines"), with a control that takes that text out of the
// question again. The text itself stays what it is in the field, and is sent as typed text is;
// the chip goes once the text is no longer in the field (sent, deleted or replaced).
//
// It also lets the question field grow with its text, from one row up to kMaxFieldLines lines,
// upwards from where it stands; a longer text scrolls inside the field.
class AttachmentChip : public ScreenPart {
 public:
  static AttachmentChip* Current();

  // Filled by the scene: the chip (a child of the question field, above it) and its caption.
  engine::Ref<engine::SceneObject> attachmentChip;
  engine::Ref<engine::Label> attachmentCaption;
  // The field's height with its text on one line, as the scene lays it out.
  float fieldRowHeight = 96;
  // The field's padding above and below its text.
  float fieldTextPadding = 16;
  static constexpr int kMaxFieldLines = 6;
  // The chip's height with the gap below it.
  static constexpr float kChipRow = 64;

  // Shows the chip for `placedText`, the text just put into the field.
  void Attach(const std::string& caption, const std::string& placedText);
  // The remove control: takes the attached text out of the field (what was typed beside it
  // stays) and hides the chip.
  void OnClickRemoveAttachment();
  bool Attached() const { return !attachedText_.empty(); }
  // How far the field's top (its chip included) stands above that of a one-row field without
  // a chip; what stands on the field moves up as far.
  float FieldRaise();
  const std::string& Caption() const { return caption_; }

  // "notes.pdf, 12 pages", "notes.md, 1 line", "Scan, 4 lines".
  static std::string PagesCaption(const std::string& name, size_t pages);
  static std::string LinesCaption(const std::string& name, size_t lines);
  // The lines of `text` as written: a line break at its very end starts none.
  static size_t LineCount(const std::string& text);

 protected:
  void StartAttachmentChip();
  // Each frame: the chip follows the field's text, the field its text's height.
  void UpdateAttachmentChip();

 private:
  void Detach();
  void FitField();
  // The import's message line is as tall as its text (the scene places it over the field).
  void SizeMessage();
  std::string attachedText_;
  std::string caption_;
};

}  // namespace ui
