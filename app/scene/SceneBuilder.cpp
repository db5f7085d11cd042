#include "app/scene/SceneBuilder.h"

#include "app/scene/Theme.h"

namespace scene {

engine::SceneObject& Panel(engine::SceneObject& parent, const std::string& name,
                           const engine::RectTransform& rect, engine::Color color) {
  auto& object = parent.AddChild(name);
  object.transform = rect;
  object.AddComponent<engine::Image>().color = color;
  return object;
}

void AddPresets(engine::RichTextLabel& label) {
  label.colorPresets["Copy"] = theme::kText;
  label.colorPresets["Title"] = theme::kAccent;
  label.colorPresets["blue"] = theme::kLink;
}

engine::RichTextLabel& Text(engine::SceneObject& parent, const std::string& name,
                            const engine::RectTransform& rect, float size, engine::Color color,
                            engine::TextAlign align) {
  auto& object = parent.AddChild(name);
  object.transform = rect;
  auto& label = object.AddComponent<engine::RichTextLabel>();
  label.fontSize = size;
  label.color = color;
  label.alignment = align;
  AddPresets(label);
  return label;
}

engine::Button& ButtonWithIcon(engine::SceneObject& parent, const std::string& name,
                               const engine::RectTransform& rect, const std::string& picture,
                               engine::Color color) {
  auto& object = Panel(parent, name, rect, color);
  object.GetComponent<engine::Image>()->picture = picture;
  return object.AddComponent<engine::Button>();
}

engine::Button& ButtonWithLabel(engine::SceneObject& parent, const std::string& name,
                                const engine::RectTransform& rect, const std::string& caption,
                                engine::Color color) {
  auto& object = Panel(parent, name, rect, color);
  object.GetComponent<engine::Image>()->cornerRadius = rect.sizeDelta.y / 2;
  auto& button = object.AddComponent<engine::Button>();
  Text(object, "Caption", engine::RectTransform::Fill(), theme::kSmallSize, theme::kText,
       engine::TextAlign::MiddleCenter)
      .SetText(caption);
  return button;
}

}  // namespace scene
