#pragma once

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

  void ScaleBackground(const std::string& message);
  // 6 plus the number of line feeds in the message.
  int CalculateLineCount(const std::string& message) const;
};
