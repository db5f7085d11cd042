/*
 * Paints a scene graph through an SDL renderer and computes a hash that tells whether painting
 * again would change the result. Draw fits the canvas into the output, walks the scene's objects
 * and passes each to the drawing code of its widgets, then lays the focus ring and tooltip on top.
 * Canvas coordinates have y up and are turned into pixels through the viewport that Draw sets
 * first. Pictures, rounded corners, fonts and glyphs are made on first use and kept in caches,
 * failures included. Fingerprint makes the same walk as Draw but hashes state instead of painting
 * it.
 */
#include "engine/window/SceneRenderer.h"

#include <SDL.h>
#include <SDL_image.h>
#include <SDL_ttf.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <string_view>

#include "engine/input/InputRouter.h"
#include "engine/log/DebugLog.h"
#include "engine/runtime/Runtime.h"
#include "engine/scene/SceneObject.h"
#include "engine/text/TextLayout.h"
#include "engine/text/Utf.h"
#include "engine/widgets/Button.h"
#include "engine/widgets/FieldDisplay.h"
#include "engine/widgets/Image.h"
#include "engine/widgets/InputField.h"
#include "engine/widgets/Label.h"
#include "engine/widgets/LabelLayout.h"
#include "engine/widgets/ParticleEffect.h"
#include "engine/widgets/RichTextLabel.h"
#include "engine/widgets/ScrollBar.h"
#include "engine/widgets/Slider.h"
#include "platform/fonts/EmojiRenderer.h"
#include "platform/fonts/FontLibrary.h"
#include "platform/image/Texture.h"

namespace engine::window {
namespace {

constexpr int kCornerTexture = 64;
// Translucent, and painted before the glyphs, so selected text keeps its full strength.
constexpr Color kSelection{0.35f, 0.6f, 1.f, 0.38f};

// Values outside 0 to 1 saturate instead of wrapping round in the byte; 0.5 becomes 127.5 and
// rounds to 128.
Uint8 Byte(float v) { return static_cast<Uint8>(std::lround(std::clamp(v, 0.f, 1.f) * 255)); }

Color Multiply(Color a, Color b) { return {a.r * b.r, a.g * b.g, a.b * b.b, a.a * b.a}; }

Color Lighten(Color c, float amount) {
  return {c.r + (1 - c.r) * amount, c.g + (1 - c.g) * amount, c.b + (1 - c.b) * amount, c.a};
}

// Packs the face into the top 8 bits, the size into bits 32 to 47 and the code point into the low
// 32. Keys are distinct as long as the face fits in 8 bits and the size in 16; text drawing
// rejects sizes above 4000 before it gets here.
uint64_t GlyphKey(int face, char32_t codePoint, int pixelSize) {
  return (static_cast<uint64_t>(face & 0xFF) << 56) |
         (static_cast<uint64_t>(pixelSize & 0xFFFF) << 32) | static_cast<uint64_t>(codePoint);
}

// Integer pixel edges, so that the pieces of one shape meet without seams or overlaps.
SDL_Rect Snap(const Rect& r) {
  // The edges are rounded, not the size. A box at 0.4 of width 1.2 covers pixels 0 to 2, and a
  // neighbour starting at 1.6 begins at 2, exactly where the first ends.
  int left = static_cast<int>(std::lround(r.x));
  int top = static_cast<int>(std::lround(r.y));
  int right = static_cast<int>(std::lround(r.x + r.width));
  int bottom = static_cast<int>(std::lround(r.y + r.height));
  return {left, top, std::max(0, right - left), std::max(0, bottom - top)};
}

// How much of pixel (x, y) of a top-left corner square of side `radius` lies inside the
// quarter disc centred on the square's bottom-right corner, sampled 4 × 4 times.
float CornerCoverage(int x, int y, float radius) {
  // The samples sit at 1/8, 3/8, 5/8 and 7/8 of the pixel in both directions. For radius 1 and
  // pixel (0, 0), the three samples nearest the outer corner miss the disc, so the result is
  // 13/16.
  int inside = 0;
  for (int sy = 0; sy < 4; ++sy) {
    for (int sx = 0; sx < 4; ++sx) {
      float dx = radius - (x + (sx + 0.5f) / 4), dy = radius - (y + (sy + 0.5f) / 4);
      if (dx * dx + dy * dy <= radius * radius) ++inside;
    }
  }
  return inside / 16.f;
}

// Whether the caret of a focused field shows now: 0.6 s on, 0.4 s off, and on for good once
// nothing has happened for a while (as desktops stop blinking), so a screen at rest holds
// still. While it blinks, the runtime is asked for the frame of its next change.
constexpr double kCaretBlinkSeconds = 10;
bool CaretPhaseOn(Runtime& runtime) {
  // Returning here asks for no further frame, which is what lets an idle screen come to rest.
  if (runtime.clock().Now() - runtime.LastActivityTime() > kCaretBlinkSeconds) return true;
  const double phase = std::fmod(static_cast<double>(SDL_GetTicks()) / 1000.0, 1.0);
  // Asks for a frame at the next change: at phase 0.45 that is 0.15 s away, when the caret goes
  // off, and at phase 0.7 it is 0.3 s away, when it comes back.
  runtime.WakeAt(runtime.Time() + (phase < 0.6 ? 0.6 - phase : 1.0 - phase));
  return phase < 0.6;
}

// FNV-1a over the words of what is drawn.
struct Digest {
  // The FNV-1a starting value and, below, its prime. Because each step multiplies the running
  // value, the order of the Mix calls is part of the result.
  uint64_t value = 14695981039346656037ull;
  void Mix(uint64_t word) {
    value ^= word;
    value *= 1099511628211ull;
  }
  // Hashes the address, which tells which object it is but not what it holds; state that can
  // change in place has to be mixed separately.
  void Mix(const void* pointer) { Mix(reinterpret_cast<uintptr_t>(pointer)); }
  void Mix(float f) {
    uint32_t bits;
    // The bit pattern is hashed, so the smallest change of a float counts, and 0 and -0 differ.
    std::memcpy(&bits, &f, sizeof bits);
    Mix(static_cast<uint64_t>(bits));
  }
  void Mix(bool b) { Mix(static_cast<uint64_t>(b)); }
  void Mix(int i) { Mix(static_cast<uint64_t>(static_cast<uint32_t>(i))); }
  void Mix(Vec2 v) {
    Mix(v.x);
    Mix(v.y);
  }
  void Mix(const Rect& r) {
    Mix(r.x);
    Mix(r.y);
    Mix(r.width);
    Mix(r.height);
  }
  void Mix(Color c) {
    Mix(c.r);
    Mix(c.g);
    Mix(c.b);
    Mix(c.a);
  }
  void Mix(std::string_view text) {
    // The length goes in first so that neighbouring strings cannot run together: "ab" then "c"
    // hashes differently from "a" then "bc".
    Mix(static_cast<uint64_t>(text.size()));
    for (unsigned char c : text) {
      value ^= c;
      value *= 1099511628211ull;
    }
  }
};

}  // namespace

// Hashes the state drawing depends on, object by object in drawing order. When drawing comes to
// depend on something new, it must be mixed in here too, or a change in it alone leaves the value
// the same. Though const, the call can have an effect on the runtime: with a focused field,
// CaretPhaseOn may ask for a wake-up.
uint64_t SceneRenderer::Fingerprint(Runtime& runtime, const InputRouter* input) const {
  Digest d;
  int width = 0, height = 0;
  // A resized output changes the scale and margins of everything drawn, even if the scene itself
  // is untouched.
  SDL_GetRendererOutputSize(renderer_, &width, &height);
  d.Mix(width);
  d.Mix(height);
  const SceneObject* hovered = input ? input->Hovered() : nullptr;
  const SceneObject* pressed = input ? input->Pressed() : nullptr;
  const InputField* focused = input ? input->FocusedField() : nullptr;
  d.Mix(hovered);
  d.Mix(pressed);
  d.Mix(focused);
  d.Mix(runtime.EventDispatcherActive());
  d.Mix(input ? input->KeyFocus() : nullptr);
  d.Mix(runtime.chrome.outside);
  d.Mix(runtime.chrome.focusRing);
  d.Mix(runtime.chrome.scrollHandle);
  // A link's address shows where the pointer rests over it.
  if (input && input->PointerKnown()) d.Mix(input->PointerPosition());
  // With a field in focus the value changes at each blink and with each change of the input
  // method's text.
  if (focused) {
    d.Mix(CaretPhaseOn(runtime));
    d.Mix(std::string_view(input->Composition()));
  }
  // An object's address comes first, then its place, so that swapping two objects in the walk
  // changes the value even when they look alike.
  auto visit = [&](SceneObject& object, const Rect& rect, const DrawPlacement& placement) {
    d.Mix(&object);
    d.Mix(rect);
    d.Mix(placement.scale);
    d.Mix(placement.offset);
    d.Mix(placement.rotation);
    d.Mix(placement.opacity);
    d.Mix(placement.clipped);
    if (placement.clipped) d.Mix(placement.clip);
    if (auto* image = object.GetComponent<Image>()) {
      d.Mix(image->color);
      d.Mix(std::string_view(image->picture));
      // The texture's version stands in for its pixels, which would be too many to hash.
      // TexturePicture goes by the same number when it decides whether to upload again.
      if (const platform::Texture* texture = image->texture.get()) {
        d.Mix(texture->Id());
        d.Mix(texture->Version());
        d.Mix(texture->Empty());
      }
      d.Mix(image->cornerRadius);
      d.Mix(image->preserveAspect);
      d.Mix(object.transform.rotation);
      d.Mix(object.WorldScale());
      // Follows the tinting in DrawImage: a button's own image depends on the button's state and
      // colours, an image directly below a button on whether that button is disabled.
      if (auto* button = object.GetComponent<Button>()) {
        d.Mix(button->interactable);
        d.Mix(button->normalColor);
        d.Mix(button->pressedColor);
        d.Mix(button->disabledColor);
      } else if (const SceneObject* parent = object.Parent()) {
        if (auto* owner = parent->GetComponent<Button>()) {
          d.Mix(owner->interactable);
          d.Mix(owner->disabledColor);
        }
      }
    }
    if (auto* label = object.GetComponent<Label>()) {
      d.Mix(label);
      // The revision stands for the label's content here; the fields after it are mixed by value.
      d.Mix(static_cast<uint64_t>(label->Revision()));
      d.Mix(label->color);
      d.Mix(label->fontSize);
      d.Mix(label->bold);
      d.Mix(label->wrap);
      d.Mix(label->lineSpacing);
      d.Mix(static_cast<int>(label->alignment));
      d.Mix(object.WorldRect());
      d.Mix(object.WorldScale());
      if (auto* rich = dynamic_cast<const RichTextLabel*>(label)) {
        for (const auto& [name, color] : rich->colorPresets) {
          d.Mix(std::string_view(name));
          d.Mix(color);
        }
        d.Mix(static_cast<int>(rich->kind));
        d.Mix(rich->codeBackground);
        d.Mix(rich->linkColor);
        d.Mix(rich->mutedColor);
      }
      // Caret, selection and scroll position belong to the field, not to the label that shows it,
      // so they are reached through the label.
      if (const InputField* field = FieldOfLabel(*label)) {
        d.Mix(std::string_view(field->Text()));
        d.Mix(field->caret);
        d.Mix(field->selectionAnchor);
        d.Mix(field->firstShownLine);
      }
    }
    if (auto* effect = object.GetComponent<ParticleEffect>()) {
      d.Mix(effect->rendererEnabled);
      d.Mix(effect->color);
      // The generation number stands for the whole set of particles, whose positions are not
      // hashed one by one.
      d.Mix(static_cast<uint64_t>(effect->Generation()));
    }
    if (auto* bar = object.GetComponent<ScrollBar>()) {
      d.Mix(bar->size);
      d.Mix(bar->Value());
    }
    if (auto* slider = object.GetComponent<Slider>()) {
      d.Mix(slider->minValue);
      d.Mix(slider->maxValue);
      d.Mix(slider->Value());
      d.Mix(slider->interactable);
    }
  };
  // The same two roots in the same order as in Draw.
  WalkScene(runtime.SceneRoot(), visit);
  WalkScene(runtime.SurvivorRoot(), visit);
  return d.value;
}

// What one Draw knows about the input side.
struct SceneRenderer::Frame {
  Runtime* runtime = nullptr;
  const InputRouter* input = nullptr;
  const SceneObject* hovered = nullptr;
  const SceneObject* pressed = nullptr;
  // The field whose caret and selection are drawn; DrawLabel compares labels with its text
  // component.
  const InputField* focused = nullptr;
  bool caretOn = true;
  bool pointerKnown = false;
  Vec2 pointer{};       // canvas units
  // Filled by DrawRich during the walk and read by DrawTooltip after it. If links of two labels
  // lie under the pointer, the label drawn later wins.
  std::string tooltip;  // the hovered link's address
  Vec2 tooltipAt{};
  // In pixels; the lower limit of the visible rows for text without a clip of its own.
  int outputHeight = 0;
};

// The renderer is borrowed, not owned, and has to outlive this object because the cached textures
// belong to it. SDL_ttf is started here if nobody has done so yet, since fonts cannot be opened
// before that.
SceneRenderer::SceneRenderer(SDL_Renderer* renderer, std::string resourceFolder)
    : renderer_(renderer), resourceFolder_(std::move(resourceFolder)) {
  if (!TTF_WasInit()) TTF_Init();
  SDL_SetRenderDrawBlendMode(renderer_, SDL_BLENDMODE_BLEND);
}

// Every cached texture, surface and font is freed by its handle.
SceneRenderer::~SceneRenderer() = default;

// Draws several joined code points as one picture and returns true, or returns false so that the
// caller draws them one at a time. A sequence that could not be rendered is cached without a
// texture, so the attempt is not repeated for each frame.
bool SceneRenderer::DrawEmojiSequence(const std::u32string& sequence, float x, float baseline,
                                      int pixelSize, float opacity) {
  platform::EmojiRenderer& emoji = platform::EmojiRenderer::Shared();
  if (!emoji.Ok()) return false;
  auto it = emoji_.find(sequence);
  if (it == emoji_.end()) {
    EmojiPicture picture;
    if (auto image = emoji.Render(sequence); image && image->width > 0 && image->height > 0) {
      // This surface borrows the image's pixel buffer instead of copying it, so the texture must
      // be made while the image is still alive.
      SurfaceHandle surface(SDL_CreateRGBSurfaceWithFormatFrom(image->argb.data(), image->width,
                                                               image->height, 32, image->width * 4,
                                                               SDL_PIXELFORMAT_ARGB8888));
      if (surface) picture.texture.reset(SDL_CreateTextureFromSurface(renderer_, surface.get()));
      if (picture.texture) {
        SDL_SetTextureBlendMode(picture.texture.get(), SDL_BLENDMODE_BLEND);
        SDL_SetTextureScaleMode(picture.texture.get(), SDL_ScaleModeBest);
      }
      picture.width = image->width;
      picture.height = image->height;
      picture.left = image->left;
      picture.top = image->top;
    }
    // The cache is emptied as a whole once it holds more than 512 entries. This happens before the
    // insertion, so the iterator used below stays valid.
    if (emoji_.size() > 512) emoji_.clear();
    it = emoji_.emplace(sequence, std::move(picture)).first;
  }
  const EmojiPicture& picture = it->second;
  if (!picture.texture) return false;
  // Pictures come at one fixed strike size and are scaled to the text: with a strike of 160, text
  // of 40 pixels draws them at a quarter. The max keeps the divisor at 1 or more.
  const float scale = static_cast<float>(pixelSize) / std::max(1.f, emoji.StrikeSize());
  SDL_SetTextureAlphaMod(picture.texture.get(), Byte(opacity));
  // The picture's top is measured upwards from the baseline while pixels count downwards, hence
  // the subtraction.
  SDL_FRect dst{x + picture.left * scale, baseline - picture.top * scale, picture.width * scale,
                picture.height * scale};
  SDL_RenderCopyF(renderer_, picture.texture.get(), nullptr, &dst);
  return true;
}

// Chooses the canvas size for an output of the given shape. At zoom 1, 1920 × 1080 has shape
// 0.5625 and gives 2371 × 1334: the height is kept and the width grows. At zoom 2 the height is
// 667, and an output of 750 × 900 would be 555 wide, less than the phone, so the result is 750 ×
// 900.
Vec2 CanvasSizeFor(int width, int height, float zoom) {
  // Written as a negation so that NaN is caught along with zero and negative zooms.
  if (!(zoom > 0)) zoom = 1;
  const float tall = kCanvasHeight / zoom;
  // An output without area has no shape to divide by, so it gets the phone's width.
  if (width <= 0 || height <= 0) return {kCanvasWidth, tall};
  const float shape = static_cast<float>(height) / static_cast<float>(width);
  const float wide = std::floor(tall / shape);
  if (wide >= kCanvasWidth) return {wide, tall};
  // Narrower than the phone: the phone's width, as tall as the output's shape makes it (which
  // fills the output), but never taller than unzoomed nor shorter than zoomed.
  return {kCanvasWidth, std::clamp(kCanvasWidth * shape, tall, std::max(kCanvasHeight, tall))};
}

// The inverse of ToPixels for a point, using the viewport of the latest Draw. With scale 2, no
// margins and a canvas 1334 high, pixel row 100 is canvas height 1284. A scale that is not
// positive counts as 1 to avoid dividing by zero.
Vec2 SceneRenderer::ToCanvas(float px, float py) const {
  float s = viewport_.scale > 0 ? viewport_.scale : 1;
  return {(px - viewport_.x) / s, viewport_.height - (py - viewport_.y) / s};
}

// A canvas rectangle starts at its bottom left corner, a pixel rectangle at its top left, so the
// top edge, y plus height, is what gets flipped. On a canvas 1334 high, a rectangle at y 1234 of
// height 100 touches the top and lands on row 0 of the viewport.
Rect SceneRenderer::ToPixels(const Rect& r) const {
  float s = viewport_.scale;
  return {viewport_.x + r.x * s, viewport_.y + (viewport_.height - (r.y + r.height)) * s,
          r.width * s, r.height * s};
}

// Paints one frame. The viewport has to be set first because the conversions to pixels read it,
// and the overlays come last so that scene objects cannot cover them.
void SceneRenderer::Draw(Runtime& runtime, const InputRouter* input) {
  int width = 0, height = 0;
  SDL_GetRendererOutputSize(renderer_, &width, &height);
  const Vec2 canvas = runtime.CanvasSize();
  // The smaller ratio makes the whole canvas fit, and the rest is split into equal margins. A 750
  // × 1334 canvas in an output of 1500 × 1334 gets scale 1 and 375 pixels on either side.
  float scale = std::min(width / canvas.x, height / canvas.y);
  viewport_ = {(width - canvas.x * scale) / 2, (height - canvas.y * scale) / 2, scale, canvas.x,
               canvas.y};

  // The clipOn_ flag mirrors SDL's clip state. Wherever SDL's clip is reset the flag must be
  // cleared too, or ApplyClip would take the old rectangle for still set and skip the call.
  SDL_RenderSetClipRect(renderer_, nullptr);
  clipOn_ = false;
  const Color outside = runtime.chrome.outside;
  SDL_SetRenderDrawColor(renderer_, Byte(outside.r), Byte(outside.g), Byte(outside.b), 255);
  SDL_RenderClear(renderer_);

  Frame frame;
  frame.runtime = &runtime;
  frame.input = input;
  frame.outputHeight = height;
  if (input) {
    frame.hovered = input->Hovered();
    frame.pressed = input->Pressed();
    frame.focused = input->FocusedField();
    frame.pointerKnown = input->PointerKnown();
    frame.pointer = input->PointerPosition();
  }
  frame.caretOn = CaretPhaseOn(runtime);
  // The canvas keeps to its phone shape; what lies outside it is not drawn.
  canvasClip_ = {0, 0, canvas.x, canvas.y};
  auto visit = [&](SceneObject& object, const Rect& rect, const DrawPlacement& placement) {
    DrawObject(frame, object, rect, placement);
  };
  // The survivor root is walked second, so its objects lie over those of the scene.
  WalkScene(runtime.SceneRoot(), visit);
  WalkScene(runtime.SurvivorRoot(), visit);
  // The ring and the tooltip must not be cut by the clip of whichever object came last. The
  // tooltip also has to wait for the walk, in which its text is found.
  SDL_RenderSetClipRect(renderer_, nullptr);
  clipOn_ = false;
  DrawFocusRing(frame, runtime);
  DrawTooltip(frame);
  // Runs before the counter moves on, so a texture drawn in this frame has an age of 0 here.
  DropUnusedTextures();
  ++drawCount_;
}

// Sets SDL's clip to the object's clip cut down to the canvas, or to the canvas when the object
// has none. Neighbouring objects often share a clip, so an unchanged one is not set again.
void SceneRenderer::ApplyClip(const DrawPlacement& placement) {
  Rect px = ToPixels(placement.clipped ? Intersect(placement.clip, canvasClip_) : canvasClip_);
  if (clipOn_ && px.x == clip_.x && px.y == clip_.y && px.width == clip_.width &&
      px.height == clip_.height)
    return;
  SDL_Rect r = Snap(px);
  SDL_RenderSetClipRect(renderer_, &r);
  clipOn_ = true;
  clip_ = px;
}

void SceneRenderer::DrawObject(Frame& frame, SceneObject& object, const Rect& rect,
                               const DrawPlacement& placement) {
  // Objects that would leave no mark are dropped before the clip is touched.
  if (placement.opacity <= 0.001f) return;
  if (placement.clipped && (placement.clip.width <= 0 || placement.clip.height <= 0)) return;
  ApplyClip(placement);
  Rect px = ToPixels(rect);
  // One object may carry several of these widgets. They are painted in this order, so a label
  // stands over the image of its own object.
  if (object.GetComponent<Image>()) DrawImage(frame, object, px, placement);
  if (auto* label = object.GetComponent<Label>()) DrawLabel(frame, *label, placement);
  if (auto* effect = object.GetComponent<ParticleEffect>(); effect && effect->rendererEnabled)
    DrawParticles(*effect, px, placement);
  if (auto* bar = object.GetComponent<ScrollBar>()) {
    float size = std::clamp(bar->size, 0.f, 1.f);
    // A bar whose content fits entirely has nothing to scroll and shows no handle.
    if (size < 0.999f) {
      // The handle is the visible share of the bar but at least 24 canvas units, unless the bar
      // itself is shorter. On a bar of 200 pixels at scale 1, a size of 0.05 would give 10 pixels
      // and is raised to 24.
      float handle = std::max(px.height * size, std::min(px.height, 24 * viewport_.scale));
      // Value 1 puts the handle at the top and 0 at the bottom. A handle of 24 on a bar of 200 has
      // 176 pixels to travel, so 0.5 places it 88 below the top.
      float top = px.y + (px.height - handle) * (1 - bar->Value());
      Color handleColour = frame.runtime->chrome.scrollHandle;
      handleColour.a *= placement.opacity;
      FillRounded({px.x, top, px.width, handle}, px.width / 2, handleColour);
    }
  }
  if (auto* slider = object.GetComponent<Slider>()) {
    float range = slider->maxValue - slider->minValue;
    // The value as a share of the range: 15 between 10 and 20 gives 0.5. An empty or reversed
    // range gives 0 instead of a division by zero.
    float t = range > 0 ? (slider->Value() - slider->minValue) / range : 0;
    float alpha = placement.opacity * (slider->interactable ? 1.f : 0.5f);
    // A mirrored slider grows from the right.
    const bool fromTheRight = object.LayoutMirrored();
    const Color ink = frame.runtime->chrome.sliderKnob;
    // The filled part covers the share t; when mirrored, its left edge moves right by the unfilled
    // share so that it ends at the right side.
    FillRounded({fromTheRight ? px.x + px.width * (1 - t) : px.x, px.y, px.width * t, px.height},
                px.height / 2, Color{ink.r, ink.g, ink.b, ink.a * alpha});
    // The knob is thicker than the bar and at least 20 canvas units wide. Its centre runs from
    // edge to edge, so at either end half of it stands outside the slider's rectangle.
    float knob = std::max(px.height * 2.4f, 20 * viewport_.scale);
    float cx = px.x + px.width * (fromTheRight ? 1 - t : t), cy = px.y + px.height / 2;
    FillRounded({cx - knob / 2, cy - knob / 2, knob, knob}, knob / 2,
                Color{ink.r, ink.g, ink.b, ink.a * alpha});
  }
}

// Particle positions are offsets from the centre of the object's rectangle with y up, so y is
// subtracted. Both positions and sizes are scaled by k, which joins the viewport's scale with the
// placement's.
void SceneRenderer::DrawParticles(const ParticleEffect& effect, const Rect& px,
                                  const DrawPlacement& placement) {
  const float k = viewport_.scale * placement.scale;
  const float cx = px.x + px.width / 2, cy = px.y + px.height / 2;
  for (const ParticleEffect::Particle& p : effect.Particles()) {
    Color c = effect.color;
    c.a = effect.AlphaOf(p) * placement.opacity;
    // Below about one step of 255 a particle would not show.
    if (c.a <= 0.004f) continue;
    // At least one pixel, so that particles do not vanish on small outputs.
    float size = std::max(1.f, effect.SizeOf(p) * k);
    FillRect({cx + p.position.x * k - size / 2, cy - p.position.y * k - size / 2, size, size}, c);
  }
}

// Works out the tint from the image's colour and the button state, then picks the way to paint: a
// live texture first, then a picture file, then a plain shape. A texture that is empty gives way
// to the file, and a file that cannot be loaded leaves the plain shape in the tint.
void SceneRenderer::DrawImage(Frame& frame, SceneObject& object, const Rect& px,
                              const DrawPlacement& placement) {
  const Image& image = *object.GetComponent<Image>();
  Color color = image.color;
  if (auto* button = object.GetComponent<Button>()) {
    // Disabled wins over pressed, and pressed over normal. The hover highlight is added to the
    // normal colour alone, so a button held down does not lighten.
    if (!button->interactable) {
      color = Multiply(color, button->disabledColor);
    } else if (frame.pressed == &object) {
      color = Multiply(color, button->pressedColor);
    } else {
      color = Multiply(color, button->normalColor);
      if (frame.hovered == &object && frame.runtime->EventDispatcherActive())
        color = Lighten(color, 0.12f);
    }
  } else if (const SceneObject* parent = object.Parent()) {
    // A button's icon dims with it.
    if (auto* owner = parent->GetComponent<Button>(); owner && !owner->interactable)
      color = Multiply(color, owner->disabledColor);
  }
  color.a *= placement.opacity;
  if (color.a <= 0.001f) return;
  // The corner radius follows the object's vertical scale, so a rounded image keeps its look as it
  // grows.
  float radius = image.cornerRadius * viewport_.scale * placement.scale * object.WorldScale().y;
  const Picture* picture = nullptr;
  if (image.texture && !image.texture->Empty())
    picture = TexturePicture(*image.texture);
  else if (!image.picture.empty())
    picture = LoadPicture(image.picture);
  if (picture) {
    DrawPicture(*picture, px, radius, placement.rotation + object.transform.rotation, color,
                image.preserveAspect, image.mirrorsWithLayout && object.LayoutMirrored());
  } else if (radius > 0.5f) {
    FillRounded(px, radius, color);
  } else {
    FillRect(px, color);
  }
}

void SceneRenderer::FillRect(const Rect& px, Color color) {
  // Snapped before the size test, so a sliver that rounds to no pixels is dropped.
  SDL_Rect r = Snap(px);
  if (r.w <= 0 || r.h <= 0) return;
  Uint8 alpha = Byte(color.a);
  // Opaque fills need no blending, which the software renderer does pixel by pixel.
  SDL_SetRenderDrawBlendMode(renderer_, alpha == 255 ? SDL_BLENDMODE_NONE : SDL_BLENDMODE_BLEND);
  SDL_SetRenderDrawColor(renderer_, Byte(color.r), Byte(color.g), Byte(color.b), alpha);
  SDL_RenderFillRect(renderer_, &r);
}

// Builds the shape from parts that do not overlap, because a translucent colour would show darker
// wherever two parts met. A box of 100 × 40 with radius 10 becomes a middle of 80 × 40, two sides
// of 10 × 20 and four corners of 10 × 10.
void SceneRenderer::FillRounded(const Rect& px, float radius, Color color) {
  SDL_Rect r = Snap(px);
  if (r.w <= 0 || r.h <= 0) return;
  // The radius is held to about half the shorter side, so passing half a square's width draws a
  // disc, as the slider's knob does.
  int rad = static_cast<int>(std::lround(std::min({radius, r.w / 2.f, r.h / 2.f})));
  const std::array<TextureHandle, 4>* corner = rad > 0 ? CornersFor(rad) : nullptr;
  if (!corner) {
    FillRect(px, color);
    return;
  }
  SDL_SetRenderDrawBlendMode(renderer_,
                             Byte(color.a) == 255 ? SDL_BLENDMODE_NONE : SDL_BLENDMODE_BLEND);
  SDL_SetRenderDrawColor(renderer_, Byte(color.r), Byte(color.g), Byte(color.b), Byte(color.a));
  SDL_Rect middle{r.x + rad, r.y, r.w - 2 * rad, r.h};
  SDL_Rect left{r.x, r.y + rad, rad, r.h - 2 * rad};
  SDL_Rect right{r.x + r.w - rad, r.y + rad, rad, r.h - 2 * rad};
  if (middle.w > 0) SDL_RenderFillRect(renderer_, &middle);
  if (left.h > 0) {
    SDL_RenderFillRect(renderer_, &left);
    SDL_RenderFillRect(renderer_, &right);
  }
  SDL_Rect corners[4] = {{r.x, r.y, rad, rad},
                         {r.x + r.w - rad, r.y, rad, rad},
                         {r.x, r.y + r.h - rad, rad, rad},
                         {r.x + r.w - rad, r.y + r.h - rad, rad, rad}};
  for (int i = 0; i < 4; ++i) {
    // The corner textures are shared by shapes of different colours, so tint and alpha must be set
    // before they are copied.
    SDL_Texture* piece = (*corner)[static_cast<size_t>(i)].get();
    SDL_SetTextureColorMod(piece, Byte(color.r), Byte(color.g), Byte(color.b));
    SDL_SetTextureAlphaMod(piece, Byte(color.a));
    SDL_RenderCopy(renderer_, piece, nullptr, &corners[i]);
  }
}

// Returns the four corner pieces for a radius in pixels, or null if they could not be made. A
// failed radius is stored as an empty set and not tried again.
const std::array<TextureHandle, 4>* SceneRenderer::CornersFor(int radius) {
  auto it = corners_.find(radius);
  if (it != corners_.end()) return it->second[0] ? &it->second : nullptr;
  // Quarter discs made at the size they are drawn, so that drawing is an unscaled copy (the
  // fast one in software). Corner 0 is the top left, 1 top right, 2 bottom left, 3 bottom right.
  std::array<TextureHandle, 4> set;
  for (int corner = 0; corner < 4; ++corner) {
    SurfaceHandle surface(
        SDL_CreateRGBSurfaceWithFormat(0, radius, radius, 32, SDL_PIXELFORMAT_ARGB8888));
    if (!surface) break;
    auto* pixels = static_cast<Uint32*>(surface->pixels);
    for (int y = 0; y < radius; ++y) {
      for (int x = 0; x < radius; ++x) {
        // Bit 0 of the corner number mirrors x and bit 1 mirrors y, so one quarter disc serves
        // four corners. With radius 8, pixel (0, 0) of corner 3 goes to (7, 7).
        int tx = corner & 1 ? radius - 1 - x : x;
        int ty = corner & 2 ? radius - 1 - y : y;
        Uint32 alpha = static_cast<Uint32>(std::lround(CornerCoverage(x, y, radius) * 255));
        // White with the coverage as alpha: the colour modulation in FillRounded then turns the
        // white into the wanted ink.
        pixels[ty * (surface->pitch / 4) + tx] = (alpha << 24) | 0xFFFFFF;
      }
    }
    TextureHandle& piece = set[static_cast<size_t>(corner)];
    piece.reset(SDL_CreateTextureFromSurface(renderer_, surface.get()));
    if (piece) SDL_SetTextureBlendMode(piece.get(), SDL_BLENDMODE_BLEND);
  }
  // All four or none: a radius whose pieces could not all be made is filled square.
  if (!set[0] || !set[1] || !set[2] || !set[3]) set = {};
  auto& stored = corners_[radius] = std::move(set);
  return stored[0] ? &stored : nullptr;
}

// Loads a picture file once per path. A path starting with a slash is taken as it is, others are
// looked up in the resource folder. Failures are cached too, so a file that appears later under
// the same path is not picked up from then on.
const SceneRenderer::Picture* SceneRenderer::LoadPicture(const std::string& path) {
  auto it = pictures_.find(path);
  if (it == pictures_.end()) {
    Picture picture;
    std::string full = !path.empty() && path[0] == '/' ? path : resourceFolder_ + "/" + path;
    if (SurfaceHandle loaded{IMG_Load(full.c_str())})
      picture.surface.reset(SDL_ConvertSurfaceFormat(loaded.get(), SDL_PIXELFORMAT_ARGB8888, 0));
    if (picture.surface) {
      picture.texture.reset(SDL_CreateTextureFromSurface(renderer_, picture.surface.get()));
      picture.width = picture.surface->w;
      picture.height = picture.surface->h;
      if (picture.texture) {
        SDL_SetTextureBlendMode(picture.texture.get(), SDL_BLENDMODE_BLEND);
        SDL_SetTextureScaleMode(picture.texture.get(), SDL_ScaleModeBest);
      }
    }
    it = pictures_.emplace(path, std::move(picture)).first;
  }
  return it->second.texture ? &it->second : nullptr;
}

// Keeps an uploaded copy of a texture that may change while the program runs. The copy is found by
// the texture's id and refreshed when its version differs; as long as both match, a call costs one
// lookup.
const SceneRenderer::Picture* SceneRenderer::TexturePicture(const platform::Texture& texture) {
  Uploaded& entry = textures_[texture.Id()];
  // Marked before the early return, or a texture that is shown without changing would be dropped
  // as unused.
  entry.lastDrawn = drawCount_;
  Picture& picture = entry.picture;
  // The test for a texture makes an upload that failed earlier run again even though the version
  // is the same.
  if (entry.version == texture.Version() && picture.texture) return &picture;
  entry.version = texture.Version();
  const int w = texture.Width(), h = texture.Height();
  // The rounded copies were made from the old pixels.
  ForgetRounded(picture.surface.get());
  // Surface and texture are reused when the pixels change but the size does not; a new size needs
  // new ones.
  if (picture.surface && (picture.width != w || picture.height != h)) picture = {};
  if (!picture.surface) {
    picture.surface.reset(SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_ARGB8888));
    if (!picture.surface) return nullptr;
    picture.texture.reset(
        SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, w, h));
    if (!picture.texture) {
      // Clears the surface as well, so the next attempt does not find a surface without a texture
      // and skip making one.
      picture = {};
      return nullptr;
    }
    picture.width = w;
    picture.height = h;
    SDL_SetTextureBlendMode(picture.texture.get(), SDL_BLENDMODE_BLEND);
    SDL_SetTextureScaleMode(picture.texture.get(), SDL_ScaleModeBest);
  }
  // RGBA bytes to the surface's 0xAARRGGBB words.
  const uint8_t* from = texture.Pixels();
  for (int y = 0; y < h; ++y) {
    // The surface's rows may be padded, so each starts at a multiple of the pitch, while the
    // source bytes run on without gaps.
    auto* row = reinterpret_cast<Uint32*>(static_cast<uint8_t*>(picture.surface->pixels) +
                                          static_cast<size_t>(y) * picture.surface->pitch);
    for (int x = 0; x < w; ++x, from += 4)
      row[x] = (Uint32{from[3]} << 24) | (Uint32{from[0]} << 16) | (Uint32{from[1]} << 8) | from[2];
  }
  SDL_UpdateTexture(picture.texture.get(), nullptr, picture.surface->pixels,
                    picture.surface->pitch);
  return &picture;
}

// Rounded copies are looked up by the address of the surface they came from. They must go before
// that surface is freed or changed: a new surface could get the same address and would be served
// the old copy.
void SceneRenderer::ForgetRounded(const SDL_Surface* surface) {
  if (!surface) return;
  for (auto it = rounded_.begin(); it != rounded_.end();) {
    if (it->first.surface == surface) {
      it = rounded_.erase(it);
    } else {
      ++it;
    }
  }
}

void SceneRenderer::DropUnusedTextures() {
  // A texture not shown for a second's worth of frames gives its memory back; showing it again
  // uploads it again.
  constexpr uint64_t kKeepFrames = 60;
  for (auto it = textures_.begin(); it != textures_.end();) {
    // At draw 100, a texture last drawn at 40 has an age of 60 and stays; one last drawn at 39 is
    // dropped.
    if (drawCount_ - it->second.lastDrawn <= kKeepFrames) {
      ++it;
      continue;
    }
    // Must come before the erase, which frees the surface whose address is compared here.
    ForgetRounded(it->second.picture.surface.get());
    it = textures_.erase(it);
  }
}

// Draws a picture in one of two ways. Square corners copy the picture's texture straight into the
// box, scaled by SDL; rounded ones go through a copy prepared by RoundedPicture at the exact pixel
// size.
void SceneRenderer::DrawPicture(const Picture& picture, const Rect& px, float radius,
                                float rotation, Color tint, bool preserveAspect, bool flip) {
  Rect box = px;
  if (preserveAspect && picture.width > 0 && picture.height > 0) {
    // Fits the picture inside the box and centres it. A 200 × 100 picture in a box of 100 × 100
    // has aspect 2, so it becomes 100 × 50 and is moved down by 25.
    float aspect = static_cast<float>(picture.width) / static_cast<float>(picture.height);
    float w = std::min(px.width, px.height * aspect), h = w / aspect;
    box = {px.x + (px.width - w) / 2, px.y + (px.height - h) / 2, w, h};
  }
  // The texture is shared by whatever shows this picture, so the tint of the previous use must be
  // replaced.
  SDL_SetTextureColorMod(picture.texture.get(), Byte(tint.r), Byte(tint.g), Byte(tint.b));
  SDL_SetTextureAlphaMod(picture.texture.get(), Byte(tint.a));
  // Limited after the fit, because the fitted box may be smaller than the one given.
  radius = std::min({radius, box.width / 2, box.height / 2});
  if (radius <= 0.5f) {
    SDL_FRect dst{box.x, box.y, box.width, box.height};
    if (flip) {
      SDL_RenderCopyExF(renderer_, picture.texture.get(), nullptr, &dst, -rotation, nullptr,
                        SDL_FLIP_HORIZONTAL);
      return;
    }
    // Rotations too small to see take the plain copy, which does less work than a turned one.
    if (std::fabs(rotation) < 0.01f) {
      SDL_RenderCopyF(renderer_, picture.texture.get(), nullptr, &dst);
      return;
    }
    // Canvas angles turn counter-clockwise; SDL's turn clockwise.
    SDL_RenderCopyExF(renderer_, picture.texture.get(), nullptr, &dst, -rotation, nullptr,
                      SDL_FLIP_NONE);
    return;
  }
  // A rounded picture: the picture scaled to its drawn size with the corners cut away,
  // made once per size, so that drawing is one unscaled copy.
  SDL_Rect dst = Snap(box);
  SDL_Texture* rounded =
      RoundedPicture(picture, dst.w, dst.h, static_cast<int>(std::lround(radius)));
  if (!rounded) return;
  SDL_SetTextureColorMod(rounded, Byte(tint.r), Byte(tint.g), Byte(tint.b));
  SDL_SetTextureAlphaMod(rounded, Byte(tint.a));
  if (std::fabs(rotation) < 0.01f) {
    SDL_RenderCopy(renderer_, rounded, nullptr, &dst);
  } else {
    SDL_RenderCopyEx(renderer_, rounded, nullptr, &dst, -rotation, nullptr, SDL_FLIP_NONE);
  }
}

// Makes or finds a copy of the picture at a given size with its corners faded to transparent. Size
// and radius are part of the key, so a picture that grows in an animation makes a new copy for
// each pixel size it passes.
SDL_Texture* SceneRenderer::RoundedPicture(const Picture& picture, int width, int height,
                                           int radius) {
  if (width <= 0 || height <= 0 || !picture.surface) return nullptr;
  RoundedKey key{picture.surface.get(), width, height, radius};
  auto it = rounded_.find(key);
  if (it != rounded_.end()) return it->second.get();
  // Emptied as a whole past 256 copies, before the new one is added.
  if (rounded_.size() > 256) rounded_.clear();
  TextureHandle texture;
  SurfaceHandle scaled(
      SDL_CreateRGBSurfaceWithFormat(0, width, height, 32, SDL_PIXELFORMAT_ARGB8888));
  if (scaled) {
    // Without this, the fallback blit would blend the picture onto the empty surface instead of
    // copying its alpha unchanged.
    SDL_SetSurfaceBlendMode(picture.surface.get(), SDL_BLENDMODE_NONE);
    SDL_Rect all{0, 0, width, height};
    // The smooth stretch does not take all formats or sizes; when it refuses, the ordinary scaled
    // blit does the job.
    if (SDL_SoftStretchLinear(picture.surface.get(), nullptr, scaled.get(), &all) != 0)
      SDL_BlitScaled(picture.surface.get(), nullptr, scaled.get(), &all);
    auto* pixels = static_cast<Uint32*>(scaled->pixels);
    const int pitch = scaled->pitch / 4;
    // With the radius at most half of either side, the four corner squares do not overlap, so no
    // pixel is faded twice.
    radius = std::min({radius, width / 2, height / 2});
    for (int y = 0; y < radius; ++y) {
      for (int x = 0; x < radius; ++x) {
        float cover = CornerCoverage(x, y, static_cast<float>(radius));
        if (cover >= 1) continue;
        // One pixel of the top left corner stands for its mirror images in the other three: in a
        // copy 100 wide, column 0 is paired with column 99.
        const int xs[2] = {x, width - 1 - x}, ys[2] = {y, height - 1 - y};
        for (int yi : ys) {
          for (int xi : xs) {
            Uint32& p = pixels[yi * pitch + xi];
            // Scales the alpha the picture already has, so transparent parts stay transparent:
            // alpha 200 at half coverage becomes 100. The colour bits are kept.
            Uint32 alpha = static_cast<Uint32>(static_cast<float>(p >> 24) * cover);
            p = (alpha << 24) | (p & 0xFFFFFF);
          }
        }
      }
    }
    texture.reset(SDL_CreateTextureFromSurface(renderer_, scaled.get()));
    if (texture) SDL_SetTextureBlendMode(texture.get(), SDL_BLENDMODE_BLEND);
  }
  return (rounded_[key] = std::move(texture)).get();
}

// Opens a face at a pixel size once and keeps it. A bitmap-only face exists at its strike size, so
// it is opened at that whatever size is asked for, and the drawing code scales it. A font that
// fails to open is stored as null, which also keeps the warning from repeating.
_TTF_Font* SceneRenderer::FontFor(int face, int pixelSize) {
  platform::FontLibrary& fonts = TextLayout::Shared().Fonts();
  const platform::FontFaceInfo& info = fonts.Face(face);
  if (info.bitmapOnly) pixelSize = std::max(1, static_cast<int>(std::lround(info.strikePixelSize)));
  auto key = std::make_pair(face, pixelSize);
  auto it = fonts_.find(key);
  if (it != fonts_.end()) return it->second.get();
  FontHandle font(TTF_OpenFontIndex(info.path.c_str(), pixelSize, info.collectionIndex));
  if (!font) DebugLog::Warning("Window: cannot open font " + info.path + ": " + TTF_GetError());
  return (fonts_[key] = std::move(font)).get();
}

// Returns a glyph as a texture with its offsets from pen and baseline, or null if it has no
// picture. Glyphs are rendered in white so that one texture can be tinted to different colours.
const SceneRenderer::Glyph* SceneRenderer::GlyphFor(int face, char32_t codePoint, int pixelSize) {
  platform::FontLibrary& fonts = TextLayout::Shared().Fonts();
  const platform::FontFaceInfo& info = fonts.Face(face);
  // Bitmap glyphs look the same for all text sizes before scaling, so they share one cache entry
  // under size 0.
  const int rasterSize = info.bitmapOnly ? 0 : pixelSize;
  uint64_t key = GlyphKey(face, codePoint, rasterSize);
  auto it = glyphs_.find(key);
  if (it != glyphs_.end()) return it->second.texture ? &it->second : nullptr;
  Glyph glyph;
  if (TTF_Font* font = FontFor(face, pixelSize)) {
    int minX = 0, maxX = 0, minY = 0, maxY = 0, advance = 0;
    TTF_GlyphMetrics32(font, codePoint, &minX, &maxX, &minY, &maxY, &advance);
    if (SurfaceHandle surface{
            TTF_RenderGlyph32_Blended(font, codePoint, SDL_Color{255, 255, 255, 255})}) {
      glyph.texture.reset(SDL_CreateTextureFromSurface(renderer_, surface.get()));
      glyph.width = surface->w;
      glyph.height = surface->h;
      // The surface starts at the pen, or further left for ink left of it; its top is the
      // font's ascent above the baseline, or higher for ink above that.
      const int ascent = TTF_FontAscent(font);
      // Ink 3 pixels left of the pen gives minX -3 and left -3. For a positive minX the surface
      // still starts at the pen, so left is 0.
      glyph.left = -static_cast<float>(std::max(0, -minX));
      // This is the larger of ascent and maxY: with an ascent of 30 and ink up to 34 the top is
      // 34, with ink up to 20 it stays 30.
      glyph.top = static_cast<float>(ascent + std::max(0, maxY - ascent));
      glyph.colour = info.bitmapOnly;
      if (glyph.texture) {
        SDL_SetTextureBlendMode(glyph.texture.get(), SDL_BLENDMODE_BLEND);
        // Bitmap glyphs are resized when drawn and need smooth scaling; outline glyphs are copied
        // at their own size.
        if (info.bitmapOnly) SDL_SetTextureScaleMode(glyph.texture.get(), SDL_ScaleModeBest);
      }
    }
  }
  auto& stored = glyphs_[key] = std::move(glyph);
  return stored.texture ? &stored : nullptr;
}

// Returns a glyph rendered in its final colour, which spares the tinting at each copy. Null tells
// DrawGlyph to fall back on the white glyph, as happens when the colour slots are used up or the
// glyph carries its own colours.
const SceneRenderer::Glyph* SceneRenderer::BakedGlyphFor(int face, char32_t codePoint,
                                                         int pixelSize, uint32_t rgb) {
  auto colour = std::find(bakedColours_.begin(), bakedColours_.end(), rgb);
  if (colour == bakedColours_.end()) {
    // A few colours are all text is drawn in; one more changing from frame to frame (a
    // tween) stays tinted instead of filling the cache.
    if (bakedColours_.size() >= kBakedColours) return nullptr;
    colour = bakedColours_.insert(bakedColours_.end(), rgb);
  }
  // A colour's position in bakedColours_ is also the index of its glyph cache, so the two must
  // keep the same order.
  auto& glyphs = bakedGlyphs_[static_cast<size_t>(colour - bakedColours_.begin())];
  // The white glyph is needed first: it tells whether the glyph can be coloured and supplies the
  // offsets, which do not depend on colour.
  const Glyph* white = GlyphFor(face, codePoint, pixelSize);
  if (!white || white->colour) return nullptr;
  const uint64_t key = GlyphKey(face, codePoint, pixelSize);
  auto it = glyphs.find(key);
  if (it != glyphs.end()) return it->second.texture ? &it->second : nullptr;
  Glyph glyph;
  if (TTF_Font* font = FontFor(face, pixelSize)) {
    const SDL_Color ink{static_cast<Uint8>(rgb >> 16), static_cast<Uint8>(rgb >> 8),
                        static_cast<Uint8>(rgb), 255};
    if (SurfaceHandle surface{TTF_RenderGlyph32_Blended(font, codePoint, ink)}) {
      glyph.texture.reset(SDL_CreateTextureFromSurface(renderer_, surface.get()));
      glyph.width = surface->w;
      glyph.height = surface->h;
      glyph.left = white->left;
      glyph.top = white->top;
      if (glyph.texture) SDL_SetTextureBlendMode(glyph.texture.get(), SDL_BLENDMODE_BLEND);
    }
  }
  auto& stored = glyphs[key] = std::move(glyph);
  return stored.texture ? &stored : nullptr;
}

void SceneRenderer::DrawGlyph(char32_t c, bool bold, float x, float baseline, int pixelSize,
                              Color color, float opacity) {
  DrawGlyph(c, static_cast<int>(bold ? platform::FontWeight::Bold : platform::FontWeight::Regular),
            x, baseline, pixelSize, color, opacity);
}

// Draws one glyph with the pen at x, trying the baked colour, then the tinted white glyph, then
// the scaled bitmap. Callers pass the opacity twice, already multiplied into the colour's alpha
// and by itself, because a bitmap glyph ignores the text colour and fades by the opacity alone.
void SceneRenderer::DrawGlyph(char32_t c, int weight, float x, float baseline, int pixelSize,
                              Color color, float opacity) {
  platform::FontLibrary& fonts = TextLayout::Shared().Fonts();
  platform::GlyphSource source = fonts.Lookup(c, static_cast<platform::FontWeight>(weight));
  // No face was found for this character, so it leaves a gap.
  if (source.face < 0) return;
  const Glyph* glyph = GlyphFor(source.face, c, pixelSize);
  if (!glyph) return;
  if (!glyph->colour) {
    // The colour in bytes is the cache key: (1, 0.5, 0) becomes 0xFF8000.
    const uint32_t rgb = (static_cast<uint32_t>(Byte(color.r)) << 16) |
                         (static_cast<uint32_t>(Byte(color.g)) << 8) | Byte(color.b);
    if (const Glyph* baked = BakedGlyphFor(source.face, c, pixelSize, rgb)) {
      // Alpha is applied at drawing time and is not part of the key, so fading text in and out
      // takes up no further colour slots.
      SDL_SetTextureAlphaMod(baked->texture.get(), Byte(color.a));
      SDL_Rect dst{static_cast<int>(std::lround(x + baked->left)),
                   static_cast<int>(std::lround(baseline - baked->top)), baked->width,
                   baked->height};
      SDL_RenderCopy(renderer_, baked->texture.get(), nullptr, &dst);
      return;
    }
    SDL_SetTextureColorMod(glyph->texture.get(), Byte(color.r), Byte(color.g), Byte(color.b));
    SDL_SetTextureAlphaMod(glyph->texture.get(), Byte(color.a));
    // Whole pixels at the glyph's own size: an unscaled copy, the fast one in software.
    SDL_Rect dst{static_cast<int>(std::lround(x + glyph->left)),
                 static_cast<int>(std::lround(baseline - glyph->top)), glyph->width, glyph->height};
    SDL_RenderCopy(renderer_, glyph->texture.get(), nullptr, &dst);
    return;
  }
  // A colour (bitmap) glyph keeps its own colours, scaled from its strike to the text's size.
  float strike = fonts.Face(source.face).strikePixelSize;
  // A face that reports no strike size is drawn unscaled.
  float scale = strike > 0 ? static_cast<float>(pixelSize) / strike : 1;
  SDL_SetTextureAlphaMod(glyph->texture.get(), Byte(opacity));
  SDL_FRect dst{x + glyph->left * scale, baseline - glyph->top * scale, glyph->width * scale,
                glyph->height * scale};
  SDL_RenderCopyF(renderer_, glyph->texture.get(), nullptr, &dst);
}

// Passes the field on when this label shows the text of the focused one; caret and selection are
// drawn in that case.
void SceneRenderer::DrawLabel(Frame& frame, const Label& label, const DrawPlacement& placement) {
  const InputField* field = nullptr;
  if (frame.focused && frame.focused->textComponent.Get() == &label) field = frame.focused;
  DrawText(frame, label, placement, field);
}

// Draws a plain label or a field's text. It picks the text to show, lays it out in the label's own
// units, and maps the result to pixels with kx and ky. Then it paints from back to front:
// selection, glyphs, the input method's text and the caret. Markdown labels are handed to DrawRich
// instead.
void SceneRenderer::DrawText(Frame& frame, const Label& label, const DrawPlacement& placement,
                             const InputField* field) {
  if (auto* rich = dynamic_cast<const RichTextLabel*>(&label); rich && rich->RendersMarkdown())
    return DrawRich(frame, *rich, placement);
  std::string_view text = LabelDrawnText(label);
  // An empty field in focus goes on, because its caret still has to be drawn.
  if (text.empty() && !field) return;
  const SceneObject& object = label.gameObject();
  Rect layoutRect = object.WorldRect();
  Vec2 ws = object.WorldScale();
  // A label scaled to nothing is invisible, and the next line divides by the scale.
  if (ws.x == 0 || ws.y == 0) return;
  // Undoes the world scale so that lines break at the same words however large the label is shown:
  // a rectangle 300 wide at scale 2 is laid out 150 wide.
  float width = layoutRect.width / ws.x, height = layoutRect.height / ws.y;
  TextLayout& textLayout = TextLayout::Shared();
  // Arabic in a label that is not being edited is drawn shaped, from the right; the label
  // keeps its text as it was written.
  // Arabic in a field being edited is drawn shaped as well, through a display that maps the
  // caret and the selection onto what is drawn.
  bool shaped = false;
  std::shared_ptr<const FieldDisplay> display;
  if (!field)
    text = LabelDisplayText(label, width, &shaped);
  else if (field->ShownText() == text)
    display = DisplayOfField(*field, label, width);
  if (display) {
    text = display->text;
    shaped = true;
  }
  TextStyle style = LabelTextStyle(label, width, height);
  // Shaped text reads from the right, so the default left alignment is turned round. A display is
  // left alone because it brings its own layout and origin.
  if (shaped && !display && style.alignment == TextAlignment::Left)
    style.alignment = TextAlignment::Right;
  auto layout = display ? display->layout : LayOutLabelText(label, text, style);
  Rect px = ToPixels(placement.Apply(layoutRect));
  const float kx = viewport_.scale * placement.scale * ws.x;
  const float ky = viewport_.scale * placement.scale * ws.y;
  const float originX =
      px.x + (display ? display->originX : LabelOriginX(label, *layout, width)) * kx;
  const int pixelSize = static_cast<int>(std::lround(label.fontSize * ky));
  // Text under one pixel cannot be seen, and the upper limit keeps a huge scale from producing
  // enormous glyph textures.
  if (pixelSize < 1 || pixelSize > 4000) return;

  // A field's text taller than its box scrolls to keep the caret's line in view, clipped to
  // the box.
  const InputField* owner = field ? field : FieldOfLabel(label);
  float scrollY = 0;
  DrawPlacement view = placement;
  // The field's caret and scroll position count in the field's own text. They make sense if that
  // very text is drawn, or if a display translates them.
  if (owner && (display || owner->Text() == text)) {
    scrollY = FieldScrollY(*owner, *layout, height,
                           display ? display->CaretLine(owner->Utf16Index(owner->caret)) : -1);
    if (scrollY != 0) {
      Rect box = placement.Apply(layoutRect);
      // The box is cut with the clip already in force, so scrolling text cannot show outside a
      // surrounding view.
      view.clip = placement.clipped ? Intersect(placement.clip, box) : box;
      view.clipped = true;
      ApplyClip(view);
    }
  }
  const float textTop = px.y + scrollY * ky;

  // The rows that can be seen: inside the clip, or inside the output.
  float visibleTop = 0, visibleBottom = static_cast<float>(frame.outputHeight);
  if (view.clipped) {
    Rect clip = ToPixels(view.clip);
    visibleTop = clip.y;
    visibleBottom = clip.y + clip.height;
  }

  // Colour spans by byte: a rich-text label's runs, or the label's colour.
  struct Span {
    // The byte offset just past the span. Runs of 5 and 3 bytes give ends 5 and 8, and a byte
    // belongs to the first span whose end lies beyond it.
    size_t end;
    Color color;
    bool bold;
  };
  std::vector<Span> spans;
  auto* rich = dynamic_cast<const RichTextLabel*>(&label);
  if (shaped) {
    // Reordered text has no byte-wise runs: it takes the colour its text begins with.
    const bool hasRuns = rich && !rich->Runs().empty();
    spans.push_back({text.size(), hasRuns ? rich->Runs().front().color : label.color,
                     hasRuns ? rich->Runs().front().bold : label.bold});
  } else if (rich) {
    size_t end = 0;
    for (const auto& run : rich->Runs()) {
      end += run.text.size();
      spans.push_back({end, run.color, run.bold});
    }
  }
  // At least one span must exist, because the glyph loop reads one without checking.
  if (spans.empty()) spans.push_back({text.size(), label.color, label.bold});

  // Selection behind the text of a focused field.
  int32_t caret16 = -1, from16 = 0, to16 = 0;
  if (field && (display || field->ShownText() == text)) {
    caret16 = field->Utf16Index(field->caret);
    int32_t anchor16 = field->Utf16Index(field->selectionAnchor);
    from16 = std::min(caret16, anchor16);
    to16 = std::max(caret16, anchor16);
  }
  if (display && to16 > from16) {
    // The selected characters where they are drawn: in right-to-left text a selection may
    // stand in several pieces on one line.
    Color c = kSelection;
    c.a *= placement.opacity;
    std::vector<int32_t> filled;
    for (int32_t i = from16; i < to16; ++i) {
      const int32_t unit = display->displayUnit[static_cast<size_t>(i)];
      // Several characters can share one drawn unit. Each unit is painted once, since a second
      // coat of the translucent colour would look darker.
      if (std::find(filled.begin(), filled.end(), unit) != filled.end()) continue;
      filled.push_back(unit);
      Rect box = display->GlyphBox(i);
      FillRect({px.x + box.x * kx, textTop + box.y * ky, box.width * kx, box.height * ky}, c);
    }
  } else if (to16 > from16) {
    for (const TextLine& line : layout->lines) {
      int32_t lineEnd = line.firstCharacterIndex + line.characterCount;
      // The part of the selection that falls on this line, from a up to but not including b.
      int32_t a = std::max(from16, line.firstCharacterIndex), b = std::min(to16, lineEnd);
      // An empty part is skipped unless the selection runs on past this line's end. For a
      // selection from 3 to 8, an empty line at index 5 has a and b both 5 and is kept, so the
      // blank line shows as selected.
      if (a >= b && !(a == b && a < to16 && a == lineEnd)) continue;
      float x0 = layout->characterX[static_cast<size_t>(a)];
      // A selection that reaches the line's end is drawn a quarter of the font size further, which
      // gives an empty line a visible width.
      float x1 = b < lineEnd ? layout->characterX[static_cast<size_t>(b)]
                             : line.x + line.width + label.fontSize * 0.25f;
      Color c = kSelection;
      c.a *= placement.opacity;
      FillRect({originX + x0 * kx, textTop + line.top * ky, (x1 - x0) * kx, line.height * ky}, c);
    }
  }

  size_t span = 0;
  for (const TextLine& line : layout->lines) {
    float top = textTop + line.top * ky;
    // Lines run downwards, so the first one below the visible rows ends the loop, while those
    // above are merely skipped.
    if (top > visibleBottom) break;
    if (top + line.height * ky < visibleTop) continue;
    const float baseline = textTop + line.baseline * ky;
    // Two counters move together: bytes to decode the UTF-8 text and UTF-16 units to look up
    // positions. U+1F600 moves the first by 4 and the second by 2, so advancing one without the
    // other would shift the rest of the line.
    size_t byte = line.firstByte;
    const size_t end = line.firstByte + line.byteCount;
    int32_t unit = line.firstCharacterIndex;
    while (span + 1 < spans.size() && spans[span].end <= byte) ++span;
    while (byte < end) {
      DecodedCodePoint d = DecodeUtf8(text, byte);
      // A decode of no length would leave the counters in place and the loop would not end.
      if (d.byteLength == 0) break;
      const char32_t c = d.codePoint;
      while (span + 1 < spans.size() && spans[span].end <= byte) ++span;
      const float x = originX + layout->characterX[static_cast<size_t>(unit)] * kx;
      byte += d.byteLength;
      unit += static_cast<int32_t>(Utf16UnitsOf(c));
      // Blanks have no ink. The counters have already moved past them.
      if (c <= 0x20 || c == 0x3000 || c == 0xA0) continue;
      // An emoji with the characters that join it is one picture.
      {
        // Looks ahead with its own counters. They are taken over if the picture is drawn;
        // otherwise the characters of the sequence are drawn singly from where the loop stands.
        std::u32string sequence(1, c);
        size_t next = byte;
        int32_t nextUnit = unit;
        // Counts regional indicators in a row, since two of them make a flag: 1 after the first, 2
        // after the second, and back to 0 at another character. JoinsEmoji is given this count.
        int regional = c >= 0x1F1E6 && c <= 0x1F1FF ? 1 : 0;
        while (next < end) {
          DecodedCodePoint n = DecodeUtf8(text, next);
          if (n.byteLength == 0 ||
              !platform::JoinsEmoji(n.codePoint, sequence.back() == 0x200D, regional))
            break;
          regional = n.codePoint >= 0x1F1E6 && n.codePoint <= 0x1F1FF ? regional + 1 : 0;
          sequence += n.codePoint;
          next += n.byteLength;
          nextUnit += static_cast<int32_t>(Utf16UnitsOf(n.codePoint));
        }
        // A lone code point goes the ordinary way through DrawGlyph.
        if (sequence.size() > 1 &&
            DrawEmojiSequence(sequence, x, baseline, pixelSize, placement.opacity)) {
          byte = next;
          unit = nextUnit;
          continue;
        }
      }
      const Span& s = spans[span];
      Color color = s.color;
      color.a *= placement.opacity;
      DrawGlyph(c, s.bold, x, baseline, pixelSize, color, placement.opacity);
    }
  }

  // What follows belongs to a field being edited.
  if (caret16 < 0) return;
  const TextLine& line = layout->lines[static_cast<size_t>(
      display ? display->CaretLine(caret16) : layout->LineOfCharacter(caret16))];
  float caretX = display ? px.x + display->CaretX(caret16) * kx
                         : originX + layout->characterX[static_cast<size_t>(caret16)] * kx;
  float caretTop = textTop + line.top * ky;
  Color caretColour = label.color;
  caretColour.a *= placement.opacity;
  const std::string& composition = frame.input ? frame.input->Composition() : std::string();
  if (!composition.empty()) {
    // The input method's text stands at the caret, underlined, until it is committed.
    TextStyle style;
    style.fontSize = label.fontSize;
    style.bold = label.bold;
    auto composed = textLayout.Layout(composition, style);
    float w = composed->width * kx;
    // Darkens the stretch after the caret, where the line's own text is already drawn, so that the
    // composed text stands out from it.
    FillRect({caretX, caretTop, w, line.height * ky}, Color{0, 0, 0, 0.35f * placement.opacity});
    const float baseline = textTop + line.baseline * ky;
    size_t byte = 0;
    int32_t unit = 0;
    while (byte < composition.size()) {
      DecodedCodePoint d = DecodeUtf8(composition, byte);
      const char32_t c = d.codePoint;
      const float x = caretX + composed->characterX[static_cast<size_t>(unit)] * kx;
      // Moves on at least one byte, so malformed text cannot hold up the loop.
      byte += std::max<uint32_t>(1, d.byteLength);
      unit += static_cast<int32_t>(Utf16UnitsOf(c));
      if (c <= 0x20) continue;
      DrawGlyph(c, label.bold, x, baseline, pixelSize, caretColour, placement.opacity);
    }
    FillRect({caretX, caretTop + line.height * ky - 2 * ky, w, std::max(1.f, 2 * ky)}, caretColour);
    // The caret stands behind the composed text, where the next character will go.
    caretX += w;
  }
  if (frame.caretOn)
    FillRect({caretX, caretTop, std::max(1.f, 2.5f * kx), line.height * ky}, caretColour);
}

// Draws a Markdown label from its finished layout of boxes and pieces, given in the label's units
// with y down from its top. Backgrounds come first, then the selection, then text with its
// underlines and strikes. On the way it finds the link under the pointer and leaves its address in
// the frame for DrawTooltip.
void SceneRenderer::DrawRich(Frame& frame, const RichTextLabel& label,
                             const DrawPlacement& placement) {
  const SceneObject& object = label.gameObject();
  Rect layoutRect = object.WorldRect();
  Vec2 ws = object.WorldScale();
  if (ws.x == 0 || ws.y == 0 || label.Text().empty()) return;
  auto layout = label.Rendered(layoutRect.width / ws.x);
  Rect px = ToPixels(placement.Apply(layoutRect));
  const float kx = viewport_.scale * placement.scale * ws.x;
  const float ky = viewport_.scale * placement.scale * ws.y;
  const float offsetY = RenderedOffsetY(label, *layout, layoutRect.height / ws.y);
  // Moving the origin once carries the vertical offset into everything drawn below; the link test
  // has to subtract it again.
  px.y += offsetY * ky;
  float visibleTop = 0, visibleBottom = static_cast<float>(frame.outputHeight);
  if (placement.clipped) {
    Rect clip = ToPixels(placement.clip);
    visibleTop = clip.y;
    visibleBottom = clip.y + clip.height;
  }
  auto toPx = [&](const Rect& r) {
    return Rect{px.x + r.x * kx, px.y + r.y * ky, r.width * kx, r.height * ky};
  };
  auto faded = [&](Color c, float alpha) {
    c.a *= alpha * placement.opacity;
    return c;
  };
  // What a block draws lies below its start and above the next block's, so the drawing begins
  // with the block the visible rows begin in: a long answer costs what it shows.
  RichLayoutResult::BlockStart firstShown{};
  if (ky > 0 && !layout->blockStarts.empty()) {
    // The first visible row in layout units. With blocks starting at 0, 100 and 250 and a first
    // row at 120, the search finds 250 and the step back gives 100, the block that row lies in.
    // This needs the starts sorted by y.
    const float topInLayout = (visibleTop - px.y) / ky;
    auto after = std::upper_bound(
        layout->blockStarts.begin(), layout->blockStarts.end(), topInLayout,
        [](float y, const RichLayoutResult::BlockStart& start) { return y < start.y; });
    if (after != layout->blockStarts.begin()) firstShown = *std::prev(after);
  }
  for (size_t b = firstShown.boxes; b < layout->boxes.size(); ++b) {
    const RichBox& box = layout->boxes[b];
    Rect r = toPx(box.rect);
    // Boxes outside the view are skipped without ending the loop, so their order does not matter
    // here.
    if (r.y > visibleBottom || r.y + r.height < visibleTop) continue;
    switch (box.kind) {
      case RichBoxKind::CodePanel:
        FillRounded(r, 12 * kx, faded(label.codeBackground, 1));
        break;
      case RichBoxKind::InlineCode:
        FillRounded(r, 5 * kx, faded(label.codeBackground, 0.8f));
        break;
      case RichBoxKind::Rule:
        FillRect(r, faded(label.mutedColor, 0.5f));
        break;
      case RichBoxKind::QuoteBar:
        FillRounded(r, r.width / 2, faded(label.mutedColor, 0.7f));
        break;
      // Header and body cells share the border; the header gets its fill first so that the lines
      // stay on top of it.
      case RichBoxKind::TableHeader:
      case RichBoxKind::TableCell: {
        if (box.kind == RichBoxKind::TableHeader) FillRect(r, faded(label.codeBackground, 1));
        Color line = faded(label.mutedColor, 0.35f);
        // The lines lie inside the cell's rectangle and are at least one pixel thick, so they do
        // not vanish at small scales.
        float t = std::max(1.f, kx);
        FillRect({r.x, r.y, r.width, t}, line);
        FillRect({r.x, r.y + r.height - t, r.width, t}, line);
        FillRect({r.x, r.y, t, r.height}, line);
        FillRect({r.x + r.width - t, r.y, t, r.height}, line);
        break;
      }
    }
  }
  // The selected text, behind the glyphs.
  if (label.HasSelection()) {
    auto [from, to] = label.Selection();
    // The ends of the selection are held to the pieces that exist, so an index outside the layout
    // is not used.
    const int last = std::min(to.piece, static_cast<int>(layout->pieces.size()) - 1);
    for (int i = std::max(from.piece, 0); i <= last; ++i) {
      const RichPiece& piece = layout->pieces[static_cast<size_t>(i)];
      // Muted pieces are left unmarked even when the selection runs across them.
      if (piece.muted) continue;
      // The first piece is marked from the selection's start, the last up to its end, and those
      // between over their full width.
      float x0 = i == from.piece ? layout->CaretX(from) : piece.x;
      float x1 = i == to.piece ? layout->CaretX(to) : piece.x + piece.width;
      // Text that reads from the right goes on leftwards from the selection's start, and
      // reaches its end from the right.
      if (piece.rightToLeft && from.piece != to.piece) {
        if (i == from.piece) x0 = piece.x, x1 = layout->CaretX(from);
        if (i == to.piece) x0 = layout->CaretX(to), x1 = piece.x + piece.width;
      }
      if (x1 <= x0) continue;
      Color c = kSelection;
      c.a *= placement.opacity;
      FillRect(toPx({x0, piece.top, x1 - x0, piece.height}), c);
    }
  }
  platform::FontLibrary& fonts = TextLayout::Shared().Fonts();
  // The link under the pointer, for its address and a brighter underline.
  int hoveredLink = -1;
  if (frame.pointerKnown && placement.Visible(frame.pointer)) {
    // Takes the pointer back through the placement and the world scale into layout units. With
    // offset 10 and scale 2, a pointer at x 110 stands at 50 before the placement. The y axis is
    // turned as well, since the layout counts down from the top.
    float k = placement.scale != 0 ? placement.scale : 1;
    Vec2 p{(frame.pointer.x - placement.offset.x) / k, (frame.pointer.y - placement.offset.y) / k};
    float lx = (p.x - layoutRect.x) / ws.x;
    float ly = (layoutRect.y + layoutRect.height - p.y) / ws.y - offsetY;
    if (lx >= 0 && ly >= 0 && lx <= layoutRect.width / ws.x && ly <= layoutRect.height / ws.y)
      hoveredLink = layout->LinkAt(lx, ly);
    if (hoveredLink >= 0) {
      frame.tooltip = layout->links[static_cast<size_t>(hoveredLink)];
      frame.tooltipAt = frame.pointer;
    }
  }
  for (size_t p = firstShown.pieces; p < layout->pieces.size(); ++p) {
    const RichPiece& piece = layout->pieces[p];
    float top = px.y + piece.top * ky;
    if (top > visibleBottom) break;
    if (top + piece.height * ky < visibleTop) continue;
    // A link's colour wins over the muted one, and that over the label's own.
    Color color = piece.link >= 0 ? label.linkColor : piece.muted ? label.mutedColor : label.color;
    color.a *= placement.opacity;
    const int pixelSize = static_cast<int>(std::lround(piece.size * ky));
    if (pixelSize < 1 || pixelSize > 4000) continue;
    const auto weight = piece.face == RichFace::Bold     ? platform::FontWeight::Bold
                        : piece.face == RichFace::Italic ? platform::FontWeight::Italic
                        : piece.face == RichFace::Mono   ? platform::FontWeight::Mono
                                                         : platform::FontWeight::Regular;
    const float baseline = px.y + piece.baseline * ky;
    // The pen moves in layout units and is turned into pixels glyph by glyph, so rounding to whole
    // pixels does not add up along the line.
    float x = piece.x;
    size_t byte = 0;
    while (byte < piece.text.size()) {
      DecodedCodePoint d = DecodeUtf8(piece.text, byte);
      byte += std::max<uint32_t>(1, d.byteLength);
      const char32_t c = d.codePoint;
      // A tab is as wide as four spaces.
      float advance = c == '\t' ? 4 * fonts.Advance(' ', piece.size, weight)
                                : fonts.Advance(c, piece.size, weight);
      // An emoji with the characters that join it is one picture, one advance.
      std::u32string sequence(1, c);
      int regional = c >= 0x1F1E6 && c <= 0x1F1FF ? 1 : 0;
      size_t next = byte;
      while (next < piece.text.size()) {
        DecodedCodePoint n = DecodeUtf8(piece.text, next);
        if (n.byteLength == 0 ||
            !platform::JoinsEmoji(n.codePoint, sequence.back() == 0x200D, regional))
          break;
        regional = n.codePoint >= 0x1F1E6 && n.codePoint <= 0x1F1FF ? regional + 1 : 0;
        sequence += n.codePoint;
        next += n.byteLength;
      }
      if (sequence.size() > 1 &&
          DrawEmojiSequence(sequence, px.x + x * kx, baseline, pixelSize, placement.opacity)) {
        byte = next;
        x += advance;
        continue;
      }
      // Blanks are not drawn but still move the pen below.
      if (c > 0x20 && c != 0xA0 && c != 0x3000)
        DrawGlyph(c, static_cast<int>(weight), px.x + x * kx, baseline, pixelSize, color,
                  placement.opacity);
      x += advance;
    }
    // A sixteenth of the text size, at least one pixel: size 32 at scale 1 gives 2.
    float thickness = std::max(1.f, piece.size * ky / 16);
    if (piece.link >= 0) {
      Color underline = color;
      // The link under the pointer gets its underline at full strength, the others at 45 percent.
      underline.a *= piece.link == hoveredLink ? 1.f : 0.45f;
      FillRect({px.x + piece.x * kx, baseline + 2 * thickness, piece.width * kx, thickness},
               underline);
    }
    if (piece.style & kRunStrike)
      FillRect(
          {px.x + piece.x * kx, baseline - piece.size * ky * 0.3f, piece.width * kx, thickness},
          color);
  }
}

// Frames the object that has the keyboard focus. Its rectangle comes from walking the scene again;
// if the walk does not reach the object, no ring is drawn.
void SceneRenderer::DrawFocusRing(Frame& frame, Runtime& runtime) {
  const SceneObject* target = frame.input ? frame.input->KeyFocus() : nullptr;
  if (!target) return;
  Rect found{};
  bool seen = false;
  WalkScene(runtime.SceneRoot(), [&](SceneObject& object, const Rect& rect, const DrawPlacement&) {
    if (&object == target) {
      found = rect;
      seen = true;
    }
  });
  if (!seen) return;
  Rect px = ToPixels(found);
  const float t = std::max(2.f, 3 * viewport_.scale);
  const float gap = t;
  // The ring stands outside the object with a gap as wide as the line. At scale 1 both are 3
  // pixels, so it reaches 6 pixels beyond each side.
  Rect ring{px.x - gap - t, px.y - gap - t, px.width + 2 * (gap + t), px.height + 2 * (gap + t)};
  const Color colour = runtime.chrome.focusRing;
  FillRect({ring.x, ring.y, ring.width, t}, colour);
  FillRect({ring.x, ring.y + ring.height - t, ring.width, t}, colour);
  FillRect({ring.x, ring.y, t, ring.height}, colour);
  FillRect({ring.x + ring.width - t, ring.y, t, ring.height}, colour);
}

// Shows the address of the hovered link in a box near the pointer. Without a hovered link the text
// is empty and nothing is drawn.
void SceneRenderer::DrawTooltip(Frame& frame) {
  if (frame.tooltip.empty()) return;
  const float size = 22;
  TextStyle style;
  style.fontSize = size;
  auto layout = TextLayout::Shared().Layout(frame.tooltip, style);
  const float k = viewport_.scale;
  float pad = 8 * k;
  // A long address makes the box at most as wide as the canvas; the text is cut off in the loop
  // below.
  float w = std::min(layout->width * k + 2 * pad, viewport_.width * k);
  float h = layout->lineHeight * k + 2 * pad;
  // A rectangle without size turns the pointer's position into pixels.
  Rect at = ToPixels({frame.tooltipAt.x, frame.tooltipAt.y, 0, 0});
  // Keeps the box between the canvas's sides. The clamp needs its upper bound not to fall below
  // the lower one, which the width limit above provides.
  float x = std::clamp(at.x + 12 * k, viewport_.x, viewport_.x + viewport_.width * k - w);
  float y = at.y + 28 * k;
  // Where the box would reach past the bottom of the canvas, it goes above the pointer instead of
  // below.
  if (y + h > viewport_.y + viewport_.height * k) y = at.y - h - 8 * k;
  FillRounded({x, y, w, h}, 8 * k, Color{0.05f, 0.06f, 0.08f, 0.95f});
  const int pixelSize = static_cast<int>(std::lround(size * k));
  size_t byte = 0;
  int32_t unit = 0;
  const float baseline = y + pad + layout->lines[0].baseline * k;
  std::string_view text = frame.tooltip;
  while (byte < text.size() && !layout->lines.empty()) {
    DecodedCodePoint d = DecodeUtf8(text, byte);
    byte += std::max<uint32_t>(1, d.byteLength);
    float cx = x + pad + layout->characterX[static_cast<size_t>(unit)] * k;
    unit += static_cast<int32_t>(Utf16UnitsOf(d.codePoint));
    // Stops at the first character that would start in the right padding.
    if (cx > x + w - pad) break;
    if (d.codePoint > 0x20)
      DrawGlyph(d.codePoint, false, cx, baseline, pixelSize, Color{0.9f, 0.93f, 0.96f, 1}, 1);
  }
}

}  // namespace engine::window
