/*
 * Exercises the text-recognition endpoint at two levels: directly through Handle, and over
 * loopback HTTP through a running LocalBackend. Small helpers render a page, encode it as PNG or
 * JPEG, wrap it in base64 inside a JSON request and parse the reply. The tests draw a line between
 * two kinds of failure: a refused request gets an HTTP error status with a top-level "error"
 * object, while an image that cannot be read gets an "error" inside its entry of "responses". The
 * HTTP tests start a backend first and then ask it for its port, so the client has to be built
 * after Start.
 */
#include <gtest/gtest.h>
#include <httplib.h>
#include <rapidjson/document.h>

#include <random>
#include <string>

#include "platform/encoding/Base64.h"
#include "platform/image/ImageCodec.h"
#include "server/backend/LocalBackend.h"
#include "server/vision/VisionEndpoint.h"
#include "tests/support/TextPage.h"

namespace server {
namespace {

const std::string kKey = "test-vision-key";

// The defaults are roomy, 10 MiB and 60 seconds, so that a test meets a limit only when it passes
// a tighter one: 4096 bytes for the refusals, 1 millisecond for the noisy page.
VisionSettings Settings(std::string key, size_t maxRequestBytes = 10 * 1024 * 1024,
                        std::chrono::milliseconds deadline = std::chrono::milliseconds(60000)) {
  VisionSettings settings;
  settings.key = std::move(key);
  settings.maxRequestBytes = maxRequestBytes;
  settings.deadline = deadline;
  return settings;
}

// The encoded image is joined into the JSON without escaping, which works because the base64
// alphabet has no quote or backslash.
std::string Body(std::string_view imageBytes) {
  return "{\"requests\":[{\"image\":{\"content\":\"" + platform::EncodeBase64(imageBytes) +
         "\"},\"features\":[{\"type\":\"TEXT_DETECTION\"}]}]}";
}

std::string Png(const platform::Texture& t) {
  std::string out;
  platform::EncodePng(t, platform::PngChannels::Rgb, out);
  return out;
}

// Parsing from a const string copies the strings into the document, so the result may outlive the
// text. Text that does not parse leaves a null document, and indexing that trips a RapidJSON
// assertion; tests that expect an error check IsObject first.
rapidjson::Document Json(const std::string& text) {
  rapidjson::Document d;
  d.Parse(text.c_str());
  return d;
}

class VisionEndpointTest : public ::testing::Test {
 protected:
  // The key is a pointer so that a request without a key (nullptr) differs from one with an empty
  // key.
  VisionEndpoint::Reply Call(const std::string& body, const std::string* key = &kKey) {
    return endpoint.Handle(key, body);
  }
  VisionEndpoint endpoint{Settings(kKey)};
};

TEST_F(VisionEndpointTest, ReadsAPrintedPageInTheServiceShape) {
  platform::Texture page =
      testsupport::RenderTextPage({"Hello world", "Scanning a printed page"}, 900, 400);
  auto reply = Call(Body(Png(page)));
  ASSERT_EQ(reply.status, 200) << reply.body;
  auto json = Json(reply.body);
  const auto& first = json["responses"][0];
  EXPECT_STREQ(first["fullTextAnnotation"]["text"].GetString(),
               "Hello world\nScanning a printed page\n");
  const auto& annotations = first["textAnnotations"];
  // "Hello world" gives 2 words and "Scanning a printed page" gives 4, hence the 6. The ASSERT
  // ends the test here on a wrong count, before the entries are indexed below.
  ASSERT_EQ(annotations.Size(), 1u + 6u);  // the whole text, then each word
  EXPECT_STREQ(annotations[0]["locale"].GetString(), "en");
  EXPECT_STREQ(annotations[1]["description"].GetString(), "Hello");
  EXPECT_EQ(annotations[1]["boundingPoly"]["vertices"].Size(), 4u);
  // A loose bound on a page 900 pixels wide: it shows that the box belongs to the first word of
  // the line without fixing exact glyph positions.
  EXPECT_LT(annotations[1]["boundingPoly"]["vertices"][0]["x"].GetInt(), 100);

  // A JPEG of the same page, as a capture sends it, reads the same.
  std::string jpeg;
  platform::EncodeJpeg(page, 75, jpeg);
  reply = Call(Body(jpeg));
  EXPECT_STREQ(Json(reply.body)["responses"][0]["fullTextAnnotation"]["text"].GetString(),
               "Hello world\nScanning a printed page\n");
}

TEST_F(VisionEndpointTest, ImagesWithoutTextAndBytesThatAreNoImage) {
  platform::Texture blank = testsupport::RenderTextPage({}, 400, 300);
  auto reply = Call(Body(Png(blank)));
  EXPECT_EQ(reply.status, 200);
  EXPECT_EQ(reply.body, "{\"responses\":[{}]}");

  // This is valid base64 around bytes that are no image, so the request itself is accepted with
  // 200. Content that is not base64 at all is refused with 400, as the BadBase64 case below
  // expects.
  reply = Call(Body("these bytes are no picture"));
  EXPECT_EQ(reply.status, 200);
  EXPECT_EQ(reply.body,
            "{\"responses\":[{\"error\":{\"code\":3,\"message\":\"Bad image data.\"}}]}");

  // Without a text feature nothing is recognised.
  reply = Call("{\"requests\":[{\"image\":{\"content\":\"" + platform::EncodeBase64(Png(blank)) +
               "\"},\"features\":[{\"type\":\"LABEL_DETECTION\"}]}]}");
  EXPECT_EQ(reply.body, "{\"responses\":[{}]}");
}

// One refused request. The status is expected twice, as the HTTP status and as "code" in the error
// body. The key points at a string of namespace scope, which outlives the case, or is nullptr for
// no key.
struct RefusedCase {
  const char* name;
  std::string body;
  const std::string* key;
  int status;
  const char* statusName;
};
// GoogleTest finds this by argument-dependent lookup and prints the case's name on failure instead
// of the struct's raw bytes.
void PrintTo(const RefusedCase& c, std::ostream* os) { *os << c.name; }

const std::string kWrongKey = "not-the-key";
const std::string kEmpty;

class VisionRefusalTest : public ::testing::TestWithParam<RefusedCase> {};

TEST_P(VisionRefusalTest, AnswersWithTheServiceError) {
  // The limit of 4096 lies between two of the bodies: the 4000 brackets of DeeplyNested fit and
  // must be refused as bad JSON with 400, while the 5000 spaces of AboveTheLimit must give 413.
  VisionEndpoint endpoint(Settings(kKey, 4096));
  auto reply = endpoint.Handle(GetParam().key, GetParam().body);
  EXPECT_EQ(reply.status, GetParam().status);
  auto json = Json(reply.body);
  ASSERT_TRUE(json.IsObject()) << reply.body;
  EXPECT_EQ(json["error"]["code"].GetInt(), GetParam().status);
  EXPECT_STREQ(json["error"]["status"].GetString(), GetParam().statusName);
}

// The three key cases share one well-formed body, so only the key differs between them. The names
// become part of the test names, so they must be unique and hold only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(
    Requests, VisionRefusalTest,
    ::testing::Values(
        RefusedCase{"NotJson", "{\"requests\": [", &kKey, 400, "INVALID_ARGUMENT"},
        RefusedCase{"NoRequests", "{\"images\": []}", &kKey, 400, "INVALID_ARGUMENT"},
        RefusedCase{"DeeplyNested", std::string(4000, '['), &kKey, 400, "INVALID_ARGUMENT"},
        RefusedCase{"BadBase64",
                    "{\"requests\":[{\"image\":{\"content\":\"a*b\"},\"features\":[]}]}", &kKey,
                    400, "INVALID_ARGUMENT"},
        RefusedCase{"WrongKey", "{\"requests\":[]}", &kWrongKey, 403, "PERMISSION_DENIED"},
        RefusedCase{"EmptyKey", "{\"requests\":[]}", &kEmpty, 403, "PERMISSION_DENIED"},
        RefusedCase{"NoKey", "{\"requests\":[]}", nullptr, 403, "PERMISSION_DENIED"},
        RefusedCase{"AboveTheLimit", std::string(5000, ' '), &kKey, 413, "INVALID_ARGUMENT"}),
    [](const auto& info) { return std::string(info.param.name); });

// Sending an empty key matters here: a plain comparison with a key that was never set could count
// it as a match.
TEST(VisionEndpointSettingsTest, AnEndpointWithoutAKeyRefusesEveryKey) {
  VisionEndpoint endpoint(VisionSettings{});
  EXPECT_EQ(endpoint.Handle(&kEmpty, "{\"requests\":[]}").status, 403);
  EXPECT_EQ(endpoint.Handle(&kKey, "{\"requests\":[]}").status, 403);
}

TEST(VisionEndpointSettingsTest, ANoisyPageStopsAtTheDeadline) {
  platform::Texture noise(1200, 1200);
  // The fixed seed gives the same black and white noise on each run. Uncompressed, the picture is
  // 1200 × 1200 × 3 bytes, 4.32 MB, or about 5.76 MB in base64, so it stays under the 10 MiB limit
  // and the deadline is what the request meets.
  std::mt19937 rng(7);
  for (size_t i = 0; i < noise.Bytes().size(); i += 4) {
    uint8_t v = rng() % 2 ? 0 : 255;
    noise.MutablePixels()[i] = noise.MutablePixels()[i + 1] = noise.MutablePixels()[i + 2] = v;
    noise.MutablePixels()[i + 3] = 255;
  }
  VisionEndpoint endpoint(Settings(kKey, 10 * 1024 * 1024, std::chrono::milliseconds(1)));
  auto reply = endpoint.Handle(&kKey, Body(Png(noise)));
  EXPECT_EQ(reply.body,
            "{\"responses\":[{\"error\":{\"code\":4,\"message\":\"Deadline exceeded.\"}}]}");
}

TEST(VisionEndpointHttpTest, TheLocalBackendServesItWithTheKeyInTheQuery) {
  BackendSettings settings;
  settings.visionKey = kKey;
  // A loaded test machine must not turn a clean page into a deadline.
  settings.visionDeadline = std::chrono::milliseconds(60000);
  LocalBackend backend;
  ASSERT_TRUE(backend.Start(settings));
  httplib::Client client("127.0.0.1", backend.Port());
  // Longer than the 60-second deadline, so a slow recognition comes back as the endpoint's own
  // answer, not as a client timeout.
  client.set_read_timeout(90, 0);
  const std::string body = Body(Png(testsupport::RenderTextPage({"Local endpoint"}, 700, 200)));
  auto ok = client.Post("/v1/images:annotate?key=" + kKey, body, "application/json");
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->status, 200);
  // The search runs over the raw JSON, where the line break is still a backslash followed by n.
  EXPECT_NE(ok->body.find("\"text\":\"Local endpoint\\n\""), std::string::npos) << ok->body;
  auto refused = client.Post("/v1/images:annotate?key=wrong", body, "application/json");
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->status, 403);
  backend.Stop();
}

struct ClientCase {
  const char* name;
  const char* features;  // the "features" array
  bool keyInHeader;
  bool readsText;
};

void PrintTo(const ClientCase& c, std::ostream* out) { *out << c.name; }

// The cases share one backend, started before the first and deleted after the last; each case
// makes its own client.
class VisionAsClientsSendIt : public testing::TestWithParam<ClientCase> {
 protected:
  static void SetUpTestSuite() {
    BackendSettings settings;
    settings.visionKey = kKey;
    settings.visionDeadline = std::chrono::milliseconds(60000);
    backend_ = new LocalBackend;
    ASSERT_TRUE(backend_->Start(settings));
  }
  static void TearDownTestSuite() {
    delete backend_;
    backend_ = nullptr;
  }
  static LocalBackend* backend_;
};

LocalBackend* VisionAsClientsSendIt::backend_ = nullptr;

// Google's client sends the feature type as a number on its REST transport and the key in a
// header; the endpoint reads both forms of each.
TEST_P(VisionAsClientsSendIt, AreRead) {
  const ClientCase& c = GetParam();
  const std::string content =
      platform::EncodeBase64(Png(testsupport::RenderTextPage({"Numbered"}, 600, 200)));
  // The features go in as raw JSON, so a case can give a type as a number or as a string.
  const std::string body = "{\"requests\":[{\"image\":{\"content\":\"" + content +
                           "\"},\"features\":" + c.features + "}]}";
  httplib::Client client("127.0.0.1", backend_->Port());
  client.set_read_timeout(90, 0);
  httplib::Headers headers;
  std::string path = "/v1/images:annotate";
  if (c.keyInHeader)
    headers.emplace("x-goog-api-key", kKey);
  else
    path += "?key=" + kKey;
  auto reply = client.Post(path, headers, body, "application/json");
  ASSERT_TRUE(reply);
  ASSERT_EQ(reply->status, 200) << reply->body;
  if (c.readsText)
    EXPECT_NE(reply->body.find("\"text\":\"Numbered\\n\""), std::string::npos) << reply->body;
  else
    EXPECT_EQ(reply->body, "{\"responses\":[{}]}");
}

// A type that asks for no text gives an empty response, and the last case shows that such a type
// listed first does not hide a text type after it.
INSTANTIATE_TEST_SUITE_P(
    Requests, VisionAsClientsSendIt,
    testing::Values(
        ClientCase{"TextByNumberKeyInHeader", R"([{"type":5}])", true, true},
        ClientCase{"DocumentByNumberKeyInHeader", R"([{"type":11,"maxResults":1}])", true, true},
        ClientCase{"DocumentByName", R"([{"type":"DOCUMENT_TEXT_DETECTION"}])", false, true},
        ClientCase{"FacesByNumber", R"([{"type":1}])", true, false},
        ClientCase{"TextAmongOthersByNumber", R"([{"type":1},{"type":5}])", false, true}),
    [](const testing::TestParamInfo<ClientCase>& info) { return info.param.name; });

// Refusals before the endpoint reads the request are in Google's error shape too.
TEST(VisionEndpointHttpTest, EarlyRefusalsAreInGoogleErrorShape) {
  BackendSettings settings;
  settings.visionKey = kKey;
  LocalBackend backend;
  ASSERT_TRUE(backend.Start(settings));
  httplib::Client client("127.0.0.1", backend.Port());
  struct Case {
    const char* name;
    httplib::Headers headers;
    const char* contentType;
    int status;
  };
  // Each case has one thing wrong. PlainText and WebPage carry the right key, so their refusals
  // come from the content type and from the Origin header; NoKey sends the key in neither the
  // header nor the query.
  const Case cases[] = {
      {"PlainText", {{"x-goog-api-key", kKey}}, "text/plain", 415},
      {"WebPage",
       {{"x-goog-api-key", kKey}, {"Origin", "https://example.com"}},
       "application/json",
       403},
      {"NoKey", {}, "application/json", 403},
  };
  for (const Case& c : cases) {
    auto reply = client.Post("/v1/images:annotate", c.headers, "{}", c.contentType);
    ASSERT_TRUE(reply) << c.name;
    EXPECT_EQ(reply->status, c.status) << c.name;
    auto json = Json(reply->body);
    ASSERT_TRUE(json.IsObject() && json.HasMember("error")) << c.name << ": " << reply->body;
    EXPECT_EQ(json["error"]["code"].GetInt(), c.status) << c.name;
    EXPECT_TRUE(json["error"]["status"].IsString()) << c.name;
    EXPECT_TRUE(json["error"]["message"].IsString()) << c.name;
  }
}

}  // namespace
}  // namespace server
