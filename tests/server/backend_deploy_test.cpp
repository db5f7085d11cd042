// The backend as a balancer's instance: the address it listens on, the Host names it serves,
// the public address it names, the client address a trusted balancer forwards, and failures
// that reach its log with their reason.
#include <gtest/gtest.h>
#include <httplib.h>
#include <sqlite3.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "backend_fixture.h"
#include "server/backend/ClientApi.h"

namespace backend_test {
namespace {

// Host names configured, and the public address's own, are served; with a port or without.
TEST_F(BackendTest, ServesConfiguredHostsAndNamesThePublicAddress) {
  settings_.allowedHosts = {"tulvor.lan"};
  settings_.publicUrl = "https://chat.example.org";
  StartBackend();
  const std::string port = std::to_string(backend_.Port());
  const std::string login = R"({"AndroidDeviceId":"d","CreateAccount":true,"TitleId":"1A2B3"})";
  struct Case {
    std::string host;
    int status;
  };
  const Case cases[] = {
      {"127.0.0.1:" + port, 200},
      {"localhost:" + port, 200},
      {"tulvor.lan", 200},
      {"TULVOR.lan:8080", 200},
      {"chat.example.org", 200},
      {"tulvor.lan.evil.example", 403},
      {"chat.example.org.evil", 403},
      {"evil.example:" + port, 403},
      {"127.0.0.1:1", 403},
  };
  for (const Case& c : cases) {
    httplib::Client client("127.0.0.1", backend_.Port());
    const auto result = client.Post("/Client/LoginWithAndroidDeviceID", {{"Host", c.host}}, login,
                                    "application/json");
    ASSERT_TRUE(result) << c.host;
    EXPECT_EQ(result->status, c.status) << c.host << ": " << result->body;
  }
  EXPECT_EQ(backend_.TitleData().at("llmBaseUrl"), "https://chat.example.org");
  httplib::Client client("127.0.0.1", backend_.Port());
  const auto picture = client.Post("/v1/images/generations",
                                   R"({"prompt":"a fox","size":"256x256"})", "application/json");
  ASSERT_TRUE(picture);
  EXPECT_NE(picture->body.find(R"("url":"https://chat.example.org/v1/images/files/img-)"),
            std::string::npos)
      << picture->body;
}

// Another loopback address may be chosen; the backend is reached there and named by it.
TEST_F(BackendTest, ListensOnTheBoundAddress) {
  settings_.bindAddress = "127.0.0.2";
  StartBackend();
  EXPECT_EQ(backend_.BaseUrl(), "http://127.0.0.2:" + std::to_string(backend_.Port()));
  EXPECT_EQ(backend_.TitleData().at("llmBaseUrl"), backend_.BaseUrl());
  httplib::Client there("127.0.0.2", backend_.Port());
  const auto served = there.Post(
      "/Client/LoginWithAndroidDeviceID",
      R"({"AndroidDeviceId":"d","CreateAccount":true,"TitleId":"1A2B3"})", "application/json");
  ASSERT_TRUE(served);
  EXPECT_EQ(served->status, 200) << served->body;
  httplib::Client loopback("127.0.0.1", backend_.Port());
  loopback.set_connection_timeout(1);
  EXPECT_FALSE(loopback.Get("/"));
}

// A failure inside a call is answered with a generic refusal and logged with its reason.
TEST_F(BackendTest, FailuresAreLoggedWithTheirReason) {
  // The backend's threads log until it stops, after the test's body: the lines live as long as
  // the callback does.
  struct Lines {
    std::mutex mutex;
    std::vector<std::string> lines;
  };
  const auto logged = std::make_shared<Lines>();
  settings_.log = [logged](const std::string& line) {
    std::lock_guard lock(logged->mutex);
    logged->lines.push_back(line);
  };
  StartBackend();
  const std::string ticket = Login();
  // The sessions go from under the running backend. Its purge may be writing at that moment:
  // the drop waits for it.
  sqlite3* opened = nullptr;
  const int openedCode = sqlite3_open((dataDir_ / "backend.sqlite").c_str(), &opened);
  const std::unique_ptr<sqlite3, int (*)(sqlite3*)> db(opened, sqlite3_close);
  ASSERT_EQ(openedCode, SQLITE_OK);
  sqlite3_busy_timeout(db.get(), 60'000);
  ASSERT_EQ(sqlite3_exec(db.get(), "DROP TABLE sessions", nullptr, nullptr, nullptr), SQLITE_OK)
      << sqlite3_errmsg(db.get());
  const Reply reply = Op("GetTitleData", "{}", ticket);
  ExpectError(reply, 500, "InternalServerError", "InternalServerError", 1110);
  EXPECT_EQ(reply.body.find("sessions"), std::string::npos) << "no reason goes to the client";
  // The line is written before the reply is sent.
  std::lock_guard lock(logged->mutex);
  std::string line;
  for (const auto& each : logged->lines)
    if (each.find("/Client/GetTitleData") != std::string::npos) line = each;
  EXPECT_NE(line.find("no such table: sessions"), std::string::npos) << line;
}

struct ForwardCase {
  const char* name;
  const char* trustedProxy;
  const char* remote;
  std::vector<const char*> forwarded;
  const char* expected;
};

void PrintTo(const ForwardCase& c, std::ostream* out) { *out << c.name; }

class ClientAddressTest : public testing::TestWithParam<ForwardCase> {};

// Only the trusted balancer's X-Forwarded-For counts, and of it only the entry the balancer
// wrote itself: the last.
TEST_P(ClientAddressTest, IsTheLastForwardedEntryOfTheTrustedProxyOnly) {
  const ForwardCase& c = GetParam();
  httplib::Request request;
  request.remote_addr = c.remote;
  for (const char* value : c.forwarded) request.headers.emplace("X-Forwarded-For", value);
  EXPECT_EQ(server::ClientApi::ClientAddress(request, c.trustedProxy), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Forwarded, ClientAddressTest,
    testing::Values(
        ForwardCase{"NoProxyConfigured", "", "10.0.0.1", {"192.0.2.1"}, "10.0.0.1"},
        ForwardCase{"FromTheProxy", "10.0.0.1", "10.0.0.1", {"192.0.2.1"}, "192.0.2.1"},
        ForwardCase{
            "ClientWroteItsOwn", "10.0.0.1", "10.0.0.1", {"6.6.6.6, 192.0.2.1"}, "192.0.2.1"},
        ForwardCase{"SpacesAround", "10.0.0.1", "10.0.0.1", {"6.6.6.6 ,  192.0.2.1 "}, "192.0.2.1"},
        ForwardCase{"TwoHeaders", "10.0.0.1", "10.0.0.1", {"6.6.6.6", "192.0.2.9"}, "192.0.2.9"},
        ForwardCase{"FromAnotherAddress", "10.0.0.1", "10.0.0.2", {"192.0.2.1"}, "10.0.0.2"},
        ForwardCase{"ProxyWithoutHeader", "10.0.0.1", "10.0.0.1", {}, "10.0.0.1"},
        ForwardCase{"EmptyLastEntry", "10.0.0.1", "10.0.0.1", {"192.0.2.1, "}, "10.0.0.1"}),
    [](const testing::TestParamInfo<ForwardCase>& info) { return info.param.name; });

}  // namespace
}  // namespace backend_test
