#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <thread>

#include "AppFixture.h"
#include "app/chat/StreamResponse.h"
#include "app/chat/UIManager.h"
#include "app/core/AppServices.h"
#include "app/scan/GoogleCloudVision.h"
#include "engine/log/DebugLog.h"
#include "engine/prefs/PreferenceStore.h"
#include "platform/playfab/PlayFabClient.h"
#include "server/backend/LocalBackend.h"
#include "server/backend/SqliteStore.h"

namespace {

constexpr const char* kKey = "sk-test-secret";
constexpr const char* kKeyBase64 = "c2stdGVzdC1zZWNyZXQ=";

PlayfabController& Controller() { return *PlayfabController::Instance(); }
bool AllDigits(const std::string& s) {
  for (char c : s)
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
  return !s.empty();
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// First run, later run: the session with the embedded backend as the peer.
class BackendSession : public AppFixture {
 protected:
  engine::DebugLog::Capture log;  // lives across SetUp, so it sees the whole run

  // Reads the account as the backend has it, through the app's own session.
  platform::UserAccountInfo AccountInfo() {
    std::optional<platform::UserAccountInfo> info;
    AppServices::Current().playfab->GetAccountInfo(
        {}, [&](const platform::GetAccountInfoResult& r) { info = r.AccountInfo; },
        [](const platform::PlayFabError& e) { ADD_FAILURE() << e.GenerateErrorReport(); });
    EXPECT_TRUE(RunUntil([&] { return info.has_value(); }));
    return info.value_or(platform::UserAccountInfo{});
  }
};

TEST_F(BackendSession, FirstRunCreatesTheAccountAndALaterRunLogsInAsTheReturningDevice) {
  const std::string device = AppServices::Current().deviceId;
  ASSERT_EQ(device.size(), 16u);
  const std::string name = Controller().UserName;
  ASSERT_EQ(name.size(), 14u) << name;
  EXPECT_TRUE(AllDigits(name.substr(0, 3))) << name;
  EXPECT_EQ(name.substr(3, 8), device.substr(0, 8));
  EXPECT_TRUE(AllDigits(name.substr(11, 3))) << name;
  const std::string id = Controller().myID;
  EXPECT_FALSE(id.empty());
  EXPECT_EQ(Run("pref NickName\n"), name + "\n");

  auto account = AccountInfo();
  EXPECT_EQ(account.PlayFabId, id);
  EXPECT_EQ(account.Username, name);
  ASSERT_TRUE(account.PrivateInfo && account.PrivateInfo->Email);
  EXPECT_EQ(*account.PrivateInfo->Email, name + "@" + AppServices::Current().config.emailDomain);
  ASSERT_TRUE(account.TitleInfo);
  EXPECT_EQ(account.TitleInfo->DisplayName, name);
  EXPECT_TRUE(Controller().currentServerTime.has_value());

  // The same device again: no new account, the display name is found, UserName stays empty.
  Restart();
  EXPECT_EQ(AppServices::Current().deviceId, device);
  EXPECT_EQ(Controller().myID, id);
  EXPECT_EQ(Controller().UserName, "");
  EXPECT_EQ(Run("pref NickName\n"), name + "\n");
  EXPECT_EQ(Controller().EngineModel, "test-model");
  EXPECT_EQ(Controller().DecodedKey, kKey);
}

TEST_F(BackendSession, TheDecodedKeyNeverReachesTheDebugLog) {
  // Make the backend refuse a later call so that an error report is logged too.
  AppServices::Current().playfab->ForgetSession();
  Controller().GetTitleData();
  ASSERT_TRUE(RunUntil([&] { return log.Contains(" - title data failed."); }));
  ASSERT_GT(log.Count(), 0u);
  for (const auto& line : log.Messages()) {
    EXPECT_EQ(line.find(kKey), std::string::npos) << line;
    EXPECT_EQ(line.find(kKeyBase64), std::string::npos) << line;
  }
  std::string file = ReadFile(dataDir + "/debug.log");
  EXPECT_NE(file.find("title data failed"), std::string::npos);
  EXPECT_EQ(file.find(kKey), std::string::npos);
  EXPECT_EQ(Run("tree\n").find(kKey), std::string::npos);
}

// Title data variants: which entries are taken and whether the client is made.
struct TitleDataCase {
  const char* name;
  const char* version;
  const char* ktext;  // nullptr: no "ktext" entry
  bool updatePanel;
  std::optional<std::string> key;
  const char* model;
  bool client;
  const char* badData;  // the "Bad data" line expected, or nullptr
};
void PrintTo(const TitleDataCase& c, std::ostream* os) { *os << c.name; }

class TitleData : public AppFixture, public ::testing::WithParamInterface<TitleDataCase> {
 protected:
  engine::DebugLog::Capture log;
  bool WaitsForLogin() override { return false; }
  void TuneBackend(server::BackendSettings& settings) override {
    settings.version = GetParam().version;
    settings.ktext = GetParam().ktext ? GetParam().ktext : "";
  }
};

TEST_P(TitleData, TakesTheEntriesUpToTheFirstBadOne) {
  const auto& c = GetParam();
  ASSERT_TRUE(RunUntil([&] {
    return Controller().isLoggedIn &&
           (StreamResponse::Instance()->openai || log.Contains("Bad data"));
  }));
  EXPECT_EQ(UIManager::Instance()->forceUpdatePanel->ActiveSelf(), c.updatePanel);
  EXPECT_EQ(Controller().DecodedKey, c.key);
  EXPECT_EQ(Controller().EngineModel, c.model);
  EXPECT_EQ(StreamResponse::Instance()->openai != nullptr, c.client);
  if (c.badData)
    EXPECT_TRUE(log.Contains(c.badData));
  else
    EXPECT_FALSE(log.Contains("Bad data"));
  // Readiness does not depend on the title data.
  EXPECT_TRUE(Controller().isLoggedIn);
}

INSTANTIATE_TEST_SUITE_P(
    Entries, TitleData,
    ::testing::Values(
        TitleDataCase{"Version7", "7", kKeyBase64, false, kKey, "test-model", true, nullptr},
        TitleDataCase{"Version8", "8", kKeyBase64, true, kKey, "test-model", true, nullptr},
        TitleDataCase{"NoKtext", "7", nullptr, false, std::nullopt, "test-model", true, nullptr},
        TitleDataCase{"HighBytesBecomeQuestionMarks", "7", "c2v/", false, "sk?", "test-model", true,
                      nullptr},
        TitleDataCase{"KeyBrokenIntoLines", "7", "c2stdGVz\r\ndC1zZWNy\nZXQ=", false, kKey,
                      "test-model", true, nullptr},
        TitleDataCase{"BadBase64", "8", "not*base64", true, std::nullopt, "", false,
                      "is not Base64"},
        TitleDataCase{"VersionWithSpaces", " 8 ", kKeyBase64, true, kKey, "test-model", true,
                      nullptr},
        // A version that is no number is skipped alone.
        TitleDataCase{"VersionNotANumber", "7a", kKeyBase64, false, kKey, "test-model", true,
                      "is not a number"}),
    [](const auto& info) { return std::string(info.param.name); });

// A port with nothing listening on it.
int ClosedPort() {
  int s = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  socklen_t len = sizeof addr;
  ::getsockname(s, reinterpret_cast<sockaddr*>(&addr), &len);
  ::close(s);
  return ntohs(addr.sin_port);
}

// A login that fails while the network is up: the loading panel says so and offers a retry.
enum class Peer { ClosedPort, ErrorReplies, Silent };
struct LoginFailureCase {
  const char* name;
  Peer peer;
  // App time from start after which the message is up.
  double shownBy;
  const char* message;
};
void PrintTo(const LoginFailureCase& c, std::ostream* os) { *os << c.name; }

class LoginFailure : public AppFixture, public ::testing::WithParamInterface<LoginFailureCase> {
 protected:
  void SetUp() override {
    switch (GetParam().peer) {
      case Peer::ClosedPort:
        url = "http://127.0.0.1:" + std::to_string(ClosedPort());
        break;
      case Peer::ErrorReplies: {
        stub.Post(R"(/Client/.*)", [](const httplib::Request&, httplib::Response& res) {
          res.status = 503;
          res.set_content(
              R"({"code":503,"status":"ServiceUnavailable","error":"ServiceUnavailable",)"
              R"("errorCode":1123,"errorMessage":"The title is down for maintenance."})",
              "application/json");
        });
        int port = stub.bind_to_any_port("127.0.0.1");
        stubThread = std::thread([this] { stub.listen_after_bind(); });
        url = "http://127.0.0.1:" + std::to_string(port);
        break;
      }
      case Peer::Silent: {
        // Accepts connections (the kernel does) and never answers.
        silent = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(silent, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        ::listen(silent, 8);
        socklen_t len = sizeof addr;
        ::getsockname(silent, reinterpret_cast<sockaddr*>(&addr), &len);
        url = "http://127.0.0.1:" + std::to_string(ntohs(addr.sin_port));
        break;
      }
    }
    AppFixture::SetUp();
  }
  void TearDown() override {
    AppFixture::TearDown();
    if (stubThread.joinable()) {
      stub.stop();
      stubThread.join();
    }
    if (silent >= 0) ::close(silent);
  }
  bool WaitsForLogin() override { return false; }
  void TuneOptions(AppOptions& options) override { options.backendUrl = url; }

  std::string url;
  httplib::Server stub;
  std::thread stubThread;
  int silent = -1;
};

TEST_P(LoginFailure, LoadingPanelSaysSoAndOffersARetry) {
  const auto& c = GetParam();
  // Nothing is shown during the splash's own waits.
  Run("wait 2");
  EXPECT_EQ(Run("active LoginProblem\nactive OnClickRetryLogin\n"), "0\n0\n");
  // A failed chain shows at the end of the splash's waits; a silent peer after the bounded
  // wait for the login.
  ASSERT_TRUE(RunUntil([&] {
    return UIManager::Instance()->LoadingPanel->FindChild("LoginProblem")->ActiveSelf();
  })) << "no message";
  EXPECT_GE(host->runtime().Time(), c.shownBy - 1e-6);
  EXPECT_LT(host->runtime().Time(), c.shownBy + 3);
  EXPECT_NE(Run("text LoginProblem\n").find(c.message), std::string::npos)
      << Run("text LoginProblem\n");
  // A reason that ends a sentence of its own does not double the full stop after it.
  EXPECT_EQ(Run("text LoginProblem\n").find(".)."), std::string::npos);
  EXPECT_EQ(Run("active OnClickRetryLogin\nactive ChatPanel\nactive LoadingPanel\n"), "1\n0\n1\n");
  EXPECT_FALSE(Controller().isLoggedIn);

  // The retry button can be tapped and starts everything afresh.
  int loads = host->runtime().SceneLoadCount();
  engine::Ref<PlayfabController> before(Controller());
  Run("click OnClickRetryLogin\nframes 2");
  EXPECT_EQ(host->runtime().SceneLoadCount(), loads + 1);
  EXPECT_EQ(before.Get(), nullptr);
  EXPECT_EQ(Run("active LoginProblem\nactive OnClickRetryLogin\n"), "0\n0\n");

  // Offline, the no-connection panel speaks instead: no login message.
  Run("network off\nwait 30");
  EXPECT_EQ(Run("active LoginProblem\nactive NoConnectionPanel\n"), "0\n1\n");
}

INSTANTIATE_TEST_SUITE_P(
    Peers, LoginFailure,
    ::testing::Values(
        LoginFailureCase{"ConnectionRefused", Peer::ClosedPort, 2.4, "We couldn't sign you in ("},
        LoginFailureCase{"ErrorEnvelope", Peer::ErrorReplies, 2.4,
                         "We couldn't sign you in (The title is down for maintenance)."},
        LoginFailureCase{"NoAnswer", Peer::Silent, 2.4 + 20,
                         "the Tulvor service is not answering"}),
    [](const auto& info) { return std::string(info.param.name); });

// A first run cut short leaves an account without a display name (or without any name); the
// next start gives it one and goes on, whatever step was the last to get through.
enum class CutAfter { AccountMade, UsernameAdded };
struct CutShortCase {
  const char* name;
  CutAfter cut;
};
void PrintTo(const CutShortCase& c, std::ostream* os) { *os << c.name; }

class CutShortFirstRun : public BackendSession, public ::testing::WithParamInterface<CutShortCase> {
 protected:
  static constexpr const char* kDevice = "00112233445566aa";
  void SeedDataFolder() override {
    std::filesystem::create_directories(dataDir);
    std::ofstream(dataDir + "/device-id") << kDevice << "\n";
    server::SqliteStore store;
    ASSERT_TRUE(store.Open(dataDir + "/backend.sqlite"));
    bool created = false;
    auto account = store.LoginDevice(kDevice, true, created);
    ASSERT_TRUE(account && created);
    if (GetParam().cut == CutAfter::UsernameAdded) {
      ASSERT_EQ(store.AddUsernamePassword(account->playFabId, "12300112233456",
                                          "12300112233456@players.tulvor.ai", "hash"),
                server::AccountStore::AddLoginResult::Added);
    }
  }
};

TEST_P(CutShortFirstRun, NextStartSetsTheNameAndGoesOn) {
  ASSERT_TRUE(Controller().isLoggedIn);
  // The login does not wait for the display name: its request may still be on the way.
  platform::UserAccountInfo info = AccountInfo();
  for (int i = 0; i < 100 && !(info.TitleInfo && info.TitleInfo->DisplayName); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    info = AccountInfo();
  }
  ASSERT_TRUE(info.TitleInfo && info.TitleInfo->DisplayName);
  ASSERT_TRUE(info.Username);
  EXPECT_EQ(*info.TitleInfo->DisplayName, *info.Username);
  EXPECT_EQ(Run("pref NickName\n"), *info.Username + "\n");
  // And the start after it is an ordinary returning login.
  Restart();
  EXPECT_TRUE(Controller().isLoggedIn);
  EXPECT_EQ(Run("pref NickName\n"), *info.Username + "\n");
}

INSTANTIATE_TEST_SUITE_P(Cuts, CutShortFirstRun,
                         ::testing::Values(CutShortCase{"AfterTheAccount", CutAfter::AccountMade},
                                           CutShortCase{"AfterTheUsername",
                                                        CutAfter::UsernameAdded}),
                         [](const auto& info) { return std::string(info.param.name); });

// A reload in the middle of the first run's chain, at any step: the new scene finishes it.
class ReloadMidLogin : public BackendSession, public ::testing::WithParamInterface<int> {
 protected:
  bool WaitsForLogin() override { return false; }
};

TEST_P(ReloadMidLogin, TheNewSceneLogsIn) {
  // Pace frames in real time so that the chain really is part way through.
  for (int i = 0; i < GetParam() && !Controller().isLoggedIn; ++i) {
    Run("frames 1");
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  host->runtime().ReloadScene();
  ASSERT_TRUE(RunUntil([] { return PlayfabController::Instance()->isLoggedIn; }));
  // The display name may still be on its way when the ready mark is set.
  int frames = 0;
  RunUntil([&] { return ++frames > 60; });
  const platform::UserAccountInfo info = AccountInfo();
  ASSERT_TRUE(info.TitleInfo && info.TitleInfo->DisplayName)
      << "username " << info.Username.value_or("-") << " title " << (info.TitleInfo ? 1 : 0)
      << " nick " << Run("pref NickName\n");
  Restart();
  EXPECT_TRUE(RunUntil([] { return PlayfabController::Instance()->isLoggedIn; }));
}

INSTANTIATE_TEST_SUITE_P(Frames, ReloadMidLogin, ::testing::Values(1, 3, 6, 10, 20),
                         [](const auto& info) { return "After" + std::to_string(info.param); });

// A backend title stand-in on loopback for the first run's login chain: the device has no
// account until the chain creates one; the account's own calls (profile, name) are answered by
// the test's `Account`.
class StubBackend : public AppFixture {
 protected:
  // The "data" of the reply to `op`, or nullopt when `Account` set a refusal on `res` itself.
  virtual std::optional<std::string> Account(const std::string& op, httplib::Response& res) = 0;

  static void Refuse(httplib::Response& res, const char* error, int code, const char* message) {
    res.status = 400;
    res.set_content(std::string(R"({"code":400,"status":"BadRequest","error":")") + error +
                        R"(","errorCode":)" + std::to_string(code) + R"(,"errorMessage":")" +
                        message + R"("})",
                    "application/json");
  }

  void SetUp() override {
    stub.Post(R"(/Client/(\w+))", [this](const httplib::Request& req, httplib::Response& res) {
      const std::string op = req.matches[1];
      std::optional<std::string> data = "{}";
      if (op == "LoginWithAndroidDeviceID") {
        if (req.body.find("\"CreateAccount\":true") == std::string::npos)
          return Refuse(res, "AccountNotFound", 1001, "User not found");
        data = R"({"SessionTicket":"T","PlayFabId":"ABCDEF0123456789","NewlyCreated":true})";
      } else if (op == "ExecuteCloudScript") {
        data = R"({"FunctionResult":{"currentTime":"2026-12-23T10:00:00.0000000Z"}})";
      } else if (op == "GetTitleData") {
        data = R"({"Data":{}})";
      } else {
        data = Account(op, res);
      }
      if (data)
        res.set_content(R"({"code":200,"status":"OK","data":)" + *data + "}", "application/json");
    });
    const int port = stub.bind_to_any_port("127.0.0.1");
    stubThread = std::thread([this] { stub.listen_after_bind(); });
    url = "http://127.0.0.1:" + std::to_string(port);
    AppFixture::SetUp();
  }
  void TearDown() override {
    AppFixture::TearDown();
    stub.stop();
    stubThread.join();
  }
  bool WaitsForLogin() override { return false; }
  void TuneOptions(AppOptions& options) override { options.backendUrl = url; }

  std::string url;
  httplib::Server stub;
  std::thread stubThread;
  std::atomic<int> profileReads{0};
};

// A backend whose profile never shows the name that was set: the re-reads are few, with a
// growing pause, and the chain then goes on with the name.
class ForgetfulBackend : public StubBackend {
 protected:
  std::optional<std::string> Account(const std::string& op, httplib::Response&) override {
    if (op == "GetAccountInfo") {
      ++profileReads;
      return R"({"AccountInfo":{"PlayFabId":"ABCDEF0123456789"}})";
    }
    if (op == "AddUsernamePassword") return R"({"Username":"x"})";
    if (op == "UpdateUserTitleDisplayName") return R"({"DisplayName":"x"})";
    return "{}";
  }
};

TEST_F(ForgetfulBackend, ProfileIsReadAgainAFewTimesThenTheChainGoesOn) {
  ASSERT_TRUE(RunUntil([] { return PlayfabController::Instance()->isLoggedIn; }, 20));
  const int reads = profileReads.load();
  EXPECT_GE(reads, 2);
  EXPECT_LE(reads, 6);
  EXPECT_EQ(Run("pref NickName\n"), Controller().UserName + "\n");
  Run("wait 10");
  EXPECT_EQ(profileReads.load(), reads) << "no more reads once logged in";
}

// A first run whose account an earlier scene named a moment before: this run's registration
// is refused as already linked, and the profile it read before that name arrived shows none.
// The profile is read again and the chain goes on with the account's name.
class NamedMeanwhileBackend : public StubBackend {
 protected:
  std::optional<std::string> Account(const std::string& op, httplib::Response& res) override {
    if (op == "GetAccountInfo") {
      // The first read was taken before the other scene's name reached the account, and its
      // reply comes after the refusal below.
      if (profileReads++ == 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        return R"({"AccountInfo":{"PlayFabId":"ABCDEF0123456789"}})";
      }
      return R"({"AccountInfo":{"PlayFabId":"ABCDEF0123456789","Username":"earlier"}})";
    }
    if (op == "AddUsernamePassword") {
      Refuse(res, "AccountAlreadyLinked", 1011,
             "This account already has a user name and password");
      return std::nullopt;
    }
    if (op == "UpdateUserTitleDisplayName") return R"({"DisplayName":"earlier"})";
    return "{}";
  }
};

TEST_F(NamedMeanwhileBackend, RefusedRegistrationBeforeAStaleProfileStillLogsIn) {
  ASSERT_TRUE(RunUntil([] { return PlayfabController::Instance()->isLoggedIn; }, 20));
  EXPECT_GE(profileReads.load(), 2);
  EXPECT_EQ(Run("pref NickName\n"), "earlier\n");
}

// The embedded backend cannot start: the app tries no hosted title, the loading panel says
// why, and "Try again" tries the backend again.
class BackendCannotStart : public AppFixture {
 protected:
  void SeedDataFolder() override {
    // A port someone else listens on.
    busy = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(busy, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::listen(busy, 1);
    socklen_t len = sizeof addr;
    ::getsockname(busy, reinterpret_cast<sockaddr*>(&addr), &len);
    busyPort = ntohs(addr.sin_port);
  }
  void TearDown() override {
    AppFixture::TearDown();
    if (busy >= 0) ::close(busy);
  }
  bool WaitsForLogin() override { return false; }
  void TuneBackend(server::BackendSettings& settings) override { settings.port = busyPort; }
  int busy = -1;
  int busyPort = 0;
};

TEST_F(BackendCannotStart, LoadingPanelSaysSoAndRetryStartsIt) {
  ASSERT_TRUE(RunUntil([&] {
    return UIManager::Instance()->LoadingPanel->FindChild("LoginProblem")->ActiveSelf();
  }));
  EXPECT_NE(Run("text LoginProblem\n").find("the local backend did not start"), std::string::npos)
      << Run("text LoginProblem\n");
  EXPECT_FALSE(Controller().isLoggedIn);
  // Nothing went to any other backend.
  EXPECT_EQ(host->services().playfab->IsClientLoggedIn(), false);

  // The port is free again: the retry starts the backend and logs in on it.
  ::close(busy);
  busy = -1;
  Run("click OnClickRetryLogin\nframes 2");
  ASSERT_TRUE(RunUntil([] { return PlayfabController::Instance()->isLoggedIn; }));
  EXPECT_EQ(host->embeddedBackend()->Port(), busyPort);
  // Text detection is served by the backend that started late, too.
  EXPECT_TRUE(GoogleCloudVision::Instance()->url.starts_with(host->embeddedBackend()->BaseUrl() +
                                                             "/v1/images:annotate?key="))
      << GoogleCloudVision::Instance()->url;
}

// A file where the data folder should be: the loading panel says so, not only the log.
class DataFolderIsAFile : public AppFixture {
 protected:
  void SeedDataFolder() override { std::ofstream(dataDir) << "not a folder\n"; }
  bool WaitsForLogin() override { return false; }
  void TearDown() override {
    AppFixture::TearDown();
    std::filesystem::remove(dataDir);
  }
};

TEST_F(DataFolderIsAFile, TheLoadingPanelSaysSo) {
  ASSERT_TRUE(RunUntil([&] {
    return UIManager::Instance()->LoadingPanel->FindChild("LoginProblem")->ActiveSelf();
  }));
  const std::string problem = Run("text LoginProblem\n");
  EXPECT_NE(problem.find(dataDir + " is a file, where the data folder should be"),
            std::string::npos)
      << problem;
  EXPECT_EQ(problem.find(".)."), std::string::npos) << problem;
  EXPECT_EQ(Run("active OnClickRetryLogin\nactive LoadingPanel\n"), "1\n1\n");
}

// A title id that is not one (here a host name with a path) never becomes part of the
// service address: no backend is asked and the loading panel says what is wrong.
class MalformedTitleId : public AppFixture {
 protected:
  void SeedDataFolder() override {
    std::filesystem::create_directories(dataDir);
    std::ofstream(dataDir + "/settings.conf") << "TULVOR_TITLE_ID=127.0.0.1:9/x#\n";
  }
  bool WaitsForLogin() override { return false; }
};

TEST_F(MalformedTitleId, IsRefusedWithAMessage) {
  ASSERT_TRUE(RunUntil([&] {
    return UIManager::Instance()->LoadingPanel->FindChild("LoginProblem")->ActiveSelf();
  }));
  const std::string problem = Run("text LoginProblem\n");
  EXPECT_NE(problem.find("TULVOR_TITLE_ID"), std::string::npos) << problem;
  EXPECT_EQ(host->services().backendAddress.find("127.0.0.1:9"), std::string::npos)
      << host->services().backendAddress;
  EXPECT_EQ(host->embeddedBackend(), nullptr);
  EXPECT_FALSE(Controller().isLoggedIn);
}

// settings.conf names the language-model service for the embedded backend to hand out.
class ModelAddressFromSettingsFile : public AppFixture {
 protected:
  void SeedDataFolder() override {
    std::filesystem::create_directories(dataDir);
    std::ofstream(dataDir + "/settings.conf")
        << "OPENAI_BASE_URL=" << standIn.BaseUrl() << "/v1/\n";
  }
  void TuneBackend(server::BackendSettings& settings) override { settings.modelBaseUrl.clear(); }
};

TEST_F(ModelAddressFromSettingsFile, ReachesTheTitleData) {
  EXPECT_EQ(host->embeddedBackend()->LanguageModelBaseUrl(), standIn.BaseUrl());
}

// An accounts database that cannot be opened: one log line, and the app logs in on a fresh one.
class CorruptBackendDatabase : public BackendSession {
 protected:
  void SeedDataFolder() override {
    std::filesystem::create_directories(dataDir);
    std::ofstream(dataDir + "/backend.sqlite") << std::string(2048, '#');
  }
};

TEST_F(CorruptBackendDatabase, IsMovedAsideWithOneLogLine) {
  EXPECT_TRUE(Controller().isLoggedIn);
  int lines = 0;
  for (const auto& message : log.Messages()) lines += message.find("moved to") != std::string::npos;
  EXPECT_EQ(lines, 1);
}

}  // namespace
