/*
 * Checks Base64 encoding and decoding against one table, then inputs that are only decoded,
 * including malformed ones that must give nullopt.
 */
#include "platform/encoding/Base64.h"

#include <gtest/gtest.h>

namespace platform {
namespace {

TEST(Base64Test, EncodesWithPaddingAndDecodesBothAlphabets) {
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"\xff\xfe\xfd", "//79"},
      {std::string("\xff\xfe\xfd\x00", 4), "//79AA=="}};
  for (const auto& [plain, encoded] : cases) {
    EXPECT_EQ(EncodeBase64(plain), encoded);
    EXPECT_EQ(DecodeBase64(encoded), plain);
  }
  // The URL-safe form of "//79AA==" without padding: six characters hold 36 bits, enough for four
  // bytes.
  EXPECT_EQ(DecodeBase64("__79AA"), std::string("\xff\xfe\xfd\x00", 4));
  for (const char* bad : {"a", "Zg=a", "Z g=", "Zm9v*", "====", "Zg==="})
    EXPECT_EQ(DecodeBase64(bad), std::nullopt) << bad;
}

}  // namespace
}  // namespace platform
