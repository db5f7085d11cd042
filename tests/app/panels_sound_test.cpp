/*
 * Drives the running app through console taps and waits, then checks panels, animators and sound
 * channels against exact times. Panels begins after start-up with a backend that reports a newer
 * version, while Sounds does not wait for the login, so that it can watch the splash sounds. The
 * helpers look the singletons up on each call, which matters after a restart. Many checks come in
 * pairs, one just before a delay ends and one just after.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>

#include "AppFixture.h"
#include "app/chat/UIManager.h"
#include "app/core/AppServices.h"
#include "app/core/SoundManager.h"
#include "app/settings/SettingsManager.h"
#include "engine/prefs/PreferenceStore.h"
#include "engine/widgets/Animator.h"
#include "engine/widgets/AudioSource.h"

namespace {

UIManager& Ui() { return *UIManager::Instance(); }
SoundManager& Sound() { return *SoundManager::Instance(); }
// The object must be set and carry an Animator; neither is checked here.
engine::Animator& AnimatorOf(engine::Ref<engine::SceneObject>& o) {
  return *o->GetComponent<engine::Animator>();
}

// The app after start-up, with touch input on.
class Panels : public AppFixture {
 protected:
  void SetUp() override {
    AppFixture::SetUp();
    Run("wait 5");
  }
  // The reported version is above the app's own, which brings up the update panel. It applies to
  // all tests of this fixture, not just the one about updating.
  void TuneBackend(server::BackendSettings& settings) override { settings.version = "8"; }
};

TEST_F(Panels, SettingsPanelOpensWithTheStoredSpeedAndClosesHalfASecondAfterItsButton) {
  // Stored before the panel opens, because the slider takes its value from the preferences on
  // opening.
  host->runtime().services.prefs->SetFloat("readSpeed", 1.5f);
  Run("click OnClickSetting");
  auto& animator = AnimatorOf(Ui().SettingPanel);
  EXPECT_EQ(Run("active SettingPanel\n"), "1\n");
  EXPECT_FALSE(animator.GetBool("Close"));
  EXPECT_EQ(animator.CurrentState(), "Setting");
  // No frame is run after the click, so the opening animation must still be at its very start.
  EXPECT_FLOAT_EQ(animator.NormalizedTime(), 0);
  EXPECT_FLOAT_EQ(Ui().SpeechSpeedSlider->Value(), 1.5f);
  EXPECT_EQ(Sound().EffectSource->LastOneShot(), "click");
  std::ifstream analytics(dataDir + "/analytics.log");
  std::stringstream events;
  events << analytics.rdbuf();
  EXPECT_NE(events.str().find("setting_btn_clicked"), std::string::npos);

  // The two waits bracket the half second: at 0.45 s the panel is still up with "Close" set, and
  // at 0.55 s it is gone.
  Run("wait 1\nclick OnClickCloseSetting\nwait 0.45");
  EXPECT_EQ(Sound().EffectSource->LastOneShot(), "back");
  EXPECT_TRUE(animator.GetBool("Close"));
  EXPECT_EQ(Run("active SettingPanel\n"), "1\n");
  Run("wait 0.1");
  EXPECT_EQ(Run("active SettingPanel\n"), "0\n");
}

TEST_F(Panels, UpdatePanelIsUpForANewerVersionAndItsButtonOpensTheStorePage) {
  // Two commands give two replies: "1" for the panel and an empty line, since no page has been
  // opened yet.
  EXPECT_EQ(Run("active forceUpdatePanel\nopened\n"), "1\n\n");
  Run("click OnClickUpdate");
  EXPECT_EQ(Run("opened\n"), AppServices::Current().config.storePage + "\n");
  EXPECT_NE(AppServices::Current().config.storePage.find("/store/apps/details?id="),
            std::string::npos);
}

TEST_F(Panels, ReconnectBouncesThePanelOnlyWhileOffline) {
  auto& animator = AnimatorOf(Ui().NoConnectionPanel);
  // Reachable: nothing happens, not even for a panel that is up.
  Ui().NoConnectionPanel->SetActive(true);
  // Cleared first, so that a true value afterwards could only come from the reconnect call.
  animator.SetBool("Close", false);
  Ui().OnClickReconnect();
  EXPECT_FALSE(animator.GetBool("Close"));
  EXPECT_TRUE(Ui().NoConnectionPanel->ActiveSelf());

  // Offline: "Close" true, and back to false two frames later; the panel stays up.
  Run("network off\nframes 2");
  ASSERT_TRUE(Ui().NoConnectionPanel->ActiveSelf());
  Run("click OnClickReconnect");
  EXPECT_TRUE(animator.GetBool("Close"));
  // Frames are run one by one to pin the length of the pulse: "Close" is still true after the
  // first and false after the second.
  Run("frames 1");
  EXPECT_TRUE(animator.GetBool("Close"));
  Run("frames 1");
  EXPECT_FALSE(animator.GetBool("Close"));
  // Long enough for a delayed closing, like that of the settings panel, to have happened.
  Run("wait 1");
  EXPECT_TRUE(Ui().NoConnectionPanel->ActiveSelf());
}

TEST_F(Panels, AvatarTapsNeverRepeatAndKeepTheTargetOffForTheirAnimation) {
  // For each animation number, the seconds for which the tap target stays off and the sound that
  // goes with it.
  const std::map<int, std::pair<double, std::string>> expected = {
      {1, {1.8, "robot_circle"}}, {2, {1.8, "robot_fly"}}, {3, {3.4, "robot_middle"}}};
  std::map<int, int> seen;
  // No animation has this number, so the first tap passes the comparison with its predecessor.
  int previous = -1;
  auto& target = *Ui().robotAnimator->gameObject().FindChild("OnRobotClicked");
  auto& animator = *Ui().robotAnimator;
  // Makes at least 12 taps to test for repeats, goes on until all three animations have been seen,
  // and gives up at 60. If the third first appears on tap 20, the loop ends there; if on tap 5, it
  // still runs to 12.
  for (int tap = 0; tap < 60 && (seen.size() < 3 || tap < 12); ++tap) {
    // The channels are idle between taps, so the sound goes to the first one.
    Run("wait 1\nclick OnRobotClicked");
    double tapped = host->runtime().Time();
    int number = Ui().previousAnimNumber;
    // Asserted, because expected.at(number) below would throw for an unknown number.
    ASSERT_TRUE(expected.count(number)) << number;
    EXPECT_NE(number, previous);
    previous = number;
    ++seen[number];
    EXPECT_EQ(animator.GetInteger("RobotAnimation"), number);
    EXPECT_EQ(Sound().EffectSource->LastOneShot(), expected.at(number).second);
    EXPECT_FALSE(target.ActiveSelf());
    // A second tap meanwhile cannot reach the inactive target: no new move starts, no sound.
    const int oneShots = Sound().EffectSource->OneShotCount();
    Run("click OnRobotClicked\nframes 2\n");
    EXPECT_EQ(Ui().previousAnimNumber, number);
    EXPECT_EQ(Sound().EffectSource->OneShotCount(), oneShots);
    EXPECT_EQ(animator.GetInteger("RobotAnimation"), number);
    // The parameter is back at 0 half a second after the move began, well before the target
    // returns at 1.8 s or later.
    Run("wait 0.5");
    EXPECT_EQ(animator.GetInteger("RobotAnimation"), 0);
    while (!target.ActiveSelf()) Run("frames 1");
    // Time is advanced by single frames, so the target's return is only known to within a frame.
    // The tolerance is 0.025 s: 1.8 accepts about 1.775 to 1.825.
    EXPECT_NEAR(host->runtime().Time() - tapped, expected.at(number).first, 1.5 / 60);
  }
  EXPECT_EQ(seen.size(), 3u);
}

// The sound channels and the sound switch.
class Sounds : public AppFixture {
 protected:
  // The tests below need the moments right after the start, which waiting for the login would
  // skip.
  bool WaitsForLogin() override { return false; }
  engine::AudioSource& SplashLoop() {
    return *Ui().LoadingPanel->FindChild("splashLoopSound")->GetComponent<engine::AudioSource>();
  }
};

TEST_F(Sounds, OneShotsTakeTheFirstIdleChannelAndOverflowToTheThird) {
  Run("wait 3");
  auto& s = Sound();
  // Listed in the order in which the manager tries them; the third also takes what finds no idle
  // channel.
  engine::AudioSource* channels[] = {s.EffectSource.Get(), s.EffectSource1.Get(),
                                     s.EffectSource2.Get()};
  auto counts = [&] {
    return std::vector<int>{channels[0]->OneShotCount(), channels[1]->OneShotCount(),
                            channels[2]->OneShotCount()};
  };
  // Counts are compared with this starting point, because sounds of the start-up may already have
  // been counted.
  auto base = counts();
  auto added = [&] {
    auto now = counts();
    return std::vector<int>{now[0] - base[0], now[1] - base[1], now[2] - base[2]};
  };
  // No time passes between these calls, so each finds the earlier channels still busy.
  s.PlaySendMessageSound();  // 0.35 s
  s.PlaySendMessageSound();
  s.PlaySendMessageSound();
  EXPECT_EQ(added(), (std::vector<int>{1, 1, 1}));
  for (auto* c : channels) EXPECT_TRUE(c->IsPlaying());
  // All three are busy now, so the click lands on the third, on top of the sound already playing
  // there.
  s.PlayClickSound();
  EXPECT_EQ(added(), (std::vector<int>{1, 1, 2}));
  EXPECT_EQ(channels[2]->LastOneShot(), "click");

  // All idle again: the first channel, though the second is free as well.
  Run("wait 1");
  for (auto* c : channels) EXPECT_FALSE(c->IsPlaying());
  s.PlayBackSound();
  EXPECT_EQ(added(), (std::vector<int>{2, 1, 2}));
  // The first busy, the second free: the second; then the first free again: the first.
  Run("wait 1");
  s.PlaySendMessageSound();
  s.PlayClickSound();
  EXPECT_EQ(added(), (std::vector<int>{3, 2, 2}));
  Run("wait 1");
  // Played directly on the second channel, for 5 s, so that it is the busy one while the first is
  // free. The click must then go to the first.
  channels[1]->PlayOneShot(engine::AudioClip{"long", "", 5});
  s.PlayClickSound();
  EXPECT_EQ(channels[0]->LastOneShot(), "click");
}

TEST_F(Sounds, WithSoundOffNothingPlaysAndTheSplashStaysSilentAtTheNextStart) {
  // Sound on: the splash source starts at creation, the splash loop after 0.8 s, the intro at
  // the hand-over.
  EXPECT_TRUE(Sound().SplashSource->IsPlaying());
  // 0.75 s and then 0.85 s in all lie on either side of the 0.8 s at which the splash loop starts.
  Run("wait 0.75");
  EXPECT_FALSE(SplashLoop().IsPlaying());
  Run("wait 0.1");
  EXPECT_TRUE(SplashLoop().IsPlaying());
  ASSERT_TRUE(RunUntil([] { return Ui().ChatPanel->ActiveSelf(); }));
  EXPECT_TRUE(Sound().RobotIntroSource->IsPlaying());

  auto& s = Sound();
  // The intro has a source of its own, so it is listed beside the three effect channels; otherwise
  // it would never count as heard.
  std::vector<engine::AudioSource*> sources = {s.EffectSource.Get(), s.EffectSource1.Get(),
                                               s.EffectSource2.Get(), s.RobotIntroSource.Get()};
  using Play = void (SoundManager::*)();
  const std::vector<Play> plays = {&SoundManager::PlayClickSound,
                                   &SoundManager::PlaySelectSound,
                                   &SoundManager::PlayBackSound,
                                   &SoundManager::PlaySendMessageSound,
                                   &SoundManager::PlayCaptureSound,
                                   &SoundManager::PlayswitchSound,
                                   &SoundManager::PlaySoundOnSound,
                                   &SoundManager::PlaySoundOffSound,
                                   &SoundManager::PlayRobotAnimCircleSound,
                                   &SoundManager::PlayRobotAnimFlySound,
                                   &SoundManager::PlayRobotAnimMiddleSound,
                                   &SoundManager::PlayStarRecordSound,
                                   &SoundManager::PlayScanSound,
                                   &SoundManager::PlayscanOpenSound,
                                   &SoundManager::PlayStopRecordSound,
                                   &SoundManager::PlayRobotIntroSound};
  // What a sound does to the sources: a one-shot counted on one of them, or one set playing.
  auto heard = [&](Play play) {
    // Stopping everything first means that a source found playing afterwards was started by this
    // very call.
    for (auto* c : sources) c->Stop();
    int oneShots = 0;
    for (auto* c : sources) oneShots += c->OneShotCount();
    (s.*play)();
    bool any = false;
    for (auto* c : sources) any = any || c->IsPlaying();
    // Leaves the count before minus the count after. With 4 before and 5 after that is -1, and any
    // result other than 0 means that a one-shot was played.
    for (auto* c : sources) oneShots -= c->OneShotCount();
    return any || oneShots != 0;
  };
  // With sound on, each is heard on these sources, so silence below means something.
  for (size_t i = 0; i < plays.size(); ++i) EXPECT_TRUE(heard(plays[i])) << "sound " << i;

  // Both are needed: the field silences the running app, while the stored preference is what the
  // next start reads.
  host->runtime().services.prefs->SetInt("soundEnabled", 0);
  SettingsManager::Instance()->soundEnabled = false;
  Run("wait 3");
  for (size_t i = 0; i < plays.size(); ++i) EXPECT_FALSE(heard(plays[i])) << "sound " << i;

  // The next start: no splash source, no splash loop, no intro at the hand-over.
  Restart();
  EXPECT_FALSE(SettingsManager::Instance()->soundEnabled);
  EXPECT_FALSE(Sound().SplashSource->IsPlaying());
  // Past the 0.8 s at which the loop began to play when sound was on.
  Run("wait 1");
  EXPECT_FALSE(SplashLoop().IsPlaying());
  ASSERT_TRUE(RunUntil([] { return Ui().ChatPanel->ActiveSelf(); }));
  EXPECT_FALSE(Sound().RobotIntroSource->IsPlaying());
}

}  // namespace
