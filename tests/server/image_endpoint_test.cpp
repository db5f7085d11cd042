/*
 * Checks offline picture generation first by calling the generator directly, then through HTTP
 * against a backend started inside the test process. The generator is deterministic, so a picture
 * downloaded from the endpoint can be compared byte for byte with one drawn locally from the same
 * prompt and size. Requests travel as JSON to the generations path, and the links in the answers
 * are fetched back from the same backend. The expiry test runs a backend of its own, because it
 * needs a short picture lifetime, and it depends on real elapsed time.
 */
#include <gtest/gtest.h>
#include <httplib.h>
#include <rapidjson/document.h>

#include <chrono>
#include <cmath>
#include <regex>
#include <thread>
#include <vector>

#include "platform/image/ImageCodec.h"
#include "server/backend/LocalBackend.h"
#include "server/images/ImageEndpoint.h"
#include "server/images/ImageGenerator.h"

namespace {

// Mean absolute difference of two pictures of one size, per channel, 0 to 255.
double Difference(const platform::Texture& a, const platform::Texture& b) {
  double sum = 0;
  // The loop is bounded by the first picture alone, so the second must have at least as many
  // bytes. An empty first picture would give 0/0, which is NaN and fails every EXPECT_GT.
  for (size_t i = 0; i < a.Bytes().size(); ++i) sum += std::abs(a.Bytes()[i] - b.Bytes()[i]);
  return sum / static_cast<double>(a.Bytes().size());
}

TEST(OfflinePicture, SamePromptSamePictureOtherPromptsClearlyDifferent) {
  platform::Texture fox = server::GenerateOfflinePicture("a red fox in the snow", 256);
  EXPECT_EQ(fox.Width(), 256);
  EXPECT_EQ(fox.Height(), 256);
  EXPECT_EQ(fox.Bytes(), server::GenerateOfflinePicture("a red fox in the snow", 256).Bytes());
  // The first of these differs from the fox prompt by one character, yet must still move the
  // average channel by more than 20 of 255.
  for (const char* other : {"a red fox in the snow!", "lighthouse at dusk", "a"})
    EXPECT_GT(Difference(fox, server::GenerateOfflinePicture(other, 256)), 20) << other;
  // Same prompt and size: the third argument alone has to change the picture.
  EXPECT_GT(Difference(fox, server::GenerateOfflinePicture("a red fox in the snow", 256, 1)), 20);
  // Pictures beyond ASCII and very long prompts are drawn too.
  EXPECT_EQ(server::GenerateOfflinePicture("\xE7\x8C\xAB " + std::string(2000, 'x'), 256).Width(),
            256);
}

class ImageEndpointTest : public testing::Test {
 protected:
  // A fatal failure here makes GoogleTest skip the test body, so no test runs against a backend
  // that did not start.
  void SetUp() override { ASSERT_TRUE(backend.Start(server::BackendSettings{})); }
  void TearDown() override { backend.Stop(); }

  // The result is empty when no response arrived, so callers assert it before reading status or
  // body.
  httplib::Result Generate(const std::string& body) {
    httplib::Client client(backend.BaseUrl());
    return client.Post("/v1/images/generations", body, "application/json");
  }

  server::LocalBackend backend;
};

TEST_F(ImageEndpointTest, AnswersInTheServiceShapeWithADownloadablePng) {
  auto reply = Generate(R"({"prompt":"lighthouse at dusk","size":"256x256"})");
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->status, 200);
  rapidjson::Document json;
  json.Parse(reply->body.c_str());
  ASSERT_TRUE(json.IsObject());
  EXPECT_TRUE(json["created"].IsInt64());
  ASSERT_EQ(json["data"].Size(), 1u);
  std::string url = json["data"][0]["url"].GetString();
  // rfind with position 0 is a prefix test. It must hold before the base is cut off by length
  // below, since the client already has the host and wants only the path.
  ASSERT_EQ(url.rfind(backend.BaseUrl(), 0), 0u);

  httplib::Client client(backend.BaseUrl());
  auto picture = client.Get(url.substr(backend.BaseUrl().size()));
  ASSERT_TRUE(picture);
  EXPECT_EQ(picture->status, 200);
  EXPECT_EQ(picture->get_header_value("Content-Type"), "image/png");
  platform::Texture decoded;
  ASSERT_TRUE(platform::DecodeImage(picture->body, decoded));
  // PNG is lossless, so equality holds through encoding, download and decoding.
  EXPECT_EQ(decoded.Bytes(), server::GenerateOfflinePicture("lighthouse at dusk", 256).Bytes());
  EXPECT_EQ(client.Get("/v1/images/files/img-999999.png")->status, 404);

  // Inline, and several: the variants differ.
  auto inline64 =
      Generate(R"({"prompt":"fox","n":2,"response_format":"b64_json","size":"512x512"})");
  ASSERT_TRUE(inline64);
  rapidjson::Document two;
  two.Parse(inline64->body.c_str());
  ASSERT_EQ(two["data"].Size(), 2u);
  EXPECT_FALSE(two["data"][0].HasMember("url"));
  EXPECT_STRNE(two["data"][0]["b64_json"].GetString(), two["data"][1]["b64_json"].GetString());
  // These characters are the eight-byte PNG signature in base64; the last one also carries two
  // zero bits of the byte that follows.
  EXPECT_EQ(std::string(two["data"][0]["b64_json"].GetString()).rfind("iVBORw0KGgo", 0), 0u);
}

TEST_F(ImageEndpointTest, RefusesWhatTheServiceRefusesWithItsErrorObject) {
  // An empty param or code stands for a value that is not a string in the reply, as expected for
  // the body that is not valid JSON.
  struct Case {
    std::string body, param, code;
  };
  for (const Case& c : {
           Case{R"({"prompt":"","size":"256x256"})", "prompt", "empty_string"},
           Case{R"({"size":"256x256"})", "prompt", "missing_required_parameter"},
           Case{R"({"prompt":7})", "prompt", "invalid_type"},
           Case{R"({"prompt":")" + std::string(1001, 'a') + "\"}", "prompt",
                "string_above_max_length"},
           Case{R"({"prompt":"fox","size":"1x1"})", "size", "invalid_value"},
           Case{R"({"prompt":"fox","n":0})", "n", "invalid_value"},
           Case{R"({"prompt":"fox","response_format":"gif"})", "response_format", "invalid_value"},
           Case{"{", "", ""},
       }) {
    auto reply = Generate(c.body);
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, 400) << c.body;
    rapidjson::Document json;
    json.Parse(reply->body.c_str());
    ASSERT_TRUE(json.IsObject() && json.HasMember("error")) << reply->body;
    const auto& error = json["error"];
    EXPECT_STREQ(error["type"].GetString(), "invalid_request_error");
    EXPECT_TRUE(error["message"].IsString());
    // RapidJSON's operator[] asserts by default on a missing member, so param and code must be
    // present even when they hold no string.
    EXPECT_EQ(error["param"].IsString() ? error["param"].GetString() : "", c.param) << c.body;
    EXPECT_EQ(error["code"].IsString() ? error["code"].GetString() : "", c.code) << c.body;
  }
}

// A picture is served until its lifetime ends, however many are made after it, and under an
// id no count would give.
TEST(ImagePictures, ExpireAfterTheirLifetimeNotAfterACount) {
  server::BackendSettings settings;
  settings.pictureLifetime = std::chrono::seconds(4);
  server::LocalBackend backend;
  ASSERT_TRUE(backend.Start(settings));
  // Taken before the first request, so the time since then is never less than the age of any
  // picture.
  const auto made = std::chrono::steady_clock::now();
  httplib::Client client(backend.BaseUrl());
  std::vector<std::string> urls;
  // The first picture was kept before its request was answered: it expires by then plus its
  // lifetime.
  std::chrono::steady_clock::time_point firstAnswered;
  // Four rounds of ten pictures give the 40 links counted below; the prompts run from p0 to p3.
  for (int round = 0; round < 4; ++round) {
    auto reply =
        client.Post("/v1/images/generations",
                    R"({"prompt":"p)" + std::to_string(round) + R"(","n":10,"size":"256x256"})",
                    "application/json");
    ASSERT_TRUE(reply);
    ASSERT_EQ(reply->status, 200) << reply->body;
    rapidjson::Document json;
    json.Parse(reply->body.c_str());
    for (const auto& item : json["data"].GetArray()) urls.push_back(item["url"].GetString());
    if (round == 0) firstAnswered = std::chrono::steady_clock::now();
  }
  ASSERT_EQ(urls.size(), 40u);
  const std::string first = urls.front().substr(backend.BaseUrl().size());
  EXPECT_TRUE(std::regex_match(first, std::regex("/v1/images/files/img-[0-9a-f]{32}\\.png")))
      << first;
  // Under 3.5 seconds the first picture has at least half a second of its four left for the
  // request. On a slower run the check is skipped, as the picture may rightly have expired.
  if (std::chrono::steady_clock::now() - made < std::chrono::milliseconds(3500)) {
    EXPECT_EQ(client.Get(first)->status, 200) << "the first of 40 pictures is still kept";
  }
  // Counted from the first answer, the latest moment the picture can have been made, so it is at
  // least 4.1 seconds old here, past its four.
  std::this_thread::sleep_until(firstAnswered + std::chrono::milliseconds(4100));
  EXPECT_EQ(client.Get(first)->status, 404);
  backend.Stop();
}

}  // namespace
