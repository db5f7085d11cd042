#pragma once

#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace platform {
class FontLibrary;
}

namespace engine {

enum class TextAlignment { Left, Center, Right };
enum class VerticalAlignment { Top, Middle, Bottom };

// How a text is laid out. Sizes are canvas units, which the font library takes as pixels.
struct TextStyle {
  float fontSize = 36;
  bool bold = false;
  float wrapWidth = 0;    // 0: lines break only at "\n"
  float lineSpacing = 1;  // multiplies the font's distance between baselines
  TextAlignment alignment = TextAlignment::Left;
  VerticalAlignment verticalAlignment = VerticalAlignment::Top;
  // The height vertical alignment places the text in; 0 places it at the top.
  float boxHeight = 0;

  bool operator==(const TextStyle&) const = default;
};

// One laid-out line. A line's range runs up to where the next line starts, so it holds the
// spaces at which it was wrapped and the "\n" that ended it.
struct TextLine {
  int32_t firstCharacterIndex = 0;  // UTF-16 index of its first character
  int32_t characterCount = 0;       // UTF-16 units up to the next line's start
  size_t firstByte = 0;             // the same range in bytes of the UTF-8 text
  size_t byteCount = 0;
  float x = 0;         // left edge, after horizontal alignment
  float top = 0;       // y of the line's top (y grows downwards), after vertical alignment
  float width = 0;     // ink advance, without the spaces it ends with
  float height = 0;    // font line height times line spacing
  float baseline = 0;  // y of the baseline
};

// The result of laying out one text in one style. Empty text has one empty line, as does the
// end of a text that ends with "\n", so a caret always has a line to stand on.
struct TextLayoutResult {
  std::vector<TextLine> lines;
  // x of the caret before each UTF-16 unit, on that unit's line and after alignment; the
  // second unit of a surrogate pair repeats the first's. One more entry than the text has
  // units: the caret after the last character.
  std::vector<float> characterX;
  float width = 0;           // widest line
  float height = 0;          // all lines
  float preferredWidth = 0;  // widest line with no wrapping
  float ascender = 0;        // font metrics at the style's size
  float descender = 0;
  float lineHeight = 0;  // distance between baselines, line spacing included
  // Where the last paragraph (the text after the last "\n") starts: its first line, and the
  // widest unwrapped paragraph before it. A longer text that begins with this one keeps the
  // lines before and lays out from there.
  size_t lastParagraphLine = 0;
  float preferredBeforeLastParagraph = 0;

  int32_t CharacterCount() const { return static_cast<int32_t>(characterX.size()) - 1; }
  // The line holding UTF-16 index `index` (the last line for the end of the text).
  int LineOfCharacter(int32_t index) const;
  // The caret index nearest to (x, y): what a tap or a click at that point selects.
  int32_t CharacterIndexAt(float x, float y) const;
};

// The one text layout of the engine: labels draw what it lays out and answer layout questions
// (line breaks, line heights, character positions, text widths) from it, measured with the
// real fonts of platform::FontLibrary, so headless answers equal what a window draws.
//
// Lines wrap at spaces, before and after CJK characters (not before closing punctuation such
// as "、。」" nor after opening punctuation such as "「（"), and break at "\n"; a word wider
// than the wrap width is broken between characters. The spaces at a wrap hang past the line's
// end. Input is UTF-8 text free of markup. Not thread-safe: used from the main thread.
class TextLayout {
 public:
  explicit TextLayout(platform::FontLibrary& fonts);
  ~TextLayout();
  TextLayout(const TextLayout&) = delete;
  TextLayout& operator=(const TextLayout&) = delete;

  // The process-wide layout over FontLibrary::Shared(); it reports missing fonts to the debug
  // log when first used.
  static TextLayout& Shared();

  // Lays out `text`. The last few results are kept, keyed by text and style, so asking again
  // for the same text (drawing, then answering line questions) costs one comparison. A text
  // that extends the one laid out last in the same style (a streamed answer growing) reuses
  // its lines up to its last paragraph. With top alignment the box height plays no part.
  std::shared_ptr<const TextLayoutResult> Layout(std::string_view text, const TextStyle& style);

  // Width of the widest line of `text` laid out with no wrapping, without building a result.
  float TextWidth(std::string_view text, float fontSize, bool bold = false);

  platform::FontLibrary& Fonts() { return fonts_; }

  // How many results the cache keeps.
  static constexpr size_t kCacheSize = 8;

 private:
  struct Item;
  struct CacheEntry {
    size_t hash;
    TextStyle style;
    std::string text;
    std::shared_ptr<const TextLayoutResult> result;
  };

  std::shared_ptr<TextLayoutResult> Compute(std::string_view text, const TextStyle& style);
  // Measures `text` into items_; true when the items of the text measured before were kept
  // as its prefix.
  bool MeasureKeeping(std::string_view text, const TextStyle& style);

  platform::FontLibrary& fonts_;
  std::vector<Item> items_;  // per code point of measuredText_
  std::string measuredText_;
  float measuredSize_ = -1;
  bool measuredBold_ = false;
  std::list<CacheEntry> cache_;  // most recently used first
  // The result computed last, for the text measured last, in this style.
  std::shared_ptr<const TextLayoutResult> lastResult_;
  TextStyle lastStyle_;
};

// Width of `text` in the shared layout: TextLayout::Shared().TextWidth.
float TextWidth(std::string_view text, float fontSize, bool bold = false);

}  // namespace engine
