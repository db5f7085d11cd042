/*
 * Paints a landscape from a prompt and writes the prompt's words over it. The prompt and variant
 * are hashed into a seed, and a generator started from it supplies the colours, positions and
 * shapes. GenerateOfflinePicture paints back to front on a float canvas: sky, discs, two ranges of
 * hills, a dark band, then text. Later layers blend over earlier ones, so their order matters, and
 * so does the order of random draws, because each draw moves the generator on for those that
 * follow. The canvas is turned into 8-bit RGBA at the end.
 */
#include "server/images/ImageGenerator.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

namespace server {
namespace {

// Components run from 0 to 1 and are clamped only when the canvas becomes a texture.
struct Rgb {
  float r, g, b;
};

// SplitMix64: a small, well-mixed generator, the same on every machine.
class Random {
 public:
  explicit Random(std::uint64_t seed) : state_(seed) {}
  std::uint64_t Next() {
    // The state moves by a fixed odd step and wraps around at 64 bits; the lines below scramble a
    // copy, so the state itself stays a plain counter.
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
  }
  // In [0, 1).
  float Unit() { return static_cast<float>(Next() >> 40) / static_cast<float>(1 << 24); }
  // Unit keeps the top 24 bits of a draw, as many as a float holds exactly, so it cannot round up
  // to 1.
  float Range(float lo, float hi) { return lo + (hi - lo) * Unit(); }

 private:
  std::uint64_t state_;
};

// 64-bit FNV-1a over the prompt's bytes, with the variant folded in as one last step. That step
// maps different variants of the same prompt to different seeds.
std::uint64_t Fnv1a(const std::string& text, int variant) {
  std::uint64_t h = 0xCBF29CE484222325ULL;
  for (unsigned char c : text) h = (h ^ c) * 0x100000001B3ULL;
  h = (h ^ static_cast<std::uint64_t>(variant + 1)) * 0x100000001B3ULL;
  return h;
}

// Hue is counted in turns and wraps, so callers may add offsets freely: 1.25 means 0.25. For
// example, h = 0.5 with s = v = 1 gives sector 3 and f = 0, hence {0, 1, 1}, cyan.
Rgb Hsv(float h, float s, float v) {
  h = h - std::floor(h);
  float i = std::floor(h * 6), f = h * 6 - i;
  float p = v * (1 - s), q = v * (1 - f * s), t = v * (1 - (1 - f) * s);
  // A tiny negative hue can round to exactly 1 after wrapping, which makes i 6; the remainder
  // brings it back to sector 0.
  switch (static_cast<int>(i) % 6) {
    case 0:
      return {v, t, p};
    case 1:
      return {q, v, p};
    case 2:
      return {p, v, t};
    case 3:
      return {p, q, v};
    case 4:
      return {t, p, v};
    default:
      return {v, p, q};
  }
}

// Gives `a` at t = 0 and `b` at t = 1. It does not clamp t, so callers keep it in that range.
Rgb Mix(Rgb a, Rgb b, float t) {
  return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}

// 5 × 7 glyphs, one byte a row, the top row first, bit 4 the leftmost pixel.
struct Glyph {
  char c;
  std::array<std::uint8_t, 7> rows;
};
// GlyphRows searches this table from the start. The '?' entry must stay, as it replaces characters
// that have no glyph; the space has none because Canvas::Text skips it.
constexpr Glyph kFont[] = {
    {'A', {0x0E, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11}},
    {'B', {0x1E, 0x11, 0x11, 0x1E, 0x11, 0x11, 0x1E}},
    {'C', {0x0E, 0x11, 0x10, 0x10, 0x10, 0x11, 0x0E}},
    {'D', {0x1E, 0x11, 0x11, 0x11, 0x11, 0x11, 0x1E}},
    {'E', {0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x1F}},
    {'F', {0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x10}},
    {'G', {0x0E, 0x11, 0x10, 0x17, 0x11, 0x11, 0x0F}},
    {'H', {0x11, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11}},
    {'I', {0x0E, 0x04, 0x04, 0x04, 0x04, 0x04, 0x0E}},
    {'J', {0x07, 0x02, 0x02, 0x02, 0x02, 0x12, 0x0C}},
    {'K', {0x11, 0x12, 0x14, 0x18, 0x14, 0x12, 0x11}},
    {'L', {0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x1F}},
    {'M', {0x11, 0x1B, 0x15, 0x15, 0x11, 0x11, 0x11}},
    {'N', {0x11, 0x11, 0x19, 0x15, 0x13, 0x11, 0x11}},
    {'O', {0x0E, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0E}},
    {'P', {0x1E, 0x11, 0x11, 0x1E, 0x10, 0x10, 0x10}},
    {'Q', {0x0E, 0x11, 0x11, 0x11, 0x15, 0x12, 0x0D}},
    {'R', {0x1E, 0x11, 0x11, 0x1E, 0x14, 0x12, 0x11}},
    {'S', {0x0F, 0x10, 0x10, 0x0E, 0x01, 0x01, 0x1E}},
    {'T', {0x1F, 0x04, 0x04, 0x04, 0x04, 0x04, 0x04}},
    {'U', {0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0E}},
    {'V', {0x11, 0x11, 0x11, 0x11, 0x11, 0x0A, 0x04}},
    {'W', {0x11, 0x11, 0x11, 0x15, 0x15, 0x15, 0x0A}},
    {'X', {0x11, 0x11, 0x0A, 0x04, 0x0A, 0x11, 0x11}},
    {'Y', {0x11, 0x11, 0x11, 0x0A, 0x04, 0x04, 0x04}},
    {'Z', {0x1F, 0x01, 0x02, 0x04, 0x08, 0x10, 0x1F}},
    {'0', {0x0E, 0x11, 0x13, 0x15, 0x19, 0x11, 0x0E}},
    {'1', {0x04, 0x0C, 0x04, 0x04, 0x04, 0x04, 0x0E}},
    {'2', {0x0E, 0x11, 0x01, 0x02, 0x04, 0x08, 0x1F}},
    {'3', {0x1F, 0x02, 0x04, 0x02, 0x01, 0x11, 0x0E}},
    {'4', {0x02, 0x06, 0x0A, 0x12, 0x1F, 0x02, 0x02}},
    {'5', {0x1F, 0x10, 0x1E, 0x01, 0x01, 0x11, 0x0E}},
    {'6', {0x06, 0x08, 0x10, 0x1E, 0x11, 0x11, 0x0E}},
    {'7', {0x1F, 0x01, 0x02, 0x04, 0x08, 0x08, 0x08}},
    {'8', {0x0E, 0x11, 0x11, 0x0E, 0x11, 0x11, 0x0E}},
    {'9', {0x0E, 0x11, 0x11, 0x0F, 0x01, 0x02, 0x0C}},
    {'.', {0x00, 0x00, 0x00, 0x00, 0x00, 0x0C, 0x0C}},
    {',', {0x00, 0x00, 0x00, 0x00, 0x0C, 0x04, 0x08}},
    {'!', {0x04, 0x04, 0x04, 0x04, 0x04, 0x00, 0x04}},
    {'?', {0x0E, 0x11, 0x01, 0x02, 0x04, 0x00, 0x04}},
    {'-', {0x00, 0x00, 0x00, 0x1F, 0x00, 0x00, 0x00}},
    {'\'', {0x04, 0x04, 0x08, 0x00, 0x00, 0x00, 0x00}},
    {':', {0x00, 0x0C, 0x0C, 0x00, 0x0C, 0x0C, 0x00}},
    {'&', {0x0C, 0x12, 0x14, 0x08, 0x15, 0x12, 0x0D}},
    {'+', {0x00, 0x04, 0x04, 0x1F, 0x04, 0x04, 0x00}},
    {'/', {0x01, 0x01, 0x02, 0x04, 0x08, 0x10, 0x10}},
    {'(', {0x02, 0x04, 0x08, 0x08, 0x08, 0x04, 0x02}},
    {')', {0x08, 0x04, 0x02, 0x02, 0x02, 0x04, 0x08}},
    {'"', {0x0A, 0x0A, 0x00, 0x00, 0x00, 0x00, 0x00}},
    {'#', {0x0A, 0x0A, 0x1F, 0x0A, 0x1F, 0x0A, 0x0A}},
};

// Lower case is drawn with the capital glyphs. The result points into the constant table, so it
// stays valid.
const std::array<std::uint8_t, 7>* GlyphRows(char c) {
  if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  for (const Glyph& g : kFont)
    if (g.c == c) return &g.rows;
  for (const Glyph& g : kFont)
    if (g.c == '?') return &g.rows;
  return nullptr;
}

class Canvas {
 public:
  explicit Canvas(int size) : size_(size), pixels_(static_cast<size_t>(size) * size) {}
  int Size() const { return size_; }
  // Rows are stored one after another from the top. There is no bounds check here, so the caller
  // must pass coordinates inside the canvas; Blend checks them first.
  Rgb& At(int x, int y) { return pixels_[static_cast<size_t>(y) * size_ + x]; }
  void Blend(int x, int y, Rgb c, float alpha) {
    // Clipping here lets text, shadows and the hills' edges run past the border without checks of
    // their own.
    if (x < 0 || y < 0 || x >= size_ || y >= size_ || alpha <= 0) return;
    Rgb& p = At(x, y);
    p = Mix(p, c, std::min(alpha, 1.0f));
  }
  // A text line from (x, y) (top left), `scale` pixels a font pixel, with a dark shadow.
  void Text(const std::string& text, int x, int y, int scale, Rgb color) {
    // The whole line's shadow is drawn before any of its ink, so that one letter's shadow cannot
    // darken the letter beside it.
    for (int pass = 0; pass < 2; ++pass) {
      // The shadow is shifted right and down by the same amount, half a font pixel but at least 1:
      // at scale 8 it is 4 pixels.
      int dx = pass == 0 ? std::max(1, scale / 2) : 0;
      Rgb ink = pass == 0 ? Rgb{0.02f, 0.03f, 0.05f} : color;
      int cx = x;
      for (char c : text) {
        if (const auto* rows = c == ' ' ? nullptr : GlyphRows(c))
          for (int row = 0; row < 7; ++row)
            for (int col = 0; col < 5; ++col)
              if ((*rows)[row] & (0x10 >> col))
                for (int sy = 0; sy < scale; ++sy)
                  for (int sx = 0; sx < scale; ++sx)
                    Blend(cx + col * scale + sx + dx, y + row * scale + sy + dx, ink,
                          pass == 0 ? 0.6f : 1.0f);
        // Five columns of glyph and one of gap. A space only advances.
        cx += 6 * scale;
      }
    }
  }
  platform::Texture ToTexture() const {
    std::vector<uint8_t> rgba(pixels_.size() * 4);
    for (size_t i = 0; i < pixels_.size(); ++i) {
      const Rgb& p = pixels_[i];
      // Adding 0.5 before the cast rounds to nearest instead of down: 0.5 becomes 128.
      rgba[i * 4 + 0] = static_cast<uint8_t>(std::clamp(p.r, 0.0f, 1.0f) * 255 + 0.5f);
      rgba[i * 4 + 1] = static_cast<uint8_t>(std::clamp(p.g, 0.0f, 1.0f) * 255 + 0.5f);
      rgba[i * 4 + 2] = static_cast<uint8_t>(std::clamp(p.b, 0.0f, 1.0f) * 255 + 0.5f);
      rgba[i * 4 + 3] = 255;
    }
    return platform::Texture(size_, size_, std::move(rgba));
  }

 private:
  int size_;
  std::vector<Rgb> pixels_;
};

// The prompt's words in lines of at most `width` characters (a longer word is cut), at most
// `maxLines` lines, the last ending in "..." when words are left over.
std::vector<std::string> WrapWords(const std::string& prompt, size_t width, size_t maxLines) {
  std::vector<std::string> words;
  std::string word;
  for (unsigned char c : prompt) {
    // Spaces, tabs, line breaks and other control bytes all end a word, and runs of them leave no
    // empty words.
    if (c <= ' ') {
      if (!word.empty()) words.push_back(word);
      word.clear();
    } else if (c >= 0x80) {
      // One '?' per character beyond ASCII (at its first byte).
      if ((c & 0xC0) != 0x80) word += '?';
    } else {
      word += static_cast<char>(c);
    }
  }
  if (!word.empty()) words.push_back(word);
  std::vector<std::string> lines;
  std::string line;
  size_t used = 0;
  for (; used < words.size(); ++used) {
    // The part of a long word beyond `width` is dropped, not carried to the next line.
    std::string w = words[used].substr(0, width);
    if (line.empty()) {
      line = w;
    } else if (line.size() + 1 + w.size() <= width) {
      line += " " + w;
    } else {
      // On the last allowed line the loop stops with `used` at the first word that did not fit,
      // which is how the code below knows that words are left over.
      if (lines.size() + 1 == maxLines) break;
      lines.push_back(line);
      line = w;
    }
  }
  if (!line.empty()) lines.push_back(line);
  if (used < words.size() && !lines.empty()) {
    std::string& last = lines.back();
    // Makes room for the dots, so `width` must be at least 3. With width 10 and one line, "red fox
    // jumps" stops at "red fox", whose 7 characters plus 3 just fit: "red fox...".
    if (last.size() + 3 > width) last.resize(width - 3);
    last += "...";
  }
  return lines;
}

}  // namespace

platform::Texture GenerateOfflinePicture(const std::string& prompt, int size, int variant) {
  // The lower bound also keeps the text width usable: at 64 pixels a line still holds (64 - 8) / 6
  // = 9 characters.
  size = std::clamp(size, 64, 2048);
  Random random(Fnv1a(prompt, variant));
  Canvas canvas(size);
  const float s = static_cast<float>(size);

  // Sky: a vertical gradient between two colours a third of the wheel apart.
  float hue = random.Unit();
  // The top is darker than the bottom, with brightness of at most about 0.6 against at least 0.7.
  Rgb top = Hsv(hue, random.Range(0.45f, 0.8f), random.Range(0.35f, 0.6f));
  Rgb bottom =
      Hsv(hue + random.Range(0.2f, 0.45f), random.Range(0.5f, 0.9f), random.Range(0.7f, 0.95f));
  for (int y = 0; y < size; ++y)
    for (int x = 0; x < size; ++x) canvas.At(x, y) = Mix(top, bottom, y / s);

  // Soft discs: suns, moons or bubbles.
  int discs = 2 + static_cast<int>(random.Next() % 4);
  for (int i = 0; i < discs; ++i) {
    float cx = random.Range(0.1f, 0.9f) * s, cy = random.Range(0.15f, 0.6f) * s;
    float r = random.Range(0.05f, 0.2f) * s;
    Rgb color = Hsv(hue + random.Range(0.4f, 0.7f), random.Range(0.2f, 0.7f), 1.0f);
    float alpha = random.Range(0.55f, 0.95f);
    // Visits only the disc's bounding box, widened by 2 pixels for the soft edge and cut to the
    // canvas.
    for (int y = std::max(0, static_cast<int>(cy - r - 2));
         y < std::min(size, static_cast<int>(cy + r + 2)); ++y)
      for (int x = std::max(0, static_cast<int>(cx - r - 2));
           x < std::min(size, static_cast<int>(cx + r + 2)); ++x) {
        float d = std::hypot(x + 0.5f - cx, y + 0.5f - cy);
        // Full strength inside, fading to nothing over the last pixel: with r = 50, a pixel centre
        // at d = 49.25 gets 0.75 of alpha.
        canvas.Blend(x, y, color, alpha * std::clamp(r - d, 0.0f, 1.0f));
      }
  }

  // Two ranges of hills, the nearer one darker.
  for (int layer = 0; layer < 2; ++layer) {
    // The second range starts lower and is painted over the first, which makes it look nearer.
    float base = (layer == 0 ? 0.62f : 0.74f) * s;
    float a1 = random.Range(0.03f, 0.09f) * s, a2 = random.Range(0.01f, 0.04f) * s;
    float f1 = random.Range(1.0f, 3.0f), f2 = random.Range(3.0f, 7.0f);
    float p1 = random.Range(0.0f, 6.283f), p2 = random.Range(0.0f, 6.283f);
    Rgb color = Mix(Hsv(hue + 0.5f + layer * 0.1f, 0.5f, 0.35f - layer * 0.15f), top, 0.2f);
    for (int x = 0; x < size; ++x) {
      float t = x / s * 6.283f;
      // x spans about one turn, so f1 and f2 are the numbers of waves across the picture. The
      // waves are subtracted because y grows downwards.
      float ridge = base - a1 * std::sin(t * f1 + p1) - a2 * std::sin(t * f2 + p2);
      // The fractional ridge gives a smooth edge: at 100.25, row 100 is covered by 0.75 and row
      // 101 fully.
      for (int y = std::max(0, static_cast<int>(ridge) - 1); y < size; ++y)
        canvas.Blend(x, y, color, std::clamp(y + 1 - ridge, 0.0f, 1.0f));
    }
  }

  // What it is, and what it was asked for.
  const int scale = std::max(1, size / 128);
  // Must equal the step per character in Canvas::Text, or the wrapped lines would not fit the
  // width computed below.
  const int advance = 6 * scale;
  const int margin = 4 * scale;
  // At size 1024, scale is 8, advance 48 and margin 32, so a line holds 960 / 48 = 20 characters.
  const size_t width = static_cast<size_t>((size - 2 * margin) / advance);
  Rgb ink{0.97f, 0.97f, 0.95f};
  canvas.Text("OFFLINE PICTURE", margin, margin, scale, ink);
  std::vector<std::string> lines = WrapWords(prompt, width, 4);
  int lineHeight = 9 * scale;
  // A line is 7 font pixels of glyph and 2 of spacing; adding 2 * scale takes back the spacing
  // after the last one, so its glyphs end at the margin. At 1024 with two lines, y = 1024 - 32 -
  // 144 + 16 = 864.
  int y = size - margin - static_cast<int>(lines.size()) * lineHeight + 2 * scale;
  // The band is darkened before the text is drawn, so that light ink stays readable on a bright
  // picture and is not dimmed itself.
  for (int yy = y - 2 * scale; yy < size; ++yy)
    for (int x = 0; x < size; ++x) canvas.Blend(x, yy, {0.02f, 0.03f, 0.05f}, 0.45f);
  for (const std::string& line : lines) {
    canvas.Text(line, margin, y, scale, ink);
    y += lineHeight;
  }
  return canvas.ToTexture();
}

}  // namespace server
