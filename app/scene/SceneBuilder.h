#pragma once

#include <string>

#include "engine/runtime/Runtime.h"
#include "engine/scene/SceneObject.h"
#include "engine/widgets/Button.h"
#include "engine/widgets/Image.h"
#include "engine/widgets/RichTextLabel.h"

// Small helpers that keep the scene files reading like a scene description.
namespace scene {

engine::SceneObject& Panel(engine::SceneObject& parent, const std::string& name,
                           const engine::RectTransform& rect, engine::Color color);
engine::RichTextLabel& Text(engine::SceneObject& parent, const std::string& name,
                            const engine::RectTransform& rect, float size, engine::Color color,
                            engine::TextAlign align = engine::TextAlign::TopLeft);
engine::Button& ButtonWithIcon(engine::SceneObject& parent, const std::string& name,
                               const engine::RectTransform& rect, const std::string& picture,
                               engine::Color color);
engine::Button& ButtonWithLabel(engine::SceneObject& parent, const std::string& name,
                                const engine::RectTransform& rect, const std::string& caption,
                                engine::Color color);
// The colour presets every rich-text label of the app knows.
void AddPresets(engine::RichTextLabel& label);

}  // namespace scene
