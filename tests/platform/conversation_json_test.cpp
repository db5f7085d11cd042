/*
 * Checks how conversations are turned into JSON bytes and read back, using tables of cases that
 * run through shared parameterised test bodies. The writing cases compare exact bytes, parse them
 * with RapidJSON directly and, where the text survives unchanged, decode them again. The reading
 * cases pass good and bad bytes to DecodeConversation and expect either a list of messages or a
 * short error. Helpers build the harder inputs: other Unicode encodings, deep nesting and long
 * lists. Separate tests cover the message limit, a view into a longer buffer and the optional
 * notes of an answer.
 */
#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/json/ConversationJson.h"

namespace {

using platform::DecodeConversation;
using platform::EncodeConversation;
using Messages = std::vector<ChatMessage>;

// Absent and empty are kept apart: std::nullopt is written as null, while an empty string is
// written as "". Members after the first two keep their defaults, so cases with a title build
// ChatMessage directly.
ChatMessage Msg(std::optional<std::string> role, std::optional<std::string> content) {
  return ChatMessage{std::move(role), std::move(content)};
}

// ---- Writing -------------------------------------------------------------------------------

struct WriteCase {
  std::string name;
  Messages messages;
  std::string expected;
  bool roundTrips = true;  // false where invalid UTF-8 is replaced on the way out
  // GoogleTest finds this through argument-dependent lookup and prints the case name, not a dump
  // of the object's bytes.
  friend void PrintTo(const WriteCase& c, std::ostream* os) { *os << c.name; }
};

class ConversationJsonWrite : public testing::TestWithParam<WriteCase> {};

// The byte comparison uses EXPECT, so a mismatch still lets the validity and round-trip checks run
// and show what kind of damage was done.
TEST_P(ConversationJsonWrite, WritesExactBytes) {
  const WriteCase& c = GetParam();
  const std::string bytes = EncodeConversation(c.messages);
  EXPECT_EQ(bytes, c.expected);

  // The first parse checks the grammar alone. The length is passed because the result is judged as
  // a byte range, not as text that ends at a NUL.
  rapidjson::Document document;
  document.Parse(bytes.data(), bytes.size());
  EXPECT_FALSE(document.HasParseError()) << "not valid JSON: " << bytes;
  // RapidJSON does not check string encoding by default, so a second parse with the validating
  // flag is needed to catch broken UTF-8 that the first one lets through.
  rapidjson::Document validated;
  validated.Parse<rapidjson::kParseValidateEncodingFlag>(bytes.data(), bytes.size());
  EXPECT_FALSE(validated.HasParseError()) << "not valid UTF-8: " << bytes;

  // Replaced bytes cannot be recovered, so a case with invalid UTF-8 would not compare equal to
  // its input after decoding.
  if (c.roundTrips) {
    std::string error;
    auto decoded = DecodeConversation(bytes, &error);
    ASSERT_TRUE(decoded) << error;
    EXPECT_EQ(*decoded, c.messages);
  }
}

// U+FFFD, the Unicode replacement character, in its three UTF-8 bytes.
const std::string kReplacement = "\xEF\xBF\xBD";

// Control characters below 0x20 are escaped, but 0x7F and the slash are written as they are. In
// InvalidUtf8Replaced the number of replacements matters: C0 AF gives two and ED A0 80 gives
// three, since none of those bytes can begin or continue a valid sequence where it stands, while
// the cut-off E3 81 gives one for both bytes because it is the start of a valid sequence. The
// literals are split because a hex escape would otherwise take in a following letter such as b or
// c as another digit.
INSTANTIATE_TEST_SUITE_P(
    Cases, ConversationJsonWrite,
    testing::Values(
        WriteCase{"EmptyList", {}, "[]"},
        WriteCase{
            "SystemAndQuestion",
            {Msg("system", "You are a helpful assistant."), Msg("user", "Hi")},
            R"([{"Role":"system","Content":"You are a helpful assistant."},{"Role":"user","Content":"Hi"}])"},
        WriteCase{"AbsentTextsAreNull",
                  {Msg(std::nullopt, std::nullopt), Msg("user", "")},
                  R"([{"Role":null,"Content":null},{"Role":"user","Content":""}])"},
        WriteCase{"QuoteBackslashAndSlash",
                  {Msg("user", R"(say "hi" \ a/b </script>)")},
                  R"([{"Role":"user","Content":"say \"hi\" \\ a/b </script>"}])"},
        WriteCase{"ShortEscapes",
                  {Msg("user", "a\nb\tc\rd\be\ff")},
                  R"([{"Role":"user","Content":"a\nb\tc\rd\be\ff"}])"},
        WriteCase{"OtherControlCharacters",
                  {Msg("user", std::string("\x01\x1f\x7f", 3) + std::string(1, '\0'))},
                  "[{\"Role\":\"user\",\"Content\":\"\\u0001\\u001f\x7f\\u0000\"}]"},
        WriteCase{
            "ArabicAndJapaneseAsThemselves",
            {Msg("user", "مرحبا بالعالم"), Msg("assistant", "こんにちは、世界")},
            R"([{"Role":"user","Content":"مرحبا بالعالم"},{"Role":"assistant","Content":"こんにちは、世界"}])"},
        WriteCase{
            "TitleAsThirdMemberOfItsMessage",
            {ChatMessage{"system", "p", "Trip \"Rome\"\n2024"}, Msg("user", "q")},
            R"([{"Role":"system","Content":"p","Title":"Trip \"Rome\"\n2024"},{"Role":"user","Content":"q"}])"},
        WriteCase{"EmojiAsItself",
                  {Msg("assistant", "Done 😀👍🏽")},
                  R"([{"Role":"assistant","Content":"Done 😀👍🏽"}])"},
        WriteCase{"InvalidUtf8Replaced",
                  // stray byte, overlong pair, surrogate, sequence cut off at the end
                  {Msg("user",
                       "a\xFF"
                       "b\xC0\xAF"
                       "c\xED\xA0\x80"
                       "d\xE3\x81")},
                  "[{\"Role\":\"user\",\"Content\":\"a" + kReplacement + "b" + kReplacement +
                      kReplacement + "c" + kReplacement + kReplacement + kReplacement + "d" +
                      kReplacement + "\"}]",
                  false}),
    [](const testing::TestParamInfo<WriteCase>& info) { return info.param.name; });

// ---- Reading -------------------------------------------------------------------------------

// Re-encodes UTF-8 text as UTF-16 or UTF-32 with a byte-order mark.
enum class Enc { kUtf16Le, kUtf16Be, kUtf32Le, kUtf32Be };

// Needs well-formed UTF-8: the continuation bytes are neither checked nor tested against the end
// of the string, so a sequence that is cut off must not be passed in.
std::vector<char32_t> CodePoints(const std::string& utf8) {
  std::vector<char32_t> out;
  for (size_t i = 0; i < utf8.size();) {
    // Plain char may be signed. Without the cast a byte from 0x80 up could be negative and pass
    // for a one-byte character.
    const auto b = static_cast<unsigned char>(utf8[i]);
    // The lead byte alone decides the length: below 0x80 one byte, below 0xE0 two, below 0xF0
    // three, otherwise four.
    const int len = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
    // Strips the length marker from the lead byte, leaving 5, 4 or 3 payload bits for lengths 2, 3
    // and 4.
    char32_t cp = len == 1 ? b : len == 2 ? (b & 0x1F) : len == 3 ? (b & 0x0F) : (b & 0x07);
    // Each continuation byte adds six low bits. For F0 9F 98 80 the value goes from 0 to 0x1F,
    // 0x7D8 and then 0x1F600.
    for (int k = 1; k < len; ++k) cp = (cp << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
    out.push_back(cp);
    i += len;
  }
  return out;
}

// The result begins with a byte-order mark in every encoding. Callers that need text without one,
// or that join two encoded pieces, cut it off themselves, which takes two bytes for UTF-16.
std::string Encode(Enc enc, const std::string& utf8) {
  std::string out;
  // Expects a value below 0x10000, because only the two low bytes reach the output. Larger code
  // points are split into surrogates before they get here.
  auto unit16 = [&](uint32_t u) {
    if (enc == Enc::kUtf16Le) {
      out += static_cast<char>(u & 0xFF);
      out += static_cast<char>(u >> 8);
    } else {
      out += static_cast<char>(u >> 8);
      out += static_cast<char>(u & 0xFF);
    }
  };
  auto unit32 = [&](uint32_t u) {
    for (int k = 0; k < 4; ++k) {
      // Little endian shifts by 0, 8, 16, 24 and big endian by 24, 16, 8, 0, so the same loop
      // serves both orders.
      const int shift = enc == Enc::kUtf32Le ? 8 * k : 8 * (3 - k);
      out += static_cast<char>((u >> shift) & 0xFF);
    }
  };
  const bool wide = enc == Enc::kUtf32Le || enc == Enc::kUtf32Be;
  std::vector<char32_t> points = CodePoints(utf8);
  // Added as an ordinary code point, the mark goes through the same byte ordering as the text: FF
  // FE for UTF-16 little endian, FE FF for big endian.
  points.insert(points.begin(), 0xFEFF);
  for (char32_t cp : points) {
    if (wide) {
      unit32(cp);
    } else if (cp >= 0x10000) {
      // Code points beyond 16 bits become a surrogate pair carrying ten bits each. For 0x1F600 the
      // remainder is 0xF600, which gives 0xD83D here and 0xDE00 for the second unit.
      unit16(0xD800 + ((cp - 0x10000) >> 10));
      unit16(0xDC00 + ((cp - 0x10000) & 0x3FF));
    } else {
      unit16(cp);
    }
  }
  return out;
}

// Used for all five byte-order-mark cases. It mixes ASCII, two-byte Arabic letters and an emoji
// that needs a surrogate pair in UTF-16, and it has member names in two spellings and a null text.
const std::string kSample =
    R"([{"role":"user","content":"Salut 😀 مرحبا"},{"Role":"assistant","Content":null}])";
const Messages kSampleMessages{Msg("user", "Salut 😀 مرحبا"), Msg("assistant", std::nullopt)};

struct ReadCase {
  std::string name;
  std::string bytes;
  std::optional<Messages> expected;  // nullopt: not a conversation
  friend void PrintTo(const ReadCase& c, std::ostream* os) { *os << c.name; }
};

class ConversationJsonRead : public testing::TestWithParam<ReadCase> {};

// One body serves both the accepted and the rejected tables; whether expected holds a value picks
// the branch.
TEST_P(ConversationJsonRead, Decodes) {
  const ReadCase& c = GetParam();
  std::string error;
  auto decoded = DecodeConversation(c.bytes, &error);
  if (c.expected) {
    ASSERT_TRUE(decoded) << error;
    EXPECT_EQ(*decoded, *c.expected);
  } else {
    EXPECT_FALSE(decoded);
    EXPECT_FALSE(error.empty());
    // The error has to stay short however large the input is; the deepest rejected case is over
    // 200,000 bytes long.
    EXPECT_LT(error.size(), 200u);
  }
}

// A long conversation with every kind of text, and its file.
std::pair<std::string, Messages> LargeConversation() {
  // The returned bytes come from EncodeConversation itself, so the case that uses them is a round
  // trip at size, not a check against hand-written JSON.
  Messages messages;
  for (int i = 0; i < 300; ++i) {
    std::string text =
        "Message " + std::to_string(i) + ": \"quoted\"\n\ttab, back\\slash, مرحبا, 😀, \x01";
    // Each text is seven characters longer than the one before, up to 2,093 added for the last, so
    // strings of many different lengths are covered.
    text += std::string(static_cast<size_t>(i * 7), 'x');
    // Every fifth message, from index 4 on, has neither role nor content, and the text built for
    // it is dropped. The others alternate between the two roles by parity.
    messages.push_back(i % 5 == 4 ? Msg(std::nullopt, std::nullopt)
                                  : Msg(i % 2 ? "user" : "assistant", text));
  }
  return {EncodeConversation(messages), messages};
}

// The arrays sit in a member the reader ignores, so only the nesting can cause a refusal. The root
// array and the message object add two levels: Nested(62) is 64 deep and Nested(63) is 65. The
// depth must be at least 1, or the member would have no value.
std::string Nested(int depth) {
  return R"([{"Role":"user","x":)" + std::string(depth, '[') + std::string(depth, ']') + "}]";
}

// Numbers keep the spelling they had in the file, so -1e-400 survives as text although a double
// cannot hold it. Where a name is repeated the last value counts, even a null after a text.
// Strings that contain NUL are built with an explicit length, since the plain constructor would
// stop there: the Escapes text is 12 bytes, and the padded file is 17 bytes of JSON plus 4 NULs.
INSTANTIATE_TEST_SUITE_P(
    Accepted, ConversationJsonRead,
    testing::Values(
        ReadCase{"Canonical", R"([{"Role":"system","Content":"p"},{"Role":"user","Content":"q"}])",
                 Messages{Msg("system", "p"), Msg("user", "q")}},
        ReadCase{"EmptyArray", "[]", Messages{}},
        ReadCase{"NamesInAnyCase",
                 R"([{"role":"user","CONTENT":"a"},{"rOlE":"assistant","cOnTeNt":"b"}])",
                 Messages{Msg("user", "a"), Msg("assistant", "b")}},
        ReadCase{
            "OtherMembersIgnored",
            R"([{"Id":7,"Role":"user","Meta":{"a":[1,{"b":null}],"Role":"x"},"Content":"q","Tags":["t"],"ok":true}])",
            Messages{Msg("user", "q")}},
        ReadCase{"AbsentMembers", R"([{},{"Content":"only text"},{"Role":"user"}])",
                 Messages{Msg(std::nullopt, std::nullopt), Msg(std::nullopt, "only text"),
                          Msg("user", std::nullopt)}},
        ReadCase{"MembersInOtherOrder", R"([{"Content":"q","Role":"user"}])",
                 Messages{Msg("user", "q")}},
        ReadCase{"LastOfRepeatedNameWins", R"([{"Role":"a","role":"b"}])",
                 Messages{Msg("b", std::nullopt)}},
        ReadCase{"Whitespace", "\r\n[ \t{ \"Role\" :\n\"user\" ,\r\n \"Content\" : \"q\" } \n]\n ",
                 Messages{Msg("user", "q")}},
        ReadCase{"NumbersAndBooleansAsText",
                 R"([{"Role":42,"Content":-1.5e3},{"Role":true,"Content":false}])",
                 Messages{Msg("42", "-1.5e3"), Msg("true", "false")}},
        ReadCase{"Escapes", R"([{"Role":"user","Content":"\u00e9\ud83d\ude00\/\n\"\\\u0000x"}])",
                 Messages{Msg("user", std::string("é😀/\n\"\\\0x", 12))}},
        ReadCase{"LoneSurrogateEscapeReplaced", R"([{"Role":"user","Content":"a\udc00b"}])",
                 // the three bytes of the encoded surrogate are each a maximal invalid subpart
                 Messages{Msg("user",
                              "a\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"
                              "b")}},
        ReadCase{"InvalidUtf8Replaced",
                 "[{\"Role\":\"user\",\"Content\":\"a\xFF\xFE"
                 "b\"}]",
                 Messages{Msg("user",
                              "a\xEF\xBF\xBD\xEF\xBF\xBD"
                              "b")}},
        ReadCase{"Utf8Bom", "\xEF\xBB\xBF" + kSample, kSampleMessages},
        ReadCase{"Utf16LeBom", Encode(Enc::kUtf16Le, kSample), kSampleMessages},
        ReadCase{"Utf16BeBom", Encode(Enc::kUtf16Be, kSample), kSampleMessages},
        ReadCase{"Utf32LeBom", Encode(Enc::kUtf32Le, kSample), kSampleMessages},
        ReadCase{"Utf32BeBom", Encode(Enc::kUtf32Be, kSample), kSampleMessages},
        ReadCase{"ModestNestingInIgnoredMember", Nested(60), Messages{Msg("user", std::nullopt)}},
        // root array, message object and 62 levels inside it: 64 in all, the deepest accepted
        ReadCase{"NestingAtTheLimit", Nested(62), Messages{Msg("user", std::nullopt)}},
        ReadCase{"Title", R"([{"Role":"system","Content":"p","title":"Rome"},{"Role":"user"}])",
                 Messages{ChatMessage{"system", "p", "Rome"}, Msg("user", std::nullopt)}},
        // Another program's member of the same name that is not text costs the title only.
        ReadCase{
            "TitleThatIsNotTextIgnored",
            R"([{"Title":"a","Role":"system","TITLE":{"x":["y"]}},{"Title":7},{"Title":null}])",
            Messages{Msg("system", std::nullopt), Msg(std::nullopt, std::nullopt),
                     Msg(std::nullopt, std::nullopt)}},
        ReadCase{"EscapedMemberNames", R"([{"R\u006fle":"user","\u0043ontent":"q"}])",
                 Messages{Msg("user", "q")}},
        ReadCase{
            "HugeNumbersAsText",
            R"([{"Role":123456789012345678901234567890,"Content":-1e-400,"x":[18446744073709551616,1e308]}])",
            Messages{Msg("123456789012345678901234567890", "-1e-400")}},
        ReadCase{"NullAfterTextResets",
                 R"([{"Content":"a","content":null,"Role":true,"ROLE":"user"}])",
                 Messages{Msg("user", std::nullopt)}},
        ReadCase{"NumbersWithUtf8Bom",
                 "\xEF\xBB\xBF"
                 R"([{"Role":0,"Content":-0.5E+2}])",
                 Messages{Msg("0", "-0.5E+2")}},
        ReadCase{"InvalidUtf8InIgnoredMemberAndName", "[{\"x\xFF\":\"\xC0\",\"Role\":\"user\"}]",
                 Messages{Msg("user", std::nullopt)}},
        // what a crash can leave behind on some file systems: the end of the file zero-filled
        ReadCase{"NulPaddingAfterArray", std::string("[{\"Role\":\"user\"}]\0\0\0\0", 21),
                 Messages{Msg("user", std::nullopt)}},
        ReadCase{"LargeConversation", LargeConversation().first, LargeConversation().second},
        ReadCase{"MessageOfSeveralMegabytes",
                 "[{\"Role\":\"user\",\"Content\":\"" + std::string(3 << 20, 'z') +
                     "\\n\"},{\"Role\":\"assistant\"}]",
                 Messages{Msg("user", std::string(3 << 20, 'z') + "\n"),
                          Msg("assistant", std::nullopt)}}),
    [](const testing::TestParamInfo<ReadCase>& info) { return info.param.name; });

// Ignored members must still be valid JSON, so a bad number or a trailing comma inside one refuses
// the whole file. A lone high surrogate escape is refused, unlike the lone low one in the accepted
// table. Cutting the UTF-16 "[]" to 5 bytes leaves the mark, one whole unit and half of the last.
// In Utf16LoneSurrogate the bytes 00 D8 form the unit 0xD800, and substr(2) drops the second mark
// so that the closing quote follows it directly.
INSTANTIATE_TEST_SUITE_P(
    Rejected, ConversationJsonRead,
    testing::Values(
        ReadCase{"Empty", "", std::nullopt}, ReadCase{"OnlyBom", "\xEF\xBB\xBF", std::nullopt},
        ReadCase{"Truncated", R"([{"Role":"user","Content":"abc)", std::nullopt},
        ReadCase{"TruncatedAfterElement", R"([{"Role":"user","Content":"abc"},)", std::nullopt},
        ReadCase{"ObjectRoot", R"({"Role":"user","Content":"q"})", std::nullopt},
        ReadCase{"StringRoot", R"("hello")", std::nullopt},
        ReadCase{"NullRoot", "null", std::nullopt}, ReadCase{"NumberElement", "[1]", std::nullopt},
        ReadCase{"NullElement", R"([{"Role":"user"},null])", std::nullopt},
        ReadCase{"ArrayElement", R"([["user","q"]])", std::nullopt},
        ReadCase{"ObjectAsContent", R"([{"Role":"user","Content":{"text":"q"}}])", std::nullopt},
        ReadCase{"ArrayAsRole", R"([{"Role":["user"]}])", std::nullopt},
        ReadCase{"TrailingContent", "[] []", std::nullopt},
        ReadCase{"NulByteInside", std::string("[{\"Role\":\"u\0\"}]", 15), std::nullopt},
        ReadCase{"DeepNesting", Nested(100000), std::nullopt},
        ReadCase{"NestingOneBeyondTheLimit", Nested(63), std::nullopt},
        ReadCase{"NumberBeyondDoubleRange", R"([{"Role":"user","x":1e400}])", std::nullopt},
        ReadCase{"HighSurrogateEscapeAlone", R"([{"Content":"a\ud800b"}])", std::nullopt},
        ReadCase{"HighSurrogateEscapeBeforeOther", R"([{"Content":"\ud800\u0041"}])", std::nullopt},
        ReadCase{"ControlCharacterInString", "[{\"Role\":\"a\x01\"}]", std::nullopt},
        ReadCase{"ControlCharacterInIgnoredMember", "[{\"x\":\"\x1f\",\"Role\":\"user\"}]",
                 std::nullopt},
        ReadCase{"MalformedNumberInIgnoredMember", R"([{"x":01,"Role":"user"}])", std::nullopt},
        ReadCase{"MalformedLiteralInIgnoredMember", R"([{"x":[tru],"Role":"user"}])", std::nullopt},
        ReadCase{"TrailingCommaInIgnoredMember", R"([{"x":{"a":1,},"Role":"user"}])", std::nullopt},
        ReadCase{"NumberAsLaterDuplicateOfObject", R"([{"Role":{},"Role":1}])", std::nullopt},
        ReadCase{"TrailingContentAfterUtf8Bom", "\xEF\xBB\xBF[]x", std::nullopt},
        ReadCase{"Utf16TruncatedUnit", Encode(Enc::kUtf16Le, "[]").substr(0, 5), std::nullopt},
        ReadCase{"Utf16LoneSurrogate",
                 Encode(Enc::kUtf16Le, "[{\"Role\":\"") + std::string("\x00\xD8", 2) +
                     Encode(Enc::kUtf16Le, "\"}]").substr(2),
                 std::nullopt},
        ReadCase{"Utf16WithoutBomIsNotUtf8", Encode(Enc::kUtf16Le, "[]").substr(2), std::nullopt}),
    [](const testing::TestParamInfo<ReadCase>& info) { return info.param.name; });

// The message count is checked before the document is parsed: braces inside texts and
// nested members are not messages, and one message beyond the limit refuses the file.
TEST(ConversationJsonRead, CountsOnlyTheRootArraysObjectsAgainstTheMessageLimit) {
  // Joins the copies with commas inside one array: many(2, "{}") gives "[{},{}]".
  auto many = [](size_t count, const std::string& message) {
    std::string text = "[";
    for (size_t i = 0; i < count; ++i) text += (i ? "," : "") + message;
    return text + "]";
  };
  // Each copy holds five opening braces, two of them inside a string and split by an escaped
  // quote. A plain count of braces would reach 500,000 and refuse a list that is exactly at the
  // limit.
  const std::string braces = R"({"Role":"user","Content":"{\"{[","x":{"y":[{}]}})";
  auto accepted = DecodeConversation(many(100000, braces));
  ASSERT_TRUE(accepted);
  EXPECT_EQ(accepted->size(), 100000u);
  // Checking the last message shows that the list was read to its end with the text intact.
  EXPECT_EQ(accepted->back(), Msg("user", "{\"{["));

  std::string error;
  // The smallest possible messages, one more than allowed, so the count is the only ground for
  // refusal.
  EXPECT_FALSE(DecodeConversation(many(100001, "{}"), &error));
  EXPECT_EQ(error, "more than 100000 messages");
}

TEST(ConversationJsonReadView, ReadsOnlyTheGivenBytes) {
  const std::string buffer = R"([{"Role":"user"}]garbage)";
  // The array is 17 bytes long and the buffer goes on after it without a NUL. A reader that looked
  // past the length of the view would meet trailing content and fail.
  auto decoded = DecodeConversation(std::string_view(buffer).substr(0, 17));
  ASSERT_TRUE(decoded);
  EXPECT_EQ(*decoded, (Messages{Msg("user", std::nullopt)}));
}

// ---- How an answer was written -------------------------------------------------------------

// The notes an answer carries: each written after "Content" only when known, read back by both
// readings (the fast one for UTF-8, the thorough one for a UTF-16 file), and of a wrong kind
// left out without losing the message.
struct NotesCase {
  std::string name;
  std::string bytes;
  ChatMessage expected;
  friend void PrintTo(const NotesCase& c, std::ostream* os) { *os << c.name; }
};

ChatMessage Answer(std::string content) { return Msg("assistant", std::move(content)); }

class ConversationJsonNotes : public testing::TestWithParam<NotesCase> {};

TEST_P(ConversationJsonNotes, ReadInEveryEncoding) {
  const NotesCase& c = GetParam();
  // The UTF-16 copy holds the same text behind a byte-order mark, which sends it through the other
  // reading; both must give the same message.
  for (const std::string& bytes : {c.bytes, Encode(Enc::kUtf16Le, c.bytes)}) {
    std::string error;
    auto decoded = DecodeConversation(bytes, &error);
    ASSERT_TRUE(decoded) << error;
    ASSERT_EQ(decoded->size(), 1u);
    const ChatMessage& got = decoded->front();
    EXPECT_EQ(got, c.expected);
    // The notes are compared one by one, so the test does not depend on whether the equality of
    // ChatMessage takes them in.
    EXPECT_EQ(got.Model, c.expected.Model);
    EXPECT_EQ(got.Time, c.expected.Time);
    EXPECT_EQ(got.Duration, c.expected.Duration);
    EXPECT_EQ(got.PromptTokens, c.expected.PromptTokens);
    EXPECT_EQ(got.CompletionTokens, c.expected.CompletionTokens);
  }
}

// Carries all five notes. The cases with hand-written JSON repeat these values, so a change here
// has to be made there too.
ChatMessage Noted() {
  ChatMessage m = Answer("Hi");
  m.Model = "gpt-x";
  m.Time = "2027-01-01T09:30:00";
  m.Duration = 2.5;
  m.PromptTokens = 12;
  m.CompletionTokens = 40;
  return m;
}

// Token counts are judged by value, not spelling: 4e1 is read as 40, while -3 and 1.5 are left
// out. A Model inside the ignored Other object must not be taken for the message's own.
INSTANTIATE_TEST_SUITE_P(
    Cases, ConversationJsonNotes,
    testing::Values(
        NotesCase{"Written", EncodeConversation({Noted()}), Noted()},
        NotesCase{"OlderFileHasNone", R"([{"Role":"assistant","Content":"Hi"}])", Answer("Hi")},
        NotesCase{
            "NamesInAnyCase",
            R"([{"role":"assistant","content":"Hi","MODEL":"gpt-x","time":"2027-01-01T09:30:00","duration":2.5,"prompttokens":12,"COMPLETIONTOKENS":4e1}])",
            Noted()},
        NotesCase{
            "WrongKindsLeftOut",
            R"([{"Role":"assistant","Content":"Hi","Model":7,"Time":null,"Duration":"2","PromptTokens":-3,"CompletionTokens":1.5,"Other":{"Model":"x"}}])",
            Answer("Hi")},
        NotesCase{
            "NotesBeforeTheText",
            R"([{"CompletionTokens":40,"Duration":2.5,"Role":"assistant","PromptTokens":12,"Time":"2027-01-01T09:30:00","Model":"gpt-x","Content":"Hi"}])",
            Noted()}),
    [](const testing::TestParamInfo<NotesCase>& info) { return info.param.name; });

// Unlike an absent role or content, which is written as null, an unknown note leaves no member at
// all. The duration is written to three decimals, so 0.1234 becomes 0.123, and the model comes
// before it although it was set later.
TEST(ConversationJsonNotes, WrittenAfterTheTextOnlyWhenKnown) {
  ChatMessage some = Answer("Hi");
  some.Duration = 0.1234;
  some.Model = "m";
  EXPECT_EQ(
      EncodeConversation({Msg("user", "q"), some}),
      R"([{"Role":"user","Content":"q"},{"Role":"assistant","Content":"Hi","Model":"m","Duration":0.123}])");
}

}  // namespace
