/*
 * Replaces a label's text and bumps its revision, which ties the text as written to its shaped
 * form.
 */
#include "engine/widgets/Label.h"

namespace engine {

void Label::SetText(std::string text) {
  if (text == text_) return;
  AssignText(std::move(text));
}

void Label::SetShapedText(std::string shaped, std::string logical) {
  const unsigned before = revision_;
  SetText(std::move(shaped));
  const bool changed = logicalRevision_ != revision_ || logical != logical_;
  logical_ = std::move(logical);
  logicalRevision_ = revision_;
  // AssignText has already announced a moved revision, so the hook covers the rest.
  if (changed && revision_ == before) LogicalTextChanged();
}

void Label::AssignText(std::string text) {
  text_ = std::move(text);
  ++revision_;
  onTextChanged.Invoke();
}

}  // namespace engine
