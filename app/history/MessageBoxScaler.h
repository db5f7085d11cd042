#pragma once

#include <cstddef>
#include <string>

#include "engine/core/Ref.h"
#include "engine/scene/Component.h"
#include "engine/scene/SceneObject.h"
#include "engine/widgets/RichTextLabel.h"

// Sizes a chat bubble to its message.
class MessageBoxScaler : public engine::Component {
 public:
  engine::Ref<engine::SceneObject> backgroundRect;
  engine::Ref<engine::SceneObject> textRect;
  engine::Ref<engine::SceneObject> imageRect;
  engine::Ref<engine::SceneObject> parentRect;
  engine::Ref<engine::RichTextLabel> text;

  // Sets the message on the text and sizes the bubble for it.
  void ScaleBackground(const std::string& message);
  // 6 plus the number of line feeds in the message.
  int CalculateLineCount(const std::string& message) const;

 private:
  // What the last message set on the text measured: its bytes, UTF-16 units and line feeds,
  // and the text's revision after it was set.
  unsigned measuredRevision_ = ~0u;
  size_t measuredBytes_ = 0;
  size_t measuredUnits_ = 0;
  size_t measuredLineBreaks_ = 0;
};

// Shows `message` in a chat bubble made from the bubble template: its frame (child 0) sizes the
// bubble and sets the text (child 1).
void ShowMessageInBubble(engine::SceneObject& bubble, const std::string& message);
