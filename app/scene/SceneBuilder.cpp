/*
 * Builds the parts of an interface scene: rectangles, panels, labels, icons and buttons in the
 * theme's colours, with accessible names, Markdown labels, clamped previews and tween clips.
 * Larger builders stack on smaller ones: a button is a Panel with an Icon or a Text child, and
 * theme colours come from the palette that is current at the call. What can only be settled later
 * is left to components attached here, which measure captions on update or read the language
 * document at start. Clamping works instead through a filter hung on the label, which shortens
 * only what is drawn.
 */
#include "app/scene/SceneBuilder.h"

#include <algorithm>
#include <set>

#include "app/chat/UIManager.h"
#include "app/scene/Theme.h"
#include "app/settings/LanguageController.h"
#include "app/settings/SettingsManager.h"
#include "engine/text/RichDocument.h"
#include "engine/text/TextLayout.h"
#include "engine/widgets/LabelLayout.h"
#include "platform/xml/XmlDocument.h"

namespace scene {
namespace {

// The start of the UTF-8 character before `at`.
size_t PreviousCharacter(const std::string& text, size_t at) {
  if (at == 0) return 0;
  // Continuation bytes have the form 10xxxxxx, so the walk stops at a lead byte. In a text of "a"
  // and a two-byte letter, 3 gives 1, and 1 gives 0.
  --at;
  while (at > 0 && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) --at;
  return at;
}

// The text that markup of the app's own draws: its tags left out.
std::string DrawnMarkup(const std::string& markup) {
  // Only the tags listed below are dropped; any other '<' is text the reader sees. "<b>Hi</b> <3"
  // gives "Hi <3": the last '<' has no '>', so its inner text stays empty and matches no tag.
  std::string drawn;
  for (size_t i = 0; i < markup.size(); ++i) {
    if (markup[i] == '<') {
      const size_t close = markup.find('>', i);
      const std::string inner =
          close == std::string::npos ? std::string() : markup.substr(i + 1, close - i - 1);
      if (inner.rfind("c=", 0) == 0 || inner.rfind("e2=", 0) == 0 || inner == "/c" ||
          inner == "clear" || inner == "b" || inner == "/b" || inner == "/e2") {
        // The loop's own increment then steps past the '>'.
        i = close;
        continue;
      }
    }
    drawn.push_back(markup[i]);
  }
  return drawn;
}

void TrimEnd(std::string& text) {
  while (!text.empty() && text.back() == ' ') text.pop_back();
}

// Keeps a button's icon just before its centred caption, for whatever text the caption has
// now (a translation is set only when the button first shows).
class IconBesideCaption : public engine::Component {
 public:
  engine::Ref<engine::SceneObject> icon;
  engine::Ref<engine::Label> caption;
  // Must equal the left inset of the caption's rectangle, or the pair is no longer centred.
  float iconSpace = 0;

  void Update() override { Place(); }
  void Place() {
    auto* label = caption.Get();
    auto* object = icon.Get();
    // Measuring text on every update would be wasteful, so the icon moves only when the text or
    // the font size differs from what it was last placed for. The size matters because ShrinkToFit
    // may change it after the first placing.
    if (!label || !object ||
        (placed_ && label->Text() == placedFor_ && label->fontSize == placedSize_))
      return;
    placed_ = true;
    placedFor_ = label->Text();
    placedSize_ = label->fontSize;
    const float width = engine::TextWidth(placedFor_, label->fontSize, label->bold);
    // The pair is caption plus iconSpace wide, and 18 is half of the 36-unit icon. With a caption
    // of 100 and iconSpace 44 the pair starts at -72 and the icon's centre is at -54; the caption,
    // centred in a box inset by 44, starts at -28, which leaves the 8-unit gap.
    object->transform.anchoredPosition.x = -(width + iconSpace) / 2 + 18;
  }

 private:
  bool placed_ = false;
  std::string placedFor_;
  float placedSize_ = 0;
};

// Makes its label's text fit the label's box whatever the language: when the text as laid
// out (with the real font) is wider than a one-line box or taller than a wrapping one, the
// font gets smaller, a point at a time, down to kSmallest of the size the scene gave it.
// Measured again whenever the text or the box's size changes.
class ShrinkToFit : public engine::Component {
 public:
  static constexpr float kSmallest = 0.7f;
  engine::Ref<engine::Label> label;

  void Update() override { Fit(); }
  void Fit() {
    auto* text = label.Get();
    if (!text) return;
    const engine::Rect rect = text->gameObject().WorldRect();
    const engine::Vec2 scale = text->gameObject().WorldScale();
    // A zero scale cannot be divided by. Nothing is recorded here, so the fit is tried again on
    // the next update.
    if (scale.x <= 0 || scale.y <= 0) return;
    // Dividing by the scale brings the box back to the label's own units, so a panel that is
    // scaled while it opens does not change the font.
    const engine::Vec2 box{rect.width / scale.x, rect.height / scale.y};
    if (text->Revision() == fittedRevision_ && box.x == fittedBox_.x && box.y == fittedBox_.y)
      return;
    // Taken once, at the first fit. Later fits start from this size again, so a shorter text can
    // grow back; a font size set from elsewhere after that is overwritten at the next fit.
    if (baseSize_ == 0) baseSize_ = text->fontSize;
    text->fontSize = baseSize_;
    auto fits = [&] {
      auto layout = engine::LayOutLabel(*text);
      // A label without a layout counts as fitting, and one unit of excess is tolerated. From a
      // base of 28 the floor is 19.6, so the loop below stops at 20 at the latest, even if the
      // text is still too big.
      return !layout || (text->wrap ? layout->height <= box.y + 1 : layout->width <= box.x + 1);
    };
    while (!fits() && text->fontSize - 1 >= baseSize_ * kSmallest) text->fontSize -= 1;
    // Read after the loop, so that a revision changed by the sizing itself does not cause another
    // fit.
    fittedRevision_ = text->Revision();
    fittedBox_ = box;
  }

 private:
  float baseSize_ = 0;
  unsigned fittedRevision_ = ~0u;
  engine::Vec2 fittedBox_{-1, -1};
};

// Writes its object's accessible name from the language document at scene start.
class AccessibleNameController : public engine::Component {
 public:
  std::string languageTag;

  void Start() override {
    const auto& doc = SettingsManager::languageDocument;
    auto* accessible = gameObject().GetComponent<engine::Accessible>();
    // On each early return, and when the document has no text for the tag, the English name given
    // by Name stays.
    if (!doc || !accessible || languageTag.empty()) return;
    std::string text = doc->InnerText(languageTag).value_or("");
    if (!text.empty()) accessible->accessibleName = std::move(text);
  }
};

}  // namespace

engine::Accessible& AccessibleOf(engine::SceneObject& object) {
  // Reusing the component lets Name, Role and Decoration be applied to one object in any order,
  // each setting its own field.
  if (auto* accessible = object.GetComponent<engine::Accessible>()) return *accessible;
  return object.AddComponent<engine::Accessible>();
}

engine::Accessible& Name(engine::SceneObject& object, const std::string& english,
                         const std::string& languageTag) {
  auto& accessible = AccessibleOf(object);
  accessible.accessibleName = english;
  // Naming an object again replaces the tag instead of adding a second controller that would
  // compete with the first.
  auto* controller = object.GetComponent<AccessibleNameController>();
  if (!controller) controller = &object.AddComponent<AccessibleNameController>();
  controller->languageTag = languageTag;
  return accessible;
}

engine::Accessible& Name(engine::Component& control, const std::string& english,
                         const std::string& languageTag) {
  return Name(control.gameObject(), english, languageTag);
}

engine::Accessible& Role(engine::SceneObject& object, platform::a11y::Role role) {
  auto& accessible = AccessibleOf(object);
  accessible.role = role;
  return accessible;
}

void Decoration(engine::SceneObject& object) { AccessibleOf(object).hidden = true; }

engine::RectTransform AcrossParent(float anchorY, engine::Vec2 pivot, float height, float inset,
                                   engine::Vec2 offset) {
  engine::RectTransform t;
  t.anchorMin = {0, anchorY};
  t.anchorMax = {1, anchorY};
  t.pivot = pivot;
  // The anchors span the parent's width, so x is a difference from it: an inset of 48 in a parent
  // 750 wide gives 702. ClampLines reads this field as a width and so cannot work with such a
  // rectangle.
  t.sizeDelta = {-inset, height};
  t.anchoredPosition = offset;
  return t;
}

engine::RectTransform DownParent(float anchorX, engine::Vec2 pivot, float width, float inset,
                                 engine::Vec2 offset) {
  engine::RectTransform t;
  t.anchorMin = {anchorX, 0};
  t.anchorMax = {anchorX, 1};
  t.pivot = pivot;
  // Here the height is the difference. The button builders round their corners by half of
  // sizeDelta.y, so they need a rectangle of fixed height instead.
  t.sizeDelta = {width, -inset};
  t.anchoredPosition = offset;
  return t;
}

engine::SceneObject& Panel(engine::SceneObject& parent, const std::string& name,
                           const engine::RectTransform& rect, engine::Color color, float radius) {
  auto& object = parent.AddChild(name);
  object.transform = rect;
  auto& image = object.AddComponent<engine::Image>();
  image.color = color;
  image.cornerRadius = radius;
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

engine::Image& Icon(engine::SceneObject& parent, const std::string& picture, float size,
                    engine::Color color) {
  auto& object = parent.AddChild("Icon");
  object.transform = engine::RectTransform::At({0.5f, 0.5f}, {0, 0}, {size, size});
  auto& image = object.AddComponent<engine::Image>();
  image.picture = picture;
  image.color = color;
  image.preserveAspect = true;
  image.raycastTarget = false;
  // Arrows and sound waves point along the reading direction and turn with it; the other
  // pictures (play, the camera, a clock) read the same both ways.
  static const std::set<std::string> kDirectional = {"pictures/back.png", "pictures/send.png",
                                                     "pictures/speaker_on.png",
                                                     "pictures/speaker_off.png"};
  // Matched by the exact path, so a new picture that points along the reading direction has to be
  // added to the set.
  image.mirrorsWithLayout = kDirectional.contains(picture);
  return image;
}

engine::Button& IconButton(engine::SceneObject& parent, const std::string& name,
                           const engine::RectTransform& rect, const std::string& picture,
                           engine::Color background) {
  // An accent button is filled with the accent's deeper shade, which white is legible on.
  auto& object =
      Panel(parent, name, rect, background == theme::kAccent ? theme::kAccentFill : background,
            rect.sizeDelta.y / 2);
  auto& button = object.AddComponent<engine::Button>();
  Icon(object, picture, theme::kIconSize, theme::kIcon);
  return button;
}

engine::Button& ButtonWithLabel(engine::SceneObject& parent, const std::string& name,
                                const engine::RectTransform& rect, const std::string& caption,
                                engine::Color color, const std::string& picture) {
  // Either accent shade selects the deeper fill with the ink made for it; any other colour is used
  // as given, under the normal text colour.
  const bool accent = color == theme::kAccent || color == theme::kAccentFill;
  auto& object =
      Panel(parent, name, rect, accent ? theme::kAccentFill : color, rect.sizeDelta.y / 2);
  auto& button = object.AddComponent<engine::Button>();
  engine::Color ink = accent ? theme::kOnAccent : theme::kText;
  float iconSpace = 0;
  engine::Image* icon = nullptr;
  if (!picture.empty()) {
    // The icon sits before the caption, the pair centred in the pill.
    iconSpace = 36 + theme::kStep;
    icon = &Icon(object, picture, 36, ink);
  }
  // The name "Caption" is what Localise looks for on a button; change both together.
  auto& label = Text(object, "Caption", engine::RectTransform::Fill(iconSpace, 0, 0, 0),
                     theme::kButtonSize, ink, engine::TextAlign::MiddleCenter);
  label.bold = true;
  label.SetText(caption);
  FitText(label);
  if (icon) {
    auto& beside = object.AddComponent<IconBesideCaption>();
    beside.icon = engine::Ref<engine::SceneObject>(icon->gameObject());
    beside.caption = engine::Ref<engine::Label>(label);
    beside.iconSpace = iconSpace;
    // Placed at once, so the icon does not sit on the caption until the first update.
    beside.Place();
  }
  return button;
}

engine::Label& Localise(engine::Label& label, const std::string& languageTag) {
  // Call this once for a label: each call adds a controller, whereas FitText adds its component
  // only when there is none.
  label.gameObject().AddComponent<LanguageController>().languageTag = languageTag;
  return FitText(label);
}

engine::Label& FitText(engine::Label& label) {
  if (!label.gameObject().GetComponent<ShrinkToFit>())
    label.gameObject().AddComponent<ShrinkToFit>().label = engine::Ref<engine::Label>(label);
  return label;
}

engine::Button& Localise(engine::Button& button, const std::string& languageTag) {
  // A button without such a child, as IconButton makes, is returned unchanged; Name gives it its
  // spoken text.
  if (auto* caption = button.gameObject().FindChild("Caption"))
    if (auto* label = caption->GetComponent<engine::Label>()) Localise(*label, languageTag);
  return button;
}

void ClampLines(engine::RichTextLabel& label, int maxLines, Preview preview) {
  engine::Ref<engine::RichTextLabel> self(label);
  // The filter holds a Ref, not the label itself, and draws the content unchanged if the label is
  // gone or maxLines is below 1.
  label.contentFilter = [self, maxLines, preview](const std::string& content) -> std::string {
    const engine::RichTextLabel* owner = self.Get();
    if (!owner || maxLines < 1) return content;
    std::string body =
        preview == Preview::MarkdownWords ? engine::MarkdownPlainText(content) : content;
    // With the breaks folded, only wrapping makes lines, so the line count depends on the width
    // alone.
    std::replace(body.begin(), body.end(), '\n', ' ');
    std::replace(body.begin(), body.end(), '\r', ' ');
    // Far more than the lines can hold, so that a long answer is not laid out whole.
    size_t budget = 400 * static_cast<size_t>(maxLines);
    if (body.size() > budget) {
      // If the first dropped byte is a continuation byte, the cut is inside a character and moves
      // back to its start. With two lines the budget is 800 bytes; a three-byte character starting
      // at 799 is dropped whole.
      size_t cut = budget;
      while (cut > 0 && (static_cast<unsigned char>(body[cut]) & 0xC0) == 0x80) --cut;
      body.resize(cut);
    }
    const engine::RectTransform& rect = owner->gameObject().transform;
    engine::TextStyle style = engine::LabelTextStyle(*owner, rect.sizeDelta.x, 0);
    engine::TextLayout& layout = engine::TextLayout::Shared();
    // The app's markup before the content (a highlighted match) takes room on the lines too.
    const std::string& text = owner->Text();
    // The content is taken to be the tail of the label's text, so what precedes it is the markup.
    // For "<b>Ann</b>: hi" with the content ": hi", the text before is "Ann".
    const std::string before = text.size() >= content.size()
                                   ? DrawnMarkup(text.substr(0, text.size() - content.size()))
                                   : std::string();
    auto lines = [&](const std::string& s) {
      return layout.Layout(before + s, style)->lines.size();
    };
    auto whole = layout.Layout(before + body, style);
    if (static_cast<int>(whole->lines.size()) <= maxLines) return body;
    const engine::TextLine& last = whole->lines[static_cast<size_t>(maxLines) - 1];
    // Counted from the start of the prefix and body together. With a 3-byte prefix and an end of
    // 78, the first 75 bytes of the body are kept; if the prefix alone fills the lines, only the
    // ellipsis is left.
    const size_t end = last.firstByte + last.byteCount;
    std::string kept = end > before.size() ? body.substr(0, end - before.size()) : std::string();
    const std::string kEllipsis = "\u2026";
    TrimEnd(kept);
    // The ellipsis must fit on the last line too: give up characters until it does.
    while (!kept.empty() && static_cast<int>(lines(kept + kEllipsis)) > maxLines) {
      // Removes a whole UTF-8 character at a time, so the text stays valid and gets shorter on
      // each pass until it fits or is empty.
      kept.resize(PreviousCharacter(kept, kept.size()));
      TrimEnd(kept);
    }
    return kept + kEllipsis;
  };
}

void MarkdownLabel(engine::RichTextLabel& label, UIManager& ui) {
  label.kind = engine::TextKind::Markdown;
  label.codeBackground = theme::kCodePanel;
  label.linkColor = theme::kLink;
  label.mutedColor = theme::kTextMuted;
  // The listeners keep a reference to ui, so it must outlive the label's use of them.
  label.onLinkClicked.AddListener([&ui](const std::string& address) { ui.OpenLink(address); });
  label.onCodeCopied.AddListener([&ui](const std::string& code) { ui.CopyCode(code); });
}

engine::TweenPose Shown() { return {}; }

engine::TweenPose Moved(engine::Vec2 offset, float opacity, float scale) {
  engine::TweenPose pose;
  pose.offset = offset;
  pose.opacity = opacity;
  pose.scale = scale;
  return pose;
}

engine::TweenClip Loop(engine::TweenPose to, float halfPeriod) {
  engine::TweenClip clip;
  clip.when = engine::TweenClip::When::Always;
  clip.to = to;
  clip.duration = halfPeriod;
  clip.ease = engine::Ease::InOutSine;
  // Runs back along the same path instead of jumping to the start, so a full cycle takes twice
  // halfPeriod: 0.5 gives one second.
  clip.pingPong = true;
  return clip;
}

engine::TweenClip LoopWhile(const std::string& name, engine::TweenPose to, float halfPeriod) {
  // Unlike Loop, this names its starting pose, Shown, and runs on the animator's bool rather than
  // at all times.
  engine::TweenClip clip =
      engine::TweenClip::OnBool(name, true, Shown(), to, halfPeriod, engine::Ease::InOutSine);
  clip.pingPong = true;
  return clip;
}

}  // namespace scene
