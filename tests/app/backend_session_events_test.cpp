// The backend session on a bare runtime: PlayfabController alone, no scene and no screen. A
// scripted backend answers each call when the test says so, and the controller's events are
// recorded in the order they are raised, with the state they see.

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/backend/PlayfabController.h"
#include "app/core/AppServices.h"
#include "engine/prefs/PreferenceStore.h"
#include "engine/runtime/Runtime.h"
#include "engine/time/Clock.h"
#include "platform/http/HttpClient.h"
#include "platform/playfab/PlayFabClient.h"

namespace {

// Keeps every call by its operation name; each is answered when the test says so.
class ScriptedBackend : public platform::HttpClient {
 public:
  struct Call {
    std::string operation;
    DoneCallback onDone;
    bool answered = false;
  };
  platform::TransferId Start(platform::HttpRequest request, DataCallback,
                             DoneCallback onDone) override {
    const size_t at = request.url.rfind("/Client/");
    calls.push_back({request.url.substr(at + 8), std::move(onDone)});
    return calls.size();
  }
  void Cancel(platform::TransferId) override {}
  void Pump() override {}
  int Running() const override { return 0; }

  bool Asked(const std::string& operation) const { return Pending(operation) != nullptr; }
  // Answers the oldest unanswered call of `operation` with `data` in the result envelope.
  void Answer(const std::string& operation, const std::string& data) {
    Reply(operation, R"({"code":200,"status":"OK","data":)" + data + "}");
  }
  void Refuse(const std::string& operation) {
    Reply(operation,
          R"({"code":400,"status":"BadRequest","error":"InvalidParams","errorCode":1000,)"
          R"("errorMessage":"refused here"})");
  }

  std::vector<Call> calls;

 private:
  Call* Pending(const std::string& operation) const {
    for (auto& call : calls)
      if (call.operation == operation && !call.answered) return const_cast<Call*>(&call);
    return nullptr;
  }
  void Reply(const std::string& operation, std::string body) {
    Call* call = Pending(operation);
    ASSERT_NE(call, nullptr) << operation << " was not asked";
    call->answered = true;
    platform::HttpResponse response;
    response.status = 200;
    response.body = std::move(body);
    // A copy: answering may start further calls, which grow the list.
    DoneCallback done = call->onDone;
    done(response);
  }
};

class BareBackendSession : public ::testing::Test {
 protected:
  void SetUp() override {
    AppServices& app = AppServices::Current();
    saved_ = app;
    app.playfab = &client;
    app.deviceId = "0123456789abcdef";
    app.backendProblem.clear();
    rt.services.prefs = &prefs;
    rt.LoadScene([](engine::SceneObject& root) {
      root.AddChild("Managers").AddChild("PlayfabController").AddComponent<PlayfabController>();
    });
    PlayfabController& backend = Backend();
    backend.onUpdateNeeded.AddListener([this] { journal.push_back("update needed"); });
    backend.onTitleDataSettled.AddListener([this](const RemoteConfiguration& config) {
      std::string line = "settled";
      if (!Backend().titleDataSettled) line += " (not marked yet)";
      if (!config.received) {
        line += ": nothing came";
      } else {
        line += ": key " + config.key.value_or("(none)") + ", model " + config.model + " at " +
                config.baseUrl;
        if (config.baseUrl != Backend().modelAddress) line += " (not the model address)";
      }
      journal.push_back(line);
    });
    backend.onLoggedIn.AddListener([this] {
      journal.push_back(Backend().isLoggedIn ? "logged in (already marked)" : "logged in");
    });
    Step();
  }
  void TearDown() override { AppServices::Current() = saved_; }

  PlayfabController& Backend() { return *PlayfabController::Instance(); }
  void Step() {
    clock.Advance(1.0 / 60);
    rt.Frame();
  }
  // A returning device up to the title data and server time requests.
  void LogIn() {
    ASSERT_TRUE(backend->Asked("LoginWithAndroidDeviceID"));
    backend->Answer("LoginWithAndroidDeviceID", R"({"PlayFabId":"P1","SessionTicket":"t"})");
  }
  std::string DefaultBase() const { return AppServices::Current().config.languageModelBaseUrl; }

  AppServices saved_;
  engine::ManualClock clock;
  engine::PreferenceStore prefs{""};
  engine::Runtime rt{clock};
  std::shared_ptr<ScriptedBackend> backend = std::make_shared<ScriptedBackend>();
  platform::PlayFabClient client{backend, [] {
                                   platform::PlayFabSettings settings;
                                   settings.baseUrl = "http://backend.invalid";
                                   return settings;
                                 }()};
  std::vector<std::string> journal;
};

// What the title data reply raises, and what the listeners see of it.
struct TitleDataCase {
  const char* name;
  std::optional<std::string> data;    // nullopt: the request is refused
  std::vector<std::string> expected;  // "BASE" stands for the app's own model address
};
void PrintTo(const TitleDataCase& c, std::ostream* os) { *os << c.name; }

class BareTitleData : public BareBackendSession,
                      public ::testing::WithParamInterface<TitleDataCase> {};

TEST_P(BareTitleData, RaisesWhatTheReplyGave) {
  LogIn();
  ASSERT_TRUE(backend->Asked("GetTitleData"));
  if (GetParam().data)
    backend->Answer("GetTitleData", *GetParam().data);
  else
    backend->Refuse("GetTitleData");
  std::vector<std::string> expected;
  for (std::string line : GetParam().expected) {
    if (size_t at = line.find("BASE"); at != std::string::npos) line.replace(at, 4, DefaultBase());
    expected.push_back(line);
  }
  EXPECT_EQ(journal, expected);
  EXPECT_FALSE(Backend().isLoggedIn);
}

INSTANTIATE_TEST_SUITE_P(
    Replies, BareTitleData,
    ::testing::Values(
        TitleDataCase{"NewerVersionFirst",
                      R"({"Data":{"version":"8","ktext":"c2stdGVzdA==","model":"m1"}})",
                      {"update needed", "settled: key sk-test, model m1 at BASE"}},
        TitleDataCase{"SameVersion",
                      R"({"Data":{"version":"7","model":"m1"}})",
                      {"settled: key (none), model m1 at BASE"}},
        TitleDataCase{"ModelServiceNamed",
                      R"({"Data":{"model":"m2","llmBaseUrl":"http://model.invalid"}})",
                      {"settled: key (none), model m2 at http://model.invalid"}},
        // A key that is no Base64 ends the handling: what came before it stays raised, nothing
        // settles and no client is to be made.
        TitleDataCase{
            "BadKeyEndsTheReply", R"({"Data":{"version":"9","ktext":"*"}})", {"update needed"}},
        TitleDataCase{"Refused", std::nullopt, {"settled: nothing came"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(BareBackendSession, LoggedInIsRaisedOnceJustBeforeTheMarkIsSet) {
  LogIn();
  backend->Answer("GetTitleData", R"({"Data":{"model":"m1"}})");
  backend->Answer("ExecuteCloudScript",
                  R"({"FunctionResult":{"currentTime":"2026-12-31T10:00:00Z"}})");
  ASSERT_TRUE(backend->Asked("GetAccountInfo"));
  EXPECT_FALSE(Backend().isLoggedIn);
  backend->Answer("GetAccountInfo",
                  R"({"AccountInfo":{"PlayFabId":"P1","TitleInfo":{"DisplayName":"Ann"}}})");
  EXPECT_TRUE(Backend().isLoggedIn);
  EXPECT_EQ(journal, (std::vector<std::string>{"settled: key (none), model m1 at " + DefaultBase(),
                                               "logged in"}));
  // A later server time does not log in again.
  Backend().GetTimeFromServer();
  backend->Answer("ExecuteCloudScript",
                  R"({"FunctionResult":{"currentTime":"2026-12-31T10:01:00Z"}})");
  EXPECT_FALSE(backend->Asked("GetAccountInfo"));
  EXPECT_EQ(journal.size(), 2u);
  // Nothing of the screen was looked up on the way.
  EXPECT_EQ(rt.SurvivorRoot().FindChild("(singleton) UIManager"), nullptr);
  EXPECT_EQ(rt.SurvivorRoot().FindChild("(singleton) StreamResponse"), nullptr);
}

}  // namespace
