#pragma once

#include <string>
#include <string_view>

namespace platform {

// Whether `text` is well-formed UTF-8 (no overlong forms, surrogates or values past U+10FFFF).
bool IsValidUtf8(std::string_view text);

// `text` with every maximal ill-formed subsequence replaced by one U+FFFD (the Unicode
// recommended practice); well-formed text comes back unchanged.
std::string ReplaceInvalidUtf8(std::string_view text);

// Makes `text` well-formed UTF-8 in place, copying only when it is not.
inline void RepairUtf8(std::string& text) {
  if (!IsValidUtf8(text)) text = ReplaceInvalidUtf8(text);
}

}  // namespace platform
