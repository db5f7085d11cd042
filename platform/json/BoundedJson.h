#pragma once

#include <rapidjson/document.h>

#include <string_view>

#include "platform/json/JsonScan.h"

namespace platform {

// How deep arrays and objects may nest in JSON read from outside (the root counts as one).
// Every reply and request this system knows stays well below it.
inline constexpr int kMaxJsonDepth = 64;

// Whether no array or object in `text` opens deeper than `maxDepth`. Brackets inside strings
// do not count. Text that is not JSON may pass; the parser judges it.
inline bool JsonDepthWithin(std::string_view text, int maxDepth = kMaxJsonDepth) {
  return ForEachJsonOpening(text, [maxDepth](char, int depth) { return depth <= maxDepth; });
}

// Parses `text` into `document` with rapidjson's iterative parser (no recursion whatever the
// input) after refusing nesting deeper than `maxDepth`. Returns false for malformed or too
// deep text; a too deep text leaves `document` null without a parse error.
template <unsigned kFlags = rapidjson::kParseDefaultFlags>
bool ParseBoundedJson(rapidjson::Document& document, std::string_view text,
                      int maxDepth = kMaxJsonDepth) {
  if (!JsonDepthWithin(text, maxDepth)) {
    document.SetNull();
    return false;
  }
  document.Parse<kFlags | rapidjson::kParseIterativeFlag>(text.data(), text.size());
  return !document.HasParseError();
}

}  // namespace platform
