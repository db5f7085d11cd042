#include "platform/openai/ModelList.h"

#include <gtest/gtest.h>

#include <optional>

#include "server/chat/ChatStandIn.h"

namespace {

using platform::ModelListOutcome;

// The name becomes the end of the test's name, so it must be unique within the suite and hold no
// spaces or punctuation.
struct ReplyCase {
  const char* name;
  int status;
  const char* body;
  ModelListOutcome outcome;
  std::vector<std::string> models;
};

class ModelListReply : public ::testing::TestWithParam<ReplyCase> {};

TEST_P(ModelListReply, ReadsAsAUserWouldUnderstandIt) {
  const ReplyCase& c = GetParam();
  const auto result = platform::ReadModelList(c.status, c.body);
  EXPECT_EQ(result.outcome, c.outcome);
  // Compared for failures as well: an outcome other than Listed must come with no names.
  EXPECT_EQ(result.models, c.models);
}

// In the first case, seven entries give three names: the second "zeta", the empty id, the object
// without an id and the bare 7 are dropped without spoiling the rest. Status 200 does not settle
// the outcome alone, since an empty "data" list is Listed but a web page or JSON without the list
// is NotCompatible.
INSTANTIATE_TEST_SUITE_P(
    Replies, ModelListReply,
    ::testing::Values(
        ReplyCase{"SortedWithoutRepeats",
                  200,
                  R"({"object":"list","data":[{"id":"zeta"},{"id":"Alpha"},{"id":"mid"},)"
                  R"({"id":"zeta"},{"id":""},{"name":"no id"},7]})",
                  ModelListOutcome::Listed,
                  {"Alpha", "mid", "zeta"}},
        ReplyCase{"EmptyList", 200, R"({"data":[]})", ModelListOutcome::Listed, {}},
        ReplyCase{"Refused",
                  401,
                  R"({"error":{"message":"Incorrect API key"}})",
                  ModelListOutcome::KeyRefused,
                  {}},
        ReplyCase{"Forbidden", 403, "", ModelListOutcome::KeyRefused, {}},
        ReplyCase{"NoEndpoint", 404, "Not Found", ModelListOutcome::NoModelList, {}},
        ReplyCase{"WrongMethod", 405, "", ModelListOutcome::NoModelList, {}},
        ReplyCase{"WebPage",
                  200,
                  "<html><body>Welcome</body></html>",
                  ModelListOutcome::NotCompatible,
                  {}},
        ReplyCase{
            "JsonWithoutList", 200, R"({"status":"ok"})", ModelListOutcome::NotCompatible, {}},
        ReplyCase{"Redirect", 302, "", ModelListOutcome::NotCompatible, {}},
        ReplyCase{"ServerFailed", 503, "", ModelListOutcome::ServerError, {}}),
    [](const auto& info) { return std::string(info.param.name); });

// The reason is matched as text, so these strings have to stay in step with the errors the HTTP
// client reports.
struct TransportCase {
  const char* name;
  const char* reason;
  ModelListOutcome outcome;
};

class ModelListTransport : public ::testing::TestWithParam<TransportCase> {};

TEST_P(ModelListTransport, NamesWhatWentWrong) {
  EXPECT_EQ(platform::ModelListTransportFailure(GetParam().reason).outcome, GetParam().outcome);
}

INSTANTIATE_TEST_SUITE_P(
    Reasons, ModelListTransport,
    ::testing::Values(
        TransportCase{"Refused", "connection refused", ModelListOutcome::NoServer},
        TransportCase{"UnknownHost", "could not resolve host", ModelListOutcome::NoServer},
        TransportCase{"Offline", "network is unreachable", ModelListOutcome::NoServer},
        TransportCase{"Timeout", "timed out", ModelListOutcome::TimedOut},
        TransportCase{"Untrusted", "TLS certificate not trusted", ModelListOutcome::TlsFailure},
        TransportCase{"Handshake", "TLS handshake failed", ModelListOutcome::TlsFailure},
        TransportCase{"NotHttp", "connection closed early", ModelListOutcome::NotCompatible}),
    [](const auto& info) { return std::string(info.param.name); });

// A trailing slash is absorbed and "/v1" is added only where it is absent, so the four spellings
// meet in one address.
TEST(ModelsUrl, TakesTheBaseAddressHoweverItIsWritten) {
  for (const char* base : {"http://127.0.0.1:11434", "http://127.0.0.1:11434/",
                           "http://127.0.0.1:11434/v1", "http://127.0.0.1:11434/v1/"})
    EXPECT_EQ(platform::ModelsUrl(base), "http://127.0.0.1:11434/v1/models") << base;
}

// The whole way over real HTTP: a server's list, a server without the endpoint, no server.
TEST(ListModels, AsksTheServerAndSendsTheKeyOnlyInItsHeader) {
  // The names are given out of order so that the sorted result below shows the sorting also
  // happens on this path.
  server::ChatStandIn listing({"b-model", "a-model"});
  server::ChatStandIn silent({}, false);
  // A port that was free a moment ago: nothing listens there.
  int freePort = 0;
  { freePort = server::ChatStandIn().Port(); }
  auto http = platform::MakeCurlHttpClient();
  std::optional<platform::ModelListResult> listed, none, refused;
  platform::ListModels(*http, listing.BaseUrl() + "/v1", "sk-secret", 5,
                       [&](platform::ModelListResult r) { listed = std::move(r); });
  platform::ListModels(*http, silent.BaseUrl(), "", 5,
                       [&](platform::ModelListResult r) { none = std::move(r); });
  platform::ListModels(*http, "http://127.0.0.1:" + std::to_string(freePort), "", 5,
                       [&](platform::ModelListResult r) { refused = std::move(r); });
  // Callbacks run from inside Pump, so waiting without pumping would never end. 5000 turns of 2 ms
  // allow at least 10 seconds for all three requests, which are in flight together.
  for (int i = 0; i < 5000 && !(listed && none && refused); ++i) {
    http->Pump();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  // An ASSERT, because the lines below dereference all three results.
  ASSERT_TRUE(listed && none && refused);
  EXPECT_EQ(listed->outcome, ModelListOutcome::Listed);
  EXPECT_EQ(listed->models, (std::vector<std::string>{"a-model", "b-model"}));
  EXPECT_EQ(none->outcome, ModelListOutcome::NoModelList);
  EXPECT_EQ(refused->outcome, ModelListOutcome::NoServer);
  EXPECT_EQ(refused->error.find("sk-secret"), std::string::npos);
}

TEST(ProbeLocalServers, FindsTheServersThatListModelsAmongClosedPorts) {
  server::ChatStandIn three({"llama3", "mistral", "qwen"});
  server::ChatStandIn noList({}, false);
  int closedPort = 0;
  { closedPort = server::ChatStandIn().Port(); }
  const std::string here = "127.0.0.1:" + std::to_string(three.Port());
  // The good server sits between a closed port and one without a list, so a failure on either side
  // must not hide it. Its address comes back just as it was passed in.
  const auto found = platform::ProbeLocalServers({"127.0.0.1:" + std::to_string(closedPort), here,
                                                  "127.0.0.1:" + std::to_string(noList.Port())},
                                                 2);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].address, here);
  EXPECT_EQ(found[0].models, (std::vector<std::string>{"llama3", "mistral", "qwen"}));
}

}  // namespace
