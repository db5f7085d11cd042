/*
 * Turns a sequence of code points into one picture. HarfBuzz maps the sequence to glyphs and
 * advances, FreeType renders each glyph in turn, and the copies are then merged into an image just
 * large enough for all of them. The library, face and shaping font are opened once in the
 * constructor and shared by every Render call, which also reuses the face's single glyph slot.
 */
#include "platform/fonts/EmojiRenderer.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include <hb-ft.h>
#include <hb.h>

#include <algorithm>
#include <cmath>

namespace platform {

bool JoinsEmoji(char32_t c, bool afterJoiner, int regionalIndicators) {
  if (afterJoiner) return true;
  if (c == 0x200D || c == 0x20E3) return true;
  if (c >= 0xFE00 && c <= 0xFE0F) return true;
  if (c >= 0x1F3FB && c <= 0x1F3FF) return true;
  if (c >= 0xE0020 && c <= 0xE007F) return true;
  // Flags are pairs, so an odd count before this one completes a flag: in a run of four the second
  // and fourth join, giving two flags.
  if (c >= 0x1F1E6 && c <= 0x1F1FF) return regionalIndicators % 2 == 1;
  return false;
}

// The handles are filled in the order library, face, font, so a non-null font means that the whole
// setup succeeded.
struct EmojiRenderer::State {
  FT_Library library = nullptr;
  FT_Face face = nullptr;
  hb_font_t* font = nullptr;
  float strike = 0;
};

EmojiRenderer& EmojiRenderer::Shared() {
  static EmojiRenderer renderer("/usr/share/fonts/truetype/noto/NotoColorEmoji.ttf");
  return renderer;
}

EmojiRenderer::EmojiRenderer(const std::string& fontPath) : state_(std::make_unique<State>()) {
  State& s = *state_;
  if (FT_Init_FreeType(&s.library) != 0) return;
  if (FT_New_Face(s.library, fontPath.c_str(), 0, &s.face) != 0) {
    // Kept null so that the destructor does not release a face that was never opened.
    s.face = nullptr;
    return;
  }
  // A bitmap colour font draws at its strike sizes only: take the largest.
  if (s.face->num_fixed_sizes > 0) {
    int best = 0;
    for (int i = 1; i < s.face->num_fixed_sizes; ++i)
      if (s.face->available_sizes[i].height > s.face->available_sizes[best].height) best = i;
    FT_Select_Size(s.face, best);
    // y_ppem is in 26.6 fixed point, 64 units to the pixel.
    s.strike = static_cast<float>(s.face->available_sizes[best].y_ppem) / 64.f;
  } else {
    FT_Set_Pixel_Sizes(s.face, 0, 64);
    s.strike = 64;
  }
  // Must follow the size selection, because HarfBuzz takes its scale from the face's current size.
  // The font holds its own reference to the face.
  s.font = hb_ft_font_create_referenced(s.face);
}

EmojiRenderer::~EmojiRenderer() {
  // Released in reverse order of creation; FT_Done_FreeType must come last because it destroys
  // everything the library still owns.
  State& s = *state_;
  if (s.font) hb_font_destroy(s.font);
  if (s.face) FT_Done_Face(s.face);
  if (s.library) FT_Done_FreeType(s.library);
}

bool EmojiRenderer::Ok() const { return state_->font != nullptr; }
float EmojiRenderer::StrikeSize() const { return state_->strike; }

std::optional<EmojiImage> EmojiRenderer::Render(std::u32string_view sequence) {
  State& s = *state_;
  if (!s.font || sequence.empty()) return std::nullopt;
  hb_buffer_t* buffer = hb_buffer_create();
  hb_buffer_add_utf32(buffer, reinterpret_cast<const uint32_t*>(sequence.data()),
                      static_cast<int>(sequence.size()), 0, static_cast<int>(sequence.size()));
  // Shaping needs a direction and script, which are guessed from the text itself.
  hb_buffer_guess_segment_properties(buffer);
  hb_shape(s.font, buffer, nullptr, 0);
  unsigned count = 0;
  hb_glyph_info_t* infos = hb_buffer_get_glyph_infos(buffer, &count);
  hb_glyph_position_t* positions = hb_buffer_get_glyph_positions(buffer, &count);
  struct Placed {
    std::vector<uint32_t> argb;
    int width, height;
    float x, top;
  };
  std::vector<Placed> placed;
  float pen = 0;
  for (unsigned i = 0; i < count; ++i) {
    // Glyph 0 is the font's "missing" glyph. One of them rejects the whole sequence, and this
    // early exit has to free the buffer itself.
    if (infos[i].codepoint == 0) {  // the font has no picture for part of it
      hb_buffer_destroy(buffer);
      return std::nullopt;
    }
    if (FT_Load_Glyph(s.face, infos[i].codepoint, FT_LOAD_COLOR) != 0 ||
        FT_Render_Glyph(s.face->glyph, FT_RENDER_MODE_NORMAL) != 0) {
      // A glyph that fails to render is left out but still moves the pen, so later glyphs keep
      // their places.
      pen += static_cast<float>(positions[i].x_advance) / 64.f;
      continue;
    }
    const FT_Bitmap& bitmap = s.face->glyph->bitmap;
    // The pixels are copied out because the next FT_Load_Glyph overwrites the slot's bitmap.
    Placed p{{},
             static_cast<int>(bitmap.width),
             static_cast<int>(bitmap.rows),
             pen + static_cast<float>(s.face->glyph->bitmap_left),
             static_cast<float>(s.face->glyph->bitmap_top)};
    p.argb.resize(static_cast<size_t>(p.width) * static_cast<size_t>(p.height));
    for (int y = 0; y < p.height; ++y) {
      // Rows are pitch bytes apart, which can be more than the pixels occupy.
      const unsigned char* row = bitmap.buffer + static_cast<ptrdiff_t>(y) * bitmap.pitch;
      for (int x = 0; x < p.width; ++x) {
        uint32_t pixel = 0;
        if (bitmap.pixel_mode == FT_PIXEL_MODE_BGRA) {
          const unsigned char* px = row + x * 4;  // premultiplied B, G, R, A
          uint32_t a = px[3];
          // Undoes the premultiplication: a value of 64 at alpha 128 becomes 127. Alpha 0 gives 0
          // instead of a division by zero, and the cap keeps a channel from spilling into its
          // neighbour.
          auto un = [a](unsigned char v) { return a ? std::min(255u, v * 255u / a) : 0u; };
          pixel = (a << 24) | (un(px[2]) << 16) | (un(px[1]) << 8) | un(px[0]);
        } else if (bitmap.pixel_mode == FT_PIXEL_MODE_GRAY) {
          // A grey bitmap holds coverage, which becomes the alpha of a white pixel.
          pixel = (static_cast<uint32_t>(row[x]) << 24) | 0xFFFFFF;
        }
        p.argb[static_cast<size_t>(y) * static_cast<size_t>(p.width) + static_cast<size_t>(x)] =
            pixel;
      }
    }
    placed.push_back(std::move(p));
    pen += static_cast<float>(positions[i].x_advance) / 64.f;
  }
  hb_buffer_destroy(buffer);
  if (placed.empty()) return std::nullopt;
  // One image holding every glyph the sequence shaped to.
  float left = placed[0].x, right = placed[0].x + static_cast<float>(placed[0].width);
  // Heights are measured upwards from the baseline, so the bottom edge is the top minus the
  // height, and the union takes the largest top and smallest bottom.
  float top = placed[0].top, bottom = placed[0].top - static_cast<float>(placed[0].height);
  for (const Placed& p : placed) {
    left = std::min(left, p.x);
    right = std::max(right, p.x + static_cast<float>(p.width));
    top = std::max(top, p.top);
    bottom = std::min(bottom, p.top - static_cast<float>(p.height));
  }
  EmojiImage image;
  image.width = static_cast<int>(std::ceil(right - left));
  image.height = static_cast<int>(std::ceil(top - bottom));
  image.left = left;
  image.top = top;
  image.advance = pen;
  image.argb.assign(static_cast<size_t>(image.width) * static_cast<size_t>(image.height), 0);
  for (const Placed& p : placed) {
    int ox = static_cast<int>(std::lround(p.x - left));
    // Image rows run downwards, so the offset is the distance below the common top edge.
    int oy = static_cast<int>(std::lround(top - p.top));
    for (int y = 0; y < p.height; ++y)
      for (int x = 0; x < p.width; ++x) {
        int tx = ox + x, ty = oy + y;
        if (tx < 0 || ty < 0 || tx >= image.width || ty >= image.height) continue;
        uint32_t v =
            p.argb[static_cast<size_t>(y) * static_cast<size_t>(p.width) + static_cast<size_t>(x)];
        // Later glyphs replace earlier pixels without blending; skipping fully transparent ones
        // keeps an empty margin from erasing what lies beneath.
        if (v >> 24)
          image.argb[static_cast<size_t>(ty) * static_cast<size_t>(image.width) +
                     static_cast<size_t>(tx)] = v;
      }
  }
  return image;
}

}  // namespace platform
