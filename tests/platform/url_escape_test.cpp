#include <gtest/gtest.h>

#include <string>

#include "platform/encoding/UrlEscape.h"

namespace platform {
namespace {

struct EscapeCase {
  const char* name;
  std::string text;
  std::string escaped;
};
void PrintTo(const EscapeCase& c, std::ostream* os) { *os << c.name; }

class EscapeUrlTest : public ::testing::TestWithParam<EscapeCase> {};

TEST_P(EscapeUrlTest, WritesEachByteAsTheMailLinkNeedsIt) {
  EXPECT_EQ(EscapeUrl(GetParam().text), GetParam().escaped);
}

INSTANTIATE_TEST_SUITE_P(
    Table, EscapeUrlTest,
    ::testing::Values(
        EscapeCase{"Empty", "", ""},
        // A space is %20 and a literal plus %2b: a "+" never stands for a space.
        EscapeCase{"SpaceAndPlus", "A B+C", "A%20B%2bC"},
        EscapeCase{"EveryReservedCharacter", "@&;:<>=?\"'/\\!#%+$,{}|^[]`",
                   "%40%26%3b%3a%3c%3e%3d%3f%22%27%2f%5c%21%23%25%2b%24%2c%7b%7d%7c%5e%5b%5d%60"},
        EscapeCase{"UnreservedPunctuationStays", "keep-these_.~*()", "keep-these_.~*()"},
        // The printable range ends at 126 on both sides: 31 and 127 are escaped, 32 is the
        // space, 126 stays.
        EscapeCase{"PrintableRangeEdges", "\x1f\x7e\x7f", "%1f~%7f"},
        EscapeCase{"LineBreaksAndTab", "a\nb\r\tc", "a%0ab%0d%09c"},
        EscapeCase{"NulByteIsKept", std::string("a\0b", 3), "a%00b"},
        // Each byte of the UTF-8 form, in lower-case hexadecimal.
        EscapeCase{"Utf8Bytes", "Café \u062a", "Caf%c3%a9%20%d8%aa"},
        EscapeCase{"HighestByte", "\xff", "%ff"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace platform
