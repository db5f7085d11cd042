#pragma once

#include <string>
#include <string_view>

#include "app/settings/SettingsManager.h"
#include "platform/xml/XmlDocument.h"

// A text the app writes at run time, in the interface language: the language document's text
// for `tag`, else `english`. "{0}", "{1}", ... in it are replaced by `args` in order.
template <class... Args>
std::string LocalText(const char* tag, const char* english, const Args&... args) {
  const auto& doc = SettingsManager::languageDocument;
  std::string text = doc ? doc->InnerText(tag).value_or("") : "";
  if (text.empty()) text = english;
  const std::string values[] = {std::string(args)..., std::string()};
  for (size_t i = 0; i + 1 < std::size(values); ++i) {
    const std::string mark = "{" + std::to_string(i) + "}";
    for (size_t at = text.find(mark); at != std::string::npos;
         at = text.find(mark, at + values[i].size()))
      text.replace(at, mark.size(), values[i]);
  }
  return text;
}
