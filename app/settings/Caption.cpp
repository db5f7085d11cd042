/*
 * Looks up a text by its tag, falls back to the English one and fills its numbered placeholders in
 * a single pass.
 */
#include "app/settings/Caption.h"

#include "app/settings/SettingsManager.h"
#include "platform/xml/XmlDocument.h"

std::string Caption(std::string_view tag, std::string_view english,
                    std::initializer_list<std::string_view> values) {
  std::string text;
  if (const auto& doc = SettingsManager::languageDocument) text = doc->InnerText(tag).value_or("");
  if (text.empty()) text = english;
  std::string filled;
  filled.reserve(text.size());
  for (size_t at = 0; at < text.size(); ++at) {
    // "{N}" with N a single digit naming one of the values; anything else stands as written.
    if (text[at] == '{' && at + 2 < text.size() && text[at + 1] >= '0' && text[at + 1] <= '9' &&
        text[at + 2] == '}') {
      const size_t index = static_cast<size_t>(text[at + 1] - '0');
      // A number without a value keeps its braces: "{2}" with two values stays as written. An
      // inserted value is not scanned again for placeholders.
      if (index < values.size()) {
        filled += *(values.begin() + index);
        at += 2;
        continue;
      }
    }
    filled += text[at];
  }
  return filled;
}
