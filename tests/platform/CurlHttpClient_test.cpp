#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <regex>
#include <thread>

#include "platform/http/HttpClient.h"
#include "server/chat/ChatStandIn.h"

namespace platform {
namespace {

// Transfers against the chat stand-in, whose streamed answers arrive over many reads.
class CurlHttpClientTest : public testing::Test {
 protected:
  CurlHttpClientTest() {
    server::ChatReply reply;
    reply.text = "a b c d e f g h i j";
    reply.delay = std::chrono::milliseconds(2);
    standIn.Endpoint().SetReply(reply);
  }

  HttpRequest Chat() const {
    HttpRequest request;
    request.method = "POST";
    request.url = standIn.BaseUrl() + "/v1/chat/completions?ignored=1";
    request.headers = {{"Content-Type", "application/json"}};
    request.body = R"({"model":"m","messages":[],"stream":true})";
    return request;
  }

  void PumpUntilIdle() {
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (http->Running() > 0 && std::chrono::steady_clock::now() < giveUp) {
      http->Pump();
      std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    ASSERT_EQ(http->Running(), 0);
  }

  server::ChatStandIn standIn;
  std::unique_ptr<HttpClient> http = MakeCurlHttpClient();
};

TEST_F(CurlHttpClientTest, BuffersTheBodyAndCollectsHeaders) {
  std::optional<HttpResponse> done;
  http->Start(Chat(), nullptr, [&](const HttpResponse& response) { done = response; });
  PumpUntilIdle();
  ASSERT_TRUE(done.has_value());
  EXPECT_TRUE(done->TransportOk()) << done->error;
  EXPECT_EQ(done->status, 200);
  EXPECT_TRUE(done->body.ends_with("data: [DONE]\n\n"));
  std::map<std::string, std::string> headers(done->headers.begin(), done->headers.end());
  EXPECT_EQ(headers["Content-Type"], "text/event-stream");
}

// Callbacks run from inside Pump and may cancel their own or another transfer and start new
// ones; every transfer still ends exactly once.
TEST_F(CurlHttpClientTest, CallbacksMayCancelAndStartTransfers) {
  std::map<TransferId, int> doneCount;
  std::map<TransferId, std::string> errors;
  auto onDone = [&](TransferId id) {
    return [&, id](const HttpResponse& response) {
      ++doneCount[id];
      errors[id] = response.error;
    };
  };

  // `victim` is started first; `self` cancels it and itself on its first bytes, then starts
  // `late`, which runs to its end.
  TransferId victim = 0;
  TransferId self = 0;
  TransferId late = 0;
  victim = http->Start(
      Chat(), [](int, std::string_view) {}, [&](const HttpResponse& r) { onDone(victim)(r); });
  self = http->Start(
      Chat(),
      [&](int, std::string_view) {
        http->Cancel(victim);
        http->Cancel(self);
        http->Cancel(self);
        if (late == 0) {
          late = http->Start(Chat(), nullptr, [&](const HttpResponse& r) { onDone(late)(r); });
        }
      },
      [&](const HttpResponse& r) { onDone(self)(r); });
  PumpUntilIdle();

  ASSERT_NE(late, 0u);
  EXPECT_EQ(doneCount[self], 1);
  EXPECT_EQ(errors[self], "cancelled");
  EXPECT_EQ(doneCount[late], 1);
  EXPECT_EQ(errors[late], "");
  // The victim either finished first or was cancelled, but ended once.
  EXPECT_EQ(doneCount[victim], 1);
}

// A fast stream comes in many reads, several of them within one pump: the bytes handed on are
// the body, whole and in order, and a callback that cancels its transfer gets none after.
TEST_F(CurlHttpClientTest, StreamedBytesArriveInOrderAndStopAtACancel) {
  server::ChatReply reply;
  for (int i = 0; i < 3000; ++i) reply.chunks.push_back("piece" + std::to_string(i) + " ");
  standIn.Endpoint().SetReply(reply);

  std::string whole;
  http->Start(Chat(), nullptr, [&](const HttpResponse& response) { whole = response.body; });
  PumpUntilIdle();
  ASSERT_TRUE(whole.ends_with("data: [DONE]\n\n"));

  std::string streamed;
  int calls = 0;
  http->Start(
      Chat(),
      [&](int, std::string_view bytes) {
        streamed.append(bytes);
        ++calls;
      },
      nullptr);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));  // let reads pile up
  PumpUntilIdle();
  // Each answer has an id and a time of its own.
  const auto sameAnswer = [](std::string body) {
    body = std::regex_replace(body, std::regex(R"("id":"[^"]*")"), "");
    return std::regex_replace(body, std::regex(R"("created":[0-9]+)"), "");
  };
  EXPECT_EQ(sameAnswer(streamed), sameAnswer(whole));
  EXPECT_GT(calls, 1);

  int callsAfterCancel = 0;
  bool cancelled = false;
  TransferId self = 0;
  self = http->Start(
      Chat(),
      [&](int, std::string_view) {
        if (cancelled) ++callsAfterCancel;
        cancelled = true;
        http->Cancel(self);
      },
      nullptr);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  PumpUntilIdle();
  EXPECT_TRUE(cancelled);
  EXPECT_EQ(callsAfterCancel, 0);
}

TEST_F(CurlHttpClientTest, DestroyedWithTransfersRunning) {
  int done = 0;
  for (int i = 0; i < 3; ++i) {
    http->Start(
        Chat(), [](int, std::string_view) {}, [&](const HttpResponse&) { ++done; });
  }
  http->Pump();
  http.reset();
  EXPECT_EQ(done, 0);
}

}  // namespace
}  // namespace platform
