/*
 * Recolours a tree of scene objects from one palette to another by matching colours, since the
 * objects do not record which role a colour came from. Restyle walks the tree from its root, and
 * Restyled translates each colour it meets.
 */
#include "app/appearance/Restyle.h"

#include "engine/scene/SceneObject.h"
#include "engine/widgets/Image.h"
#include "engine/widgets/Label.h"
#include "engine/widgets/ParticleEffect.h"
#include "engine/widgets/RichTextLabel.h"

namespace theme {
namespace {

// Opacity is left out so that a faded use of a role's colour still matches it.
bool SameRgb(const engine::Color& a, const engine::Color& b) {
  return a.r == b.r && a.g == b.g && a.b == b.b;
}

void RestyleObject(engine::SceneObject& object, const Palette& from, const Palette& to) {
  if (auto* image = object.GetComponent<engine::Image>())
    image->color = Restyled(image->color, from, to);
  if (auto* effect = object.GetComponent<engine::ParticleEffect>())
    effect->color = Restyled(effect->color, from, to);
  if (auto* label = object.GetComponent<engine::Label>())
    label->color = Restyled(label->color, from, to);
  if (auto* rich = object.GetComponent<engine::RichTextLabel>()) {
    for (auto& [name, color] : rich->colorPresets) color = Restyled(color, from, to);
    rich->linkColor = Restyled(rich->linkColor, from, to);
    rich->mutedColor = Restyled(rich->mutedColor, from, to);
    // The presets were changed in place, so the label is told once all of them are done.
    rich->PresetsChanged();
  }
  for (auto& child : object.Children()) RestyleObject(*child, from, to);
}

}  // namespace

engine::Color Restyled(engine::Color color, const Palette& from, const Palette& to) {
  // The first matching role wins. If two roles share a colour in the old palette, both uses take
  // the new colour of the one listed earlier in kRoles.
  for (auto role : kRoles) {
    const engine::Color& was = from.*role;
    if (!SameRgb(color, was)) continue;
    engine::Color now = to.*role;
    now.a = color.a;
    return now;
  }
  return color;
}

void Restyle(engine::SceneObject& root, const Palette& from, const Palette& to) {
  RestyleObject(root, from, to);
}

}  // namespace theme
