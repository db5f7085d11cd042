#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "engine/widgets/Label.h"

namespace engine {

// A label whose text carries inline markup. The text is kept verbatim (tags included), so what
// the app sets is what it reads back; drawing and layout use the parsed runs.
// Recognised tags: "<c=NAME>" selects the colour preset NAME until "</c>" or the next "<c=";
// "<clear>" returns to the label's own colour; "<b>"/"</b>" bold; "<e2=ID>"..."</e2>" marks a
// span handed to the per-character callback. Anything else in angle brackets is text.
class RichTextLabel : public Label {
 public:
  struct Run {
    std::string text;
    Color color;
    bool bold = false;
    std::string callbackTag;  // the ID of an enclosing "<e2=ID>", else empty
  };

  // Named colour presets, such as "Copy", "Title" and "blue".
  std::map<std::string, Color> colorPresets;
  // Called with the text before it is parsed; its result is what gets parsed.
  std::function<std::string(const std::string&)> preParse;
  // Raised when the parsed form has been rebuilt (after a text change).
  Event<> onRebuilt;

  void SetText(std::string text) override;
  // The text with markup removed: what is drawn and laid out.
  const std::string& PlainText() const;
  const std::vector<Run>& Runs() const;

 private:
  void Parse() const;
  mutable bool parsed_ = false;
  mutable std::string plain_;
  mutable std::vector<Run> runs_;
};

}  // namespace engine
