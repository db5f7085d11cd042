#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/fonts/FontFace.h"

namespace platform {

// The faces text is set in. Italic and Mono (code) are styles rather than weights; each falls
// back to the regular chain for what its own faces lack.
enum class FontWeight : uint8_t { Regular = 0, Bold = 1, Italic = 2, Mono = 3 };
inline constexpr int kFontWeightCount = 4;

// Vertical metrics of a weight at one pixel size, from the first face of its chain.
struct FontLineMetrics {
  float ascender = 0;    // above the baseline, positive
  float descender = 0;   // below the baseline, negative
  float lineHeight = 0;  // distance between baselines
};

// Which face (an index for FontLibrary::Face) and glyph draw a code point. face is -1 for
// code points that draw nothing (controls, joiners, variation selectors) and when no font at
// all could be loaded.
struct GlyphSource {
  int face = -1;
  uint32_t glyphIndex = 0;
};

// One link of a fallback chain: the first candidate file that opens serves the role.
struct FontCandidate {
  std::string path;
  int collectionIndex = 0;
};
struct FontRole {
  std::string name;  // for reports: "Latin", "CJK", "Emoji"
  std::vector<FontCandidate> candidates;
  // Tried before the other roles for emoji code points, so that colour emoji win over the
  // monochrome pictographs some text fonts carry.
  bool emoji = false;
};
struct FontSetup {
  std::vector<FontRole> regular;
  std::vector<FontRole> bold;    // the regular chain follows it, so a missing bold face degrades
  std::vector<FontRole> italic;  // likewise
  std::vector<FontRole> mono;    // likewise
  // Folders searched (recursively, by file name) when none of a role's paths exists. When the
  // first regular role finds nothing at all, any scalable font found there serves instead.
  std::vector<std::string> scanRoots;
};

// The fonts that text is measured and drawn with, with a fallback chain per character: each
// code point is served by the first face of its weight's chain that has a glyph for it.
// Missing fonts are reported in Problems() and skipped; with no font at all, every printable
// character measures 0.5 em so that layout still works. A face is opened the first time it is
// asked for a character (the main text face at once): a run that shows no Japanese, no emoji
// and no italics never opens, maps or reads the faces for them. A file found at start that
// then fails to open is reported then, and its role serves nothing.
//
// Answers are cached per (weight, code point) in em units; since advances are unhinted and
// scale linearly, the pixel-size answers are one multiplication away. Not thread-safe: use it
// from the main thread.
class FontLibrary {
 public:
  // The Debian font packages: fonts-dejavu-core, fonts-noto-cjk or fonts-ipafont-gothic, and
  // fonts-noto-color-emoji, with /usr/share/fonts as the scan root.
  static FontSetup DefaultSetup();

  // The process-wide library with the default setup, loaded on first use.
  static FontLibrary& Shared();

  explicit FontLibrary(const FontSetup& setup = DefaultSetup());
  ~FontLibrary();
  FontLibrary(const FontLibrary&) = delete;
  FontLibrary& operator=(const FontLibrary&) = delete;

  // Horizontal advance of `codePoint` at `pixelSize`.
  float Advance(char32_t codePoint, float pixelSize, FontWeight weight = FontWeight::Regular);

  // Kerning adjustment between two consecutive code points at `pixelSize` (0 unless both come
  // from the same face and it kerns that pair).
  float Kerning(char32_t left, char32_t right, float pixelSize,
                FontWeight weight = FontWeight::Regular);

  FontLineMetrics LineMetrics(float pixelSize, FontWeight weight = FontWeight::Regular) const;

  // Which face and glyph serve `codePoint`: for the renderer.
  GlyphSource Lookup(char32_t codePoint, FontWeight weight = FontWeight::Regular);

  // The faces of the chains, indexed by GlyphSource::face; Face opens one not yet open (a face
  // that fails to open tells its path alone).
  int FaceCount() const { return static_cast<int>(faces_.size()); }
  const FontFaceInfo& Face(int face) const;
  // Whether the face has been opened (it is opened when first needed).
  bool FaceOpened(int face) const { return faces_.at(face).face != nullptr; }
  // The file of a face, told without opening it.
  const std::string& FacePath(int face) const { return faces_.at(face).where.path; }

  // One line per font role that could not be served from its preferred file, and per file that
  // failed to open.
  const std::vector<std::string>& Problems() const { return problems_; }

  // The em-unit cache entry behind the answers above; the layout's hot path reads it directly.
  struct Glyph {
    float advanceEm = 0;
    int16_t face = -2;  // -2: not looked up yet; -1: draws nothing
    uint32_t glyphIndex = 0;
  };
  const Glyph& GlyphFor(char32_t codePoint, FontWeight weight) {
    if (codePoint <= kMaxCodePoint) {
      const Page* page = chains_[static_cast<int>(weight)].pages[codePoint >> 8].get();
      if (page && page->glyphs[codePoint & 0xFF].face != -2) return page->glyphs[codePoint & 0xFF];
    }
    return ResolveGlyph(codePoint, weight);
  }
  float KerningEm(char32_t left, const Glyph& leftGlyph, char32_t right, const Glyph& rightGlyph) {
    if (leftGlyph.face < 0 || leftGlyph.face != rightGlyph.face || !faceKerns_[leftGlyph.face]) {
      return 0;
    }
    return FaceKerningEm(left, leftGlyph, right, rightGlyph);
  }

 private:
  static constexpr char32_t kMaxCodePoint = 0x10FFFF;
  struct Page {
    std::array<Glyph, 256> glyphs{};
  };
  struct Chain {
    std::vector<int> faces;       // indexes into faces_
    std::vector<int> emojiFaces;  // the faces of emoji roles, tried first for emoji
    std::vector<std::unique_ptr<Page>> pages;
  };

  // A face of the chains: where it is, and the face once opened.
  struct FaceSlot {
    FontFaceInfo where;  // path and collection index
    std::unique_ptr<FontFace> face;
    bool tried = false;
  };

  int OpenRole(const FontRole& role);
  // The slot of a file's face, opened at once when `now`, else when first needed; -1 when it
  // does not open now.
  int OpenFile(const std::string& path, int collectionIndex, bool now = false);
  // The face of a slot, opened on first call; nullptr when it cannot be opened.
  FontFace* FaceAt(int face) const;
  const std::vector<std::string>& ScannedFiles();
  void Resolve(char32_t codePoint, Chain& chain, Glyph& out);
  const Glyph& ResolveGlyph(char32_t codePoint, FontWeight weight);
  float FaceKerningEm(char32_t left, const Glyph& leftGlyph, char32_t right,
                      const Glyph& rightGlyph);
  const FontFace* PrimaryFace(FontWeight weight) const;

  std::shared_ptr<FreeTypeLibrary> library_;
  // Opened on demand, also from const accessors (a face is a cache of its file).
  mutable std::vector<FaceSlot> faces_;
  std::array<Chain, kFontWeightCount> chains_;
  std::vector<std::string> scanRoots_;
  std::vector<std::string> scannedFiles_;
  bool scanned_ = false;
  mutable std::vector<std::string> problems_;
  // Kerning of ASCII pairs per face, filled on demand; NaN marks an unknown pair.
  std::vector<std::vector<float>> asciiKerning_;
  mutable std::vector<char> faceKerns_;  // per face: whether it has kerning at all (once open)
};

}  // namespace platform
