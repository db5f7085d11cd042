#pragma once

#include <string>

#include "engine/scene/Component.h"

// Writes its label's text from the language document at scene start, looked up by
// `languageTag`. In the Arabic interface the text is shaped, and packed into lines that read
// from the top right when it takes more than one line.
class LanguageController : public engine::Component {
 public:
  std::string languageTag;

  void Start() override;
  void EditText();
  void EditTextComponent(std::string Result);
};
