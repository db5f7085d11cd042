#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace platform {

// Text folded for searching, so that a plain byte search of a folded query in a folded text
// finds it whatever the letter case and the accents. Every character is taken to its
// compatibility decomposition (NFKD: full-width and half-width forms, ligatures and Arabic
// presentation forms become the letters they show), non-spacing marks are dropped (accents,
// Arabic harakat, the hamza above or below alef), so is the Arabic tatweel, then the text is
// case-folded (ICU's full default folding: "Straße" and "STRASSE" meet), and katakana become
// hiragana. The Japanese voicing marks are kept: "か" finds "が" but not the other way round.
// A NUL becomes a space, so callers may join folded texts with NUL. Bytes that are not UTF-8
// count as U+FFFD. The result is UTF-8.
std::string FoldForSearch(std::string_view text);

// The same, and for every byte of the result the offset in `text` of the character it comes
// from (`origin` gets one entry per byte of the result).
std::string FoldForSearch(std::string_view text, std::vector<uint32_t>& origin);

// The part of the original text that the folded bytes [begin, end) come from, as byte offsets
// [first, last) of whole characters. `origin` is what FoldForSearch filled for `text`;
// begin < end <= origin.size().
std::pair<size_t, size_t> OriginalRange(const std::vector<uint32_t>& origin, std::string_view text,
                                        size_t begin, size_t end);

}  // namespace platform
