#pragma once

#include <cstddef>
#include <string_view>

namespace platform {

// Calls `visit(bracket, depth)` for every '[' or '{' of `text` outside strings, in order,
// with the depth it opens (the root array or object opens depth 1), without parsing. Stops
// and returns false as soon as `visit` returns false; returns true when the text ran out.
// Text that is not JSON is scanned all the same; a parser judges it afterwards.
template <typename Visitor>
bool ForEachJsonOpening(std::string_view text, Visitor&& visit) {
  int depth = 0;
  bool inString = false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (inString) {
      if (c == '\\') {
        ++i;
      } else if (c == '"') {
        inString = false;
      }
      continue;
    }
    switch (c) {
      case '"':
        inString = true;
        break;
      case '[':
      case '{':
        if (!visit(c, ++depth)) return false;
        break;
      case ']':
      case '}':
        if (depth > 0) --depth;
        break;
      default:
        break;
    }
  }
  return true;
}

}  // namespace platform
