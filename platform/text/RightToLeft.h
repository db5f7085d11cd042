#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

// Right-to-left layouts of labels, on top of ArabicShaper: greedy
// packing of words in reading order, each packed line then put into visual order, so that a
// multi-line Arabic text reads from its top right on a renderer that draws left to right.
namespace platform::rtl {

// Width of a text in the label's font, style and the size the caller measures at.
using Measure = std::function<float(std::string_view)>;

// One paragraph (no "\n"): shaped in reading order (diacritics dropped, Arabic-Indic digits
// when `arabicDigits`), split at every single space, packed greedily into lines no wider than
// `width` (a word wider than that stands alone and is never split), each line in visual order.
// Each word is measured once. For a pure-Arabic paragraph the lines equal those of shaping the
// paragraph, reversing its words, packing them and reversing each line's words back.
std::vector<std::string> PackParagraph(std::string_view paragraph, float width,
                                       const Measure& measure, bool arabicDigits = true);

// Every "\n" paragraph of `text` packed on its own; lines joined with `lineBreak`, paragraphs
// with "\n". Text without Arabic letters comes back unchanged.
std::string Wrap(std::string_view text, float width, const Measure& measure,
                 const std::string& lineBreak, bool arabicDigits = true);

// Shaping (diacritics dropped) and visual order of a text that carries markup tags ("<c=...>",
// "<b>", "<link=...>", their closing forms, "<clear>"): the tags are kept around the letters
// they enclose, reopened where the visual order splits their span. When `width` is positive
// and the text needs more than one line, it is packed as Wrap does, with "\n" between lines.
std::string ShapeMarkedUp(std::string_view text, bool arabicDigits, float width = 0,
                          const Measure& measure = nullptr);

}  // namespace platform::rtl
