// The backend as the services' official clients see it: the models list, error objects for
// every unknown route and method, and bodies over a limit refused so that a client that sends
// the whole body before it reads gets the refusal; chunked bodies within the limit are taken.
#include <gtest/gtest.h>
#include <httplib.h>
#include <rapidjson/document.h>

#include <string>

#include "backend_fixture.h"
#include "raw_http.h"
#include "server/backend/OfflineResponder.h"
#include "server/chat/TokenCount.h"

namespace backend_test {
namespace {

// The three layouts of an error body. OpenAI and Google nest an "error" object, and Google's
// repeats the HTTP status as a number in "code"; Title is flat, with "code" and "errorMessage" at
// the top. Which one is due depends on the path asked for, not on the kind of failure.
enum class Shape { OpenAI, Google, Title };

// Checks that `body` is the error object of `shape` for `status`, in full.
void ExpectErrorShape(const std::string& body, Shape shape, int status) {
  rapidjson::Document json;
  json.Parse(body.c_str());
  // A body that does not parse leaves the document null and fails here. A failed ASSERT leaves
  // only this helper, so the calling test carries on with its next check.
  ASSERT_TRUE(json.IsObject()) << body;
  switch (shape) {
    case Shape::OpenAI: {
      ASSERT_TRUE(json.HasMember("error") && json["error"].IsObject()) << body;
      const auto& error = json["error"];
      EXPECT_TRUE(error.HasMember("message") && error["message"].IsString()) << body;
      EXPECT_TRUE(error.HasMember("type") && error["type"].IsString()) << body;
      // Only presence is checked for "param" and "code", so null is accepted for both.
      EXPECT_TRUE(error.HasMember("param")) << body;
      EXPECT_TRUE(error.HasMember("code")) << body;
      break;
    }
    case Shape::Google: {
      ASSERT_TRUE(json.HasMember("error") && json["error"].IsObject()) << body;
      const auto& error = json["error"];
      // The type is asserted before GetInt is called, because RapidJSON's getters require the
      // matching type.
      ASSERT_TRUE(error.HasMember("code") && error["code"].IsInt()) << body;
      EXPECT_EQ(error["code"].GetInt(), status);
      EXPECT_TRUE(error.HasMember("message") && error["message"].IsString()) << body;
      EXPECT_TRUE(error.HasMember("status") && error["status"].IsString()) << body;
      break;
    }
    case Shape::Title:
      ASSERT_TRUE(json.HasMember("code") && json["code"].IsInt()) << body;
      EXPECT_EQ(json["code"].GetInt(), status);
      EXPECT_TRUE(json.HasMember("errorMessage") && json["errorMessage"].IsString()) << body;
      break;
  }
}

// Builds the head as raw text so that a test decides the framing itself. `length` is "chunked" for
// a chunked body, empty for no body, or the decimal byte count; the caller appends the body. An
// empty `contentType` leaves that header out.
std::string RequestHead(const std::string& method, const std::string& path, int port,
                        const std::string& contentType, const std::string& length) {
  std::string head = method + " " + path + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                     "\r\nUser-Agent: OpenAI/Python 1.0\r\n";
  if (!contentType.empty()) head += "Content-Type: " + contentType + "\r\n";
  if (length == "chunked")
    head += "Transfer-Encoding: chunked\r\n";
  else if (!length.empty())
    head += "Content-Length: " + length + "\r\n";
  return head + "\r\n";
}

TEST_F(BackendTest, ModelsAreListedAndLookedUpInTheServiceShape) {
  StartBackend();
  httplib::Client client("127.0.0.1", backend_.Port());
  auto list = client.Get("/v1/models");
  ASSERT_TRUE(list);
  ASSERT_EQ(list->status, 200) << list->body;
  rapidjson::Document json;
  json.Parse(list->body.c_str());
  ASSERT_TRUE(json.IsObject()) << list->body;
  EXPECT_STREQ(json["object"].GetString(), "list");
  ASSERT_TRUE(json["data"].IsArray());
  bool offline = false;
  // Each listed model must have the service's fields, and `offline` stays true once the built-in
  // model has been seen, wherever it stands in the list.
  for (const auto& model : json["data"].GetArray()) {
    EXPECT_STREQ(model["object"].GetString(), "model");
    EXPECT_TRUE(model["created"].IsInt64());
    EXPECT_TRUE(model["owned_by"].IsString());
    offline = offline || std::string(model["id"].GetString()) == "tulvor-offline";
  }
  EXPECT_TRUE(offline) << list->body;

  auto one = client.Get("/v1/models/tulvor-offline");
  ASSERT_TRUE(one);
  EXPECT_EQ(one->status, 200);
  rapidjson::Document model;
  model.Parse(one->body.c_str());
  ASSERT_TRUE(model.IsObject()) << one->body;
  EXPECT_STREQ(model["id"].GetString(), "tulvor-offline");
  EXPECT_STREQ(model["object"].GetString(), "model");

  // An unknown model is a missing resource on a known route, so besides the 404 the body must name
  // the reason.
  auto unknown = client.Get("/v1/models/gpt-9");
  ASSERT_TRUE(unknown);
  EXPECT_EQ(unknown->status, 404);
  ExpectErrorShape(unknown->body, Shape::OpenAI, 404);
  EXPECT_NE(unknown->body.find("model_not_found"), std::string::npos) << unknown->body;
}

struct RouteCase {
  const char* name;
  const char* method;
  const char* path;
  int status;
  Shape shape;
  const char* allow;  // the Allow header a 405 names
};

// GoogleTest finds this overload through the parameter's namespace and prints the case name in
// failure messages instead of the struct's raw bytes.
void PrintTo(const RouteCase& c, std::ostream* out) { *out << c.name; }

class UnservedRoutes : public BackendTest, public testing::WithParamInterface<RouteCase> {};

TEST_P(UnservedRoutes, AnswerWithTheirServicesErrorObject) {
  StartBackend();
  const RouteCase& c = GetParam();
  RawConnection connection(backend_.Port());
  // Methods other than GET, DELETE included, send the two-byte body "{}" with a matching
  // Content-Length of 2; GET sends neither a body nor a length.
  const bool body = std::string(c.method) != "GET";
  const RawReply reply = connection.Exchange(
      body ? RequestHead(c.method, c.path, backend_.Port(), "application/json", "2") + "{}"
           : RequestHead(c.method, c.path, backend_.Port(), "", ""));
  ASSERT_TRUE(reply.sent);
  EXPECT_EQ(reply.status, c.status) << reply.headers << reply.body;
  ExpectErrorShape(reply.body, c.shape, c.status);
  // The 404 rows hold nullptr and skip this check. The text is matched as a substring, so the
  // header must begin with the named method but may list others after it.
  if (c.allow) {
    EXPECT_NE(reply.headers.find(std::string("Allow: ") + c.allow), std::string::npos)
        << reply.headers;
  }
}

// A path that is served under another method gives 405 and names that method; a path that is not
// served gives 404. The root and unknown /v1 paths use the OpenAI shape, while a path under
// /Client keeps the Title shape even when it has one segment too many, as in the last row.
INSTANTIATE_TEST_SUITE_P(
    Routes, UnservedRoutes,
    testing::Values(
        RouteCase{"UnknownGet", "GET", "/v1/engines", 404, Shape::OpenAI, nullptr},
        RouteCase{"UnknownPost", "POST", "/v1/embeddings", 404, Shape::OpenAI, nullptr},
        RouteCase{"Root", "GET", "/", 404, Shape::OpenAI, nullptr},
        RouteCase{"ChatByGet", "GET", "/v1/chat/completions", 405, Shape::OpenAI, "POST"},
        RouteCase{"ChatByPut", "PUT", "/v1/chat/completions", 405, Shape::OpenAI, "POST"},
        RouteCase{"ModelsByPost", "POST", "/v1/models", 405, Shape::OpenAI, "GET"},
        RouteCase{"ModelByDelete", "DELETE", "/v1/models/tulvor-offline", 405, Shape::OpenAI,
                  "GET"},
        RouteCase{"AnnotateByGet", "GET", "/v1/images:annotate", 405, Shape::Google, "POST"},
        RouteCase{"TitleOperationByGet", "GET", "/Client/GetTitleData", 405, Shape::Title, "POST"},
        RouteCase{"TitleUnknownPath", "POST", "/Client/Get/TitleData", 404, Shape::Title, nullptr}),
    [](const testing::TestParamInfo<RouteCase>& info) { return info.param.name; });

// `bytes` is the size of the filler alone; the multipart or JSON text around it makes the whole
// body slightly larger. `contentType` also selects which of the two bodies the test builds.
struct LargeCase {
  const char* name;
  const char* path;
  const char* contentType;
  size_t bytes;
  bool chunked;
  Shape shape;
};

void PrintTo(const LargeCase& c, std::ostream* out) { *out << c.name; }

class LargeBodies : public BackendTest, public testing::WithParamInterface<LargeCase> {};

// The client writes the whole body and only then reads, as the official clients do: it gets
// the 413, and the connection still serves the next request.
TEST_P(LargeBodies, AreRefusedWithA413TheClientReceives) {
  StartBackend();
  const LargeCase& c = GetParam();
  std::string body;
  std::string type = c.contentType;
  if (type == "multipart/form-data") {
    type += "; boundary=b0undary";
    body =
        "--b0undary\r\nContent-Disposition: form-data; name=\"model\"\r\n\r\nwhisper-1\r\n"
        "--b0undary\r\nContent-Disposition: form-data; name=\"file\"; filename=\"a.wav\"\r\n"
        "Content-Type: audio/wav\r\n\r\n" +
        std::string(c.bytes, 'a') + "\r\n--b0undary--\r\n";
  } else {
    // The chat row sends this picture request too: its length alone must bring the 413, whatever
    // the JSON says.
    body = R"({"requests":[{"image":{"content":")" + std::string(c.bytes, 'A') + "\"}}]}";
  }
  RawConnection connection(backend_.Port());
  // A chunked request does not announce its total, so the server can find out that the body is too
  // long only while receiving it. With Content-Length it knows from the head.
  const std::string request =
      c.chunked
          ? RequestHead("POST", c.path, backend_.Port(), type, "chunked") +
                Chunked(body, {65536, 1000})
          : RequestHead("POST", c.path, backend_.Port(), type, std::to_string(body.size())) + body;
  const RawReply reply = connection.Exchange(request);
  ASSERT_TRUE(reply.sent) << "the connection was closed while the body was sent";
  EXPECT_EQ(reply.status, 413) << reply.headers << reply.body;
  ExpectErrorShape(reply.body, c.shape, 413);

  // This works only if the server has consumed the rest of the refused body; bytes left on the
  // connection would be taken for the start of this request.
  const RawReply next = connection.Exchange(
      "GET /v1/models HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(backend_.Port()) + "\r\n\r\n");
  EXPECT_EQ(next.status, 200) << next.headers;
}

// A shift by 20 multiplies by 1,048,576, so 26u << 20 is 27,262,976 bytes. The upload is sent both
// with a length and chunked, because the two take different ways to the same refusal.
INSTANTIATE_TEST_SUITE_P(
    Bodies, LargeBodies,
    testing::Values(LargeCase{"TwentySixMiBUpload", "/v1/audio/transcriptions",
                              "multipart/form-data", 26u << 20, false, Shape::OpenAI},
                    LargeCase{"TwentySixMiBChunkedUpload", "/v1/audio/transcriptions",
                              "multipart/form-data", 26u << 20, true, Shape::OpenAI},
                    LargeCase{"PictureOverTheDetectionLimit", "/v1/images:annotate",
                              "application/json", 21u << 20, false, Shape::Google},
                    LargeCase{"ChunkedChatOverItsLimit", "/v1/chat/completions", "application/json",
                              9u << 20, true, Shape::OpenAI}),
    [](const testing::TestParamInfo<LargeCase>& info) { return info.param.name; });

// curl asks first ("Expect: 100-continue") and is told at once.
TEST_F(BackendTest, ABodyTooLongIsRefusedBeforeItIsSentWhenTheClientAsks) {
  StartBackend();
  RawConnection connection(backend_.Port());
  std::string head = RequestHead("POST", "/v1/audio/transcriptions", backend_.Port(),
                                 "multipart/form-data; boundary=x", std::to_string(26u << 20));
  // The head ends in "\r\n\r\n", so inserting two characters before its end puts the new header
  // after the last one and before the blank line. Only the head is sent, and the 413 must come
  // without any of the announced body.
  head.insert(head.size() - 2, "Expect: 100-continue\r\n");
  const RawReply reply = connection.Exchange(head);
  EXPECT_EQ(reply.status, 413) << reply.headers << reply.body;
  ExpectErrorShape(reply.body, Shape::OpenAI, 413);
}

struct TokenCase {
  const char* name;
  const char* text;
  size_t tokens;
};

void PrintTo(const TokenCase& c, std::ostream* out) { *out << c.name; }

class TokenCounts : public testing::TestWithParam<TokenCase> {};

TEST_P(TokenCounts, FollowTheDocumentedRules) {
  EXPECT_EQ(server::CountTokens(GetParam().text), GetParam().tokens);
}

// A run of plain letters costs one token for every four, rounded up; each other character that is
// not white space costs one. "Hello, world!" is 2 + 1 + 2 + 1 = 6. In "AccentSplitsTheRun" the
// accented letter counts 1 by itself and the remaining "ok" 1, which makes 2.
INSTANTIATE_TEST_SUITE_P(
    Texts, TokenCounts,
    testing::Values(TokenCase{"Empty", "", 0}, TokenCase{"OneLetter", "a", 1},
                    TokenCase{"FourLetters", "word", 1}, TokenCase{"FiveLetters", "hello", 2},
                    TokenCase{"SpacesCountNothing", "  a \n b\t", 2},
                    TokenCase{"Punctuation", "Hello, world!", 6},
                    TokenCase{"OtherScriptsPerCodePoint", "\u65e5\u672c\u8a9e", 3},
                    TokenCase{"AccentSplitsTheRun", "\u00e7ok", 2}),
    [](const testing::TestParamInfo<TokenCase>& info) { return info.param.name; });

// The last data event before "[DONE]" of an event stream.
std::string LastEvent(const std::string& stream) {
  const size_t done = stream.rfind("data: [DONE]");
  // The search goes backwards from just before the end marker, so the marker's own "data: " is not
  // found. In "data: {}\n\ndata: [DONE]" the marker is at 10 and the search from 9 finds 0.
  const size_t at = stream.rfind("data: ", done == std::string::npos ? done : done - 1);
  // Skips the 6 characters of "data: " and stops before the line end: with `at` 0 and the line end
  // at 8, the length is 8 - 0 - 6 = 2, giving "{}".
  return stream.substr(at + 6, stream.find('\n', at) - at - 6);
}

TEST_F(BackendTest, ChatRepliesCarryUsageAndAStreamEndsWithItWhenAsked) {
  StartBackend();
  httplib::Client client("127.0.0.1", backend_.Port());
  // By the token rules "system" is 2, "Be brief." 1 + 2 + 1 = 4, and "user" and "Hi" 1 each. The
  // expected prompt is therefore 3 + 9 + 5 = 17. All three requests share these messages, so their
  // totals can be compared.
  const std::string messages =
      R"("messages":[{"role":"system","content":"Be brief."},{"role":"user","content":"Hi"}])";
  // 3 for the reply, 3 a message, and the roles' and contents' own tokens.
  const size_t prompt = 3 + (3 + 2 + 4) + (3 + 1 + 1);
  // Counted from the responder's own text, so rewording that answer does not break the test.
  const size_t completion = server::CountTokens(server::OfflineResponder::AnswerText());

  auto whole = client.Post("/v1/chat/completions",
                           "{\"model\":\"tulvor-offline\"," + messages + "}", "application/json");
  ASSERT_TRUE(whole);
  rapidjson::Document json;
  json.Parse(whole->body.c_str());
  ASSERT_TRUE(json.IsObject() && json.HasMember("usage")) << whole->body;
  EXPECT_EQ(json["usage"]["prompt_tokens"].GetUint64(), prompt);
  EXPECT_EQ(json["usage"]["completion_tokens"].GetUint64(), completion);
  EXPECT_EQ(json["usage"]["total_tokens"].GetUint64(), prompt + completion);

  // This request and the next name no model, and must be answered all the same.
  auto asked =
      client.Post("/v1/chat/completions",
                  R"({"stream":true,"stream_options":{"include_usage":true},)" + messages + "}",
                  "application/json");
  ASSERT_TRUE(asked);
  rapidjson::Document last;
  last.Parse(LastEvent(asked->body).c_str());
  ASSERT_TRUE(last.IsObject()) << asked->body;
  EXPECT_STREQ(last["object"].GetString(), "chat.completion.chunk");
  // The usage event comes after the answer is complete, so it carries no choices; a client that
  // reads choices[0] from every event has to allow for that.
  EXPECT_TRUE(last["choices"].IsArray() && last["choices"].Empty());
  EXPECT_EQ(last["usage"]["total_tokens"].GetUint64(), prompt + completion);

  auto unasked = client.Post("/v1/chat/completions", R"({"stream":true,)" + messages + "}",
                             "application/json");
  ASSERT_TRUE(unasked);
  EXPECT_EQ(unasked->body.find("\"usage\""), std::string::npos);
  // Without the option the last event is the one that gives the finish reason, and no event
  // mentions usage.
  EXPECT_NE(LastEvent(unasked->body).find("\"finish_reason\":\"stop\""), std::string::npos);
}

}  // namespace
}  // namespace backend_test
