/*
 * SetText drops equal text; AssignText updates text and revision before raising onTextChanged.
 */
#include "engine/widgets/Label.h"

namespace engine {

void Label::SetText(std::string text) {
  if (text == text_) return;
  AssignText(std::move(text));
}

void Label::AssignText(std::string text) {
  text_ = std::move(text);
  ++revision_;
  onTextChanged.Invoke();
}

}  // namespace engine
