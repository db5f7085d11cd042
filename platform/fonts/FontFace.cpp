/*
 * Opens font files through FreeType and answers glyph, advance, kerning and line metric questions
 * in em units. Open checks the file and derives the metrics once: a scalable face divides font
 * units by its units per em, while a bitmap face selects one fixed strike and treats that strike's
 * pixel size as the em. The bitmapOnly flag set there later steers AdvanceEm and HasKerning. Each
 * face shares ownership of the library handle, because FreeType needs the library alive until its
 * faces are closed.
 */
#include "platform/fonts/FontFace.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_ADVANCES_H

#include <sys/stat.h>

namespace platform {

struct FreeTypeLibrary {
  FT_Library library = nullptr;
  ~FreeTypeLibrary() {
    if (library) FT_Done_FreeType(library);
  }
};

std::shared_ptr<FreeTypeLibrary> CreateFreeTypeLibrary(std::string* error) {
  auto lib = std::make_shared<FreeTypeLibrary>();
  FT_Error e = FT_Init_FreeType(&lib->library);
  if (e != 0) {
    // Keeps the destructor from passing a handle that never initialised to FT_Done_FreeType.
    lib->library = nullptr;
    if (error) *error = "FreeType could not start (error " + std::to_string(e) + ")";
    return nullptr;
  }
  return lib;
}

struct FontFace::Handle {
  FT_Face face = nullptr;
  ~Handle() {
    if (face) FT_Done_Face(face);
  }
};

FontFace::FontFace(std::shared_ptr<FreeTypeLibrary> library, std::unique_ptr<Handle> handle)
    : library_(std::move(library)), handle_(std::move(handle)) {}

FontFace::~FontFace() {
  // The face must go before the library it was opened with.
  handle_.reset();
}

std::unique_ptr<FontFace> FontFace::Open(std::shared_ptr<FreeTypeLibrary> library,
                                         const std::string& path, int collectionIndex,
                                         std::string* error) {
  auto fail = [&](const std::string& why) -> std::unique_ptr<FontFace> {
    if (error) *error = path + ": " + why;
    return nullptr;
  };
  if (!library || !library->library) return fail("no FreeType library");
  struct stat st {};
  // stat follows links, so a link to a regular file passes, while a folder or device gets the same
  // message as a missing path.
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return fail("no such file");

  auto handle = std::make_unique<Handle>();
  FT_Error e = FT_New_Face(library->library, path.c_str(), collectionIndex, &handle->face);
  if (e != 0) {
    handle->face = nullptr;
    return fail("not a usable font (FreeType error " + std::to_string(e) + ")");
  }
  FT_Face face = handle->face;
  // FreeType picks a Unicode map by itself when it opens a face; GlyphIndex relies on that choice,
  // so a face left without one is refused.
  if (!face->charmap) return fail("no Unicode character map");

  std::unique_ptr<FontFace> result(new FontFace(std::move(library), std::move(handle)));
  FontFaceInfo& info = result->info_;
  info.path = path;
  info.collectionIndex = collectionIndex;
  info.familyName = face->family_name ? face->family_name : "";

  // Font units become em here: with 2048 units per em, an ascender of 1901 gives about 0.928.
  if (FT_IS_SCALABLE(face) && face->units_per_EM > 0) {
    result->unitsPerEm_ = static_cast<float>(face->units_per_EM);
    result->ascenderEm_ = static_cast<float>(face->ascender) / result->unitsPerEm_;
    result->descenderEm_ = static_cast<float>(face->descender) / result->unitsPerEm_;
    result->lineHeightEm_ = static_cast<float>(face->height) / result->unitsPerEm_;
  } else if (face->num_fixed_sizes > 0) {
    // A bitmap-only face such as colour emoji: FT_Set_Char_Size fails, so select the largest
    // strike and express everything relative to its size.
    int best = 0;
    for (int i = 1; i < face->num_fixed_sizes; ++i) {
      if (face->available_sizes[i].y_ppem > face->available_sizes[best].y_ppem) best = i;
    }
    if (FT_Select_Size(face, best) != 0) return fail("cannot select a bitmap strike");
    // y_ppem is 26.6 fixed point, so 6976 means 109 pixels; height, the fallback, is already in
    // whole pixels.
    float ppem = static_cast<float>(face->available_sizes[best].y_ppem) / 64.0f;
    if (ppem <= 0) ppem = static_cast<float>(face->available_sizes[best].height);
    if (ppem <= 0) return fail("bitmap strike has no size");
    info.bitmapOnly = true;
    info.strikePixelSize = ppem;
    const FT_Size_Metrics& m = face->size->metrics;
    // When the strike reports neither value, the defaults from the class (0.8, -0.2 and 1.2) stay
    // in force.
    if (m.ascender != 0 || m.descender != 0) {
      result->ascenderEm_ = static_cast<float>(m.ascender) / 64.0f / ppem;
      result->descenderEm_ = static_cast<float>(m.descender) / 64.0f / ppem;
      result->lineHeightEm_ = static_cast<float>(m.height) / 64.0f / ppem;
    }
  } else {
    return fail("neither scalable nor with bitmap strikes");
  }
  // The descender is negative, so the subtraction adds its depth: 0.8 and -0.2 give 1.0.
  if (result->lineHeightEm_ <= 0) {
    result->lineHeightEm_ = result->ascenderEm_ - result->descenderEm_;
  }
  return result;
}

uint32_t FontFace::GlyphIndex(char32_t codePoint) const {
  return FT_Get_Char_Index(handle_->face, static_cast<FT_ULong>(codePoint));
}

float FontFace::AdvanceEm(uint32_t glyphIndex) const {
  FT_Face face = handle_->face;
  if (info_.bitmapOnly) {
    // An advance of 8704 in 26.6 units is 136 pixels, which on a 109 pixel strike is about 1.25
    // em. A glyph that fails to load counts as one em.
    if (FT_Load_Glyph(face, glyphIndex, FT_LOAD_COLOR) != 0) return 1.0f;
    return static_cast<float>(face->glyph->advance.x) / 64.0f / info_.strikePixelSize;
  }
  FT_Fixed advance = 0;
  // FT_LOAD_NO_SCALE returns plain font units, so there is no division by 64 as in the bitmap
  // branch.
  if (FT_Get_Advance(face, glyphIndex, FT_LOAD_NO_SCALE, &advance) != 0) return 0.5f;
  return static_cast<float>(advance) / unitsPerEm_;
}

bool FontFace::HasKerning() const { return !info_.bitmapOnly && FT_HAS_KERNING(handle_->face); }

float FontFace::KerningEm(uint32_t leftGlyph, uint32_t rightGlyph) const {
  // Glyph 0 is the missing-glyph box, which takes no part in kerning.
  if (!HasKerning() || leftGlyph == 0 || rightGlyph == 0) return 0;
  FT_Vector k{};
  if (FT_Get_Kerning(handle_->face, leftGlyph, rightGlyph, FT_KERNING_UNSCALED, &k) != 0) {
    return 0;
  }
  return static_cast<float>(k.x) / unitsPerEm_;
}

}  // namespace platform
