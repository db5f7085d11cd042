/*
 * Drives the running app with console lines and checks its side effects: the analytics log on
 * disk, push tokens passed on to install attribution, and the review card. The main fixture puts
 * recording services into the runtime and connects a client, and its Ask helper sends a question
 * and waits until another can be sent. Results are read back from the recorders, the last log line
 * or console output. Two tests make a step fail, with an unwritable log and a refusing store, and
 * check that the app carries on.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "AppFixture.h"
#include "app/chat/UIManager.h"
#include "app/core/AppServices.h"
#include "app/engagement/AnalyticsEvents.h"
#include "app/engagement/FirebaseManager.h"
#include "app/engagement/ReviewCard.h"
#include "engine/log/DebugLog.h"
#include "engine/prefs/PreferenceStore.h"
#include "platform/analytics/Messaging.h"

namespace {

using server::ChatReply;

// A push service that a test drives: it records the subscriptions and delivers tokens.
class RecordingMessaging final : public platform::Messaging {
 public:
  int AddTokenReceived(TokenHandler handler) override {
    // Ids start at 1 and are not reused, so removing an old id twice can't drop a newer handler.
    handlers[++last] = std::move(handler);
    return last;
  }
  void RemoveTokenReceived(int subscription) override { handlers.erase(subscription); }
  void Deliver(const std::string& token) {
    // Delivery walks a copy, so a handler may add or remove subscriptions without breaking the
    // loop. One removed midway still gets this token.
    auto copy = handlers;
    for (auto& [id, handler] : copy) handler(this, platform::TokenReceivedEventArgs{token});
  }
  std::map<int, TokenHandler> handlers;
  int last = 0;
};

class RecordingAttribution final : public platform::InstallAttribution {
 public:
  void SetDeviceToken(const std::string& token) override { tokens.push_back(token); }
  std::vector<std::string> tokens;
};

class Engagement : public AppFixture {
 protected:
  void SetUp() override {
    AppFixture::SetUp();
    ConnectClient();
    Run("wait 5");
  }
  void BeforeStart() override {
    host->runtime().services.messaging = &messaging;
    host->runtime().services.attribution = &attribution;
  }

  UIManager& Ui() { return *UIManager::Instance(); }
  FirebaseManager* Firebase() { return host->runtime().FindFirstActive<FirebaseManager>(); }

  // Returns once the send button is interactable again, which stands for a finished answer. A
  // failed ASSERT_TRUE leaves only this helper, not the test that called it.
  void Ask(const std::string& question) {
    ChatReply reply;
    reply.text = "Answer to " + question;
    standIn.Endpoint().SetReply(reply);
    Run("set inputText " + question + "\nclick sendMessageButton\n");
    ASSERT_TRUE(RunUntil([&] { return Ui().sendMessageButton->interactable; }));
  }

  // Gives what follows the first space of the last log line. A missing or empty log, or a last
  // line without a space, gives an empty string.
  std::string LastEvent() {
    std::ifstream in(dataDir + "/analytics.log");
    std::string line, last;
    while (std::getline(in, line)) last = line;
    size_t space = last.find(' ');
    return space == std::string::npos ? std::string() : last.substr(space + 1);
  }

  RecordingMessaging messaging;
  RecordingAttribution attribution;
};

TEST_F(Engagement, HandlersLogTheirEventsLast) {
  struct Case {
    std::string lines, event;
  };
  Ask("hello");
  for (const Case& c : {
           Case{"click RegenerateResponse", "question_page_regenerate_clicked"},
           Case{"click OnClickCopy", "question_page_copy_clicked"},
           Case{"click OnClickSetting", "setting_btn_clicked"},
       }) {
    ASSERT_TRUE(RunUntil([&] { return Ui().sendMessageButton->interactable; }));
    Run(c.lines + "\n");
    // Only the last line is compared, so an event logged after the expected one by the same click
    // would fail here.
    EXPECT_EQ(LastEvent(), c.event) << c.lines;
    Run("wait 1\nclick OnClickCloseSetting\nwait 1");
  }
}

TEST(AnalyticsEvents, ComputedNames) {
  EXPECT_EQ(events::SuggestionClicked("Food", 2), "FoodqFood2");
  EXPECT_EQ(events::SuggestionClicked("General", 0), "GeneralqGeneral0");
  EXPECT_EQ(events::FlagClicked("ar"), "setting_flag_clicked_ar");
}

TEST_F(Engagement, PersonaTextBuiltFromSceneTextStaysOneLogLine) {
  // The tag and the "Model: " prefix must go and the line break must become an underscore. Were
  // the break written as it is, the last log line would be "Line", which has no space, and
  // LastEvent would return an empty string.
  Ui().currentModelText->SetText("<c=Title>Model: Evil\nLine");
  Ask("hi");
  EXPECT_EQ(LastEvent(), "Evil_Line");
}

TEST_F(Engagement, DependencyCheckStoresTheAppAndHandsTokensToAttributionOnce) {
  ASSERT_TRUE(RunUntil([&] { return Firebase() && Firebase()->app; }));
  EXPECT_EQ(Firebase()->app, host->runtime().services.analytics);
  ASSERT_EQ(messaging.handlers.size(), 1u);
  messaging.Deliver("token-1");
  EXPECT_EQ(attribution.tokens, std::vector<std::string>{"token-1"});

  // A reloaded scene subscribes its own manager in place of the old one.
  host->runtime().ReloadScene();
  ASSERT_TRUE(RunUntil([&] { return Firebase() && Firebase()->app; }));
  // Still one handler means that the old manager's subscription went with its scene; with two,
  // token-2 would be recorded twice below.
  EXPECT_EQ(messaging.handlers.size(), 1u);
  messaging.Deliver("token-2");
  EXPECT_EQ(attribution.tokens, (std::vector<std::string>{"token-1", "token-2"}));
}

class EngagementWithoutAnalytics : public Engagement {
 protected:
  // A folder where the log should be: the log cannot be written.
  void SeedDataFolder() override {
    std::filesystem::create_directories(dataDir + "/analytics.log");
  }
  void BeforeStart() override {
    Engagement::BeforeStart();
    // Capturing begins before the app starts, so an error logged during startup is caught too.
    capture = std::make_unique<engine::DebugLog::Capture>();
  }
  std::unique_ptr<engine::DebugLog::Capture> capture;
};

TEST_F(EngagementWithoutAnalytics, UnwritableLogLeavesTheAppUnsetWithOneErrorLine) {
  ASSERT_TRUE(RunUntil([&] { return capture->Contains("Could not resolve"); }));
  int lines = 0;
  for (auto& entry : capture->Entries())
    if (entry.message.find("Could not resolve") != std::string::npos) {
      ++lines;
      EXPECT_EQ(entry.level, engine::DebugLog::Level::Error);
      EXPECT_EQ(entry.message, "Could not resolve all Firebase dependencies: UnavailableOther");
    }
  EXPECT_EQ(lines, 1);
  // With the check failed, the app stays null and no token handler is subscribed either.
  EXPECT_EQ(Firebase()->app, nullptr);
  EXPECT_TRUE(messaging.handlers.empty());
  // The app goes on.
  Ask("still here?");
  EXPECT_FALSE(Ui().responseText->Text().empty());
}

TEST_F(Engagement, EveryThirdAnswerLaunchesAReviewFlowAndTheCardShowsOnceADay) {
  const std::string store = AppServices::Current().config.storePage;
  for (int answer = 1; answer <= 6; ++answer) {
    Ask("question " + std::to_string(answer));
    // Integer division gives the launches so far: 0 for answers 1 and 2, 1 for 3 to 5, and 2 for
    // 6.
    int expected = answer / 3;
    EXPECT_EQ(Run("reviews\n"), std::to_string(expected) + "\n") << answer;
    // The card comes with the first flow only; the second, the same day, shows nothing.
    EXPECT_EQ(Run("active ReviewPanel\n"), answer >= 3 && answer < 6 ? "1\n" : "0\n") << answer;
    // The card from answer 3 is left open until here. Closing it now lets answer 6 show that the
    // second flow is counted without bringing the card back.
    if (answer == 5) {
      EXPECT_EQ(Run("text Canvas/ReviewPanel/Card/Title\n"), "Enjoying Tulvor AI?\n");
      Run("click OnClickRate\nwait 0.6");
      EXPECT_EQ(Run("opened\nactive ReviewPanel\n"), store + "\n0\n");
    }
  }
  // A day after it was last shown, the card may come again; Not now closes it.
  std::ofstream(ReviewCard::StampFile())
      << (std::chrono::duration_cast<std::chrono::seconds>(
              host->runtime().clock().WallNow().time_since_epoch())
              .count() -
          ReviewCard::kMinimumSecondsBetween)
      << "\n";
  // The stamp now lies exactly the minimum gap in the past, and the ninth answer brings the third
  // launch.
  for (int answer = 7; answer <= 9; ++answer) Ask("question " + std::to_string(answer));
  EXPECT_EQ(Run("reviews\nactive ReviewPanel\n"), "3\n1\n");
  Run("click OnClickNotNow\nwait 0.6");
  // The one opened page is still the one from the Rate click, so Not now opened nothing.
  EXPECT_EQ(Run("active ReviewPanel\nopened\n"), "0\n" + store + "\n");
}

// A store that refuses the request: the routine ends without launching anything.
class RefusingStore final : public platform::ReviewManager {
 public:
  // The count lives in the test, so it can be read whatever becomes of the manager that the
  // factory hands out.
  explicit RefusingStore(int* launches) : launches_(launches) {}
  std::shared_ptr<platform::ReviewOperation<platform::ReviewInfo>> RequestReviewFlow() override {
    auto op = std::make_shared<platform::ReviewOperation<platform::ReviewInfo>>();
    // The operation is already complete when it is returned, so the caller meets the error without
    // any waiting.
    op->Complete(platform::ReviewErrorCode::StoreNotFound);
    return op;
  }
  std::shared_ptr<platform::ReviewOperation<platform::ReviewLaunched>> LaunchReviewFlow(
      const platform::ReviewInfo&) override {
    ++*launches_;
    return std::make_shared<platform::ReviewOperation<platform::ReviewLaunched>>();
  }

 private:
  int* launches_;
};

TEST_F(Engagement, AReviewRequestErrorEndsSilently) {
  int launches = 0;
  AppServices::Current().makeReviewManager = [&] {
    return std::make_unique<RefusingStore>(&launches);
  };
  engine::DebugLog::Capture capture;
  // Starting from 2, a single question makes the third and reaches the store request. Without
  // this, zero launches would say nothing about the refusal.
  host->runtime().services.prefs->SetInt("questionCount", 2);
  Ask("one");
  Run("frames 2");
  EXPECT_EQ(launches, 0);
  // The streamed message is evaluated only when the check fails, so front() is not called on an
  // empty list.
  EXPECT_EQ(capture.Count(), 0u) << capture.Messages().front();
  EXPECT_EQ(Run("active ReviewPanel\n"), "0\n");
}

}  // namespace
