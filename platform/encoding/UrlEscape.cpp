/*
 * Percent-escapes text byte by byte, so a UTF-8 character gets one escape per byte: é, bytes C3
 * A9, becomes %c3%a9.
 */
#include "platform/encoding/UrlEscape.h"

namespace platform {

std::string EscapeUrl(std::string_view text) {
  static constexpr std::string_view kReserved = "@&;:<>=?\"'/\\!#%+$,{}|^[]`";
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(text.size() * 3);
  for (char ch : text) {
    // Where char is signed, bytes above 127 are negative and would index outside kHex.
    const auto c = static_cast<unsigned char>(ch);
    if (c == ' ') {
      out += "%20";
    } else if (c < 32 || c > 126 || kReserved.find(ch) != std::string_view::npos) {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 0xf];
    } else {
      out += ch;
    }
  }
  return out;
}

}  // namespace platform
