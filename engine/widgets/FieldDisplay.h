#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/Math.h"
#include "engine/text/TextLayout.h"

namespace engine {

class InputField;
class Label;

// How a field whose text holds Arabic letters is shown while it is being edited: the letters
// joined in their contextual forms, each line in visual order (a paragraph reads from the right
// when its first strong letter does), lines packed in reading order at the label's width. The
// field keeps its text as written; this maps between the two, so that the caret, the selection
// and the pointer work on what is drawn. Coordinates are the label's units, as in its
// TextLayoutResult, with `originX` added to every x.
struct FieldDisplay {
  // The lines drawn, in visual order, joined by "\n", and their layout (no wrapping: the
  // lines are packed already).
  std::string text;
  std::shared_ptr<const TextLayoutResult> layout;
  // Added to the layout's x so that the lines stand as the label aligns them in its width.
  float originX = 0;

  // Per UTF-16 unit of the field's text: the display unit drawing it, its display line and
  // whether it reads from the right.
  std::vector<int32_t> displayUnit;
  std::vector<int32_t> lineOf;
  std::vector<uint8_t> rightToLeft;
  // Units that draw nothing (a line break, the spaces a line was wrapped at), and the first
  // units of surrogate pairs.
  std::vector<uint8_t> hidden;
  std::vector<uint8_t> highSurrogate;
  // Per display line: its first and one past its last unit of the field's text, and whether
  // its paragraph reads from the right.
  struct Line {
    int32_t from = 0;
    int32_t to = 0;
    bool rightToLeft = false;
  };
  std::vector<Line> lines;

  // The display line the caret stands on before UTF-16 unit `index` of the field's text.
  int CaretLine(int32_t index) const;
  // The caret's x before UTF-16 unit `index` (its end for the text's length).
  float CaretX(int32_t index) const;
  // The caret index nearest to (x, y), in the label's units from its top-left corner (the
  // field's scrolling taken off already).
  int32_t IndexAt(float x, float y) const;
  // The left and right of the glyph drawing unit `index` of the field's text.
  Rect GlyphBox(int32_t index) const;
};

// Whether a field with this text is drawn through a FieldDisplay while it is edited.
bool FieldNeedsDisplay(const std::string& text);

// The display of `field`'s text in `label` `width` units wide, kept until the text, the width or
// the style changes; null when the text needs none (no Arabic letters).
std::shared_ptr<const FieldDisplay> DisplayOfField(const InputField& field, const Label& label,
                                                   float width);

}  // namespace engine
