// A backend with a key: every OpenAI-compatible call and text detection must carry it, the
// app learns it from the title data, and the backend title's own calls need none.
#include <gtest/gtest.h>
#include <httplib.h>

#include <string>

#include "backend_fixture.h"
#include "platform/encoding/Base64.h"

namespace backend_test {
namespace {

// One row of the table. Status sends it as a GET when `method` is "GET" and as a POST otherwise;
// only a POST uses `body` and `contentType`, so the GET rows leave both empty.
struct KeyedCall {
  const char* name;
  const char* method;
  const char* path;
  std::string body;
  const char* contentType;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in KeyedCall's namespace.
void PrintTo(const KeyedCall& c, std::ostream* out) { *out << c.name; }

// BackendTest already derives from testing::Test, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class ApiKey : public BackendTest, public testing::WithParamInterface<KeyedCall> {
 protected:
  void SetUp() override {
    BackendTest::SetUp();
    // Set between the two calls: the base SetUp only fills `settings_`, and StartBackend hands
    // them to the backend.
    settings_.apiKey = "backend-key-123";
    StartBackend();
  }
  int Status(const KeyedCall& c, const std::string& authorization) {
    httplib::Client client("127.0.0.1", backend_.Port());
    httplib::Headers headers;
    // An empty `authorization` sends no header at all, not an empty one.
    if (!authorization.empty()) headers.emplace("Authorization", authorization);
    auto result = std::string(c.method) == "GET"
                      ? client.Get(c.path, headers)
                      : client.Post(c.path, headers, c.body, c.contentType);
    // No reply becomes -1, which equals no HTTP status, so a lost connection cannot pass for a
    // 401.
    return result ? result->status : -1;
  }
};

TEST_P(ApiKey, IsRequiredAndEnough) {
  const KeyedCall& c = GetParam();
  EXPECT_EQ(Status(c, ""), 401);
  // The key one character short, one character long, and then whole but without "Bearer ":
  // matching on a mere prefix would let one of the first two in.
  EXPECT_EQ(Status(c, "Bearer backend-key-12"), 401);
  EXPECT_EQ(Status(c, "Bearer backend-key-1234"), 401);
  EXPECT_EQ(Status(c, "backend-key-123"), 401);
  // With the key the call goes through to its endpoint, which answers it on its merits.
  const int status = Status(c, "Bearer backend-key-123");
  EXPECT_NE(status, 401);
  EXPECT_NE(status, -1);
}

INSTANTIATE_TEST_SUITE_P(
    Endpoints, ApiKey,
    testing::Values(
        KeyedCall{"Chat", "POST", "/v1/chat/completions",
                  R"({"model":"tulvor-offline","messages":[{"role":"user","content":"Hi"}]})",
                  "application/json"},
        KeyedCall{"Images", "POST", "/v1/images/generations",
                  R"({"prompt":"a cat","size":"256x256"})", "application/json"},
        KeyedCall{"Transcription", "POST", "/v1/audio/transcriptions", "--b--\r\n",
                  "multipart/form-data; boundary=b"},
        KeyedCall{"Models", "GET", "/v1/models", "", ""},
        KeyedCall{"OneModel", "GET", "/v1/models/tulvor-offline", "", ""}),
    [](const testing::TestParamInfo<KeyedCall>& info) { return info.param.name; });

TEST_F(BackendTest, TheTitleDataHandsTheKeyToTheAppAndTextDetectionTakesIt) {
  settings_.apiKey = "backend-key-123";
  StartBackend();
  const std::string ticket = Login();
  const Reply data = Op("GetTitleData", "{}", ticket);
  ASSERT_EQ(data.status, 200) << data.body;
  // Str gives "" when `ktext` is absent or no string, so the comparison with the key below fails
  // then.
  const std::string ktext = data.Str(data.Data()["Data"], "ktext");
  auto decoded = platform::DecodeBase64(ktext);
  ASSERT_TRUE(decoded) << ktext;
  EXPECT_EQ(*decoded, "backend-key-123");

  httplib::Client client("127.0.0.1", backend_.Port());
  const std::string body = R"({"requests":[]})";
  // Text detection takes the key from the query, and its refusal is 403, not 401.
  auto without = client.Post("/v1/images:annotate", body, "application/json");
  ASSERT_TRUE(without);
  EXPECT_EQ(without->status, 403);
  auto with = client.Post("/v1/images:annotate?key=backend-key-123", body, "application/json");
  ASSERT_TRUE(with);
  EXPECT_NE(with->status, 403) << with->body;
}

// Without a key (the embedded backend, whose title only its app knows), none is asked.
TEST_F(BackendTest, WithoutAKeyNoneIsAsked) {
  StartBackend();
  httplib::Client client("127.0.0.1", backend_.Port());
  auto models = client.Get("/v1/models");
  ASSERT_TRUE(models);
  EXPECT_EQ(models->status, 200);
}

}  // namespace
}  // namespace backend_test
