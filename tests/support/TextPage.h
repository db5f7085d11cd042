#pragma once

// Renders lines of text, black on white, into a texture with FreeType: the printed page that
// tests and benchmarks photograph and recognise.
#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <string>
#include <vector>

#include "platform/image/Texture.h"

namespace testsupport {

inline constexpr const char* kPageFont = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// `lines` in ASCII (one byte a character), `pixelSize` high, starting `margin` pixels in from
// the top left, each line 1.6 × pixelSize below the one before. An empty result when the font
// cannot be opened.
inline platform::Texture RenderTextPage(const std::vector<std::string>& lines, int width,
                                        int height, int pixelSize = 40, int margin = 60) {
  platform::Texture page(width, height);
  std::fill(page.MutablePixels(), page.MutablePixels() + page.Bytes().size(), uint8_t{255});
  FT_Library library = nullptr;
  FT_Face face = nullptr;
  if (FT_Init_FreeType(&library) != 0) return {};
  if (FT_New_Face(library, kPageFont, 0, &face) != 0) {
    FT_Done_FreeType(library);
    return {};
  }
  FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(pixelSize));
  int baseline = margin + pixelSize;
  for (const std::string& line : lines) {
    int pen = margin;
    for (unsigned char c : line) {
      if (FT_Load_Char(face, c, FT_LOAD_RENDER) != 0) continue;
      const FT_GlyphSlot g = face->glyph;
      for (unsigned row = 0; row < g->bitmap.rows; ++row) {
        for (unsigned col = 0; col < g->bitmap.width; ++col) {
          const int x = pen + g->bitmap_left + static_cast<int>(col);
          const int y = baseline - g->bitmap_top + static_cast<int>(row);
          if (x < 0 || y < 0 || x >= width || y >= height) continue;
          const uint8_t ink = g->bitmap.buffer[row * g->bitmap.pitch + col];
          uint8_t* p = page.MutablePixels() + static_cast<size_t>(y) * page.Stride() + x * 4;
          for (int k = 0; k < 3; ++k) p[k] = std::min<uint8_t>(p[k], 255 - ink);
        }
      }
      pen += static_cast<int>(g->advance.x >> 6);
    }
    baseline += pixelSize * 16 / 10;
  }
  FT_Done_Face(face);
  FT_Done_FreeType(library);
  page.Touch();
  return page;
}

}  // namespace testsupport
