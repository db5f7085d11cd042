/*
 * Checks how long the runtime says its loop may rest between frames, and that decorative particles
 * stop asking for frames once activity is over or less motion is wanted. Each test loads a scene,
 * steps the manual clock by sixtieths of a second and reads RestSeconds, so a rest is compared as
 * a number and not waited out. Noted activity holds the rest at zero for kSettleFrames frames, so
 * the tests step past those before they expect a positive rest.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "engine/routine/Routine.h"
#include "engine/widgets/ParticleEffect.h"
#include "tests/engine/runtime_fixture.h"

namespace engine::testing {
namespace {

// What one component does in its frames, and how long the loop may then rest.
struct RestCase {
  std::string name;
  std::function<void(Probe&)> setUp;  // run once, in the component's first frame
  std::function<void(Probe&)> everyFrame;
  // Zero in both bounds means that the loop must not rest at all.
  double restAtMost;   // seconds, after the settling frames
  double restAtLeast;  // seconds
};
// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// RestCase; a failure then prints the case's name and not its raw bytes.
void PrintTo(const RestCase& c, std::ostream* out) { *out << c.name; }

// The TEST_F tests below share this fixture but run without a parameter, so they must not call
// GetParam.
class RuntimeRestTest : public RuntimeTest, public ::testing::WithParamInterface<RestCase> {};

TEST_P(RuntimeRestTest, RestsOnlyUntilTheNextFrameSomethingNeeds) {
  const RestCase& c = GetParam();
  Probe* probe = nullptr;
  rt.LoadScene(
      [&](SceneObject& root) { probe = &root.AddChild("P").AddComponent<Probe>(log, "p"); });
  bool first = true;
  // Set before the first Step so that setUp falls in the first frame. The locals it captures by
  // reference are alive in every Step of this test.
  probe->onUpdate = [&](Probe& p) {
    if (first && c.setUp) c.setUp(p);
    first = false;
    if (c.everyFrame) c.everyFrame(p);
  };
  Step(Runtime::kSettleFrames + 2);
  EXPECT_LE(rt.RestSeconds(), c.restAtMost + 1e-9);
  EXPECT_GE(rt.RestSeconds(), c.restAtLeast - 1e-9);
}

// Each wait begins in the first of kSettleFrames + 2 frames, so part of it is over when the rest
// is read. The lower bounds allow seven frames for that: a wait of 0.3 s must leave at least 0.3 -
// 7/60, about 0.183 s, and one of 0.2 s about 0.083 s.
INSTANTIATE_TEST_SUITE_P(
    Waits, RuntimeRestTest,
    ::testing::Values(
        RestCase{"NothingWaitsRestsTheLongestRest", nullptr, nullptr, Runtime::kMaxRestSeconds,
                 Runtime::kMaxRestSeconds - 2 * kFrame},
        RestCase{"RoutineWaitingSecondsRestsUntilItsTime",
                 [](Probe& p) { p.StartRoutine([]() -> Routine { co_await Seconds(0.3); }()); },
                 nullptr, 0.3, 0.3 - 7 * kFrame},
        RestCase{"RoutineWaitingFramesNeverRests",
                 [](Probe& p) {
                   // The lambda object is a temporary that is gone before the coroutine resumes,
                   // so it must capture nothing.
                   p.StartRoutine([]() -> Routine {
                     for (;;) co_await NextFrame();
                   }());
                 },
                 nullptr, 0, 0},
        RestCase{"RoutineWaitingAConditionNeverRests",
                 [](Probe& p) {
                   p.StartRoutine([]() -> Routine { co_await Until([] { return false; }); }());
                 },
                 nullptr, 0, 0},
        RestCase{"KeptAwakeNeverRests", nullptr, [](Probe& p) { p.runtime().KeepAwake(); }, 0, 0},
        RestCase{"WakeAtRestsUntilThatTime",
                 [](Probe& p) { p.runtime().WakeAt(p.runtime().Time() + 0.2); }, nullptr, 0.2,
                 0.2 - 7 * kFrame}),
    [](const ::testing::TestParamInfo<RestCase>& info) { return info.param.name; });

TEST_F(RuntimeRestTest, SettlesAFewFramesAfterABusyOneAndAPostEndsTheRest) {
  rt.LoadScene([](SceneObject&) {});
  Step(Runtime::kSettleFrames + 1);
  EXPECT_GT(rt.RestSeconds(), 0);
  rt.NoteActivity();
  for (int i = 0; i < Runtime::kSettleFrames; ++i) {
    Step();
    EXPECT_EQ(rt.RestSeconds(), 0) << "settling frame " << i;
  }
  Step();
  EXPECT_GT(rt.RestSeconds(), 0);

  rt.Post([] {});
  // The waiting post alone brings the rest to zero, without any noted activity.
  EXPECT_EQ(rt.RestSeconds(), 0);
  EXPECT_TRUE(rt.WaitForPost(10));  // returns at once
  Step();
  EXPECT_FALSE(rt.WaitForPost(0.001));
}

TEST_F(RuntimeRestTest, DecorationRestsAfterTheLastActivityAndResumesOnTheNext) {
  ParticleEffect* stars = nullptr;
  rt.LoadScene([&](SceneObject& root) {
    auto& o = root.AddChild("Stars");
    o.transform = RectTransform::At({0, 0}, {0, 0}, {300, 300}, {0, 0});
    stars = &o.AddComponent<ParticleEffect>();
    // Ten steps a second is one every six frames, so the 30 frames below leave room for about
    // five.
    stars->maxStepsPerSecond = 10;
    stars->restAfterSeconds = 2;
  });
  Step(30);
  const uint64_t moving = stars->Generation();
  EXPECT_GT(moving, 0u);
  // Between its steps it asks only for the frame of the next one.
  EXPECT_GT(rt.RestSeconds(), 0);
  EXPECT_LE(rt.RestSeconds(), 0.1 + 1e-9);

  // With the 30 frames before, this makes 3 s since the load, beyond the 2 s of restAfterSeconds.
  // The 120 frames after it would hold about 20 steps if the effect still moved.
  Step(150);  // past the rest time with nothing happening
  const uint64_t resting = stars->Generation();
  Step(120);
  EXPECT_EQ(stars->Generation(), resting);
  EXPECT_NEAR(rt.RestSeconds(), Runtime::kMaxRestSeconds, 2 * kFrame);

  rt.NoteActivity();
  Step(30);
  EXPECT_GT(stars->Generation(), resting);
}

// Who asks for less motion: the user (the environment, the console) or the desktop.
class ReducedMotionAsker : public RuntimeTest, public ::testing::WithParamInterface<bool> {
 protected:
  // Returns a reference, so the test sets and later clears the same flag.
  bool& Ask() { return GetParam() ? rt.desktopReducedMotion : rt.reducedMotion; }
};

TEST_P(ReducedMotionAsker, DecorationHoldsStillWhateverTheActivity) {
  ParticleEffect* stars = nullptr;
  // Set before the scene loads, so that the effect's first frame already runs under it.
  Ask() = true;
  rt.LoadScene([&](SceneObject& root) {
    auto& o = root.AddChild("Stars");
    o.transform = RectTransform::At({0, 0}, {0, 0}, {300, 300}, {0, 0});
    stars = &o.AddComponent<ParticleEffect>();
    stars->maxStepsPerSecond = 10;
    stars->restAfterSeconds = 2;
  });
  Step();
  const uint64_t still = stars->Generation();
  EXPECT_FALSE(stars->Particles().empty());  // the prewarmed field is there, and stays put
  for (int i = 0; i < 60; ++i) {
    rt.NoteActivity();
    Step();
  }
  EXPECT_EQ(stars->Generation(), still);
  // It asks for no frames of its own: once the activity is over, the loop rests.
  Step(Runtime::kSettleFrames + 1);
  EXPECT_NEAR(rt.RestSeconds(), Runtime::kMaxRestSeconds, 2 * kFrame);

  Ask() = false;
  rt.NoteActivity();
  Step(30);
  EXPECT_GT(stars->Generation(), still);
}

INSTANTIATE_TEST_SUITE_P(Askers, ReducedMotionAsker, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? "Desktop" : "User";
                         });

}  // namespace
}  // namespace engine::testing
