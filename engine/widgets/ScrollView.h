#pragma once

#include "engine/core/Event.h"
#include "engine/core/Ref.h"
#include "engine/scene/Component.h"
#include "engine/widgets/ScrollBar.h"

namespace engine {

class SceneObject;

// A vertical scroll view. Its object is the viewport: what lies outside it is clipped when
// drawn and cannot be tapped. The content hangs from the viewport's top edge and moves up as
// the view scrolls; its height is its own, or, when the content carries a label, the height
// of the laid-out text (at least the viewport's).
//
// With a vertical scroll bar, the bar's value is where the view stands: 1 at the top of the
// content and 0 at its end, so a bar held at 0 keeps the end in view while the content
// grows. The bar's size is set to the visible fraction of the content.
//
// A horizontal view scrolls sideways instead: the content hangs from the viewport's left edge,
// keeps its own width and moves left as the view scrolls (it takes no scroll bar).
class ScrollView : public Component {
 public:
  Ref<SceneObject> content;
  bool horizontal = false;
  Ref<ScrollBar> verticalScrollbar;
  // Canvas units one wheel notch scrolls.
  float wheelStep = 90;
  // The user moved the view: a drag or a wheel notch (not a change made by code).
  Event<> onUserScroll;

  // How far the content is scrolled up, from 0 (its top in view) to MaxOffset().
  float Offset() const;
  float MaxOffset() const;
  // Moves the content up by `delta` units (down when negative), clamped.
  void ScrollBy(float delta);
  void SetOffset(float offset);
  // The content's height (width, when horizontal) as last arranged.
  float ContentHeight() const { return contentHeight_; }

  // Sizes and places the content; runs each frame, and may be called after a change to see
  // its effect at once.
  void Arrange();
  void Update() override { Arrange(); }
  void Awake() override { Arrange(); }

 private:
  float ViewportHeight() const;
  float ViewportWidth() const;
  float offset_ = 0;  // used without a scroll bar
  float contentHeight_ = 0;
};

}  // namespace engine
