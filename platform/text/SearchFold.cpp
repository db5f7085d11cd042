/*
 * Folds UTF-8 text for searching and maps a match back to the bytes it came from. Both
 * FoldForSearch overloads run one template, which lower-cases ASCII directly, takes other
 * characters up to U+FFFF from a table and computes the ones above that on the spot. FoldCodePoint
 * fills the table during the first fold, and afterwards it is only read. OriginalRange works on
 * the origin list that a fold of the same text filled.
 */
#include "platform/text/SearchFold.h"

#include <unicode/uchar.h>
#include <unicode/unorm2.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>
#include <unicode/utf8.h>

#include <array>
#include <memory>

namespace platform {
namespace {

bool Dropped(UChar32 c) {
  if (c == 0x0640) return true;  // tatweel, the Arabic stretching stroke
  // These two voicing marks are non-spacing marks as well, so they must be let through before the
  // category test below would drop them.
  if (c == 0x3099 || c == 0x309A) return false;
  return u_charType(c) == U_NON_SPACING_MARK;
}

// The folded form of one character, as UTF-8.
std::string FoldCodePoint(UChar32 c) {
  if (c == 0) return " ";
  UErrorCode status = U_ZERO_ERROR;
  const UNormalizer2* nfkd = unorm2_getNFKDInstance(&status);
  UChar decomposed[64];
  // A character without a decomposition gives a negative length; it then stands for itself.
  int32_t length = -1;
  if (U_SUCCESS(status)) length = unorm2_getDecomposition(nfkd, c, decomposed, 64, &status);
  if (U_FAILURE(status) || length < 0) {
    length = 0;
    U16_APPEND_UNSAFE(decomposed, length, c);
  }
  UChar kept[64];
  int32_t keptLength = 0;
  for (int32_t i = 0; i < length;) {
    UChar32 d;
    U16_NEXT(decomposed, i, length, d);
    // Stopping above 60 leaves room in `kept` for a surrogate pair. Full case folding at most
    // triples the UTF-16 length, hence 192 units for `folded`.
    if (Dropped(d) || keptLength > 60) continue;
    U16_APPEND_UNSAFE(kept, keptLength, d);
  }
  UChar folded[192];
  // ICU calls return at once when the status already holds a failure, so it is reset before each
  // independent step.
  status = U_ZERO_ERROR;
  int32_t foldedLength = u_strFoldCase(folded, 192, kept, keptLength, U_FOLD_CASE_DEFAULT, &status);
  if (U_FAILURE(status)) {
    std::copy(kept, kept + keptLength, folded);
    foldedLength = keptLength;
  }
  // Runs after the decomposition, so half-width forms are covered too: U+FF76 becomes U+30AB, then
  // U+304B.
  for (int32_t i = 0; i < foldedLength; ++i) {
    const UChar u = folded[i];
    // Katakana to hiragana, the iteration marks included.
    if ((u >= 0x30A1 && u <= 0x30F6) || u == 0x30FD || u == 0x30FE) folded[i] = u - 0x60;
  }
  char out[512];
  int32_t outLength = 0;
  status = U_ZERO_ERROR;
  u_strToUTF8(out, sizeof out, &outLength, folded, foldedLength, &status);
  if (U_FAILURE(status)) return {};
  return std::string(out, static_cast<size_t>(outLength));
}

// The folded form of every character of the Basic Multilingual Plane, computed once.
class BmpTable {
 public:
  BmpTable() {
    offsets_[0] = 0;
    for (UChar32 c = 0; c <= 0xFFFF; ++c) {
      // Surrogates are no characters and get an empty slice. The offset is still written, since Of
      // reads a slice's end from the next entry.
      if (c < 0xD800 || c > 0xDFFF) pool_ += FoldCodePoint(c);
      offsets_[static_cast<size_t>(c) + 1] = static_cast<uint32_t>(pool_.size());
    }
  }
  std::string_view Of(UChar32 c) const {
    const uint32_t from = offsets_[static_cast<size_t>(c)];
    return std::string_view(pool_).substr(from, offsets_[static_cast<size_t>(c) + 1] - from);
  }

 private:
  std::array<uint32_t, 0x10001> offsets_{};
  std::string pool_;
};

const BmpTable& Table() {
  static const std::unique_ptr<BmpTable> table = std::make_unique<BmpTable>();
  return *table;
}

constexpr char kAsciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

template <bool kWithOrigin>
std::string Fold(std::string_view text, std::vector<uint32_t>* origin) {
  const BmpTable& table = Table();
  std::string out;
  out.reserve(text.size() + text.size() / 8);
  if constexpr (kWithOrigin) {
    origin->clear();
    origin->reserve(text.size());
  }
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
  const int32_t size = static_cast<int32_t>(text.size());
  std::string wide;
  for (int32_t i = 0; i < size;) {
    const int32_t start = i;
    const uint8_t lead = bytes[i];
    // Must give what FoldCodePoint gives for ASCII, NUL as a space included.
    if (lead < 0x80) {
      ++i;
      out.push_back(lead == 0 ? ' ' : kAsciiLower(static_cast<char>(lead)));
      if constexpr (kWithOrigin) origin->push_back(static_cast<uint32_t>(start));
      continue;
    }
    UChar32 c;
    U8_NEXT(bytes, i, size, c);
    if (c < 0) c = 0xFFFD;
    std::string_view folded;
    if (c <= 0xFFFF) {
      folded = table.Of(c);
    } else {
      // `wide` lives outside the loop body so that the view in `folded` stays valid until it is
      // appended.
      wide = FoldCodePoint(c);
      folded = wide;
    }
    out.append(folded);
    if constexpr (kWithOrigin)
      origin->insert(origin->end(), folded.size(), static_cast<uint32_t>(start));
  }
  return out;
}

}  // namespace

std::string FoldForSearch(std::string_view text) { return Fold<false>(text, nullptr); }

std::string FoldForSearch(std::string_view text, std::vector<uint32_t>& origin) {
  return Fold<true>(text, &origin);
}

std::pair<size_t, size_t> OriginalRange(const std::vector<uint32_t>& origin, std::string_view text,
                                        size_t begin, size_t end) {
  const size_t first = origin[begin];
  const uint32_t lastStart = origin[end - 1];
  // A match may end inside a character's folded bytes. "Straße" folds to "strasse" with origins 0
  // 1 2 3 4 4 6; for [4, 5) k moves from 5 to 6, giving {4, 6}, the whole "ß".
  size_t k = end;
  while (k < origin.size() && origin[k] == lastStart) ++k;
  // Up to the next character that shows in the folded text: marks dropped after the match's
  // last character belong to it.
  const size_t last = k < origin.size() ? origin[k] : text.size();
  return {first, last};
}

}  // namespace platform
