#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <unordered_map>
#include <vector>

#include "engine/core/Math.h"
#include "engine/input/SceneWalk.h"
#include "engine/window/SdlHandles.h"

namespace platform {
class Texture;
}

namespace engine {

class Runtime;
class SceneObject;
class InputRouter;
class Label;
class RichTextLabel;
class InputField;
class ParticleEffect;

namespace window {

// The phone-shaped canvas that the scene is laid out on; a wider window widens it (see
// CanvasSizeFor).
inline constexpr float kCanvasWidth = 750;
inline constexpr float kCanvasHeight = 1334;

// Draws a runtime's scene onto an SDL renderer: images (colour, picture, tint, rounded
// corners), plain and rich-text labels glyph by glyph from the engine's text layout, input
// fields with placeholder, caret, selection and the text being composed, buttons in their
// states, scroll views clipped, scroll bars, sliders and particle effects. The canvas is fitted
// into the renderer's output, centred, at the largest scale that shows all of it.
// The canvas for an output of `width` × `height` pixels: kCanvasHeight tall, and as wide as the
// output's shape allows, never narrower than the phone's kCanvasWidth. A `zoom` above 1 makes it
// that much smaller (so that it is drawn larger) as far as the phone's width lets it: in an
// output of the phone's shape or narrower it can only grow as tall as the output's shape allows
// at kCanvasWidth. A zoom below 1 makes it larger.
Vec2 CanvasSizeFor(int width, int height, float zoom = 1);

class SceneRenderer {
 public:
  SceneRenderer(SDL_Renderer* renderer, std::string resourceFolder);
  ~SceneRenderer();
  SceneRenderer(const SceneRenderer&) = delete;
  SceneRenderer& operator=(const SceneRenderer&) = delete;

  // Clears the output and draws the scene (and the survivors). `input` supplies hover, press,
  // focus and composition; it may be null.
  void Draw(Runtime& runtime, const InputRouter* input);

  // A digest of everything Draw reads from the scene, the input side and the output's size:
  // when it has not changed since the last Draw, drawing again would show the same picture.
  // Whatever Draw comes to read must go into it too (or the runtime's RequestRedraw be
  // called while it changes).
  uint64_t Fingerprint(Runtime& runtime, const InputRouter* input) const;

  // The canvas's place in output pixels, as of the last Draw.
  struct Viewport {
    float x = 0;
    float y = 0;
    float scale = 1;             // pixels per canvas unit
    float width = kCanvasWidth;  // the canvas, in canvas units
    float height = kCanvasHeight;
  };
  const Viewport& viewport() const { return viewport_; }
  // Output pixels (y down) to canvas units (y up), and back.
  Vec2 ToCanvas(float px, float py) const;
  Rect ToPixels(const Rect& canvas) const;

  // Glyph textures made so far (for the benchmarks).
  size_t GlyphCount() const { return glyphs_.size(); }

 private:
  // The caches below own what SDL made for them; dropping an entry frees it.
  struct Glyph {
    TextureHandle texture;
    int width = 0;
    int height = 0;
    float left = 0;   // from the pen position to the texture's left edge, pixels
    float top = 0;    // from the baseline up to the texture's top edge, pixels
    float scale = 1;  // drawn size / rasterised size (bitmap fonts)
    bool colour = false;
  };
  struct Picture {
    SurfaceHandle surface;  // kept for the rounded copies
    TextureHandle texture;
    int width = 0;
    int height = 0;
  };
  struct Frame;

  void DrawObject(Frame& frame, SceneObject& object, const Rect& rect,
                  const DrawPlacement& placement);
  void DrawImage(Frame& frame, SceneObject& object, const Rect& px, const DrawPlacement& p);
  void DrawParticles(const ParticleEffect& effect, const Rect& px, const DrawPlacement& p);
  void DrawLabel(Frame& frame, const Label& label, const DrawPlacement& placement);
  void DrawText(Frame& frame, const Label& label, const DrawPlacement& placement,
                const InputField* field);
  // A label that renders Markdown: panels, rules and bars, then its pieces of text.
  void DrawRich(Frame& frame, const RichTextLabel& label, const DrawPlacement& placement);
  // A ring around what the keyboard reached with Tab.
  void DrawFocusRing(Frame& frame, Runtime& runtime);
  // The address of the link under the pointer, over everything else.
  void DrawTooltip(Frame& frame);
  // One character at pen position x on the baseline (pixels); a colour glyph takes `opacity`.
  void DrawGlyph(char32_t c, bool bold, float x, float baseline, int pixelSize, Color color,
                 float opacity);
  void DrawGlyph(char32_t c, int weight, float x, float baseline, int pixelSize, Color color,
                 float opacity);
  // An emoji sequence (flag, skin tone, ZWJ family) as the colour font's one picture; false
  // when the font cannot draw it.
  bool DrawEmojiSequence(const std::u32string& sequence, float x, float baseline, int pixelSize,
                         float opacity);
  void FillRect(const Rect& px, Color color);
  void FillRounded(const Rect& px, float radius, Color color);
  void DrawPicture(const Picture& picture, const Rect& px, float radius, float rotation, Color tint,
                   bool preserveAspect, bool flip = false);
  const Picture* LoadPicture(const std::string& path);
  // The uploaded form of an in-memory texture, made again when its version changed; null for
  // an empty texture or when the upload fails.
  const Picture* TexturePicture(const platform::Texture& texture);
  void DropUnusedTextures();
  // Destroys the rounded copies made from `surface`.
  void ForgetRounded(const SDL_Surface* surface);
  // The four corner pieces of a rounded rectangle of `radius` pixels, or null.
  const std::array<TextureHandle, 4>* CornersFor(int radius);
  SDL_Texture* RoundedPicture(const Picture& picture, int width, int height, int radius);
  const Glyph* GlyphFor(int face, char32_t codePoint, int pixelSize);
  // The glyph drawn in the colour (red, green, blue) already, for the first kBakedColours
  // colours text is drawn in (null for others and for colour glyphs): copied untinted, the
  // software renderer's quick copy.
  const Glyph* BakedGlyphFor(int face, char32_t codePoint, int pixelSize, uint32_t rgb);
  _TTF_Font* FontFor(int face, int pixelSize);
  void ApplyClip(const DrawPlacement& placement);

  SDL_Renderer* renderer_;
  std::string resourceFolder_;
  Viewport viewport_;
  struct RoundedKey {
    const SDL_Surface* surface;
    int width, height, radius;
    bool operator<(const RoundedKey& o) const {
      return std::tie(surface, width, height, radius) <
             std::tie(o.surface, o.width, o.height, o.radius);
    }
  };
  std::map<int, std::array<TextureHandle, 4>> corners_;  // by radius in pixels
  std::map<RoundedKey, TextureHandle> rounded_;
  std::unordered_map<uint64_t, Glyph> glyphs_;  // white, tinted as drawn
  static constexpr size_t kBakedColours = 16;
  std::vector<uint32_t> bakedColours_;
  std::array<std::unordered_map<uint64_t, Glyph>, kBakedColours> bakedGlyphs_;
  std::map<std::pair<int, int>, FontHandle> fonts_;
  std::unordered_map<std::string, Picture> pictures_;
  struct EmojiPicture {
    TextureHandle texture;
    int width = 0, height = 0;
    float left = 0, top = 0;
  };
  std::map<std::u32string, EmojiPicture> emoji_;
  struct Uploaded {
    Picture picture;
    uint64_t version = 0;
    uint64_t lastDrawn = 0;  // drawCount_ of the last Draw that showed it
  };
  std::unordered_map<uint64_t, Uploaded> textures_;  // by Texture::Id
  uint64_t drawCount_ = 0;
  Rect canvasClip_;
  bool clipOn_ = false;
  Rect clip_;
};

}  // namespace window
}  // namespace engine
