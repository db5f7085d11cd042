#include "server/chat/ChatEndpoint.h"

#include <gtest/gtest.h>
#include <httplib.h>
#include <rapidjson/document.h>

#include "server/chat/ChatStandIn.h"

namespace server {
namespace {

TEST(ChatEndpointSplit, PiecesJoinToTheTextAndKeepUtf8Whole) {
  ChatReply reply;
  // Four two-byte letters, a space, a three-byte check mark, a space and "ok". With no chunk count
  // set, the text is cut after each space.
  reply.text = "\xD8\xB9\xD8\xB1\xD8\xA8\xD9\x8A \xE2\x9C\x93 ok";
  EXPECT_EQ(ChatEndpoint::SplitAnswer(reply),
            (std::vector<std::string>{"\xD8\xB9\xD8\xB1\xD8\xA8\xD9\x8A ", "\xE2\x9C\x93 ", "ok"}));

  reply.chunkCount = 7;
  const std::vector<std::string> pieces = ChatEndpoint::SplitAnswer(reply);
  ASSERT_EQ(pieces.size(), 7u);
  std::string joined;
  for (const std::string& piece : pieces) {
    // UTF-8 continuation bytes have 10 as their top two bits. A piece that began with one would
    // have cut a character in half; an empty piece is allowed.
    ASSERT_TRUE(piece.empty() || (static_cast<unsigned char>(piece[0]) & 0xC0) != 0x80) << piece;
    joined += piece;
  }
  EXPECT_EQ(joined, reply.text);
}

class ChatEndpointTest : public testing::Test {
 protected:
  // Must stay declared above client, whose initialiser asks it for the port.
  ChatStandIn standIn;
  httplib::Client client{"127.0.0.1", standIn.Port()};
};

TEST_F(ChatEndpointTest, NonStreamedRequestGetsOneCompletionObject) {
  const auto response = client.Post(
      "/v1/chat/completions",
      R"({"model":"m1","messages":[{"role":"user","content":"hello"}],"temperature":0.5})",
      "application/json");
  ASSERT_TRUE(response);
  EXPECT_EQ(response->status, 200);
  rapidjson::Document document;
  document.Parse(response->body.c_str());
  ASSERT_TRUE(document.IsObject()) << response->body;
  EXPECT_STREQ(document["object"].GetString(), "chat.completion");
  EXPECT_STREQ(document["model"].GetString(), "m1");
  EXPECT_STREQ(document["choices"][0]["message"]["content"].GetString(), "You said: hello");

  const std::vector<ChatCall> calls = standIn.Endpoint().Calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].temperature, 0.5);
  EXPECT_FALSE(calls[0].stream);
  EXPECT_EQ(calls[0].messages, (std::vector<ChatMessage>{{"user", "hello"}}));
}

TEST_F(ChatEndpointTest, StreamedRequestSpeaksTheServiceWireFormat) {
  ChatReply reply;
  reply.chunks = {"Hi", " there"};
  standIn.Endpoint().SetReply(reply);
  const auto response = client.Post(
      "/v1/chat/completions", R"({"model":"m1","messages":[],"stream":true})", "application/json");
  ASSERT_TRUE(response);
  EXPECT_EQ(response->get_header_value("Content-Type"), "text/event-stream");

  std::vector<std::string> events;
  // Events end with a blank line, so an unfinished last event fails the test. The six characters
  // of "data: " are cut off before the event is kept.
  for (size_t at = 0; at < response->body.size();) {
    const size_t end = response->body.find("\n\n", at);
    ASSERT_NE(end, std::string::npos);
    const std::string event = response->body.substr(at, end - at);
    ASSERT_TRUE(event.starts_with("data: ")) << event;
    events.push_back(event.substr(6));
    at = end + 2;
  }
  // One event for the role, two for the chunks, one with an empty delta that carries the finish
  // reason, and the end marker.
  ASSERT_EQ(events.size(), 5u);
  EXPECT_EQ(events.back(), "[DONE]");
  const char* expectedDelta[] = {R"({"role":"assistant","content":""})", R"({"content":"Hi"})",
                                 R"({"content":" there"})", "{}"};
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_TRUE(events[i].starts_with(R"({"id":"chatcmpl-)")) << events[i];
    EXPECT_NE(events[i].find(R"("object":"chat.completion.chunk")"), std::string::npos);
    EXPECT_NE(events[i].find(std::string(R"("delta":)") + expectedDelta[i]), std::string::npos)
        << events[i];
    EXPECT_NE(events[i].find(i == 3 ? R"("finish_reason":"stop")" : R"("finish_reason":null)"),
              std::string::npos)
        << events[i];
  }
}

TEST_F(ChatEndpointTest, UnreadableBodyIsRecordedAndRejected) {
  const auto response = client.Post("/v1/chat/completions", "{not json", "application/json");
  ASSERT_TRUE(response);
  EXPECT_EQ(response->status, 400);
  EXPECT_NE(response->body.find("\"error\""), std::string::npos);
  // The call is recorded even though it was answered with 400.
  ASSERT_EQ(standIn.Endpoint().CallCount(), 1u);
  EXPECT_EQ(standIn.Endpoint().Calls()[0].rawBody, "{not json");
}

}  // namespace
}  // namespace server
