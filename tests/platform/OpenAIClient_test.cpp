#include "platform/openai/OpenAIClient.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <thread>

#include "server/chat/ChatStandIn.h"

namespace platform {
namespace {

using server::ChatReply;
using Failure = server::ChatReply::Failure;

// The key given to each client built here. The tests look for it in the Authorization header and
// check that it is absent from reported errors.
constexpr const char* kKey = "sk-test-0123456789secret";

ChatRequest Question(std::string text) {
  ChatRequest request;
  request.Model = "gpt-test";
  request.Messages = {{"system", "You are terse."}, {"user", std::move(text)}};
  return request;
}

// Joins the text of the first choice of each chunk. Chunks with no choices, such as a usage chunk,
// and deltas without content add nothing.
std::string Answer(const std::vector<ChatChunk>& chunks) {
  std::string answer;
  for (const ChatChunk& chunk : chunks) {
    if (!chunk.choices.empty() && chunk.choices[0].delta.content) {
      answer += *chunk.choices[0].delta.content;
    }
  }
  return answer;
}

// What one request delivered, with the ordering rules checked as it arrives: every partial
// list extends the previous one by one chunk or more, nothing comes after the completion, and
// the completion comes once.
struct Recording {
  // A copy of the latest list. Partial results are cumulative, so this is the whole answer so far,
  // not just the newest piece.
  std::vector<ChatChunk> lastPartial;
  int partials = 0;
  // Chunks delivered so far.
  size_t Chunks() const { return lastPartial.size(); }
  int completions = 0;
  bool partialAfterCompletion = false;
  bool partialNotExtendingPrevious = false;
  std::optional<ChatResult> result;

  // The callback holds a pointer to this Recording, which therefore must not move and must stay
  // alive while its request can still call back.
  OpenAIClient::PartialCallback OnPartial() {
    return [this](const std::vector<ChatChunk>& chunks) {
      if (completions > 0) partialAfterCompletion = true;
      // The list must have grown, which also keeps the index in the loop below within bounds. Old
      // chunks are then compared by their text and number of choices, not member by member.
      bool extends = chunks.size() > lastPartial.size();
      for (size_t i = 0; extends && i < lastPartial.size(); ++i) {
        extends = Answer({chunks[i]}) == Answer({lastPartial[i]}) &&
                  chunks[i].choices.size() == lastPartial[i].choices.size();
      }
      if (!extends) partialNotExtendingPrevious = true;
      lastPartial = chunks;
      ++partials;
    };
  }
  OpenAIClient::CompleteCallback OnComplete() {
    return [this](const ChatResult& r) {
      ++completions;
      result = r;
    };
  }
  // Order violations are only noted while callbacks run and are reported here, so call this after
  // the last pump of interest.
  void ExpectWellOrdered() const {
    EXPECT_EQ(completions, 1);
    EXPECT_FALSE(partialAfterCompletion);
    EXPECT_FALSE(partialNotExtendingPrevious);
  }
};

// Pumps like the app's frame loop until `done` holds; the cap only keeps a broken build from
// hanging the run.
template <typename Done>
void PumpUntil(OpenAIClient& client, Done done) {
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!done() && std::chrono::steady_clock::now() < giveUp) {
    client.Pump();
    std::this_thread::sleep_for(std::chrono::microseconds(500));
  }
  // A fatal assertion leaves only this helper, not the test that called it, which is why several
  // tests check that a result exists before reading it.
  ASSERT_TRUE(done()) << "gave up waiting";
}

class OpenAIClientTest : public testing::Test {
 protected:
  // Builds a new client and replaces any earlier one. A test that needs its own idle timeout calls
  // this before Run(), which otherwise creates a client with 60 seconds.
  OpenAIClient& Client(double idleTimeoutSeconds = 60) {
    OpenAIOptions options;
    options.baseUrl = standIn.BaseUrl();
    options.idleTimeoutSeconds = idleTimeoutSeconds;
    client = std::make_unique<OpenAIClient>(kKey, options);
    return *client;
  }
  // Sends one request and pumps until it has completed. The recording must belong to this request
  // alone, as a completion already counted would end the wait at once.
  void Run(ChatRequest request, Recording& recording, CancellationToken token = {}) {
    OpenAIClient& c = client ? *client : Client();
    c.StreamChatCompletion(std::move(request), recording.OnPartial(), recording.OnComplete(),
                           token);
    PumpUntil(c, [&] { return recording.completions > 0; });
    // A few more frames would show a late or repeated callback.
    for (int i = 0; i < 5; ++i) c.Pump();
  }

  // Declared before the client so that it is destroyed after it: the server outlives the
  // connections made to it.
  server::ChatStandIn standIn;
  std::unique_ptr<OpenAIClient> client;
};

// Compares the body as an exact string, so the order of members and the form of numbers count, not
// just the JSON's meaning.
TEST(OpenAIClientBody, MembersInOrderFloatsShortestNullsLeftOut) {
  ChatRequest request;
  request.Model = "gpt-4o-mini";
  request.Messages = {{"system", "Be \"brief\"\n"},
                      {"user", "Hi \xE2\x9C\x93"},
                      {"assistant", std::nullopt},
                      {std::nullopt, "no role"}};
  // A float printed as a double would read 0.699999988079071; the body must hold the shortest form
  // that stands for the same float, 0.7.
  request.Temperature = 0.7f;
  EXPECT_EQ(OpenAIClient::BuildChatBody(request),
            R"({"model":"gpt-4o-mini","messages":[{"role":"system","content":"Be \"brief\"\n"},)"
            R"({"role":"user","content":"Hi )"
            "\xE2\x9C\x93"
            R"("},{"role":"assistant"},{"content":"no role"}],"temperature":0.7,"n":1,)"
            R"("stream":true,"max_tokens":1024,"presence_penalty":0,"frequency_penalty":0})");

  // An empty list of messages is still written, as an empty array.
  request.Messages.clear();
  request.Temperature = 1.3f;
  request.PresencePenalty = 0.1f;
  EXPECT_EQ(OpenAIClient::BuildChatBody(request),
            R"({"model":"gpt-4o-mini","messages":[],"temperature":1.3,"n":1,"stream":true,)"
            R"("max_tokens":1024,"presence_penalty":0.1,"frequency_penalty":0})");
}

struct WireCase {
  const char* name;
  ChatReply reply;
};
void PrintTo(const WireCase& c, std::ostream* os) { *os << c.name; }

class OpenAIClientWireTest : public OpenAIClientTest,
                             public testing::WithParamInterface<WireCase> {};

// Sends the same answer in several wire formats and expects the same text each time. The two-byte
// letter in it checks that text outside ASCII comes through whole.
TEST_P(OpenAIClientWireTest, StreamsTheWholeAnswer) {
  ChatReply reply = GetParam().reply;
  reply.text = "Streams arrive in pieces, \xD8\xB9 and all.";
  standIn.Endpoint().SetReply(reply);

  Recording recording;
  ChatRequest request = Question("How do streams work?");
  request.Stream = false;  // the client streams regardless
  Run(request, recording);

  recording.ExpectWellOrdered();
  ASSERT_TRUE(recording.result.has_value());
  EXPECT_TRUE(recording.result->ok) << recording.result->error;
  EXPECT_EQ(recording.result->status, 200);
  EXPECT_EQ(Answer(recording.lastPartial), reply.text);
  // The role chunk, one per piece, the finishing chunk and maybe the usage chunk.
  const size_t pieces = server::ChatEndpoint::SplitAnswer(reply).size();
  EXPECT_EQ(recording.lastPartial.size(), pieces + 2 + (reply.usageChunk ? 1 : 0));
  EXPECT_EQ(recording.lastPartial.front().choices.at(0).delta.role, "assistant");
  // A usage chunk comes last and has no choices, whereas the finishing chunk has one, so the last
  // chunk tells the two cases apart.
  EXPECT_EQ(recording.lastPartial.back().choices.empty(), reply.usageChunk);

  const std::vector<server::ChatCall> calls = standIn.Endpoint().Calls();
  ASSERT_EQ(calls.size(), 1u);
  // The expected body is built with streaming on, since the client sends that even though the
  // caller had switched it off.
  request.Stream = true;
  EXPECT_EQ(calls[0].rawBody, OpenAIClient::BuildChatBody(request));
  EXPECT_EQ(calls[0].authorization, std::string("Bearer ") + kKey);
}

ChatReply Quirks(bool crlf, bool keepAlive, bool usage, int chunkCount = 0) {
  ChatReply reply;
  reply.crlf = crlf;
  reply.keepAliveComments = keepAlive;
  reply.usageChunk = usage;
  reply.chunkCount = chunkCount;
  return reply;
}

// The last row asks for 200 pieces of a text of only 37 bytes, which drives the pieces down to the
// smallest size.
INSTANTIATE_TEST_SUITE_P(
    Wire, OpenAIClientWireTest,
    testing::Values(WireCase{"Plain", Quirks(false, false, false)},
                    WireCase{"CrlfKeepAliveAndUsageChunk", Quirks(true, true, true)},
                    WireCase{"OneByteChunks", Quirks(false, false, false, 200)}),
    [](const testing::TestParamInfo<WireCase>& info) { return info.param.name; });

// A failing reply with the error, status and number of chunks the caller should see.
struct FailureCase {
  const char* name;
  ChatReply reply;
  double idleTimeoutSeconds;
  std::string error;
  int status;
  // One more than failAfter for failures inside the stream, because the role chunk precedes the
  // pieces: CutStream after 2 pieces delivers 3 chunks.
  size_t chunks;  // delivered before the failure
};
void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

// Status failures answer with the given status and body. The others break a stream that began with
// status 200, so there the status parameter does not show in the result.
ChatReply Failing(Failure failure, size_t failAfter, int status = 500, std::string body = {}) {
  ChatReply reply;
  reply.text = "one two three four five";
  reply.failure = failure;
  reply.failAfter = failAfter;
  reply.status = status;
  reply.errorBody = std::move(body);
  return reply;
}

class OpenAIClientFailureTest : public OpenAIClientTest,
                                public testing::WithParamInterface<FailureCase> {};

TEST_P(OpenAIClientFailureTest, ReportsAShortReasonOnce) {
  const FailureCase& c = GetParam();
  standIn.Endpoint().SetReply(c.reply);
  // Must come before Run(), which would otherwise build a client with the default timeout and
  // leave the Stall case waiting for 60 seconds.
  Client(c.idleTimeoutSeconds);

  Recording recording;
  Run(Question("hi"), recording);

  recording.ExpectWellOrdered();
  ASSERT_TRUE(recording.result.has_value());
  EXPECT_FALSE(recording.result->ok);
  EXPECT_EQ(recording.result->error, c.error);
  EXPECT_EQ(recording.result->status, c.status);
  EXPECT_EQ(recording.Chunks(), c.chunks);
  // Holds for every row, and matters most for Unauthorized, whose server message quotes the key
  // and must come out with a placeholder instead.
  EXPECT_EQ(recording.result->error.find(kKey), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(
    Failures, OpenAIClientFailureTest,
    testing::Values(
        // The real service quotes the key it was given; the reason must not.
        FailureCase{"Unauthorized",
                    Failing(Failure::Status, 0, 401,
                            R"({"error":{"message":"Incorrect API key provided: )" +
                                std::string(kKey) + R"(.","type":"invalid_request_error"}})"),
                    60, "HTTP 401: Incorrect API key provided: [key].", 401, 0},
        FailureCase{"RateLimited", Failing(Failure::Status, 0, 429), 60,
                    "HTTP 429: Rate limit reached for requests.", 429, 0},
        FailureCase{"ServerErrorWithoutJson", Failing(Failure::Status, 0, 502, "Bad gateway"), 60,
                    "HTTP 502", 502, 0},
        FailureCase{"CutStream", Failing(Failure::CutStream, 2), 60,
                    "stream ended before it was complete", 200, 3},
        FailureCase{"MalformedLine", Failing(Failure::MalformedLine, 1), 60,
                    "malformed data from the server", 200, 2},
        FailureCase{"Stall", Failing(Failure::Stall, 1), 0.3, "timed out", 200, 2}),
    [](const testing::TestParamInfo<FailureCase>& info) { return info.param.name; });

TEST_F(OpenAIClientTest, RefusedConnection) {
  int closedPort = 0;
  {
    server::ChatStandIn gone;
    closedPort = gone.Port();
  }
  OpenAIOptions options;
  options.baseUrl = "http://127.0.0.1:" + std::to_string(closedPort);
  client = std::make_unique<OpenAIClient>(kKey, options);

  Recording recording;
  Run(Question("hi"), recording);
  recording.ExpectWellOrdered();
  EXPECT_EQ(recording.result->error, "connection refused");
  // No response line ever arrived, so the status stays 0.
  EXPECT_EQ(recording.result->status, 0);
  EXPECT_EQ(recording.Chunks(), 0u);
}

TEST_F(OpenAIClientTest, CancellingTheTokenEndsTheTransfer) {
  ChatReply slow;
  slow.text = "a b c d e f g h i j k l m n o p q r s t u v w x y z";
  // Spreads the answer out so that most of it is still unsent when the token is cancelled after
  // three chunks.
  slow.delay = std::chrono::milliseconds(20);
  standIn.Endpoint().SetReply(slow);
  OpenAIClient& c = Client();

  CancellationSource source;
  Recording recording;
  c.StreamChatCompletion(Question("hi"), recording.OnPartial(), recording.OnComplete(),
                         source.Token());
  PumpUntil(c, [&] { return recording.Chunks() >= 3; });
  source.Cancel();
  // A single pump has to be enough: the client looks at the token when pumped, not when Cancel()
  // is called.
  c.Pump();
  EXPECT_EQ(recording.completions, 1) << "cancellation is noticed on the next pump";
  // About 100 ms more, time for several further chunks, would reveal a transfer that is still
  // delivering or a second completion.
  for (int i = 0; i < 20; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    c.Pump();
  }
  recording.ExpectWellOrdered();
  EXPECT_EQ(recording.result->error, "cancelled");
  // Fewer than ten of the 26 letters may have come through; the exact number depends on timing.
  EXPECT_LT(recording.Chunks(), 10u);
  EXPECT_EQ(c.Running(), 0);

  // A cancelled source stays cancelled: the next request ends before it sends a thing.
  Recording next;
  Run(Question("again"), next, source.Token());
  next.ExpectWellOrdered();
  EXPECT_EQ(next.result->error, "cancelled");
  EXPECT_EQ(next.Chunks(), 0u);
}

TEST_F(OpenAIClientTest, CallbacksMayStartTheNextRequest) {
  OpenAIClient& c = Client();
  Recording first;
  Recording second;
  auto completeFirst = first.OnComplete();
  // Starts the second request from inside the first one's completion, so the client must allow its
  // set of requests to change while it is calling back. Each answer must reach its own recording.
  c.StreamChatCompletion(Question("first"), first.OnPartial(), [&](const ChatResult& result) {
    completeFirst(result);
    c.StreamChatCompletion(Question("second"), second.OnPartial(), second.OnComplete());
  });
  PumpUntil(c, [&] { return second.completions > 0; });
  first.ExpectWellOrdered();
  second.ExpectWellOrdered();
  EXPECT_EQ(Answer(first.lastPartial), "You said: first");
  EXPECT_EQ(Answer(second.lastPartial), "You said: second");
}

TEST_F(OpenAIClientTest, DestroyingTheClientMidStreamCallsNothing) {
  ChatReply slow;
  slow.text = "a b c d e f g h";
  slow.delay = std::chrono::milliseconds(50);
  standIn.Endpoint().SetReply(slow);
  Recording recording;
  Client().StreamChatCompletion(Question("hi"), recording.OnPartial(), recording.OnComplete());
  // Waits for one chunk so that the client is destroyed with its stream certainly open.
  PumpUntil(*client, [&] { return recording.Chunks() >= 1; });
  client.reset();
  // Destruction is silent: there is no completion, not even one that says cancelled.
  EXPECT_EQ(recording.completions, 0);
}

// An HTTP client whose one transfer the test feeds by hand, so that a server that misbehaves
// in ways no real one would dare can be played byte for byte.
class ScriptedHttp : public HttpClient {
 public:
  struct Transfer {
    DataCallback onData;
    DoneCallback onDone;
    bool cancelled = false;
    bool done = false;
  };
  // Holds one transfer at a time. A new request replaces the previous one, and the id is the same
  // for all, so tests must not overlap requests.
  TransferId Start(HttpRequest, DataCallback onData, DoneCallback onDone) override {
    transfer = std::make_shared<Transfer>();
    transfer->onData = std::move(onData);
    transfer->onDone = std::move(onDone);
    return 1;
  }
  // Only marks the transfer. Its done callback follows from the next Pump(), so cancelling never
  // calls back into the client from within its own call.
  void Cancel(TransferId) override {
    if (transfer) transfer->cancelled = true;
  }
  void Pump() override {
    if (transfer && transfer->cancelled && !transfer->done) End("cancelled");
  }
  int Running() const override { return transfer && !transfer->done ? 1 : 0; }

  // Delivers body bytes unless the client has already given up on the transfer.
  void Send(std::string_view bytes, int status = 200) {
    if (transfer && !transfer->cancelled && !transfer->done) transfer->onData(status, bytes);
  }
  // Ends the transfer as the network would. The flag is set before the callback runs, so a
  // transfer reports its end once even if the callback pumps or ends again.
  void End(std::string error = {}, int status = 200) {
    if (!transfer || transfer->done) return;
    transfer->done = true;
    HttpResponse response;
    response.error = std::move(error);
    response.status = status;
    transfer->onDone(response);
  }

  std::shared_ptr<Transfer> transfer;
};

// A client on top of ScriptedHttp, with one request already started by the constructor. Tests
// begin by sending bytes.
class OpenAIClientScripted : public testing::Test {
 protected:
  OpenAIClientScripted() {
    auto owned = std::make_unique<ScriptedHttp>();
    // The client takes ownership just below; this pointer stays valid only as long as that client
    // does.
    http = owned.get();
    client = std::make_unique<OpenAIClient>(kKey, OpenAIOptions{}, std::move(owned));
    client->StreamChatCompletion(Question("hi"), recording.OnPartial(), recording.OnComplete());
  }
  // Wraps the content in one complete event, closed by a blank line. The content goes into the
  // JSON as it is, so quotes or backslashes would have to be escaped by the caller.
  static std::string Chunk(const std::string& content) {
    return R"(data: {"id":"c","choices":[{"index":0,"delta":{"content":")" + content +
           R"("}}]})"
           "\n\n";
  }
  // Sends `piece` until the client gives up or `total` bytes went out; returns the bytes sent.
  size_t Flood(const std::string& piece, size_t total) {
    size_t sent = 0;
    // The loop does not pump, so the client has to cancel from within the data callback the moment
    // a cap is passed. The pump after the loop then delivers the completion.
    while (sent < total && !http->transfer->cancelled) {
      http->Send(piece);
      sent += piece.size();
    }
    client->Pump();
    return sent;
  }

  ScriptedHttp* http = nullptr;
  std::unique_ptr<OpenAIClient> client;
  Recording recording;
};

// JSON nested a million levels deep is refused, not recursed into, in a data line and in an
// error body alike.
TEST_F(OpenAIClientScripted, DeepJsonIsMalformedDataNotACrash) {
  http->Send(Chunk("ok"));
  // The good chunk before it is still delivered: a failure ends the answer but does not take back
  // what came earlier.
  http->Send("data: " + std::string(1000000, '[') + "\n\n");
  client->Pump();
  recording.ExpectWellOrdered();
  ASSERT_TRUE(recording.result.has_value());
  EXPECT_EQ(recording.result->error, "malformed data from the server");
  EXPECT_EQ(recording.Chunks(), 1u);

  Recording failed;
  client->StreamChatCompletion(Question("hi"), failed.OnPartial(), failed.OnComplete());
  // The nesting sits where the error message should be and is never closed, so no message can be
  // read and the reason falls back to the bare status.
  const std::string deep = R"({"error":{"message":)" + std::string(60000, '[');
  http->Send(deep, 500);
  // There is no pump after this: the end of the transfer alone completes the request.
  http->End({}, 500);
  failed.ExpectWellOrdered();
  EXPECT_EQ(failed.result->error, "HTTP 500");
}

// A line that never ends, or an answer that never stops, ends the request once the cap is
// passed instead of growing without bound.
TEST_F(OpenAIClientScripted, EndlessLineEndsTheRequestAtTheCap) {
  http->Send(Chunk("partial"));
  // No newline is ever sent, so the client can only hold on to the bytes. The 20 MiB on offer are
  // far beyond the cap, so a client that failed to stop would exceed the bound checked next.
  const size_t sent = Flood(std::string(64 * 1024, 'x'), 20 * 1024 * 1024);
  // Data arrives in pieces of 64 KiB, so the client may overshoot by the piece that crosses the
  // cap; the bound leaves room for two.
  EXPECT_LE(sent, OpenAIOptions{}.maxEventBytes + 128 * 1024) << "gave up late";
  recording.ExpectWellOrdered();
  ASSERT_TRUE(recording.result.has_value());
  EXPECT_EQ(recording.result->error, "the server sent a line longer than 4 MB");
  EXPECT_EQ(recording.Chunks(), 1u);
}

TEST_F(OpenAIClientScripted, EndlessAnswerEndsTheRequestAtTheCap) {
  const std::string piece = Chunk(std::string(64 * 1024, 'a'));
  const size_t sent = Flood(piece, 20 * 1024 * 1024);
  // The bytes sent include the JSON around each piece while the cap counts answer text, hence two
  // pieces of leeway.
  EXPECT_LE(sent, OpenAIOptions{}.maxAnswerBytes + 2 * piece.size()) << "gave up late";
  recording.ExpectWellOrdered();
  ASSERT_TRUE(recording.result.has_value());
  EXPECT_EQ(recording.result->error, "the answer is longer than 2 MB");
  // 32 pieces of 65,536 bytes make 2,097,152, exactly 2 MiB. The next piece would go past the cap
  // and is not delivered.
  EXPECT_EQ(recording.Chunks(), 32u);
  EXPECT_LE(Answer(recording.lastPartial).size(), OpenAIOptions{}.maxAnswerBytes);

  // Many tiny pieces are bounded too, not only long ones.
  OpenAIOptions options;
  options.maxChunks = 50;
  auto owned = std::make_unique<ScriptedHttp>();
  // Flood() sends through this pointer, so it must be switched to the new script together with the
  // client, whose predecessor takes the old script with it.
  http = owned.get();
  client = std::make_unique<OpenAIClient>(kKey, options, std::move(owned));
  Recording tiny;
  client->StreamChatCompletion(Question("hi"), tiny.OnPartial(), tiny.OnComplete());
  // Each event is 22 bytes and carries no text, so neither of the size caps would stop it early;
  // only the count of chunks does, at 50.
  Flood(R"(data: {"choices":[]})"
        "\n\n",
        1024 * 1024);
  ASSERT_TRUE(tiny.result.has_value());
  EXPECT_EQ(tiny.result->error, "the answer came in too many pieces");
  EXPECT_EQ(tiny.Chunks(), 50u);
}

// A model may write more tokens in one answer than the smaller models' output limit of 16,384,
// one chunk per token; such an answer completes whole.
TEST_F(OpenAIClientScripted, AnswerOfManyOneTokenChunksCompletes) {
  // Well over 16,384, so a chunk limit set at that number would cut this answer short.
  const size_t pieces = 40000;
  std::string stream;
  for (size_t i = 0; i < pieces; ++i) stream += Chunk("a");
  // All the events arrive in a single call, so the client has to split one large buffer into
  // 40,000 events by itself.
  http->Send(stream);
  http->Send("data: [DONE]\n\n");
  http->End();
  client->Pump();
  ASSERT_TRUE(recording.result.has_value());
  EXPECT_TRUE(recording.result->ok) << recording.result->error;
  EXPECT_EQ(Answer(recording.lastPartial), std::string(pieces, 'a'));
}

// However many chunks one pump brings, the caller hears of them once, with all of them; the
// chunks of the last pump reach it before the completion.
TEST_F(OpenAIClientScripted, OnePartialResultPerPump) {
  // Two events in one delivery and a third in another still make a single partial result.
  http->Send(Chunk("a") + Chunk("b"));
  http->Send(Chunk("c"));
  EXPECT_EQ(recording.partials, 0) << "partial results wait for the pump";
  client->Pump();
  EXPECT_EQ(recording.partials, 1);
  EXPECT_EQ(Answer(recording.lastPartial), "abc");
  client->Pump();
  EXPECT_EQ(recording.partials, 1) << "nothing new, nothing delivered";
  http->Send(Chunk("d"));
  // The transfer is left open: the closing marker alone completes the answer at the next pump,
  // after chunk d has been handed over.
  http->Send("data: [DONE]\n\n");
  client->Pump();
  recording.ExpectWellOrdered();
  EXPECT_EQ(recording.partials, 2);
  EXPECT_EQ(Answer(recording.lastPartial), "abcd");
  EXPECT_TRUE(recording.result->ok);
}

// The members of a chunk that are read come out the same whichever reader takes it: the fast
// one for plain chunks, the full one for escapes it must undo, repeated members, a null list
// of choices and so on.
TEST_F(OpenAIClientScripted, ChunksReadTheSameWhateverTheirShape) {
  // Empty content is present but empty, and must not turn into a missing value.
  http->Send(R"(data: {"id":"x","choices":[{"index":0,"delta":{"role":"assistant","content":""}}]})"
             "\n\n");
  // The escapes must be undone: a tab, a letter given by its code point and two quotes.
  http->Send(R"(data: {"choices":[{"delta":{"content":"tab\t\u00e9\"q\""}}],"model":"m"})"
             "\n\n");
  // When a member is repeated, the first one counts.
  http->Send(R"(data: {"choices":[{"delta":{"content":"one","content":"two"}}]})"
             "\n\n");
  // A null content stays absent, and the second choice is kept although the first has no text.
  http->Send(R"(data: {"choices":[{"delta":{"content":null}},{"delta":{"content":"second"}}]})"
             "\n\n");
  // A null list of choices reads as an empty one, and the chunk still counts.
  http->Send(R"(data: {"choices":null,"usage":{"total_tokens":3}})"
             "\n\n");
  http->Send("data: [DONE]\n\n");
  client->Pump();
  recording.ExpectWellOrdered();
  ASSERT_EQ(recording.Chunks(), 5u);
  const auto& chunks = recording.lastPartial;
  EXPECT_EQ(chunks[0].choices.at(0).delta.role, "assistant");
  EXPECT_EQ(chunks[0].choices.at(0).delta.content, "");
  EXPECT_EQ(chunks[1].choices.at(0).delta.content, "tab\t\xC3\xA9\"q\"");
  EXPECT_EQ(chunks[2].choices.at(0).delta.content, "one");
  ASSERT_EQ(chunks[3].choices.size(), 2u);
  EXPECT_EQ(chunks[3].choices[0].delta.content, std::nullopt);
  EXPECT_EQ(chunks[3].choices[1].delta.content, "second");
  EXPECT_TRUE(chunks[4].choices.empty());
}

// Chunks of one stream repeat the members before "choices" byte for byte, and the client reads
// later chunks past them. Whatever follows the repeated head, and whatever head came before, a
// chunk must read exactly as it does when it comes first in a stream: same text, same failure,
// same usage.
struct RepeatedHeadCase {
  const char* name;
  std::string rest;    // what follows the head
  std::string answer;  // the chunk's content, when the stream succeeds
  std::string error;   // or the failure
  // The head of the chunks before it, when not the same.
  std::string earlierHead = {};
};
void PrintTo(const RepeatedHeadCase& c, std::ostream* os) { *os << c.name; }

class OpenAIClientRepeatedHead : public OpenAIClientScripted,
                                 public testing::WithParamInterface<RepeatedHeadCase> {
 protected:
  // One stream of `events` (each sent as one data line); its recording.
  std::unique_ptr<Recording> Stream(const std::vector<std::string>& events) {
    // The scripted transfer holds one stream at a time: the one before ends first.
    http->End();
    auto result = std::make_unique<Recording>();
    client->StreamChatCompletion(Question("hi"), result->OnPartial(), result->OnComplete());
    for (const std::string& event : events) http->Send("data: " + event + "\n\n");
    http->Send("data: [DONE]\n\n");
    client->Pump();
    return result;
  }
};

// Ends just before the value of "choices", as every chunk of a real stream does.
constexpr const char* kHead =
    R"({"id":"chatcmpl-1","object":"chat.completion.chunk","created":1,"model":"m","choices":)";

// The rest of a chunk shaped as the earlier ones, around another text.
std::string AroundText(const std::string& text) {
  return R"([{"index":0,"delta":{"content":")" + text + R"("}}]})";
}

TEST_P(OpenAIClientRepeatedHead, ReadsAsTheChunkAlone) {
  const RepeatedHeadCase& c = GetParam();
  const std::string earlier = (c.earlierHead.empty() ? std::string(kHead) : c.earlierHead) +
                              R"([{"index":0,"delta":{"content":"w"}}]})";
  const std::string chunk = kHead + c.rest;
  std::unique_ptr<Recording> alone = Stream({chunk});
  std::unique_ptr<Recording> late = Stream({earlier, earlier, chunk});
  for (const Recording* r : {alone.get(), late.get()}) {
    r->ExpectWellOrdered();
    ASSERT_TRUE(r->result.has_value());
    EXPECT_EQ(r->result->error, c.error);
    EXPECT_EQ(r->result->ok, c.error.empty());
  }
  ASSERT_EQ(late->Chunks(), alone->Chunks() + 2);
  EXPECT_EQ(Answer(late->lastPartial), "ww" + Answer(alone->lastPartial));
  if (c.error.empty()) {
    EXPECT_EQ(Answer(alone->lastPartial), c.answer);
  }
  EXPECT_EQ(late->result->usage.has_value(), alone->result->usage.has_value());
  if (alone->result->usage) {
    EXPECT_EQ(late->result->usage->promptTokens, alone->result->usage->promptTokens);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Chunks, OpenAIClientRepeatedHead,
    testing::Values(
        RepeatedHeadCase{"Plain", R"([{"index":0,"delta":{"content":"x"}}]})", "x", ""},
        RepeatedHeadCase{"Escapes", R"([{"delta":{"content":"a\"\u00e9\n"}}]} )", "a\"\xC3\xA9\n",
                         ""},
        RepeatedHeadCase{"IllFormedUtf8", "[{\"delta\":{\"content\":\"\xFF!\"}}]}", "\xEF\xBF\xBD!",
                         ""},
        RepeatedHeadCase{
            "RepeatedChoicesFirstCounts",
            R"([{"delta":{"content":"one"}}],"choices":[{"delta":{"content":"two"}}]})", "one", ""},
        RepeatedHeadCase{"UsageAfter", R"([],"usage":{"prompt_tokens":4,"completion_tokens":1}})",
                         "", ""},
        RepeatedHeadCase{"NullChoices", "null}", "", ""},
        RepeatedHeadCase{"Unclosed", R"([{"delta":{"content":"x"}}])", "",
                         "malformed data from the server"},
        RepeatedHeadCase{"TextAfterTheObject", R"([{"delta":{"content":"x"}}]} x)", "",
                         "malformed data from the server"},
        RepeatedHeadCase{"NotAList", R"("x"})", "", "malformed data from the server"},
        RepeatedHeadCase{"ErrorAfter", R"([],"error":{"message":"boom"}})", "",
                         "server error: boom"},
        // The same bytes as the earlier chunks around another text.
        RepeatedHeadCase{"SameShape", AroundText("x"), "x", ""},
        RepeatedHeadCase{"SameShapeEmptyText", AroundText(""), "", ""},
        RepeatedHeadCase{"SameShapeMultibyte", AroundText("\xC3\xA9\xE2\x9C\x93"),
                         "\xC3\xA9\xE2\x9C\x93", ""},
        RepeatedHeadCase{"SameShapeEscape", AroundText(R"(a\u0041\n)"), "aA\n", ""},
        RepeatedHeadCase{"SameShapeIllFormedUtf8", AroundText("\xFF!"), "\xEF\xBF\xBD!", ""},
        RepeatedHeadCase{"SameShapeRawNewline", AroundText("a\nb"), "",
                         "malformed data from the server"},
        RepeatedHeadCase{"SameShapeQuoteEndsTheText", AroundText(R"(x","role":"assistant)"), "x",
                         ""},
        RepeatedHeadCase{"SameShapeErrorInside",
                         AroundText(R"(x"}}],"error":{"message":"boom"},"z":[{"a":{"b":")"), "",
                         "server error: boom"},
        // Heads that differ from the chunk's own, or that the reading looks into.
        RepeatedHeadCase{"AnotherHeadBefore", R"([{"delta":{"content":"x"}}]})", "x", "",
                         R"({"id":"chatcmpl-1","object":"chat.completion.chunk","created":2,)"
                         R"("model":"m","choices":)"},
        RepeatedHeadCase{"LongerHeadBefore", R"([{"delta":{"content":"x"}}]})", "x", "",
                         std::string(kHead) + R"([{"delta":{"content":"w"}}],"choices":)"},
        RepeatedHeadCase{"NullUsageInTheHeadBefore", R"([{"delta":{"content":"x"}}]})", "x", "",
                         R"({"usage":null,"choices":)"}),
    [](const testing::TestParamInfo<RepeatedHeadCase>& info) { return info.param.name; });

// The closing usage report reaches the caller with the result whichever way the server writes
// it: counts with an empty list of choices after null usage on every chunk before it; a later
// report wins, and a count missing or not a count is absent.
struct UsageCase {
  const char* name;
  std::vector<std::string> events;
  std::optional<std::int64_t> prompt, completion;
  bool reported;
};
void PrintTo(const UsageCase& c, std::ostream* os) { *os << c.name; }

class OpenAIClientUsage : public OpenAIClientScripted,
                          public testing::WithParamInterface<UsageCase> {};

TEST_P(OpenAIClientUsage, ArrivesWithTheResult) {
  for (const std::string& event : GetParam().events) http->Send("data: " + event + "\n\n");
  http->Send("data: [DONE]\n\n");
  client->Pump();
  recording.ExpectWellOrdered();
  ASSERT_TRUE(recording.result && recording.result->ok);
  EXPECT_EQ(Answer(recording.lastPartial), "Hi");
  ASSERT_EQ(recording.result->usage.has_value(), GetParam().reported);
  if (!GetParam().reported) return;
  EXPECT_EQ(recording.result->usage->promptTokens, GetParam().prompt);
  EXPECT_EQ(recording.result->usage->completionTokens, GetParam().completion);
}

INSTANTIATE_TEST_SUITE_P(
    Reports, OpenAIClientUsage,
    testing::Values(
        UsageCase{
            "ClosingChunk",
            {R"({"choices":[{"delta":{"content":"Hi"}}],"usage":null})",
             R"({"choices":[],"usage":{"prompt_tokens":12,"completion_tokens":40,"total_tokens":52}})"},
            12,
            40,
            true},
        UsageCase{"NoneSent", {R"({"choices":[{"delta":{"content":"Hi"}}]})"}, {}, {}, false},
        UsageCase{"BadCountsAbsent",
                  {R"({"choices":[{"delta":{"content":"Hi"}}]})",
                   R"({"choices":[],"usage":{"prompt_tokens":-1,"completion_tokens":"7"}})"},
                  {},
                  {},
                  true},
        UsageCase{"LaterReportWins",
                  {R"({"choices":[{"delta":{"content":"Hi"}}],"usage":{"completion_tokens":1}})",
                   R"({"choices":[],"usage":{"prompt_tokens":3,"completion_tokens":2}})"},
                  3,
                  2,
                  true}),
    [](const testing::TestParamInfo<UsageCase>& info) { return info.param.name; });

// Asking for usage adds "stream_options" right after "stream", and only to a streamed request.
TEST(OpenAIClientBody, UsageIsAskedForAfterStream) {
  ChatRequest request;
  request.Model = "m";
  request.IncludeUsage = true;
  EXPECT_EQ(OpenAIClient::BuildChatBody(request),
            R"({"model":"m","messages":[],"temperature":0.7,"n":1,"stream":true,)"
            R"("stream_options":{"include_usage":true},"max_tokens":1024,)"
            R"("presence_penalty":0,"frequency_penalty":0})");
  request.Stream = false;
  EXPECT_EQ(OpenAIClient::BuildChatBody(request).find("stream_options"), std::string::npos);
}

TEST_F(OpenAIClientScripted, MalformedChunkShapesFail) {
  http->Send(R"(data: {"choices":[{"delta":{"content":"ok"}}]})"
             "\n\n");
  // Null is accepted for choices, but another type such as a string is malformed and ends the
  // request. The chunk before it remains delivered.
  http->Send(R"(data: {"choices":"not a list"})"
             "\n\n");
  client->Pump();
  recording.ExpectWellOrdered();
  EXPECT_EQ(recording.result->error, "malformed data from the server");
  EXPECT_EQ(recording.Chunks(), 1u);
}

// Ill-formed UTF-8 from the server reaches the caller as U+FFFD, in the answer and in a
// server error, so everything downstream holds one and the same text.
TEST_F(OpenAIClientScripted, InvalidUtf8BecomesReplacementCharacters) {
  // Neither byte forms a character: the first can never occur in UTF-8 and the second lacks its
  // continuation byte, so two replacement characters follow ab.
  http->Send(Chunk("ab\xFF\xC3"));
  // The check mark is valid and stays. The three bytes after the space encode a surrogate, which
  // UTF-8 forbids, and each becomes a replacement character of its own.
  http->Send(Chunk("\xE2\x9C\x93 \xED\xA0\x80!"));
  http->Send("data: [DONE]\n\n");
  client->Pump();
  recording.ExpectWellOrdered();
  ASSERT_TRUE(recording.result.has_value());
  EXPECT_TRUE(recording.result->ok);
  EXPECT_EQ(Answer(recording.lastPartial),
            "ab\xEF\xBF\xBD\xEF\xBF\xBD\xE2\x9C\x93 \xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD!");

  Recording failed;
  client->StreamChatCompletion(Question("hi"), failed.OnPartial(), failed.OnComplete());
  // An error object inside a stream with status 200 fails the request too; the reason then starts
  // with server error instead of an HTTP status.
  http->Send("data: {\"error\":{\"message\":\"bad \xFE\"}}\n\n");
  client->Pump();
  ASSERT_TRUE(failed.result.has_value());
  EXPECT_EQ(failed.result->error, "server error: bad \xEF\xBF\xBD");
}

}  // namespace
}  // namespace platform
