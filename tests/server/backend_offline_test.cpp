/*
 * Checks the built-in chat answer twice: first by calling the responder directly and inspecting
 * its chunks and delay, then over HTTP through a running backend. The direct test fixes the text
 * and the pace, and the HTTP test shows that the same responder is wired to the chat route.
 */
#include <gtest/gtest.h>
#include <httplib.h>

#include <string>

#include "backend_fixture.h"
#include "server/backend/OfflineResponder.h"
#include "server/chat/ChatEndpoint.h"

namespace backend_test {
namespace {

TEST(OfflineResponder, StreamsTheHelpTextAWordOrTwoAtARealisticPace) {
  const server::ChatReply reply = server::OfflineResponder()(server::ChatCall{});
  EXPECT_GE(reply.delay.count(), 30);
  EXPECT_LE(reply.delay.count(), 60);
  std::string joined;
  for (const auto& piece : reply.chunks) {
    int words = 0;
    for (size_t i = 0; i < piece.size(); ++i) {
      // A word starts at a non-space that is first in the piece or follows a space, so "Open the "
      // counts 2, at "O" and "t".
      if (piece[i] != ' ' && (i == 0 || piece[i - 1] == ' ')) ++words;
    }
    EXPECT_GE(words, 1) << piece;
    EXPECT_LE(words, 2) << piece;
    joined += piece;
  }
  // The pieces must carry their own spaces, since joining them adds nothing.
  EXPECT_EQ(joined, server::OfflineResponder::AnswerText());
  // It points at the settings form, not at variables and a restart.
  for (const char* needed : {"Settings", "Connection", "Save"})
    EXPECT_NE(joined.find(needed), std::string::npos) << needed;
  for (const char* gone : {"OPENAI_API_KEY", "environment variable", "restart the app"})
    EXPECT_EQ(joined.find(gone), std::string::npos) << gone;
}

TEST_F(BackendTest, ChatEndpointAnswersWithTheOfflineResponder) {
  StartBackend();
  httplib::Client client("127.0.0.1", backend_.Port());
  const auto result = client.Post(
      "/v1/chat/completions",
      R"({"model":"tulvor-offline","stream":true,"messages":[{"role":"user","content":"Hi"}]})",
      "application/json");
  ASSERT_TRUE(result);
  EXPECT_EQ(result->status, 200);
  EXPECT_NE(result->body.find("Connection"), std::string::npos);
  EXPECT_NE(result->body.find("data: [DONE]"), std::string::npos);
  // One request must reach the endpoint once, with no repeated call behind it.
  EXPECT_EQ(backend_.Chat().CallCount(), 1u);
}

}  // namespace
}  // namespace backend_test
