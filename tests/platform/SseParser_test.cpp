/*
 * Feeds event-stream text to SseParser and compares the data payloads it yields with expected
 * lists. The parameterized suite runs each stream through fresh parsers whole, byte by byte and in
 * random cuts, so state carried between Feed calls is exercised. A second test gives the parser a
 * small cap and checks that it stops there. Feed adds completed events to the caller's vector, and
 * Finish, called after the last piece, settles what is still pending.
 */
#include "platform/openai/SseParser.h"

#include <gtest/gtest.h>

#include <random>

namespace platform {
namespace {

struct SseCase {
  const char* name;
  std::string stream;
  std::vector<std::string> events;
};
// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of SseCase.
void PrintTo(const SseCase& c, std::ostream* os) { *os << c.name; }

std::vector<std::string> ParseWhole(const std::string& stream) {
  SseParser parser;
  std::vector<std::string> events;
  parser.Feed(stream, events);
  parser.Finish(events);
  return events;
}

class SseParserTest : public testing::TestWithParam<SseCase> {};

// Every case must give the same events whether the bytes come at once, one at a time, or cut
// at random places (CRLF pairs included).
TEST_P(SseParserTest, SameEventsHoweverTheBytesAreCut) {
  const SseCase& c = GetParam();
  EXPECT_EQ(ParseWhole(c.stream), c.events) << "whole";

  {
    SseParser parser;
    std::vector<std::string> events;
    // The view points at the loop variable, so a parser that kept it instead of copying the byte
    // would fail here.
    for (char byte : c.stream) parser.Feed(std::string_view(&byte, 1), events);
    parser.Finish(events);
    EXPECT_EQ(events, c.events) << "byte by byte";
  }

  // The fixed seed makes a failing round repeatable; one engine serves all rounds, so their cuts
  // differ.
  std::mt19937 random(1234);
  for (int round = 0; round < 50; ++round) {
    SseParser parser;
    std::vector<std::string> events;
    size_t at = 0;
    while (at < c.stream.size()) {
      // Zero feeds an empty piece, which must change nothing. A take past the end is clamped by
      // substr: with 2 bytes left and a take of 7, it yields 2 and the loop ends.
      const size_t take = std::uniform_int_distribution<size_t>(0, 7)(random);
      parser.Feed(std::string_view(c.stream).substr(at, take), events);
      at += take;
    }
    parser.Finish(events);
    EXPECT_EQ(events, c.events) << "random split, round " << round;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Streams, SseParserTest,
    testing::Values(
        SseCase{"Lf", "data: {\"a\":1}\n\ndata: [DONE]\n\n", {"{\"a\":1}", "[DONE]"}},
        SseCase{"Crlf", "data: one\r\ndata: more\r\n\r\ndata: two\r\n\r\n", {"one\nmore", "two"}},
        SseCase{"LoneCr", "data: one\r\rdata: two\r\r", {"one", "two"}},
        SseCase{"NoSpaceAfterColon", "data:x\n\ndata:  y\n\n", {"x", " y"}},
        SseCase{"MultiLineDataJoined", "data: a\ndata: b\ndata\n\n", {"a\nb\n"}},
        SseCase{"CommentsAndKeepAlive",
                ": keep-alive\n\n:\ndata: a\n: between\ndata: b\n\n: OPENROUTER PROCESSING\n\n",
                {"a\nb"}},
        SseCase{
            "OtherFieldsIgnored", "event: message\nid: 7\nretry: 10\nfoo: bar\ndata: x\n\n", {"x"}},
        SseCase{"EventWithoutDataYieldsNothing", "event: ping\n\n\n\ndata: x\n\n", {"x"}},
        SseCase{"EmptyDataIsAnEvent", "data:\n\n", {""}},
        SseCase{"MissingBlankLineAtEnd", "data: a\n\ndata: [DONE]\n", {"a", "[DONE]"}},
        SseCase{"LineCutOffAtEndIsDropped", "data: a\n\ndata: {\"id\":", {"a"}},
        SseCase{"Utf8PassesThrough", "data: \xE2\x9C\x93 \xD8\xB9\n\n", {"\xE2\x9C\x93 \xD8\xB9"}}),
    [](const testing::TestParamInfo<SseCase>& info) { return info.param.name; });

// A line or an event past the cap stops the parse with the bytes kept so far at most the cap,
// wherever the cap falls: inside one piece, across pieces, or in the joined data lines.
TEST(SseParserCap, LineOrEventPastTheCapStopsTheParse) {
  struct Case {
    const char* name;
    std::vector<std::string> pieces;
    std::vector<std::string> events;
  };
  // Against the cap of 32, the split line reaches 6 + 10 + 20 = 36 bytes. The three joined lines
  // are only 18 bytes each, but their data makes 12 + 1 + 12 + 1 + 12 = 38.
  const std::vector<Case> cases = {
      {"LongLineInOnePiece", {"data: a\n\n", "data: " + std::string(40, 'x') + "\n\n"}, {"a"}},
      {"LongLineAcrossPieces",
       {"data: a\n\ndata: ", std::string(10, 'x'), std::string(20, 'x')},
       {"a"}},
      {"NoLineEndAtAll", {std::string(33, 'x'), "\n\ndata: b\n\n"}, {}},
      {"JoinedDataLines", {"data: 0123456789ab\ndata: 0123456789ab\ndata: 0123456789ab\n\n"}, {}},
  };
  for (const Case& c : cases) {
    SseParser parser(32);
    std::vector<std::string> events;
    for (const std::string& piece : c.pieces) parser.Feed(piece, events);
    EXPECT_TRUE(parser.Overflowed()) << c.name;
    // Nothing after the overflow counts, not even a well-formed event.
    parser.Feed("data: later\n\n", events);
    parser.Finish(events);
    EXPECT_EQ(events, c.events) << c.name;
  }

  // "data: " is 6 bytes, so 26 more make exactly 32; the line end is not counted.
  SseParser exact(32);
  std::vector<std::string> events;
  exact.Feed("data: " + std::string(26, 'x') + "\n\n", events);
  EXPECT_FALSE(exact.Overflowed()) << "a line of exactly the cap is fine";
  EXPECT_EQ(events, std::vector<std::string>{std::string(26, 'x')});
}

}  // namespace
}  // namespace platform
