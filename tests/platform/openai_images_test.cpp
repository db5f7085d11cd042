/*
 * Checks image creation from the request that goes out to the result that comes back. Most tests
 * hand the client a scripted transport that finishes in a single Pump and keeps the request for
 * inspection. The last one uses the client's own transport against a backend running in the
 * process, and therefore has to pump repeatedly.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "platform/openai/OpenAIClient.h"
#include "server/backend/LocalBackend.h"

namespace {

using platform::HttpRequest;
using platform::HttpResponse;
using platform::ImageGenerationRequest;
using platform::ImageGenerationResult;
using platform::OpenAIClient;

// Answers one transfer with a scripted reply and keeps the request it was given.
class OneReplyHttp final : public platform::HttpClient {
 public:
  OneReplyHttp(int status, std::string body, std::string error = {})
      : status_(status), body_(std::move(body)), error_(std::move(error)) {}
  platform::TransferId Start(HttpRequest request, DataCallback onData,
                             DoneCallback onDone) override {
    *seen = std::move(request);
    // Nothing is answered here; the callbacks wait for Pump, so the caller never gets a reply from
    // inside Start.
    onData_ = std::move(onData);
    onDone_ = std::move(onDone);
    return 1;
  }
  // Cancelling only marks the transfer. The done callback still runs on the next Pump, with
  // "cancelled" as its error.
  void Cancel(platform::TransferId) override { cancelled_ = true; }
  void Pump() override {
    if (!onDone_) return;
    // The whole body goes out as one piece through the data callback; the done callback carries
    // just the status and the error.
    if (!body_.empty() && onData_) onData_(status_, body_);
    HttpResponse response;
    response.status = status_;
    response.error = cancelled_ ? "cancelled" : error_;
    // The callback is taken out before it is called, so Running already gives 0 inside it, and a
    // Start made from there is not wiped afterwards.
    auto done = std::move(onDone_);
    onDone_ = nullptr;
    done(response);
  }
  int Running() const override { return onDone_ ? 1 : 0; }

  // Shared, because the transport is moved into a client that CreateWith destroys before the test
  // looks at the request.
  std::shared_ptr<HttpRequest> seen = std::make_shared<HttpRequest>();

 private:
  int status_;
  std::string body_, error_;
  DataCallback onData_;
  DoneCallback onDone_;
  bool cancelled_ = false;
};

// One Pump is enough, since the scripted transport completes in it. If no callback ran, the
// expectation fails and an empty result lets the calling test go on.
ImageGenerationResult CreateWith(std::unique_ptr<OneReplyHttp> http, ImageGenerationRequest request,
                                 platform::OpenAIOptions options = {}) {
  OpenAIClient client("sk-image-key", options, std::move(http));
  std::optional<ImageGenerationResult> result;
  client.CreateImage(std::move(request), [&](const ImageGenerationResult& r) { result = r; });
  client.Pump();
  EXPECT_TRUE(result);
  return result.value_or(ImageGenerationResult{});
}

TEST(OpenAIImages, SendsOnlyTheFieldsThatAreSetToTheImageAddress) {
  auto http = std::make_unique<OneReplyHttp>(
      200, R"({"created":1,"data":[{"url":"https://x/a.png"},{"b64_json":"iVBO"}]})");
  auto seen = http->seen;
  platform::OpenAIOptions options;
  // The trailing slash must not be doubled when the path is appended.
  options.baseUrl = "https://api.example.com/v1/";
  ImageGenerationRequest request;
  request.Prompt = "a \"quoted\" fox";
  request.Size = "256x256";
  ImageGenerationResult result = CreateWith(std::move(http), request, options);
  EXPECT_EQ(seen->method, "POST");
  EXPECT_EQ(seen->url, "https://api.example.com/v1/images/generations");
  // Compared as text, so the order of the fields counts, and fields without a value must be absent
  // rather than null.
  EXPECT_EQ(seen->body, R"({"prompt":"a \"quoted\" fox","size":"256x256"})");
  bool authorised = false;
  for (auto& [name, value] : seen->headers)
    authorised |= name == "Authorization" && value == "Bearer sk-image-key";
  EXPECT_TRUE(authorised);
  ASSERT_TRUE(result.Data);
  ASSERT_EQ(result.Data->size(), 2u);
  EXPECT_EQ(result.Data->at(0).Url, "https://x/a.png");
  EXPECT_FALSE(result.Data->at(1).Url);
  EXPECT_EQ(result.Data->at(1).B64Json, "iVBO");
  request.N = 2;
  request.ResponseFormat = "b64_json";
  request.User = "u";
  EXPECT_EQ(
      OpenAIClient::BuildImageBody(request),
      R"({"prompt":"a \"quoted\" fox","n":2,"size":"256x256","response_format":"b64_json","user":"u"})");
}

TEST(OpenAIImages, EveryFailureComesWithoutAnImageListAndWithoutTheKey) {
  struct Case {
    int status;
    std::string body, transportError, reason;
  };
  // The cases cover error replies with a message, bodies under status 200 that do not parse or
  // have the wrong shape, brackets nested about 100000 deep, and a transfer that failed before
  // there was a status.
  for (
      const Case& c : {
          Case{
              400,
              R"({"error":{"code":"content_policy_violation","message":"Your request was rejected as a result of our safety system."}})",
              "", "HTTP 400: Your request was rejected as a result of our safety system."},
          Case{401, R"({"error":{"message":"Incorrect API key provided: sk-image-key."}})", "",
               "HTTP 401: Incorrect API key provided: [key]."},
          Case{200, "not json", "", "malformed data from the server"},
          Case{200, R"({"data":"nope"})", "", "malformed data from the server"},
          Case{200, "[" + std::string(100000, '['), "", "malformed data from the server"},
          Case{0, "", "connection refused", "connection refused"},
      }) {
    ImageGenerationResult result =
        CreateWith(std::make_unique<OneReplyHttp>(c.status, c.body, c.transportError),
                   ImageGenerationRequest{});
    EXPECT_FALSE(result.Data) << c.body;
    EXPECT_EQ(result.error, c.reason) << c.body;
  }
  // A reply past the cap is refused without being kept whole.
  platform::OpenAIOptions small;
  // The reply below holds 4096 characters of image data, four times this limit.
  small.maxImageReplyBytes = 1024;
  ImageGenerationResult big =
      CreateWith(std::make_unique<OneReplyHttp>(
                     200, R"({"data":[{"b64_json":")" + std::string(4096, 'A') + "\"}]}"),
                 ImageGenerationRequest{}, small);
  EXPECT_FALSE(big.Data);
  EXPECT_NE(big.error.find("longer than"), std::string::npos) << big.error;
}

TEST(OpenAIImages, TheLocalBackendMakesAPictureToDownload) {
  server::LocalBackend backend;
  server::BackendSettings settings;
  ASSERT_TRUE(backend.Start(settings));
  platform::OpenAIOptions options;
  options.baseUrl = backend.BaseUrl();
  OpenAIClient client("", options);
  std::optional<ImageGenerationResult> result;
  ImageGenerationRequest request;
  request.Prompt = "lighthouse at dusk";
  request.Size = "256x256";
  client.CreateImage(request, [&](const ImageGenerationResult& r) { result = r; });
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // The callback runs from Pump on this thread, so the loop must keep pumping; after ten seconds
  // it gives up and the assertion below fails.
  while (!result && std::chrono::steady_clock::now() < end) {
    client.Pump();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  ASSERT_TRUE(result);
  ASSERT_TRUE(result->Data) << result->error;
  ASSERT_EQ(result->Data->size(), 1u);
  // rfind with position 0 returns 0 only for a prefix; a missing address becomes an empty string
  // and fails here instead of throwing.
  EXPECT_EQ(
      result->Data->front().Url.value_or("").rfind(backend.BaseUrl() + "/v1/images/files/", 0), 0u);
  backend.Stop();
}

}  // namespace
