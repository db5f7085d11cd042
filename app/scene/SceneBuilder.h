#pragma once

#include <string>

#include "engine/runtime/Runtime.h"
#include "engine/scene/SceneObject.h"
#include "engine/widgets/Accessible.h"
#include "engine/widgets/Button.h"
#include "engine/widgets/Image.h"
#include "engine/widgets/RichTextLabel.h"
#include "engine/widgets/Tween.h"

class UIManager;

// Small helpers that keep the scene files reading like a scene description.
namespace scene {

// A rectangle as wide as its parent less `inset`, `height` tall, with its pivot at the
// parent's height fraction `anchorY` (plus `offset`).
engine::RectTransform AcrossParent(float anchorY, engine::Vec2 pivot, float height, float inset,
                                   engine::Vec2 offset = {});
// A rectangle as tall as its parent less `inset`, `width` wide, at the width fraction
// `anchorX` (plus `offset`).
engine::RectTransform DownParent(float anchorX, engine::Vec2 pivot, float width, float inset,
                                 engine::Vec2 offset = {});
// An object showing a filled rectangle, rounded by `radius`.
engine::SceneObject& Panel(engine::SceneObject& parent, const std::string& name,
                           const engine::RectTransform& rect, engine::Color color,
                           float radius = 0);
engine::RichTextLabel& Text(engine::SceneObject& parent, const std::string& name,
                            const engine::RectTransform& rect, float size, engine::Color color,
                            engine::TextAlign align = engine::TextAlign::TopLeft);
// A picture drawn in its own colours (white keeps them), centred in the parent. It does not
// take taps, so a tap on it reaches the button under it.
engine::Image& Icon(engine::SceneObject& parent, const std::string& picture, float size,
                    engine::Color color = {1, 1, 1, 1});
// A round button: a filled disc with a light line icon over it.
engine::Button& IconButton(engine::SceneObject& parent, const std::string& name,
                           const engine::RectTransform& rect, const std::string& picture,
                           engine::Color background);
// A pill-shaped button with a caption (and an icon before it when `picture` is given).
engine::Button& ButtonWithLabel(engine::SceneObject& parent, const std::string& name,
                                const engine::RectTransform& rect, const std::string& caption,
                                engine::Color color, const std::string& picture = "");
// Gives the label the text of `languageTag` in the interface language's document at scene
// start (its own text stays where the document has none). Returns the label.
engine::Label& Localise(engine::Label& label, const std::string& languageTag);
// Makes the label's text fit its box in every language: a text that would pass it is drawn
// smaller (down to 70 % of the label's size). Localised labels and button captions have it.
engine::Label& FitText(engine::Label& label);
// The same for the caption of a button made by ButtonWithLabel.
engine::Button& Localise(engine::Button& button, const std::string& languageTag);
// Gives a control that shows no caption (an icon, a picture) the name a screen reader says:
// the text of `languageTag` in the interface language's document from scene start, else
// `english`. Returns the object's Accessible, for a role or states.
engine::Accessible& Name(engine::SceneObject& object, const std::string& english,
                         const std::string& languageTag);
engine::Accessible& Name(engine::Component& control, const std::string& english,
                         const std::string& languageTag);
// The object's Accessible, added when it has none.
engine::Accessible& AccessibleOf(engine::SceneObject& object);
// Gives a container a role of its own (a list, a dialog) for assistive technology.
engine::Accessible& Role(engine::SceneObject& object, platform::a11y::Role role);
// Leaves decoration (a backdrop that closes a sheet with a close button of its own) out of
// the accessible tree.
void Decoration(engine::SceneObject& object);
// A label showing text from the model or the user rendered as Markdown: its links open in
// the browser and its code blocks copy.
void MarkdownLabel(engine::RichTextLabel& label, UIManager& ui);
// The colour presets every rich-text label of the app knows.
void AddPresets(engine::RichTextLabel& label);
// Draws at most `maxLines` lines of the label's content (the text after the app's markup),
// line breaks folded into spaces and an ellipsis where it is cut. The label keeps the text as
// set; only what is drawn is shortened. The label needs a fixed width (both anchors equal).
// A preview of MarkdownWords takes the content as Markdown and shows its plain words.
enum class Preview { AsWritten, MarkdownWords };
void ClampLines(engine::RichTextLabel& label, int maxLines, Preview preview = Preview::AsWritten);

// Poses for the panels' tweens.
engine::TweenPose Shown();
engine::TweenPose Moved(engine::Vec2 offset, float opacity = 1, float scale = 1);
// A clip that runs to `to` and back for as long as it is shown, `halfPeriod` seconds each way.
engine::TweenClip Loop(engine::TweenPose to, float halfPeriod);
// The same while the animator's bool `name` is true.
engine::TweenClip LoopWhile(const std::string& name, engine::TweenPose to, float halfPeriod);

}  // namespace scene
