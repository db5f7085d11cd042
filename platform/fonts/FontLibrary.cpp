/*
 * Turns a setup of font roles into one ordered chain of faces per weight, then finds the face,
 * glyph and em advance that serve a character. The constructor records files as slots in faces_,
 * and chains, glyphs and the kerning tables all refer to a face by its slot index. Slots are added
 * only during construction, so those indexes stay valid afterwards. A question goes through
 * GlyphFor; on a cache miss ResolveGlyph finds the entry and Resolve walks the chain, with FaceAt
 * opening files as they are reached.
 */
#include "platform/fonts/FontLibrary.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <filesystem>
#include <limits>
#include <system_error>
#include <utility>

namespace platform {
namespace {

// Used when a chain is empty or its first face cannot be opened: at 16 pixels such a character
// takes 8.
constexpr float kNoFontAdvanceEm = 0.5f;

// Code points that occupy no space: controls, joiners, direction marks, variation selectors
// and tags. Measuring them with a font's glyph would add the width of a missing-glyph box.
bool DrawsNothing(char32_t c) {
  if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) return true;
  if (c == 0x00AD || c == 0x034F || c == 0x061C || c == 0xFEFF) return true;
  if (c >= 0x180B && c <= 0x180F) return true;
  if (c >= 0x200B && c <= 0x200F) return true;
  if (c >= 0x202A && c <= 0x202E) return true;
  if (c >= 0x2060 && c <= 0x206F) return true;
  if (c >= 0xFE00 && c <= 0xFE0F) return true;
  if (c >= 0xE0000 && c <= 0xE0FFF) return true;
  return false;
}

// Code points outside this range, such as U+2764, follow the plain chain order, so a text face
// that has the glyph serves them before an emoji face further on.
bool IsEmoji(char32_t c) { return c >= 0x1F000 && c <= 0x1FAFF; }

bool IsFontFile(const std::filesystem::path& p) {
  std::string ext = p.extension().string();
  // Lower-casing lets "Font.TTF" match as well. The lambda takes unsigned char because
  // std::tolower is undefined for negative values.
  std::transform(ext.begin(), ext.end(), ext.begin(),
                 [](unsigned char ch) { return static_cast<char>(std::tolower(ch)); });
  return ext == ".ttf" || ext == ".otf" || ext == ".ttc" || ext == ".otc";
}

bool FileExists(const std::string& path) {
  std::error_code ec;
  return std::filesystem::is_regular_file(path, ec);
}

}  // namespace

FontSetup FontLibrary::DefaultSetup() {
  const std::string dejavu = "/usr/share/fonts/truetype/dejavu/";
  const std::string noto = "/usr/share/fonts/opentype/noto/";
  const std::string emoji = "/usr/share/fonts/truetype/noto/NotoColorEmoji.ttf";
  FontRole colourEmoji{"Emoji", {{emoji, 0}}, true};

  FontSetup setup;
  // DejaVu Sans also carries the Arabic presentation forms the shaper produces.
  setup.regular = {
      {"Latin", {{dejavu + "DejaVuSans.ttf", 0}}, false},
      {"CJK",
       {{noto + "NotoSansCJK-Regular.ttc", 0},
        {"/usr/share/fonts/opentype/ipafont-gothic/ipag.ttf", 0},
        {"/usr/share/fonts/truetype/fonts-japanese-gothic.ttf", 0}},
       false},
      colourEmoji,
  };
  setup.bold = {
      {"Latin bold", {{dejavu + "DejaVuSans-Bold.ttf", 0}}, false},
      {"CJK bold", {{noto + "NotoSansCJK-Bold.ttc", 0}}, false},
  };
  setup.italic = {{"Latin italic", {{dejavu + "DejaVuSans-Oblique.ttf", 0}}, false}};
  setup.mono = {{"Monospace", {{dejavu + "DejaVuSansMono.ttf", 0}}, false}};
  setup.scanRoots = {"/usr/share/fonts"};
  return setup;
}

FontLibrary& FontLibrary::Shared() {
  static FontLibrary library;
  return library;
}

FontLibrary::FontLibrary(const FontSetup& setup) : scanRoots_(setup.scanRoots) {
  std::string error;
  library_ = CreateFreeTypeLibrary(&error);
  if (!library_) problems_.push_back(error);

  Chain& regular = chains_[static_cast<int>(FontWeight::Regular)];
  // A face keeps its first position in the chain: a role that found no file (-1), or shares a slot
  // already listed, adds nothing.
  auto add = [](Chain& chain, int face, bool emoji) {
    if (face < 0) return;
    if (std::find(chain.faces.begin(), chain.faces.end(), face) != chain.faces.end()) return;
    chain.faces.push_back(face);
    if (emoji) chain.emojiFaces.push_back(face);
  };

  for (size_t i = 0; i < setup.regular.size(); ++i) {
    int face = OpenRole(setup.regular[i]);
    // The main text face serves nearly every character: it opens now, so that a file that is
    // there but broken is replaced below.
    if (face >= 0 && i == 0 && !FaceAt(face)) face = -1;
    if (face < 0 && i == 0) {
      // Without the main text font, any scalable font is better than none.
      for (const std::string& path : ScannedFiles()) {
        // Opened at once, because only an open face can tell whether it is bitmapOnly. A bitmap
        // font passed over here keeps its slot, which a later emoji role naming the same file then
        // reuses.
        face = OpenFile(path, 0, true);
        if (face >= 0 && !FaceAt(face)->Info().bitmapOnly) {
          problems_.push_back("font role " + setup.regular[i].name + " served by " + path);
          break;
        }
        face = -1;
      }
    }
    add(regular, face, setup.regular[i].emoji);
  }
  const std::pair<FontWeight, const std::vector<FontRole>*> styled[] = {
      {FontWeight::Bold, &setup.bold},
      {FontWeight::Italic, &setup.italic},
      {FontWeight::Mono, &setup.mono}};
  for (const auto& [weight, roles] : styled) {
    Chain& chain = chains_[static_cast<int>(weight)];
    for (const FontRole& role : *roles) add(chain, OpenRole(role), role.emoji);
    for (size_t i = 0; i < regular.faces.size(); ++i) {
      int face = regular.faces[i];
      // The emoji mark has to be carried over with the face; without it, bold or italic text would
      // try its text faces first for U+1F600.
      bool emoji = std::find(regular.emojiFaces.begin(), regular.emojiFaces.end(), face) !=
                   regular.emojiFaces.end();
      add(chain, face, emoji);
    }
  }
  if (faces_.empty()) problems_.push_back("no font could be loaded; text is measured roughly");
  // 0x10FFFF >> 8 is 0x10FF, so each chain gets 4352 page pointers, all null at first. GlyphFor
  // indexes them after checking the code point alone, so they must have their full size before the
  // first question.
  for (Chain& chain : chains_) chain.pages.resize((kMaxCodePoint >> 8) + 1);
  // These tables run parallel to faces_, so they are sized once it has stopped growing. FaceAt
  // leaves faceKerns_ alone while it is empty; the loop below fills in the faces opened until now.
  asciiKerning_.resize(faces_.size());
  faceKerns_.resize(faces_.size(), 0);
  for (size_t i = 0; i < faces_.size(); ++i)
    if (faces_[i].face) faceKerns_[i] = faces_[i].face->HasKerning() ? 1 : 0;
}

FontLibrary::~FontLibrary() {
  faces_.clear();  // before the library they were opened with
  library_.reset();
}

int FontLibrary::OpenFile(const std::string& path, int collectionIndex, bool now) {
  // One slot serves each pair of path and collection index, so chains naming the same file share
  // its face and its kerning table.
  for (size_t i = 0; i < faces_.size(); ++i) {
    const FontFaceInfo& where = faces_[i].where;
    if (where.path == path && where.collectionIndex == collectionIndex) {
      if (now && !FaceAt(static_cast<int>(i))) return -1;
      return static_cast<int>(i);
    }
  }
  FaceSlot slot;
  slot.where.path = path;
  slot.where.collectionIndex = collectionIndex;
  if (now) {
    std::string error;
    slot.tried = true;
    slot.face = FontFace::Open(library_, path, collectionIndex, &error);
    if (!slot.face) {
      problems_.push_back(error);
      return -1;
    }
  }
  // Without `now` the slot goes in unopened. An index of 0 or more then promises a recorded place,
  // not a usable face, and users of FaceAt have to expect nullptr.
  faces_.push_back(std::move(slot));
  return static_cast<int>(faces_.size() - 1);
}

FontFace* FontLibrary::FaceAt(int face) const {
  FaceSlot& slot = faces_[static_cast<size_t>(face)];
  if (!slot.tried) {
    // Set before the attempt, so a broken file is opened and reported once and later calls return
    // nullptr directly.
    slot.tried = true;
    std::string error;
    slot.face = FontFace::Open(library_, slot.where.path, slot.where.collectionIndex, &error);
    if (!slot.face) problems_.push_back(error);
    // KerningEm reads this flag. A glyph names a face only after FaceAt has opened it, so the flag
    // is up to date by then.
    if (slot.face && static_cast<size_t>(face) < faceKerns_.size())
      faceKerns_[static_cast<size_t>(face)] = slot.face->HasKerning() ? 1 : 0;
  }
  return slot.face.get();
}

const FontFaceInfo& FontLibrary::Face(int face) const {
  // at() throws for an index outside faces_, including the -1 of a character that draws nothing,
  // before FaceAt uses the index unchecked.
  const FaceSlot& slot = faces_.at(static_cast<size_t>(face));
  const FontFace* opened = FaceAt(face);
  return opened ? opened->Info() : slot.where;
}

int FontLibrary::OpenRole(const FontRole& role) {
  // All the exact paths come before any scan, so a second candidate at its usual place wins over a
  // first candidate that lies elsewhere.
  for (const FontCandidate& c : role.candidates) {
    if (FileExists(c.path)) {
      int face = OpenFile(c.path, c.collectionIndex);
      if (face >= 0) return face;
    }
  }
  // Not at the usual place: look for the same file name under the scan roots.
  for (const FontCandidate& c : role.candidates) {
    std::string name = std::filesystem::path(c.path).filename().string();
    for (const std::string& found : ScannedFiles()) {
      if (std::filesystem::path(found).filename().string() != name) continue;
      int face = OpenFile(found, c.collectionIndex);
      if (face >= 0) {
        problems_.push_back("font role " + role.name + " found at " + found);
        return face;
      }
    }
  }
  problems_.push_back("font role " + role.name + " missing: no file of its own could be opened");
  return -1;
}

const std::vector<std::string>& FontLibrary::ScannedFiles() {
  if (scanned_) return scannedFiles_;
  // Set before the walk, so that even an empty result is kept and the folders are read once.
  scanned_ = true;
  for (const std::string& root : scanRoots_) {
    std::error_code ec;
    std::filesystem::recursive_directory_iterator it(
        root, std::filesystem::directory_options::skip_permission_denied, ec);
    // An error in `ec` ends this root only; the files found so far stay and the next root follows.
    // Errors about a single entry go to `fileError`, so they do not stop the walk.
    for (; !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
      std::error_code fileError;
      if (it->is_regular_file(fileError) && IsFontFile(it->path())) {
        scannedFiles_.push_back(it->path().string());
      }
    }
  }
  // Folder order is unspecified; sorting makes the same set of files give the same choice of font.
  std::sort(scannedFiles_.begin(), scannedFiles_.end());
  return scannedFiles_;
}

void FontLibrary::Resolve(char32_t codePoint, Chain& chain, Glyph& out) {
  // -1 replaces the -2 of an unfilled entry, so even a character that draws nothing is cached and
  // not resolved again.
  out.face = -1;
  out.glyphIndex = 0;
  out.advanceEm = 0;
  if (DrawsNothing(codePoint)) return;
  if (chain.faces.empty()) {
    out.advanceEm = kNoFontAdvanceEm;
    return;
  }
  // Writes to `out` only on success, so a face that fails to open or lacks the glyph leaves the
  // defaults for the next try.
  auto tryFace = [&](int face) {
    const FontFace* opened = FaceAt(face);
    if (!opened) return false;
    uint32_t glyph = opened->GlyphIndex(codePoint);
    if (glyph == 0) return false;
    out.face = static_cast<int16_t>(face);
    out.glyphIndex = glyph;
    out.advanceEm = opened->AdvanceEm(glyph);
    return true;
  };
  if (IsEmoji(codePoint)) {
    for (int face : chain.emojiFaces) {
      if (tryFace(face)) return;
    }
  }
  for (int face : chain.faces) {
    if (tryFace(face)) return;
  }
  // No face has it: the first face's missing-glyph box, so the character still takes room.
  const FontFace* first = FaceAt(chain.faces.front());
  if (!first) {
    out.advanceEm = kNoFontAdvanceEm;
    return;
  }
  // Glyph 0 together with a real face index means the box is drawn, unlike face -1, where there is
  // nothing to draw.
  out.face = static_cast<int16_t>(chain.faces.front());
  out.glyphIndex = 0;
  out.advanceEm = first->AdvanceEm(0);
}

const FontLibrary::Glyph& FontLibrary::ResolveGlyph(char32_t codePoint, FontWeight weight) {
  if (codePoint > kMaxCodePoint) codePoint = 0xFFFD;
  Chain& chain = chains_[static_cast<int>(weight)];
  // U+1F600 lies in page 0x1F6, entry 0. Pages are made on first use and never replaced, so a
  // returned reference stays valid while other characters are looked up; Kerning holds two at
  // once.
  auto& page = chain.pages[codePoint >> 8];
  if (!page) page = std::make_unique<Page>();
  Glyph& glyph = page->glyphs[codePoint & 0xFF];
  if (glyph.face == -2) Resolve(codePoint, chain, glyph);
  return glyph;
}

float FontLibrary::FaceKerningEm(char32_t left, const Glyph& leftGlyph, char32_t right,
                                 const Glyph& rightGlyph) {
  // KerningEm has already checked that both glyphs share one face with kerning, so FaceAt cannot
  // give nullptr here.
  const FontFace& face = *FaceAt(leftGlyph.face);
  if (left < 128 && right < 128) {
    std::vector<float>& table = asciiKerning_[leftGlyph.face];
    // 16384 entries, allocated at the first ASCII pair of a face; "AV" is at 65 * 128 + 86 = 8406.
    // NaN marks the gaps because 0 is a valid kerning.
    if (table.empty()) table.assign(128 * 128, std::numeric_limits<float>::quiet_NaN());
    float& k = table[left * 128 + right];
    if (std::isnan(k)) k = face.KerningEm(leftGlyph.glyphIndex, rightGlyph.glyphIndex);
    return k;
  }
  return face.KerningEm(leftGlyph.glyphIndex, rightGlyph.glyphIndex);
}

float FontLibrary::Advance(char32_t codePoint, float pixelSize, FontWeight weight) {
  return GlyphFor(codePoint, weight).advanceEm * pixelSize;
}

float FontLibrary::Kerning(char32_t left, char32_t right, float pixelSize, FontWeight weight) {
  const Glyph& l = GlyphFor(left, weight);
  const Glyph& r = GlyphFor(right, weight);
  return KerningEm(left, l, right, r) * pixelSize;
}

const FontFace* FontLibrary::PrimaryFace(FontWeight weight) const {
  const Chain& chain = chains_[static_cast<int>(weight)];
  // Takes the first scalable face, opening faces as it goes. If there is none, the first face
  // serves even when bitmap-only, and the result can still be nullptr.
  for (int face : chain.faces) {
    const FontFace* opened = FaceAt(face);
    if (opened && !opened->Info().bitmapOnly) return opened;
  }
  return chain.faces.empty() ? nullptr : FaceAt(chain.faces.front());
}

FontLineMetrics FontLibrary::LineMetrics(float pixelSize, FontWeight weight) const {
  FontLineMetrics m;
  const FontFace* face = PrimaryFace(weight);
  // The same proportions a FontFace starts with: at 10 pixels, 8 above the baseline, 2 below it
  // and 12 between lines.
  if (!face) {
    m.ascender = 0.8f * pixelSize;
    m.descender = -0.2f * pixelSize;
    m.lineHeight = 1.2f * pixelSize;
    return m;
  }
  m.ascender = face->AscenderEm() * pixelSize;
  m.descender = face->DescenderEm() * pixelSize;
  m.lineHeight = face->LineHeightEm() * pixelSize;
  return m;
}

GlyphSource FontLibrary::Lookup(char32_t codePoint, FontWeight weight) {
  // Reads the same cache entry as Advance, so a character is drawn from the face it was measured
  // with.
  const Glyph& g = GlyphFor(codePoint, weight);
  return GlyphSource{g.face, g.glyphIndex};
}

}  // namespace platform
