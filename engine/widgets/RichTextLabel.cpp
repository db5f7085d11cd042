#include "engine/widgets/RichTextLabel.h"

namespace engine {

void RichTextLabel::SetText(std::string text) {
  if (text == text_) return;
  parsed_ = false;
  Label::SetText(std::move(text));
  onRebuilt.Invoke();
}

const std::string& RichTextLabel::PlainText() const {
  Parse();
  return plain_;
}

const std::vector<RichTextLabel::Run>& RichTextLabel::Runs() const {
  Parse();
  return runs_;
}

void RichTextLabel::Parse() const {
  if (parsed_) return;
  parsed_ = true;
  plain_.clear();
  runs_.clear();
  std::string source = preParse ? preParse(text_) : text_;
  Color current = color;
  bool bold = this->bold;
  std::string tag;
  Run run{{}, current, bold, tag};
  auto flush = [&] {
    if (!run.text.empty()) runs_.push_back(run);
    run = Run{{}, current, bold, tag};
  };
  size_t i = 0;
  while (i < source.size()) {
    if (source[i] == '<') {
      size_t close = source.find('>', i);
      if (close != std::string::npos) {
        std::string inner = source.substr(i + 1, close - i - 1);
        bool known = true;
        Color nextColor = current;
        bool nextBold = bold;
        std::string nextTag = tag;
        if (inner.rfind("c=", 0) == 0) {
          auto it = colorPresets.find(inner.substr(2));
          nextColor = it != colorPresets.end() ? it->second : color;
        } else if (inner == "/c" || inner == "clear") {
          nextColor = color;
        } else if (inner == "b") {
          nextBold = true;
        } else if (inner == "/b") {
          nextBold = this->bold;
        } else if (inner.rfind("e2=", 0) == 0) {
          nextTag = inner.substr(3);
        } else if (inner == "/e2") {
          nextTag.clear();
        } else {
          known = false;
        }
        if (known) {
          flush();
          current = nextColor;
          bold = nextBold;
          tag = nextTag;
          run = Run{{}, current, bold, tag};
          i = close + 1;
          continue;
        }
      }
    }
    run.text += source[i];
    plain_ += source[i];
    ++i;
  }
  flush();
}

}  // namespace engine
