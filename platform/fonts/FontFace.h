#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace platform {

// The FreeType library handle that faces share; defined in FontFace.cpp so that no FreeType
// header leaks out of this folder.
struct FreeTypeLibrary;

// Creates a FreeType library handle. Returns null (and fills `error`) when FreeType fails.
std::shared_ptr<FreeTypeLibrary> CreateFreeTypeLibrary(std::string* error);

// Where a face came from and how it is sized; what a renderer needs to open the same face.
struct FontFaceInfo {
  std::string path;
  int collectionIndex = 0;  // face index inside a .ttc collection
  std::string familyName;
  bool bitmapOnly = false;    // a colour bitmap font (emoji): only fixed strikes exist
  float strikePixelSize = 0;  // the selected strike's pixel size when bitmapOnly
};

// One font face opened with FreeType. All sizes are answered in em units (multiply by the
// pixel size): advances and kerning are taken unhinted from the font's tables, so they scale
// linearly and one cached value serves every size. Bitmap-only faces (colour emoji) cannot be
// scaled by FreeType; their advances are read from the fixed strike and divided by its size.
// Not thread-safe: a face is used from one thread.
class FontFace {
 public:
  // Opens face `collectionIndex` of the file at `path`. Returns null and fills `error` when the
  // file is missing or not a usable font.
  static std::unique_ptr<FontFace> Open(std::shared_ptr<FreeTypeLibrary> library,
                                        const std::string& path, int collectionIndex,
                                        std::string* error);
  ~FontFace();
  FontFace(const FontFace&) = delete;
  FontFace& operator=(const FontFace&) = delete;

  const FontFaceInfo& Info() const { return info_; }

  // The glyph serving `codePoint`, or 0 when the face has none.
  uint32_t GlyphIndex(char32_t codePoint) const;

  // Horizontal advance of a glyph, in em.
  float AdvanceEm(uint32_t glyphIndex) const;

  // Kerning between two glyphs of this face, in em (usually negative or zero).
  bool HasKerning() const;
  float KerningEm(uint32_t leftGlyph, uint32_t rightGlyph) const;

  // Vertical metrics in em: ascender above the baseline (positive), descender below it
  // (negative) and the font's recommended distance between baselines.
  float AscenderEm() const { return ascenderEm_; }
  float DescenderEm() const { return descenderEm_; }
  float LineHeightEm() const { return lineHeightEm_; }

 private:
  struct Handle;
  FontFace(std::shared_ptr<FreeTypeLibrary> library, std::unique_ptr<Handle> handle);

  std::shared_ptr<FreeTypeLibrary> library_;
  std::unique_ptr<Handle> handle_;
  FontFaceInfo info_;
  float unitsPerEm_ = 1;
  float ascenderEm_ = 0.8f;
  float descenderEm_ = -0.2f;
  float lineHeightEm_ = 1.2f;
};

}  // namespace platform
