#include "engine/widgets/Label.h"

namespace engine {

void Label::SetText(std::string text) {
  if (text == text_) return;
  AssignText(std::move(text));
}

void Label::SetShapedText(std::string shaped, std::string logical) {
  SetText(std::move(shaped));
  logical_ = std::move(logical);
  logicalRevision_ = revision_;
}

void Label::AssignText(std::string text) {
  text_ = std::move(text);
  ++revision_;
  onTextChanged.Invoke();
}

}  // namespace engine
