// What the backend refuses before it does any work: deep, huge and malformed bodies, a missing
// or wrong title, a foreign host, web pages; and how it bounds what it keeps.
#include <gtest/gtest.h>
#include <httplib.h>

#include <fstream>
#include <string>

#include "backend_fixture.h"
#include "server/backend/ClientApi.h"
#include "server/backend/SqliteStore.h"
#include "server/chat/ChatEndpoint.h"

namespace backend_test {
namespace {

struct BodyCase {
  const char* name;
  const char* path;
  std::string body;
  int status;
};

void PrintTo(const BodyCase& c, std::ostream* out) { *out << c.name; }

class BackendBodies : public BackendTest, public testing::WithParamInterface<BodyCase> {};

// Each refusal leaves the backend serving: a login right after it works.
TEST_P(BackendBodies, AreRefusedAndTheBackendServesOn) {
  StartBackend();
  const BodyCase& c = GetParam();
  httplib::Client client("127.0.0.1", backend_.Port());
  const auto result = client.Post(c.path, c.body, "application/json");
  // A body far past its limit is refused before it is read; the connection may close while
  // the client is still sending it.
  if (result || c.body.size() < (1 << 20)) {
    ASSERT_TRUE(result) << "no reply";
    EXPECT_EQ(result->status, c.status) << result->body.substr(0, 300);
  }
  EXPECT_FALSE(Login().empty());
}

const std::string kDeep(200000, '[');
// As deep as the backend title's body limit allows.
const std::string kDeepSmall(60000, '[');

INSTANTIATE_TEST_SUITE_P(
    Bodies, BackendBodies,
    testing::Values(
        BodyCase{"DeepLogin", "/Client/LoginWithAndroidDeviceID", kDeepSmall, 400},
        BodyCase{"DeepChat", "/v1/chat/completions", kDeep, 400},
        BodyCase{"DeepInsideAnObject", "/Client/LoginWithAndroidDeviceID",
                 R"({"TitleId":"1A2B3","AndroidDeviceId":)" + kDeepSmall, 400},
        BodyCase{"MalformedChat", "/v1/chat/completions", R"({"messages":[)", 400},
        BodyCase{"LoginPastItsLimit", "/Client/LoginWithAndroidDeviceID",
                 R"({"TitleId":"1A2B3","AndroidDeviceId":")" + std::string(70 * 1024, 'd') + "\"}",
                 413},
        BodyCase{"ImagePastItsLimit", "/v1/images/generations",
                 R"({"prompt":")" + std::string(70 * 1024, 'p') + "\"}", 413},
        BodyCase{"ChatPastItsLimit", "/v1/chat/completions",
                 R"({"messages":[{"role":"user","content":")" + std::string(9 << 20, 'c') + "\"}]}",
                 413}),
    [](const testing::TestParamInfo<BodyCase>& info) { return info.param.name; });

// The title is named at login and must be this backend's; a call that names another is
// refused even with a good ticket.
TEST_F(BackendTest, LoginNeedsTheTitleId) {
  StartBackend();
  ExpectError(Op("LoginWithAndroidDeviceID", R"({"AndroidDeviceId":"d1","CreateAccount":true})"),
              400, "BadRequest", "InvalidParams", 1000);
  ExpectError(Op("LoginWithAndroidDeviceID",
                 R"({"AndroidDeviceId":"d1","CreateAccount":true,"TitleId":"FFFFF"})"),
              400, "BadRequest", "InvalidTitleId", 1004);
  const std::string ticket = Login("d1");
  ASSERT_FALSE(ticket.empty());
  EXPECT_EQ(Op("GetTitleData", "{}", ticket).status, 200);
  ExpectError(Op("GetTitleData", R"({"TitleId":"FFFFF"})", ticket), 400, "BadRequest",
              "InvalidTitleId", 1004);
}

// Only requests as our own clients make them: to this address, from no web page, with a body
// of the path's type and declared length.
TEST_F(BackendTest, RefusesForeignHostsWebPagesAndOtherBodies) {
  StartBackend();
  const std::string port = std::to_string(backend_.Port());
  const std::string login = R"({"AndroidDeviceId":"d","CreateAccount":true,"TitleId":"1A2B3"})";
  struct Case {
    const char* name;
    httplib::Headers headers;
    const char* contentType;
    int status;
  };
  const Case cases[] = {
      {"OurOwn", {}, "application/json", 200},
      {"JsonWithCharset", {}, "application/json; charset=utf-8", 200},
      {"LocalhostByName", {{"Host", "localhost:" + port}}, "application/json", 200},
      {"ForeignHost", {{"Host", "attacker.example:" + port}}, "application/json", 403},
      {"OtherPort", {{"Host", "127.0.0.1:1"}}, "application/json", 403},
      {"WebPage", {{"Origin", "https://attacker.example"}}, "application/json", 403},
      {"PlainText", {}, "text/plain", 415},
      {"Form", {}, "application/x-www-form-urlencoded", 415},
  };
  for (const Case& c : cases) {
    httplib::Client client("127.0.0.1", backend_.Port());
    for (const char* path : {"/Client/LoginWithAndroidDeviceID", "/v1/chat/completions"}) {
      const bool chat = std::string(path).find("chat") != std::string::npos;
      const auto result = client.Post(
          path, c.headers, chat ? R"({"messages":[{"role":"user","content":"Hi"}]})" : login,
          c.contentType);
      ASSERT_TRUE(result) << c.name;
      EXPECT_EQ(result->status, c.status) << c.name << " " << path << ": " << result->body;
    }
  }
}

// The backend listens on 127.0.0.1 alone: another loopback address finds nothing.
TEST_F(BackendTest, ListensOnTheLoopbackAddressOnly) {
  StartBackend();
  httplib::Client other("127.0.0.2", backend_.Port());
  other.set_connection_timeout(1);
  EXPECT_FALSE(other.Get("/"));
  httplib::Client own("127.0.0.1", backend_.Port());
  EXPECT_TRUE(own.Get("/"));
}

// A ticket past its lifetime opens nothing; a device keeps its newest sessions only.
TEST(AccountStoreSessions, ExpireAndArePrunedToTheNewest) {
  server::SqliteStore store;
  ASSERT_TRUE(store.Open(""));
  bool created = false;
  const auto account = store.LoginDevice("device", true, created);
  ASSERT_TRUE(account);
  const std::string expired = store.CreateSession(account->playFabId, -1);
  EXPECT_FALSE(store.PlayerForTicket(expired));

  std::vector<std::string> tickets;
  for (int i = 0; i < server::AccountStore::kMaxSessionsPerPlayer + 3; ++i)
    tickets.push_back(store.CreateSession(account->playFabId, 3600));
  for (size_t i = 0; i < tickets.size(); ++i) {
    const bool kept = i + server::AccountStore::kMaxSessionsPerPlayer >= tickets.size();
    EXPECT_EQ(store.PlayerForTicket(tickets[i]).has_value(), kept) << i;
  }
}

// One address makes only so many accounts an hour; its existing accounts still log in.
TEST_F(BackendTest, AccountCreationIsRateLimited) {
  StartBackend();
  for (size_t i = 0; i < server::ClientApi::kMaxNewAccountsPerHour; ++i)
    ASSERT_FALSE(Login("device-" + std::to_string(i)).empty()) << i;
  ExpectError(Op("LoginWithAndroidDeviceID",
                 R"({"AndroidDeviceId":"one-too-many","CreateAccount":true,"TitleId":"1A2B3"})"),
              429, "TooManyRequests", "APIClientRequestRateLimitExceeded", 1199);
  EXPECT_FALSE(Login("device-0").empty());
}

// Requests are recorded only where a test asks, and then only the recent ones.
TEST_F(BackendTest, ChatRecordingIsOffUnlessAskedAndBounded) {
  settings_.recordChatCalls = false;
  StartBackend();
  httplib::Client client("127.0.0.1", backend_.Port());
  const std::string body = R"({"stream":false,"messages":[{"role":"user","content":"Hi"}]})";
  ASSERT_TRUE(client.Post("/v1/chat/completions", body, "application/json"));
  EXPECT_EQ(backend_.Chat().CallCount(), 0u);

  server::ChatEndpoint endpoint;
  endpoint.RecordCalls(3, 1000);
  httplib::Server server;
  endpoint.Mount(server);
  const int port = server.bind_to_any_port("127.0.0.1");
  std::thread thread([&] { server.listen_after_bind(); });
  httplib::Client direct("127.0.0.1", port);
  for (int i = 0; i < 5; ++i)
    ASSERT_TRUE(direct.Post("/v1/chat/completions", body, "application/json"));
  EXPECT_EQ(endpoint.CallCount(), 3u);
  ASSERT_TRUE(
      direct.Post("/v1/chat/completions", std::string(600, ' ') + body, "application/json"));
  ASSERT_TRUE(
      direct.Post("/v1/chat/completions", std::string(600, ' ') + body, "application/json"));
  EXPECT_EQ(endpoint.CallCount(), 1u) << "no more than 1000 bytes of bodies are kept";
  server.stop();
  thread.join();
}

// An accounts database that cannot be read is kept under another name and a fresh one serves;
// a data folder that cannot hold one stops the start with a reason.
TEST_F(BackendTest, UnreadableDatabaseIsMovedAsideAndAFreshOneStarts) {
  std::filesystem::create_directories(dataDir_);
  const auto database = dataDir_ / "backend.sqlite";
  {
    std::ofstream garbage(database);
    garbage << std::string(4096, 'x');
  }
  StartBackend();
  EXPECT_NE(backend_.StartNotice().find("moved to"), std::string::npos) << backend_.StartNotice();
  EXPECT_FALSE(Login().empty());
  int kept = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dataDir_))
    if (entry.path().filename().string().rfind("backend.sqlite.unreadable-", 0) == 0) {
      ++kept;
      EXPECT_EQ(std::filesystem::file_size(entry.path()), 4096u);
    }
  EXPECT_EQ(kept, 1);
  backend_.Stop();

  // A second start finds the fresh database well.
  StartBackend();
  EXPECT_EQ(backend_.StartNotice(), "");
  backend_.Stop();

  std::filesystem::remove_all(dataDir_);
  {
    std::ofstream file(dataDir_);
    file << "not a folder";
  }
  std::string error;
  EXPECT_FALSE(backend_.Start(settings_, &error));
  EXPECT_FALSE(error.empty());
  std::filesystem::remove(dataDir_);
}

}  // namespace
}  // namespace backend_test
