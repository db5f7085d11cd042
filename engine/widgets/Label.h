#pragma once

#include <memory>
#include <string>

#include "engine/core/Event.h"
#include "engine/core/Math.h"
#include "engine/scene/Component.h"
#include "engine/text/TextLayout.h"

namespace engine {

enum class TextAlign {
  TopLeft,
  TopCenter,
  TopRight,
  MiddleLeft,
  MiddleCenter,
  MiddleRight,
  BottomLeft,
  BottomCenter,
  BottomRight
};

// A plain text label. Its text is drawn as it stands.
class Label : public Component {
 public:
  Color color{1, 1, 1, 1};
  float fontSize = 28;
  bool bold = false;
  bool wrap = true;
  float lineSpacing = 1.0f;
  TextAlign alignment = TextAlign::TopLeft;

  const std::string& Text() const { return text_; }
  virtual void SetText(std::string text);
  // Sets a text shaped for display (Arabic presentation forms in visual order, lines packed to
  // the label's width) together with the text as written, which LogicalText() gives for as
  // long as the shaped text stands.
  void SetShapedText(std::string shaped, std::string logical);
  // The text as written: what was handed to SetShapedText when Text() is still that shaped
  // form, else Text(). What assistive technology and copying read.
  const std::string& LogicalText() const {
    return logicalRevision_ == revision_ ? logical_ : text_;
  }
  // Raised after the text has changed.
  Event<> onTextChanged;
  // Bumped on every change, so caches can tell the text moved on.
  unsigned Revision() const { return revision_; }

  // What the renderer last drew for this label when the text had to be shaped for display
  // (LabelDisplayText keeps it): the revision and width it was made for, and the text.
  struct DisplayCache {
    unsigned revision = ~0u;
    float width = -1;
    float fontSize = 0;
    bool bold = false;
    std::string text;
    // Whether the text of revision `checkedRevision` needs shaping at all.
    unsigned checkedRevision = ~0u;
    bool needsShaping = false;
  };
  mutable DisplayCache displayCache;

  // The label's last layout (LabelLayout keeps it), valid for the revision, the text laid out
  // and the style it was made for.
  struct LayoutCache {
    unsigned revision = ~0u;
    const char* text = nullptr;
    size_t size = 0;
    TextStyle style;
    std::shared_ptr<const TextLayoutResult> result;
  };
  mutable LayoutCache layoutCache;

 protected:
  // Replaces the text (the caller has compared it already), bumps the revision and raises
  // onTextChanged.
  void AssignText(std::string text);
  // Called when SetShapedText gave a new text as written while the shaped text stayed the same.
  virtual void LogicalTextChanged() {}
  std::string text_;
  unsigned revision_ = 0;

 private:
  std::string logical_;
  unsigned logicalRevision_ = ~0u;
};

}  // namespace engine
