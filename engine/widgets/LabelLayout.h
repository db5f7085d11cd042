#pragma once

#include <memory>
#include <string_view>

#include "engine/core/Math.h"
#include "engine/text/RichLayout.h"
#include "engine/text/TextLayout.h"
#include "engine/widgets/InputField.h"
#include "engine/widgets/Label.h"

namespace engine {

// How a label is laid out: the one place that turns a label's fields and rectangle into a
// text style, so that the window draws what layout questions answer. Sizes are the label's
// own units: its rectangle before the scales of it and its parents.

// The text a label lays out and draws: the plain text of a rich-text label, else its text.
std::string_view LabelDrawnText(const Label& label);

// The text drawn for a label `width` wide: its drawn text, except that logical Arabic text is
// shaped for display (letters joined, each line in visual order, lines packed in reading order
// at the label's size so that they read from the top right). Text without Arabic letters or
// already shaped (the labels the app lays out itself) is drawn as it stands. `shaped` (when
// given) tells which. Kept per label until its text or width changes.
std::string_view LabelDisplayText(const Label& label, float width, bool* shaped = nullptr);

// The style for a label whose unscaled rectangle is width × height.
TextStyle LabelTextStyle(const Label& label, float width, float height);

// Where the laid-out lines start inside the box, in the label's units: 0 unless the label
// does not wrap and is centred or right-aligned (its lines are then aligned to the widest).
float LabelOriginX(const Label& label, const TextLayoutResult& layout, float width);

// The input field whose visible text `label` is (the field's own child), or null.
const InputField* FieldOfLabel(const Label& label);

// How far down (label units; negative is up) a field's text is moved when it is taller than
// the box of height `height`: whole lines from the box's top, starting at the field's first
// shown line, which moves only as far as it must to keep the caret's line in the box and no
// line left empty below the text. 0 when the text fits.
// `caretLine` is the caret's line in `layout` when the caller knows it (a FieldDisplay's).
float FieldScrollY(const InputField& field, const TextLayoutResult& layout, float height,
                   int caretLine = -1);

// `text` (the label's drawn or display text) laid out in `style`, kept on the label: asked
// again with the label's text unchanged, the same text and the same style, it costs no more
// than a few comparisons.
std::shared_ptr<const TextLayoutResult> LayOutLabelText(const Label& label, std::string_view text,
                                                        const TextStyle& style);

// The label laid out in its current rectangle (WorldRect divided by WorldScale).
std::shared_ptr<const TextLayoutResult> LayOutLabel(const Label& label);

// A Markdown label rendered in its current rectangle's width, or null for other labels.
std::shared_ptr<const RichLayoutResult> RenderLabel(const Label& label);

// How far down (label units) rendered Markdown starts in a box of `height`: the label's
// vertical alignment applied to the rendered height.
float RenderedOffsetY(const Label& label, const RichLayoutResult& rendered, float height);

// The height of the label's text as drawn: its rendered Markdown or its laid-out text.
float LabelTextHeight(const Label& label);

}  // namespace engine
