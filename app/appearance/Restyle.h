#pragma once

#include "app/scene/Theme.h"
#include "engine/core/Math.h"

namespace engine {
class SceneObject;
}

namespace theme {

// The colour `color` takes when the screen goes from palette `from` to `to`: a colour of one
// of `from`'s roles becomes that role's colour in `to`, keeping its own opacity (so a faded
// surface stays as faded); any other colour (white, a picture's tint, the camera's black) stays.
engine::Color Restyled(engine::Color color, const Palette& from, const Palette& to);

// Restyles every image, label, rich-text preset, Markdown colour and particle effect under
// `root`, active or not, from palette `from` to `to`.
void Restyle(engine::SceneObject& root, const Palette& from, const Palette& to);

// The colours of the palette's roles, for walking them.
inline constexpr engine::Color Palette::*kRoles[] = {
    &Palette::background,
    &Palette::surface,
    &Palette::surfaceRaised,
    &Palette::accent,
    &Palette::accentFill,
    &Palette::onAccent,
    &Palette::icon,
    &Palette::text,
    &Palette::textMuted,
    &Palette::userBubble,
    &Palette::assistantBubble,
    &Palette::link,
    &Palette::failure,
    &Palette::failureInk,
    &Palette::codePanel,
    &Palette::scrim,
    &Palette::star,
    &Palette::halo,
};

}  // namespace theme
