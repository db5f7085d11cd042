/*
 * Exercises the PlayFab client over real HTTP on the loopback interface. One group of tests talks
 * to the local backend and follows accounts through login, registration and lookup; another talks
 * to a stub with fixed replies, to check the exact requests and the handling of broken answers. In
 * both, a call only starts a transfer, and its callback runs during a later Pump on the test's
 * thread, so each test starts a call, pumps until its Outcome is filled and then inspects it.
 */
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <mutex>
#include <thread>

#include "platform/playfab/PlayFabClient.h"
#include "server/backend/LocalBackend.h"

namespace {

using namespace platform;

// Pumps until `done` holds; gives up after a generous bound so a fault fails instead of hanging.
bool PumpUntil(PlayFabClient& client, const std::function<bool()>& done) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!done() && std::chrono::steady_clock::now() < end) {
    client.Pump();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // Asked once more after the loop, so a reply that arrived in the last round still counts.
  return done();
}

// One call's outcome: exactly one of the two callbacks must run, once.
template <class Result>
struct Outcome {
  std::optional<Result> result;
  std::optional<PlayFabError> error;
  int calls = 0;

  // The callbacks capture this object's address, so an Outcome must not be moved or destroyed
  // while its call is in flight.
  auto OnSuccess() {
    return [this](const Result& r) {
      ++calls;
      result = r;
    };
  }
  auto OnError() {
    return [this](const PlayFabError& e) {
      ++calls;
      error = e;
    };
  }
  // True from the first callback on. A second one does not change it, which is why the tests also
  // compare the count with 1.
  bool Done() const { return calls > 0; }
};

// Gives each test its own backend and a client pointed at it. The titleId, version, model and
// ktext values set here are the ones the tests expect to get back.
class PlayFabAgainstLocalBackend : public ::testing::Test {
 protected:
  void SetUp() override {
    server::BackendSettings settings;
    settings.version = "8";
    settings.model = "gpt-test";
    settings.ktext = "a2V5";
    settings.titleId = "1A2B3";
    ASSERT_TRUE(backend_.Start(settings));
    client_ = std::make_unique<PlayFabClient>(std::shared_ptr<HttpClient>(MakeCurlHttpClient()),
                                              PlayFabSettings{backend_.BaseUrl(), "1A2B3"});
  }
  void TearDown() override {
    // The client goes first, so it does not outlive the server it talks to.
    client_.reset();
    backend_.Stop();
  }

  template <class Result>
  void Finish(Outcome<Result>& outcome) {
    // A failed ASSERT leaves only this function, not the calling test, so callers still check that
    // the result or error is present before using it.
    ASSERT_TRUE(PumpUntil(*client_, [&] { return outcome.Done(); }));
    // Nothing more arrives for the call.
    client_->Pump();
    EXPECT_EQ(outcome.calls, 1);
  }

  // With create false, a device the backend does not know gives AccountNotFound; with true, an
  // account is made for it. A failed login is reported here and yields an empty LoginResult, since
  // ASSERT cannot be used in a function that returns a value.
  LoginResult Login(bool create) {
    Outcome<LoginResult> login;
    client_->LoginWithAndroidDeviceID({"device-1234567890", create, ""}, login.OnSuccess(),
                                      login.OnError());
    Finish(login);
    EXPECT_TRUE(login.result) << (login.error ? login.error->GenerateErrorReport() : "");
    return login.result.value_or(LoginResult{});
  }

  server::LocalBackend backend_;
  std::unique_ptr<PlayFabClient> client_;
};

TEST_F(PlayFabAgainstLocalBackend, RunsTheWholeLoginChain) {
  Outcome<LoginResult> unknown;
  client_->LoginWithAndroidDeviceID({"device-1234567890", false, ""}, unknown.OnSuccess(),
                                    unknown.OnError());
  // Replies arrive only from Pump, never from inside the call.
  EXPECT_FALSE(unknown.Done());
  Finish(unknown);
  ASSERT_TRUE(unknown.error);
  EXPECT_EQ(unknown.error->HttpCode, 400);
  EXPECT_EQ(unknown.error->HttpStatus, "BadRequest");
  EXPECT_EQ(unknown.error->Error, "AccountNotFound");
  EXPECT_EQ(unknown.error->ErrorCode, 1001);
  EXPECT_EQ(unknown.error->ErrorMessage, "User not found");
  EXPECT_FALSE(client_->IsClientLoggedIn());

  const LoginResult created = Login(true);
  EXPECT_TRUE(created.NewlyCreated);
  EXPECT_EQ(created.PlayFabId.size(), 16u);
  // Both optional levels are checked before the next line reaches through them.
  ASSERT_TRUE(created.EntityToken && created.EntityToken->Entity);
  EXPECT_EQ(created.EntityToken->Entity->Type, "title_player_account");
  EXPECT_EQ(client_->SessionTicket(), created.SessionTicket);

  // Three calls are started without a Pump in between, so all of them count as running below.
  Outcome<GetTitleDataResult> titleData;
  client_->GetTitleData({}, titleData.OnSuccess(), titleData.OnError());
  Outcome<ExecuteCloudScriptResult> time;
  client_->ExecuteCloudScript({"getCurrentTime", true, std::nullopt}, time.OnSuccess(),
                              time.OnError());
  Outcome<AddUsernamePasswordResult> added;
  client_->AddUsernamePassword(
      {"123device-1234", "123device-1234@tulvor.example", "device-1234567890"}, added.OnSuccess(),
      added.OnError());
  // In flight together; replies come in any order.
  EXPECT_EQ(client_->Running(), 3);
  // Each Finish pumps the shared client, so waiting for this reply may deliver the others too.
  // Their own Finish then returns after a single further Pump, still checking that they were
  // called once.
  Finish(titleData);
  Finish(time);
  Finish(added);
  ASSERT_TRUE(titleData.result);
  EXPECT_EQ(titleData.result->Data.at("version"), "8");
  EXPECT_EQ(titleData.result->Data.at("ktext"), "a2V5");
  EXPECT_EQ(titleData.result->Data.at("model"), "gpt-test");
  ASSERT_TRUE(time.result);
  EXPECT_EQ(time.result->FunctionName, "getCurrentTime");
  EXPECT_FALSE(time.result->Error);
  // Only the start of the JSON is compared, because the time itself differs from run to run.
  EXPECT_EQ(time.result->SerializeFunctionResult().rfind(R"({"currentTime":")", 0), 0u)
      << time.result->SerializeFunctionResult();
  ASSERT_TRUE(added.result);
  EXPECT_EQ(added.result->Username, "123device-1234");

  Outcome<UpdateUserTitleDisplayNameResult> named;
  client_->UpdateUserTitleDisplayName({"123device-1234"}, named.OnSuccess(), named.OnError());
  Finish(named);
  ASSERT_TRUE(named.result);

  Outcome<GetAccountInfoResult> info;
  client_->GetAccountInfo({}, info.OnSuccess(), info.OnError());
  Finish(info);
  ASSERT_TRUE(info.result && info.result->AccountInfo);
  const auto& account = *info.result->AccountInfo;
  EXPECT_EQ(account.PlayFabId, created.PlayFabId);
  EXPECT_EQ(account.Username, "123device-1234");
  ASSERT_TRUE(account.TitleInfo);
  EXPECT_EQ(account.TitleInfo->DisplayName, "123device-1234");
  ASSERT_TRUE(account.PrivateInfo);
  EXPECT_EQ(account.PrivateInfo->Email, "123device-1234@tulvor.example");

  // The same device without permission to create: this succeeds only because the account from the
  // first login is found again.
  const LoginResult again = Login(false);
  EXPECT_FALSE(again.NewlyCreated);
  EXPECT_EQ(again.PlayFabId, created.PlayFabId);
}

TEST_F(PlayFabAgainstLocalBackend, EnvelopeErrorsCarryTheirDetailsIntoTheReport) {
  // No login has happened in this test, so there is no session ticket to send and the call is
  // turned down.
  Outcome<GetTitleDataResult> anonymous;
  client_->GetTitleData({}, anonymous.OnSuccess(), anonymous.OnError());
  Finish(anonymous);
  ASSERT_TRUE(anonymous.error);
  EXPECT_EQ(anonymous.error->HttpCode, 401);
  EXPECT_EQ(anonymous.error->Error, "NotAuthenticated");
  EXPECT_EQ(anonymous.error->ErrorCode, 1074);

  Login(true);
  Outcome<AddUsernamePasswordResult> bad;
  const std::string password = "hunter2-secret";
  // The username and the address are both invalid, so one reply must carry details for two fields.
  client_->AddUsernamePassword({"x", "not-an-address", password}, bad.OnSuccess(), bad.OnError());
  Finish(bad);
  ASSERT_TRUE(bad.error);
  EXPECT_EQ(bad.error->Error, "InvalidParams");
  EXPECT_EQ(bad.error->ErrorDetails.count("Username"), 1u);
  EXPECT_EQ(bad.error->ErrorDetails.count("Email"), 1u);
  const std::string report = bad.error->GenerateErrorReport();
  // The report begins with the general message; each field then follows on a line of its own,
  // starting with its name.
  EXPECT_EQ(report.rfind(bad.error->ErrorMessage, 0), 0u) << report;
  EXPECT_NE(report.find("\nUsername: "), std::string::npos) << report;
  EXPECT_NE(report.find("\nEmail: "), std::string::npos) << report;
  // The password was part of the request and must not turn up in text that may be shown or logged.
  EXPECT_EQ(report.find(password), std::string::npos);

  Outcome<ExecuteCloudScriptResult> notJson;
  // The last argument is not valid JSON. The call still returns normally, and the error arrives
  // through the callback during a Pump, as for other failures.
  client_->ExecuteCloudScript({"getCurrentTime", true, std::string("{oops")}, notJson.OnSuccess(),
                              notJson.OnError());
  EXPECT_FALSE(notJson.Done());
  Finish(notJson);
  ASSERT_TRUE(notJson.error);
  EXPECT_EQ(notJson.error->Error, "InvalidParams");
}

TEST_F(PlayFabAgainstLocalBackend, DestroyedClientDropsItsCallbacks) {
  // Shared with the client, so the transport survives it and can be pumped after the client is
  // gone.
  auto http = std::shared_ptr<HttpClient>(MakeCurlHttpClient());
  int calls = 0;
  {
    PlayFabClient client(http, PlayFabSettings{backend_.BaseUrl(), "1A2B3"});
    client.LoginWithAndroidDeviceID(
        {"d", true, ""}, [&](const LoginResult&) { ++calls; },
        [&](const PlayFabError&) { ++calls; });
  }
  // The cancelled transfer finishes on a later Pump; its callback must not reach the caller.
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (http->Running() > 0 && std::chrono::steady_clock::now() < end) {
    http->Pump();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // One more Pump gives a late callback its chance to run before the count is checked.
  http->Pump();
  EXPECT_EQ(calls, 0);
  EXPECT_EQ(http->Running(), 0);
}

// A server that answers every Client API call with a fixed reply and records what it got.
class StubBackend {
 public:
  StubBackend() {
    // The handler runs on a server thread while the test changes the reply or reads the requests,
    // so all of them take the same lock.
    server_.Post(R"(/Client/(\w+))",
                 [this](const httplib::Request& request, httplib::Response& response) {
                   std::lock_guard lock(mutex_);
                   requests_.push_back(request);
                   response.status = status_;
                   response.set_content(body_, contentType_);
                 });
    // Binding happens before the thread starts, so the port number is known when the constructor
    // returns. The wait below makes sure the server is really running by then.
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ~StubBackend() {
    // Stopping ends the listen call in the thread; joining first would wait forever.
    server_.stop();
    thread_.join();
  }
  // The reply stays in force for all later requests until the next call replaces it.
  void Reply(int status, std::string body, std::string contentType = "application/json") {
    std::lock_guard lock(mutex_);
    status_ = status;
    body_ = std::move(body);
    contentType_ = std::move(contentType);
  }
  // Returns a copy made under the lock, so the caller can read it while the server keeps
  // recording.
  std::vector<httplib::Request> Requests() {
    std::lock_guard lock(mutex_);
    return requests_;
  }
  std::string BaseUrl() const { return "http://127.0.0.1:" + std::to_string(port_); }

 private:
  httplib::Server server_;
  std::thread thread_;
  int port_ = 0;
  std::mutex mutex_;
  int status_ = 200;
  std::string body_;
  std::string contentType_;
  std::vector<httplib::Request> requests_;
};

// Holds bare pointers, so the text they point to must live until the tests have run. Literals do,
// and the long generated reply is kept in a namespace-scope string for this reason.
struct BadReply {
  const char* name;
  int status;
  const char* body;
};
// GoogleTest finds this by argument-dependent lookup and prints the case's name instead of the raw
// bytes of the struct.
void PrintTo(const BadReply& c, std::ostream* os) { *os << c.name; }

class PlayFabBadReplies : public ::testing::TestWithParam<BadReply> {};

// Whatever is wrong with the reply, the caller gets the same error name, while HttpCode keeps the
// status that was really received: 502 for the gateway page, 200 for the others.
TEST_P(PlayFabBadReplies, BecomeServiceUnavailableErrors) {
  StubBackend stub;
  stub.Reply(GetParam().status, GetParam().body, "text/html");
  PlayFabClient client(std::shared_ptr<HttpClient>(MakeCurlHttpClient()),
                       {stub.BaseUrl(), "1A2B3"});
  Outcome<LoginResult> login;
  client.LoginWithAndroidDeviceID({"d", true, ""}, login.OnSuccess(), login.OnError());
  ASSERT_TRUE(PumpUntil(client, [&] { return login.Done(); }));
  client.Pump();
  EXPECT_EQ(login.calls, 1);
  ASSERT_TRUE(login.error);
  EXPECT_EQ(login.error->Error, "ServiceUnavailable");
  EXPECT_EQ(login.error->HttpCode, GetParam().status);
  EXPECT_FALSE(login.error->ErrorMessage.empty());
  EXPECT_FALSE(client.IsClientLoggedIn());
}

// A reply nested a million levels deep must not recurse the parser into a stack overflow.
const std::string kDeepReply = R"({"code":200,"status":"OK","data":)" + std::string(1000000, '[');

// The last case is a well-formed success envelope and fails only because a login without a session
// ticket is useless. The names become part of the test names, so they may contain only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Replies, PlayFabBadReplies,
    ::testing::Values(BadReply{"HtmlGatewayError", 502, "<html><body>Bad Gateway</body></html>"},
                      BadReply{"Empty", 200, ""},
                      BadReply{"TruncatedJson", 200, R"({"code":200,"status":"OK","data":{)"},
                      BadReply{"NoEnvelope", 200, R"({"PlayFabId":"X","SessionTicket":"T"})"},
                      BadReply{"ArrayRoot", 200, R"([{"code":200}])"},
                      BadReply{"CodeNotNumber", 200, R"({"code":"200","data":{}})"},
                      BadReply{"DataNotObject", 200, R"({"code":200,"status":"OK","data":[]})"},
                      BadReply{"DeepJson", 200, kDeepReply.c_str()},
                      BadReply{"LoginWithoutTicket", 200,
                               R"({"code":200,"status":"OK","data":{"PlayFabId":"X"}})"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PlayFabWire, SendsHeadersTicketAndTitleIdAndJudgesByTheEnvelope) {
  StubBackend stub;
  PlayFabClient client(std::shared_ptr<HttpClient>(MakeCurlHttpClient()),
                       {stub.BaseUrl() + "/", ""});
  // Set after construction, this title must be the one that appears in the login body. The slash
  // added to the address above must not be doubled, or the recorded path would not begin with a
  // single one.
  client.SetTitleId("9F8E7");
  EXPECT_EQ(client.TitleId(), "9F8E7");
  // A success envelope under an HTTP error status is still a success.
  stub.Reply(500, R"({"code":200,"status":"OK","data":{"PlayFabId":"P","SessionTicket":"T-1"}})");
  Outcome<LoginResult> login;
  client.LoginWithAndroidDeviceID({"dev", false, ""}, login.OnSuccess(), login.OnError());
  ASSERT_TRUE(PumpUntil(client, [&] { return login.Done(); }));
  ASSERT_TRUE(login.result);
  // The reply had no entity token, which leaves the field empty and does not spoil the login.
  EXPECT_FALSE(login.result->EntityToken);

  // And an error envelope under HTTP 200 is an error.
  stub.Reply(200, R"({"code":400,"status":"BadRequest","error":"InvalidParams","errorCode":1000,)"
                  R"("errorMessage":"Invalid input parameters","errorDetails":{"Keys":["bad"]}})");
  Outcome<GetTitleDataResult> data;
  client.GetTitleData({std::vector<std::string>{"version"}}, data.OnSuccess(), data.OnError());
  ASSERT_TRUE(PumpUntil(client, [&] { return data.Done(); }));
  ASSERT_TRUE(data.error);
  // The 400 comes from the code in the envelope; the HTTP status was 200.
  EXPECT_EQ(data.error->HttpCode, 400);
  EXPECT_EQ(data.error->ErrorDetails.at("Keys"), std::vector<std::string>{"bad"});

  const auto requests = stub.Requests();
  // The calls ran one after the other, so index 0 is the login and index 1 the title data request.
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].path, "/Client/LoginWithAndroidDeviceID");
  EXPECT_EQ(requests[0].get_header_value("Content-Type"), "application/json");
  EXPECT_EQ(requests[0].get_header_value("X-PlayFabSDK"), kPlayFabSdkHeader);
  // The login is sent before there is a ticket. The request after it must carry T-1, the ticket
  // from the login reply.
  EXPECT_FALSE(requests[0].has_header("X-Authorization"));
  EXPECT_NE(requests[0].body.find(R"("TitleId":"9F8E7")"), std::string::npos) << requests[0].body;
  EXPECT_NE(requests[0].body.find(R"("CreateAccount":false)"), std::string::npos);
  EXPECT_EQ(requests[1].path, "/Client/GetTitleData");
  EXPECT_EQ(requests[1].get_header_value("X-Authorization"), "T-1");
  EXPECT_EQ(requests[1].body, R"({"Keys":["version"]})");
}

TEST(PlayFabWire, RefusedConnectionIsAConnectionError) {
  // A port that was just free: bind, read its number, close.
  const int sock = ::socket(AF_INET, SOCK_STREAM, 0);
  // Zeroed, so the port is 0 and bind lets the system choose a free one.
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  // Holds the buffer size on entry; getsockname overwrites it with the size of the address it
  // wrote.
  socklen_t length = sizeof address;
  ::getsockname(sock, reinterpret_cast<sockaddr*>(&address), &length);
  ::close(sock);

  // The socket never listened and is closed by now, so connecting to its port is refused.
  PlayFabClient client(std::shared_ptr<HttpClient>(MakeCurlHttpClient()),
                       {"http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)), "1A2B3"});
  Outcome<LoginResult> login;
  client.LoginWithAndroidDeviceID({"d", true, ""}, login.OnSuccess(), login.OnError());
  ASSERT_TRUE(PumpUntil(client, [&] { return login.Done(); }));
  ASSERT_TRUE(login.error);
  EXPECT_EQ(login.error->Error, "ConnectionError");
  // No HTTP reply was received, so there is no status to report.
  EXPECT_EQ(login.error->HttpCode, 0);
  EXPECT_FALSE(login.error->ErrorMessage.empty());

  // With neither an address nor a title there is nowhere to go; the error still arrives by Pump.
  PlayFabClient nowhere(std::shared_ptr<HttpClient>(MakeCurlHttpClient()), {"", ""});
  Outcome<GetAccountInfoResult> info;
  nowhere.GetAccountInfo({}, info.OnSuccess(), info.OnError());
  EXPECT_FALSE(info.Done());
  nowhere.Pump();
  ASSERT_TRUE(info.error);
  // The title id is put in lower case when it becomes part of the host name: 1A2B3 turns into
  // 1a2b3.
  EXPECT_EQ(PlayFabClient::ServiceUrlForTitle("1A2B3"), "https://1a2b3.playfabapi.com");
}

}  // namespace
