/*
 * Checks both ends of a text detection call: the request body built from an image, and the reading
 * of the reply. The body is compared line by line, searched for stray line breaks, then parsed as
 * JSON and decoded back to the image. A reply goes through Parse, and its responses are flattened
 * into Entry values that are compared as one list. Parse returns no error of its own: a reply it
 * cannot read has no entries, while an odd entry in a readable one keeps its place.
 */
#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/encoding/Base64.h"
#include "platform/vision/TextDetection.h"

namespace platform {
namespace {

// Splits at every CR LF; a lone LF or CR stays inside its line.
std::vector<std::string> CrLfLines(const std::string& text) {
  // What follows the last CR LF is added even when empty: "a\r\n" gives "a" and "". A break at the
  // very end of the body would therefore show up as an extra line.
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t at; (at = text.find("\r\n", start)) != std::string::npos; start = at + 2)
    lines.push_back(text.substr(start, at - start));
  lines.push_back(text.substr(start));
  return lines;
}

// The image is a std::string, so it can hold NUL bytes.
struct BodyCase {
  const char* name;
  std::string image;
};
// Prints the name alone, which keeps raw image bytes out of the test output.
void PrintTo(const BodyCase& c, std::ostream* os) { *os << c.name; }

class TextDetectionBodyTest : public ::testing::TestWithParam<BodyCase> {};

TEST_P(TextDetectionBodyTest, IsTheFifteenLinesWithTheImageInBase64OnOneLine) {
  const std::string& image = GetParam().image;
  const std::string body = TextDetectionRequestBody(image);
  // The expected lines rely on this encoder, so the decoding at the end checks the content against
  // the image itself.
  const std::string base64 = EncodeBase64(image);
  // The first line is empty because the body begins with a CR LF.
  const std::vector<std::string> expected = {
      "",
      std::string(8, ' ') + "{",
      std::string(12, ' ') + "\"requests\": [",
      std::string(12, ' ') + "{",
      std::string(16, ' ') + "\"image\": {",
      std::string(20, ' ') + "\"content\": \"" + base64 + "\"",
      std::string(16, ' ') + "},",
      std::string(16, ' ') + "\"features\": [",
      std::string(16, ' ') + "{",
      std::string(20, ' ') + "\"type\": \"TEXT_DETECTION\"",
      std::string(16, ' ') + "}",
      std::string(16, ' ') + "]",
      std::string(12, ' ') + "}",
      std::string(12, ' ') + "]",
      std::string(8, ' ') + "}"};
  EXPECT_EQ(CrLfLines(body), expected);
  // No bare line feed or carriage return anywhere: every break is CR LF, and none follows the
  // last brace.
  size_t breaks = 0;
  for (size_t i = 0; i < body.size(); ++i) {
    if (body[i] == '\n') {
      EXPECT_TRUE(i > 0 && body[i - 1] == '\r') << i;
    }
    // Fifteen lines have fourteen breaks between them. A lone CR would raise this count, and a
    // lone LF fails the check above.
    if (body[i] == '\r') ++breaks;
  }
  EXPECT_EQ(breaks, 14u);
  EXPECT_EQ(body.back(), '}');
  // The service reads it as JSON whose content gives back the very bytes.
  rapidjson::Document document;
  // The length is passed along, so the parser does not depend on a terminating NUL. JSON allows
  // the CR LF before the first brace as white space.
  document.Parse(body.data(), body.size());
  // Stops here on an error, because the lookups below need an object with these members.
  ASSERT_FALSE(document.HasParseError());
  const auto& request = document["requests"][0];
  EXPECT_STREQ(request["features"][0]["type"].GetString(), "TEXT_DETECTION");
  EXPECT_EQ(DecodeBase64(request["image"]["content"].GetString()), image);
}

// The short images cover the three remainders of a length divided by 3: one byte left over pads
// with two equals signs, two pad with one, none with none. "NulAndHighBytes" gives its length, or
// the string would end at its first byte. The 3000 bytes of the long image become 4000 characters.
INSTANTIATE_TEST_SUITE_P(
    Images, TextDetectionBodyTest,
    ::testing::Values(BodyCase{"Empty", ""}, BodyCase{"OneBytePadsTwice", "\xff"},
                      BodyCase{"TwoBytesPadOnce", "\xff\xd8"},
                      BodyCase{"ThreeBytesNoPadding", "abc"},
                      BodyCase{"NulAndHighBytes", std::string("\x00\x80\xfe\xff\x00", 5)},
                      // Far beyond the 76 characters after which MIME Base64 would break.
                      BodyCase{"LongImageStaysOnOneLine", std::string(3000, '\x5a')}),
    [](const auto& info) { return std::string(info.param.name); });

// One entry as read: the annotation's text (nullopt: no annotation), the error mark, and the
// error's code and message.
struct Entry {
  // The defaults let most expected entries name just their text. The constructor must stay
  // implicit, since the table builds entries from brace lists.
  Entry(std::optional<std::string> text, bool failed = false, int code = 0,
        std::string message = {})
      : text(std::move(text)), failed(failed), code(code), message(std::move(message)) {}
  std::optional<std::string> text;
  bool failed;
  int code;
  std::string message;
  // Compares all four members, so a wrong code or message fails a case even where the text is
  // right.
  bool operator==(const Entry&) const = default;
};
// The quotes tell an empty text from a missing annotation, which is printed as (none).
void PrintTo(const Entry& e, std::ostream* os) {
  *os << (e.text ? "\"" + *e.text + "\"" : std::string("(none)")) << (e.failed ? " failed" : "")
      << " " << e.code << " " << e.message;
}

struct ReplyCase {
  const char* name;
  std::string json;
  std::vector<Entry> entries;
};
void PrintTo(const ReplyCase& c, std::ostream* os) { *os << c.name; }

// Nested(2) is "[[]]": valid JSON that is exactly as deep as asked.
std::string Nested(int depth) { return std::string(depth, '[') + std::string(depth, ']'); }

class TextDetectionReplyTest : public ::testing::TestWithParam<ReplyCase> {};

TEST_P(TextDetectionReplyTest, ReadsOnlyTheRecordsItKnows) {
  const GoogleCloudVisionResponse reply = GoogleCloudVisionResponse::Parse(GetParam().json);
  std::vector<Entry> entries;
  // A missing annotation becomes nullopt, not an empty text, since the cases keep the two apart.
  for (const DetectedText& detected : reply.responses)
    entries.push_back({detected.fullTextAnnotation
                           ? std::optional<std::string>(detected.fullTextAnnotation->text)
                           : std::nullopt,
                       detected.failed, detected.errorCode, detected.errorMessage});
  // Comparing the whole list also checks the number of entries and their order.
  EXPECT_EQ(entries, GetParam().entries);
}

// A value of the wrong type is not converted: the code "4" reads as 0 and the message 7 as empty,
// though the entry still counts as failed. An annotation {} has an empty text, while one whose
// text is 5 counts as none. At the nesting limit, three levels stand around "pages", so Nested(61)
// reaches 64 and is read; Nested(62) reaches 65, and the whole reply is dropped, even the text
// that came before. The 100000 open brackets must end at that limit too, not in endless recursion.
INSTANTIATE_TEST_SUITE_P(
    Replies, TextDetectionReplyTest,
    ::testing::Values(
        ReplyCase{"OtherKeysIgnored",
                  R"({"responses":[{"textAnnotations":[{"description":"x"}],)"
                  R"("fullTextAnnotation":{"text":"a\nb","pages":[]}}],"x":1})",
                  {{"a\nb"}}},
        ReplyCase{"SeveralEntriesInOrder",
                  R"({"responses":[{"fullTextAnnotation":{"text":"first"}},{},)"
                  R"({"fullTextAnnotation":{"text":"third"}}]})",
                  {{"first"}, {std::nullopt}, {"third"}}},
        ReplyCase{"EscapesDecoded",
                  R"({"responses":[{"fullTextAnnotation":{"text":"\u00e9\"\n"}}]})",
                  {{"\xc3\xa9\"\n"}}},
        ReplyCase{"NulInsideTextKept",
                  R"({"responses":[{"fullTextAnnotation":{"text":"a\u0000b"}}]})",
                  {{std::string("a\0b", 3)}}},
        ReplyCase{
            "AnnotationWithoutTextIsEmpty", R"({"responses":[{"fullTextAnnotation":{}}]})", {{""}}},
        ReplyCase{"TextNotAStringIsNoAnnotation",
                  R"({"responses":[{"fullTextAnnotation":{"text":5}}]})",
                  {{std::nullopt}}},
        ReplyCase{"AnnotationNotAnObject",
                  R"({"responses":[{"fullTextAnnotation":"text"}]})",
                  {{std::nullopt}}},
        ReplyCase{"EntryNotAnObject",
                  R"({"responses":[3,"x",null]})",
                  {{std::nullopt}, {std::nullopt}, {std::nullopt}}},
        ReplyCase{"ErrorEntry",
                  R"({"responses":[{"error":{"code":3,"message":"Bad image data."}}]})",
                  {{std::nullopt, true, 3, "Bad image data."}}},
        ReplyCase{"DeadlineEntry",
                  R"({"responses":[{"error":{"code":4,"message":"Deadline exceeded."}}]})",
                  {{std::nullopt, true, 4, "Deadline exceeded."}}},
        ReplyCase{"ErrorCodeAndMessageOfOtherTypes",
                  R"({"responses":[{"error":{"code":"4","message":7}}]})",
                  {{std::nullopt, true}}},
        ReplyCase{"ErrorBesideText",
                  R"({"responses":[{"fullTextAnnotation":{"text":"t"},"error":{"code":13}}]})",
                  {{"t", true, 13}}},
        ReplyCase{
            "ErrorNotAnObjectIsNoError", R"({"responses":[{"error":"oops"}]})", {{std::nullopt}}},
        ReplyCase{"EmptyResponses", R"({"responses":[]})", {}},
        ReplyCase{"NoResponses", R"({"error":{"code":403}})", {}},
        ReplyCase{"ResponsesNotAnArray", R"({"responses":{}})", {}},
        ReplyCase{"RootNotAnObject", R"([{"responses":[]}])", {}},
        ReplyCase{"NotJson", "not json", {}},
        ReplyCase{"Truncated", R"({"responses":[{"fullTextAnnotation":{"text":"a)", {}},
        ReplyCase{"Empty", "", {}},
        // The root, "responses", the entry and "pages" take four levels of the 64.
        ReplyCase{
            "NestingAtTheLimit",
            R"({"responses":[{"fullTextAnnotation":{"text":"t"},"pages":)" + Nested(61) + "}]}",
            {{"t"}}},
        ReplyCase{
            "NestingBeyondTheLimit",
            R"({"responses":[{"fullTextAnnotation":{"text":"t"},"pages":)" + Nested(62) + "}]}",
            {}},
        ReplyCase{"UnclosedBracketsDeepDown", std::string(100000, '['), {}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace platform
