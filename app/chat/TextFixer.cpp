#include "app/chat/TextFixer.h"

#include "engine/log/DebugLog.h"
#include "engine/scene/SceneObject.h"
#include "engine/widgets/LabelLayout.h"
#include "platform/text/ArabicShaper.h"

void TextFixer::Start() {
  myText = gameObject().GetComponent<engine::Label>();
  Holder.clear();
  size_t start = 0;
  while (true) {
    size_t end = EnterText.find('\n', start);
    Holder.push_back(EnterText.substr(start, end == std::string::npos ? end : end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  StartRoutine(FixText());
}

engine::Routine TextFixer::FixText() {
  TextHolder.clear();
  for (const std::string& paragraph : Holder) {
    auto* label = myText.Get();
    if (!label) co_return;
    label->SetText(platform::ArabicShaper::Shape(paragraph, false, false));
    // The label's lines for its current text and rectangle, as it draws them.
    auto layout = engine::LayOutLabel(*label);
    const std::string& text = label->Text();
    FixedText.assign(layout->lines.size(), std::string());
    for (size_t i = 0; i < layout->lines.size(); ++i) {
      const engine::TextLine& line = layout->lines[i];
      const bool last = i + 1 == layout->lines.size();
      startIndex = line.firstCharacterIndex;
      endIndex = last ? layout->CharacterCount() : layout->lines[i + 1].firstCharacterIndex;
      length = endIndex - startIndex;
      // Copied by the line's bytes, so no letter is ever split.
      const size_t endByte = last ? text.size() : layout->lines[i + 1].firstByte;
      FixedText[i] = text.substr(line.firstByte, endByte - line.firstByte);
      // Every line goes to the log file; it is no news for the terminal.
      engine::DebugLog::Quiet(FixedText[i]);
    }
    label->SetText("");
    for (auto it = FixedText.rbegin(); it != FixedText.rend(); ++it)
      if (!it->empty() && *it != "\n") TextHolder += *it + "\n";
  }
  if (auto* label = myText.Get()) label->SetText(TextHolder);
  co_await engine::EndOfFrame();
}
