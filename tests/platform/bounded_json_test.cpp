#include <gtest/gtest.h>

#include <string>

#include "platform/json/BoundedJson.h"

namespace platform {
namespace {

std::string Nested(int depth) { return std::string(depth, '[') + std::string(depth, ']'); }

// The limit counts real nesting only: brackets in strings, escaped quotes included, do not
// count, and a document exactly at the limit is read.
TEST(BoundedJson, RefusesOnlyRealNestingPastTheLimit) {
  struct Case {
    const char* name;
    std::string text;
    bool parses;
  };
  const Case cases[] = {
      {"AtTheLimit", Nested(kMaxJsonDepth), true},
      {"OnePast", Nested(kMaxJsonDepth + 1), false},
      {"MillionOpenBrackets", std::string(1000000, '['), false},
      {"BracketsInAString", R"({"a":")" + std::string(5000, '[') + R"("})", true},
      {"EscapedQuoteKeepsTheString",
       R"(["\"[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[["])", true},
      {"ClosedThenOpenedAgain",
       "[" + Nested(kMaxJsonDepth - 1) + "," + Nested(kMaxJsonDepth - 1) + "]", true},
      {"Malformed", "{\"a\":", false},
  };
  for (const Case& c : cases) {
    rapidjson::Document document;
    EXPECT_EQ(ParseBoundedJson(document, c.text), c.parses) << c.name;
  }
}

}  // namespace
}  // namespace platform
