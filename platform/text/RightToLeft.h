#pragma once

#include <cstdint>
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

// Wrap for a text that grows at its end, as a streamed answer does: it gives what Wrap gives,
// but when the text begins with the text it was given last time (in the same width, line
// break and digits, and measured alike: `measureKey` names the measure), the lines made then
// are kept up to the last two of the last paragraph, and packing starts again there. An
// update then costs what its last lines cost, however long the text is.
class GrowingWrap {
 public:
  const std::string& Wrap(std::string_view text, float width, const Measure& measure,
                          uint64_t measureKey, const std::string& lineBreak,
                          bool arabicDigits = true);

 private:
  std::string input_;    // the text given last
  std::string output_;   // what it was wrapped to
  bool arabic_ = false;  // whether it had Arabic letters (else it came back unchanged)
  float width_ = -1;
  uint64_t measureKey_ = 0;
  std::string lineBreak_;
  bool arabicDigits_ = true;
  // Where packing starts again: a byte of the input (at the start of a line, after a space or
  // at a paragraph's start), the byte of the output where that line stands, and the direction
  // of the paragraph's text before it (-1 none yet, 0 left to right, 1 right to left).
  size_t resumeInput_ = 0;
  size_t resumeOutput_ = 0;
  int resumeDirection_ = -1;
};

// Shaping (diacritics dropped) and visual order of a text that carries markup tags ("<c=...>",
// "<b>", "<link=...>", their closing forms, "<clear>"): the tags are kept around the letters
// they enclose, reopened where the visual order splits their span. When `width` is positive
// and the text needs more than one line, it is packed as Wrap does, with "\n" between lines.
std::string ShapeMarkedUp(std::string_view text, bool arabicDigits, float width = 0,
                          const Measure& measure = nullptr);

}  // namespace platform::rtl
