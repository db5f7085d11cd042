#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// Whether `c` joins the emoji before it into one picture: a zero-width joiner and what follows
// it, a skin-tone modifier, a variation selector, the keycap mark, tag characters, and the
// second regional indicator of a flag. `afterJoiner`: the character before was a joiner;
// `regionalIndicators`: how many regional indicators stand right before `c`.
bool JoinsEmoji(char32_t c, bool afterJoiner, int regionalIndicators);

// One emoji sequence as the colour font draws it: shaped with HarfBuzz (so that a ZWJ family,
// a flag or a thumbs-up with its skin tone become the font's single picture), in colour from
// FreeType, at the font's own strike size.
struct EmojiImage {
  int width = 0;
  int height = 0;
  float left = 0;              // from the pen to the image's left edge, strike pixels
  float top = 0;               // from the baseline up to the image's top edge
  float advance = 0;           // strike pixels
  std::vector<uint32_t> argb;  // width × height, premultiplied alpha not assumed
};

class EmojiRenderer {
 public:
  // The colour emoji font of FontLibrary::DefaultSetup, opened on first use.
  static EmojiRenderer& Shared();
  explicit EmojiRenderer(const std::string& fontPath);
  ~EmojiRenderer();
  EmojiRenderer(const EmojiRenderer&) = delete;
  EmojiRenderer& operator=(const EmojiRenderer&) = delete;

  bool Ok() const;
  float StrikeSize() const;
  // Nothing when the font cannot draw the sequence.
  std::optional<EmojiImage> Render(std::u32string_view sequence);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace platform
