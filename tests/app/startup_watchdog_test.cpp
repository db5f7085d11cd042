/*
 * Drives the app through text commands to check what it shows and when it reloads: during a slow
 * or impossible login, when the connection drops and returns, and on resuming after a pause.
 * StartUp puts a recording client between the app and its backend before the app starts, so tests
 * can hold transfers back or read which calls were made. The other fixtures use AppFixture's own
 * setup. A reload destroys scene objects, so tests keep a Ref where they need to see that happen,
 * and compare SceneLoadCount before and after.
 */
#include <gtest/gtest.h>

#include <map>
#include <mutex>
#include <regex>

#include "AppFixture.h"
#include "app/chat/UIManager.h"
#include "app/core/AppServices.h"
#include "app/engagement/GameManager.h"
#include "app/engagement/InternetConnection.h"
#include "engine/log/DebugLog.h"
#include "engine/prefs/PreferenceStore.h"
#include "engine/widgets/Animator.h"
#include "platform/http/GatedHttpClient.h"
#include "platform/playfab/PlayFabClient.h"
#include "server/backend/LocalBackend.h"

namespace {

PlayfabController& Controller() { return *PlayfabController::Instance(); }
UIManager& Ui() { return *UIManager::Instance(); }

// Records every transfer the backend client starts, then hands it on.
class RecordingHttp final : public platform::HttpClient {
 public:
  explicit RecordingHttp(std::shared_ptr<platform::HttpClient> inner) : inner_(std::move(inner)) {}
  platform::TransferId Start(platform::HttpRequest request, DataCallback onData,
                             DoneCallback onDone) override {
    // Keeps the last path segment without its query: a URL ending in "/Client/Login?x=1" is
    // recorded as "Login", then a space and the body.
    std::string operation = request.url.substr(request.url.rfind('/') + 1);
    operation = operation.substr(0, operation.find('?'));
    calls.push_back(operation + " " + request.body);
    // The caller needs an id at once, but the inner client gives its own only when the transfer
    // starts. So ids are numbered here and started_ maps them to the inner ones.
    const platform::TransferId id = ++lastId_;
    // Each transfer goes through the queue, even when nothing is held, so there is one path to the
    // inner client. The request is moved from here on, which is why it is recorded above.
    held_.push_back({id, std::move(request), std::move(onData), std::move(onDone)});
    if (!holding) Release();
    return id;
  }
  void Cancel(platform::TransferId id) override {
    // A transfer still in the queue is dropped and never reaches the inner client; one already
    // started is cancelled under its inner id.
    std::erase_if(held_, [id](const Held& h) { return h.id == id; });
    if (auto it = started_.find(id); it != started_.end()) inner_->Cancel(it->second);
  }
  void Pump() override {
    // Clearing the holding flag sends nothing by itself: the queue goes out at the next Pump or
    // Start.
    if (!holding) Release();
    inner_->Pump();
  }
  // Held transfers count as running, so a caller sees them as unfinished rather than gone.
  int Running() const override { return inner_->Running() + static_cast<int>(held_.size()); }
  std::vector<std::string> calls;
  // While set, transfers wait before they start (a backend that is slow to answer).
  bool holding = false;

 private:
  struct Held {
    platform::TransferId id;
    platform::HttpRequest request;
    DataCallback onData;
    DoneCallback onDone;
  };
  void Release() {
    // The queue is emptied before anything starts, so a callback that calls Start again adds to
    // held_ without disturbing this loop.
    std::vector<Held> due = std::move(held_);
    held_.clear();
    for (Held& h : due)
      started_[h.id] =
          inner_->Start(std::move(h.request), std::move(h.onData), std::move(h.onDone));
  }
  std::shared_ptr<platform::HttpClient> inner_;
  platform::TransferId lastId_ = 0;
  std::vector<Held> held_;
  std::map<platform::TransferId, platform::TransferId> started_;
};

// The app with its backend calls recorded, not waiting for the login.
class StartUp : public AppFixture {
 protected:
  bool WaitsForLogin() override { return false; }
  void BeforeStart() override {
    auto* network = host->services().network;
    // The recorder wraps the gated client, not the other way round, so calls made with no network
    // are recorded too.
    http = std::make_shared<RecordingHttp>(std::make_shared<platform::GatedHttpClient>(
        platform::MakeCurlHttpClient(), [network] { return network->IsReachable(); }));
    platform::PlayFabSettings settings;
    settings.baseUrl = host->embeddedBackend()->BaseUrl();
    settings.titleId = host->embeddedBackend()->TitleId();
    client = std::make_unique<platform::PlayFabClient>(http, settings);
    host->services().playfab = client.get();
    // The pump and the services hold plain pointers, so the fixture must keep the client alive for
    // as long as the runtime can run a frame.
    host->runtime().AddFramePump([c = client.get()] {
      c->Pump();
      return true;
    });
    // Capturing begins here, before the app starts, so the log counts in the tests leave out lines
    // written earlier in the setup.
    log.emplace();
    if (StartsOffline()) Run("network off");
  }
  void TearDown() override {
    StopApp();  // the runtime and its pump go before the client
    client.reset();
    AppFixture::TearDown();
  }
  virtual bool StartsOffline() { return false; }

  // A Ref whose object is gone counts as inactive, so a condition may be polled across a reload.
  bool Active(const engine::Ref<engine::SceneObject>& o) { return o && o->ActiveSelf(); }

  std::shared_ptr<RecordingHttp> http;
  std::unique_ptr<platform::PlayFabClient> client;
  std::optional<engine::DebugLog::Capture> log;
};

TEST_F(StartUp, ChatPanelNeverBeforeLoginNorSoonerThanTheSplashWaits) {
  // A backend slow to answer: the login ends well after the splash's own waits.
  http->holding = true;
  ASSERT_TRUE(RunUntil([&] { return host->runtime().Time() > 4; }));
  EXPECT_FALSE(Controller().isLoggedIn);
  EXPECT_FALSE(Active(Ui().ChatPanel)) << "shown before the login";
  EXPECT_TRUE(Active(Ui().LoadingPanel));
  http->holding = false;
  // Negative means not seen yet. The condition below runs many times, but only the first sighting
  // of the chat panel sets the time and checks that the login was already done at that moment.
  double chatShown = -1;
  ASSERT_TRUE(RunUntil([&] {
    bool chat = Active(Ui().ChatPanel);
    if (chat && chatShown < 0) {
      chatShown = host->runtime().Time();
      EXPECT_TRUE(Controller().isLoggedIn);
    }
    return chat && !Active(Ui().LoadingPanel);
  }));
  EXPECT_GT(chatShown, 4);
  EXPECT_TRUE(Controller().isLoggedIn);
}

TEST_F(StartUp, ReadyOnlyOnceATapReachesTheScreen) {
  // The set and click commands print nothing: "ok" answers ready, and the empty line is the input
  // field, cleared by the sending.
  EXPECT_EQ(Run("ready 10\nset inputText Hello?\nclick sendMessageButton\ntext inputText\n"),
            "ok\n\n")
      << "the question is sent by the first tap after ready";
}

class OfflineStart : public StartUp {
 protected:
  bool StartsOffline() override { return true; }
};

TEST_F(OfflineStart, OnlyTheTwoLoginsFailThenTheWatchdogReloadsWhenTheConnectionReturns) {
  ASSERT_TRUE(RunUntil([&] { return http->calls.size() >= 2 && log->Count() >= 1; }));
  // A further thirty seconds offline would expose any retry, as the call count must still be two.
  Run("wait 30");
  ASSERT_EQ(http->calls.size(), 2u);
  // Searching backwards from position 0 can match only there, so this is a test for a prefix.
  EXPECT_EQ(http->calls[0].rfind("LoginWithAndroidDeviceID ", 0), 0u);
  // The first login asks for an existing account only; the second, made after it fails, may create
  // one.
  EXPECT_NE(http->calls[0].find("\"CreateAccount\":false"), std::string::npos) << http->calls[0];
  EXPECT_EQ(http->calls[1].rfind("LoginWithAndroidDeviceID ", 0), 0u);
  EXPECT_NE(http->calls[1].find("\"CreateAccount\":true"), std::string::npos) << http->calls[1];
  // One line: the account-creating login's error; the device login writes none.
  EXPECT_EQ(log->Count(), 1u) << ::testing::PrintToString(log->Messages());
  EXPECT_FALSE(Controller().isLoggedIn);
  EXPECT_EQ(Controller().myID, "");
  // The user name is there although no login succeeded, so it does not depend on the server's
  // answer.
  EXPECT_EQ(Controller().UserName.size(), 14u);
  EXPECT_EQ(Run("active NoConnectionPanel\nactive LoadingPanel\nactive ChatPanel\n"
                "active LoginProblem\npref NickName\n"),
            "1\n1\n0\n0\n\n");
  auto* animator = Ui().NoConnectionPanel->GetComponent<engine::Animator>();
  EXPECT_FALSE(animator->GetBool("Close"));
  // Drawn above the loading panel, where its retry can be reached.
  EXPECT_GT(Ui().NoConnectionPanel->SiblingIndex(), Ui().LoadingPanel->SiblingIndex());

  // The connection returns: the panel closes after its animation and the scene reloads.
  int loads = host->runtime().SceneLoadCount();
  Run("network on\nframes 2");
  EXPECT_TRUE(InternetConnection::Instance()->cWorking);
  // The animator belongs to the scene that is about to be reloaded, so this is the last point at
  // which the plain pointer may be used.
  EXPECT_TRUE(animator->GetBool("Close"));
  Run("wait 0.55");
  EXPECT_EQ(host->runtime().SceneLoadCount(), loads + 1);
  EXPECT_EQ(Run("active NoConnectionPanel\nactive LoadingPanel\n"), "0\n1\n");
  ASSERT_TRUE(RunUntil([&] { return Controller().isLoggedIn && Active(Ui().ChatPanel); }));
  EXPECT_FALSE(Controller().myID.empty());
  // Two calls were made offline, so more than four in all means at least three came after the
  // reload.
  EXPECT_GT(http->calls.size(), 4u);
}

class Watchdog : public AppFixture {};

TEST_F(Watchdog, LosingTheConnectionAfterLoginClosesThePanelWithoutAReload) {
  EXPECT_EQ(Run("ready 10\n"), "ok\n");
  EXPECT_EQ(Run("active LoadingPanel\nactive ChatPanel\n"), "0\n1\n");
  int loads = host->runtime().SceneLoadCount();
  // Would become null if a reload destroyed the controller, which the last check rules out.
  engine::Ref<PlayfabController> controller(Controller());
  auto* panel = Ui().NoConnectionPanel.Get();
  auto* animator = panel->GetComponent<engine::Animator>();
  panel->Child(1)->transform.scale = {0.5f, 0.5f};  // as the closing animation leaves it

  Run("network off\nframes 2");
  EXPECT_TRUE(panel->ActiveSelf());
  EXPECT_FALSE(animator->GetBool("Close"));
  // A flicker while the panel closes: still one closing, and the panel comes back after it.
  Run("network on\nframes 2\nnetwork off\nframes 2\nnetwork on\nwait 0.2");
  EXPECT_TRUE(InternetConnection::Instance()->cWorking);
  EXPECT_TRUE(panel->ActiveSelf());
  Run("wait 0.4");
  EXPECT_FALSE(InternetConnection::Instance()->cWorking);
  EXPECT_FALSE(panel->ActiveSelf());
  EXPECT_FLOAT_EQ(panel->Child(1)->transform.scale.x, 1);
  EXPECT_FLOAT_EQ(panel->Child(1)->transform.scale.y, 1);
  EXPECT_EQ(host->runtime().SceneLoadCount(), loads);
  EXPECT_NE(controller.Get(), nullptr);
}

// Pause bookkeeping, on the manual clock.
struct PauseCase {
  // Becomes part of the test's name, where gtest accepts only letters, digits and underscores.
  const char* name;
  double seconds;
  bool reloads;
};
// gtest finds this through the argument's namespace and prints the case name in place of the raw
// bytes.
void PrintTo(const PauseCase& c, std::ostream* os) { *os << c.name; }

class Pause : public AppFixture, public ::testing::WithParamInterface<PauseCase> {};

TEST_P(Pause, ReloadsOnlyAfterMoreThanFiveMinutes) {
  Run("wait 3");
  int loads = host->runtime().SceneLoadCount();
  engine::Ref<UIManager> before(Ui());
  Run("pause");
  // Local date and time, the same in every language.
  std::string stored = Run("pref PauseTime\n");
  EXPECT_TRUE(std::regex_match(stored, std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}\n)")))
      << stored;
  // The command's answer ends in a newline that is not part of the stored value, so it is cut off
  // before parsing.
  auto parsed = GameManager::ParsePauseTime(stored.substr(0, stored.size() - 1));
  ASSERT_TRUE(parsed);
  // The stored text has three decimals, so anything finer than a millisecond is lost.
  EXPECT_LE(std::chrono::abs(*parsed - host->manualClock()->WallNow()),
            std::chrono::milliseconds(1));

  Run("wait " + std::to_string(GetParam().seconds) + "\nresume\nframes 1");
  EXPECT_EQ(Run("loads\n"), std::to_string(loads + (GetParam().reloads ? 1 : 0)) + "\n");
  // The Ref dies exactly when the scene was reloaded, which confirms the load count by a second
  // route.
  EXPECT_EQ(before.Get() == nullptr, GetParam().reloads);
}

// One second on either side of the 300 second limit; the limit itself is tested to the millisecond
// further down.
INSTANTIATE_TEST_SUITE_P(Seconds, Pause,
                         ::testing::Values(PauseCase{"Brief", 299, false},
                                           PauseCase{"Long", 301, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// Resumes with a given "PauseTime" (nullopt: none stored), made from the wall-clock time of the
// resume, and tells whether the scene reloaded.
class PauseTimeText : public AppFixture {
 protected:
  using WallTime = std::chrono::system_clock::time_point;
  // The pause stores a time of its own, so the replacement is written after it. The text comes
  // from a function because the time of the resume is known only once the clock has been advanced.
  bool ResumeReloads(const std::function<std::optional<std::string>(WallTime)>& pauseTime,
                     double secondsAway) {
    Run("wait 1\npause");
    host->manualClock()->Advance(secondsAway);
    auto& prefs = *host->runtime().services.prefs;
    if (auto text = pauseTime(host->manualClock()->WallNow()))
      prefs.SetString("PauseTime", *text);
    else
      prefs.DeleteKey("PauseTime");
    int loads = host->runtime().SceneLoadCount();
    Run("resume\nframes 1");
    return host->runtime().SceneLoadCount() != loads;
  }
  static std::function<std::optional<std::string>(WallTime)> Text(std::optional<std::string> t) {
    return [t](WallTime) { return t; };
  }
  static std::function<std::optional<std::string>(WallTime)> Before(std::chrono::milliseconds ago) {
    return [ago](WallTime now) { return GameManager::FormatPauseTime(now - ago); };
  }
};

TEST_F(PauseTimeText, UnreadableOrMissingNeverReloads) {
  engine::DebugLog::Capture log;
  // Each absence is 400 seconds, well past the limit, so only the unreadable text can be what
  // prevents the reload.
  for (const char* text : {"23/12/2026 14:05:06", "2026-12-23T14:05:06", "yesterday", ""})
    EXPECT_FALSE(ResumeReloads(Text(std::string(text)), 400)) << text;
  EXPECT_TRUE(log.Contains("PauseTime could not be read: 23/12/2026 14:05:06"));
  EXPECT_FALSE(ResumeReloads(Text(std::nullopt), 400));
  // The stored form itself is read back.
  EXPECT_TRUE(ResumeReloads(Before(std::chrono::seconds(400)), 0));
}

TEST_F(PauseTimeText, ExactlyFiveMinutesDoesNotReloadAndOneMillisecondMoreDoes) {
  EXPECT_FALSE(ResumeReloads(Before(std::chrono::seconds(300)), 0));
  EXPECT_TRUE(ResumeReloads(Before(std::chrono::milliseconds(300001)), 0));
}

}  // namespace
