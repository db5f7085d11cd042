#pragma once

#include <cstddef>
#include <string_view>

// Where a caret may stand in UTF-8 text, by the Unicode text segmentation rules (ICU's break
// iterators): user-perceived characters (grapheme clusters: a flag, an emoji with its skin
// tone, a ZWJ sequence, a letter with its combining marks each count as one) and words.
// Offsets are bytes; an offset inside a cluster is taken as the cluster's start.
namespace platform::text {

// The start of the cluster before `at` (0 at the start).
size_t PreviousGrapheme(std::string_view text, size_t at);
// The end of the cluster that starts at or holds `at` (the text's size at the end).
size_t NextGrapheme(std::string_view text, size_t at);
// The start of the word at or before `at`, skipping spaces and punctuation before it.
size_t PreviousWordStart(std::string_view text, size_t at);
// The end of the word at or after `at`, skipping spaces and punctuation before it.
size_t NextWordEnd(std::string_view text, size_t at);

}  // namespace platform::text
