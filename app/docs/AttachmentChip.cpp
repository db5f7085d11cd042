/*
 * Keeps a copy of the text last placed in the question field and shows a chip for as long as the
 * field still contains that copy. Attach stores the copy and raises the chip. Each frame
 * UpdateAttachmentChip looks the copy up in the field, lets the chip go when it is no longer
 * found, and then fits the heights of the field and of the import message to their texts.
 * FieldRaise turns the resulting height and chip state into one offset for whatever stands on the
 * field.
 */
#include "app/docs/AttachmentChip.h"

#include <algorithm>

#include "app/chat/ChatScreen.h"
#include "app/core/LocalText.h"
#include "app/core/PrefKeys.h"
#include "app/core/Services.h"
#include "app/core/SoundManager.h"
#include "app/docs/PdfImport.h"
#include "engine/widgets/InputField.h"
#include "engine/widgets/LabelLayout.h"
#include "platform/text/ArabicShaper.h"

namespace ui {

std::string AttachmentChip::PagesCaption(const std::string& name, size_t pages) {
  return pages == 1 ? LocalText("AttachmentOnePage", "{0}, 1 page", name)
                    : LocalText("AttachmentPages", "{0}, {1} pages", name, std::to_string(pages));
}

std::string AttachmentChip::LinesCaption(const std::string& name, size_t lines) {
  return lines == 1 ? LocalText("AttachmentOneLine", "{0}, 1 line", name)
                    : LocalText("AttachmentLines", "{0}, {1} lines", name, std::to_string(lines));
}

size_t AttachmentChip::LineCount(const std::string& text) {
  // back() below must not be called on an empty string. Otherwise "a\nb" has one break and counts
  // 2 lines, and "a\nb\n" has two breaks and also counts 2.
  if (text.empty()) return 0;
  const size_t breaks = static_cast<size_t>(std::count(text.begin(), text.end(), '\n'));
  return text.back() == '\n' ? breaks : breaks + 1;
}

void AttachmentChip::StartAttachmentChip() {
  if (auto* chip = attachmentChip.Get()) chip->SetActive(false);
}

void AttachmentChip::Attach(const std::string& caption, const std::string& placedText) {
  attachedText_ = placedText;
  caption_ = caption;
  // Empty text cannot be attached: Detach clears the two strings just set and hides a chip left
  // from an earlier text.
  if (placedText.empty()) return Detach();
  if (auto* label = attachmentCaption.Get()) {
    // The Arabic interface draws the caption shaped and in visual order as a right-to-left
    // line, so that it reads from the right even when it begins with a file's Latin name; the
    // caption as written stays the label's text for whatever reads it.
    using platform::ArabicShaper;
    if (Prefs().GetString(prefs::kAppTextLanguage, "en") == "ar" &&
        ArabicShaper::HasArabicLetters(std::string_view(caption)))
      label->SetShapedText(
          ArabicShaper::ToUtf8(ArabicShaper::VisualOrder(
              ArabicShaper::ShapeLetters(ArabicShaper::ToUtf16(caption), false, false), nullptr,
              true)),
          caption);
    else
      label->SetText(caption);
  }
  if (auto* chip = attachmentChip.Get()) chip->SetActive(true);
  // A line about an earlier file is out of date now.
  Sibling<PdfImport>().ShowImportMessage({});
}

void AttachmentChip::OnClickRemoveAttachment() {
  SoundManager::Instance()->PlayClickSound();
  auto* field = Sibling<ChatScreen>().inputText.Get();
  if (field && !attachedText_.empty()) {
    std::string text = field->Text();
    // The last occurrence is taken, so the same words typed earlier in the question stay.
    const size_t at = text.rfind(attachedText_);
    if (at != std::string::npos) {
      size_t from = at;
      // The blank line that set it apart from what was typed before it goes with it.
      while (from > 0 && text[from - 1] == '\n') --from;
      // With "abc" attached in "Why?\n\nabc", at is 6 and from has moved back to 4, so 5
      // characters go and "Why?" is left.
      text.erase(from, at - from + attachedText_.size());
      field->SetText(text);
    }
  }
  Detach();
}

void AttachmentChip::Detach() {
  attachedText_.clear();
  caption_.clear();
  if (auto* chip = attachmentChip.Get()) chip->SetActive(false);
}

// A field 168 high over a 96 row gives 72, and a visible chip adds 64, making 136. A field lower
// than one row counts as 0, not as a negative raise.
float AttachmentChip::FieldRaise() {
  float raise = 0;
  if (auto* field = Sibling<ChatScreen>().inputText.Get())
    raise = std::max(0.f, field->gameObject().transform.sizeDelta.y - fieldRowHeight);
  if (auto* chip = attachmentChip.Get(); chip && chip->ActiveSelf()) raise += kChipRow;
  return raise;
}

void AttachmentChip::UpdateAttachmentChip() {
  auto* field = Sibling<ChatScreen>().inputText.Get();
  // The match is exact, so even an edit inside the attached text ends the attachment, although the
  // rest of the text stays in the field.
  if (!attachedText_.empty() && (!field || field->Text().find(attachedText_) == std::string::npos))
    Detach();
  FitField();
  SizeMessage();
}

void AttachmentChip::SizeMessage() {
  auto* label = Sibling<PdfImport>().importMessage.Get();
  if (!label || !label->gameObject().ActiveSelf()) return;
  const float height = std::max(72.f, engine::LabelTextHeight(*label) + 24);
  if (label->gameObject().transform.sizeDelta.y != height)
    label->gameObject().transform.sizeDelta.y = height;
}

void AttachmentChip::FitField() {
  auto* field = Sibling<ChatScreen>().inputText.Get();
  auto* label = field ? field->textComponent.Get() : nullptr;
  if (!label) return;
  auto& rect = field->gameObject().transform;
  float height = fieldRowHeight;
  if (!field->Text().empty()) {
    auto layout = engine::LayOutLabel(*label);
    if (layout && layout->lines.size() > 1) {
      // With 40 high lines and a padding of 16, three lines give 3 * 40 + 32 = 152, and nine lines
      // are counted as six, giving 272. Two lines of 30 would give 92, so the row height of 96 is
      // kept.
      const size_t lines = std::min<size_t>(layout->lines.size(), kMaxFieldLines);
      height = std::max(fieldRowHeight,
                        static_cast<float>(lines) * layout->lineHeight + 2 * fieldTextPadding);
    }
  }
  if (rect.sizeDelta.y != height) rect.sizeDelta.y = height;
}

}  // namespace ui
