#pragma once

#include <string>

#include "engine/scene/Component.h"

// A diagnostic: at its scene start, extracts the text of "sample.pdf" in the resource folder
// and writes it to the debug log, without touching the input field. It acts only in a scene
// that contains it; the main scene does not.
class PdfReaderExample : public engine::Component {
 public:
  std::string fileName = "/sample.pdf";

  void Start() override;
};
