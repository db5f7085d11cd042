#pragma once

#include <string>
#include <vector>

#include "engine/core/Ref.h"
#include "engine/routine/Routine.h"
#include "engine/scene/Component.h"
#include "engine/widgets/Label.h"

// Lays out a fixed Arabic text in the plain label on its object, once, at scene start: each
// paragraph is shaped (diacritics dropped, digits kept), broken into lines by the label, and
// its lines are put in reverse order, so that the line holding the paragraph's beginning comes
// first. A paragraph may take any number of lines.
class TextFixer : public engine::Component {
 public:
  // The text to show; line breaks separate paragraphs.
  std::string EnterText;

  void Start() override;

 private:
  engine::Routine FixText();

  engine::Ref<engine::Label> myText;
  std::vector<std::string> Holder;
  // The lines of the current paragraph as the label broke them.
  std::vector<std::string> FixedText;
  std::string TextHolder;
  // UTF-16 range of the line being copied.
  int startIndex = 0;
  int endIndex = 0;
  int length = 0;
};
