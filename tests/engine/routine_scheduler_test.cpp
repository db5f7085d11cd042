/*
 * Checks when routines run, suspend, resume and are torn down, by stepping a Runtime on a manual
 * clock and comparing journal lines, counters and the scheduler's count. The fixture uses up frame
 * 1, so a routine started directly in a test body begins in frame 1 and the next Step is frame 2.
 * Waiting routines resume after the Update hooks of a frame. A lambda coroutine reaches its
 * captures through the closure object, so each body is a named local that has to stay alive for as
 * long as its routine can resume.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>

#include "tests/engine/runtime_fixture.h"

namespace engine::testing {
namespace {

using ::testing::ElementsAre;

// Counts its own destruction, to see that a routine's locals are torn down.
struct Sentinel {
  // Points at a counter in the test body, which must still exist when the routine's frame is
  // destroyed. The struct is built in place and not copied, so each routine holding one adds
  // exactly 1.
  int* destroyed;
  ~Sentinel() { ++*destroyed; }
};

class RoutineTest : public RuntimeTest {
 protected:
  // Runs frame 1 so that Awake, Start and the first Update are over and cleared from the journal.
  // Both probes then have updates == 1, so a hook testing for updates == 2 acts in the test's
  // first Step.
  void SetUp() override {
    rt.LoadScene([&](SceneObject& root) {
      owner = &root.AddChild("Owner").AddComponent<Probe>(log, "owner");
      other = &root.AddChild("Other").AddComponent<Probe>(log, "other");
    });
    Step();
    log.Clear();
  }
  // Frame number as seen by routines.
  std::string At(const std::string& what) { return what + "@" + std::to_string(rt.FrameCount()); }

  Probe* owner = nullptr;
  Probe* other = nullptr;
};

TEST_F(RoutineTest, StartRunsSynchronouslyUpToTheFirstWait) {
  auto body = [this]() -> Routine {
    log.Add("before");
    co_await NextFrame();
    log.Add("after");
  };
  owner->StartRoutine(body());
  EXPECT_THAT(log.lines, ElementsAre("before"));
}

// The routine starts inside owner's Update in frame 2, so start@2 falls between the two Update
// lines. Its waits end in frames 3 and 4, after both probes have updated, and frame 5 shows
// nothing left to resume.
TEST_F(RoutineTest, NextFrameResumesInTheNextFrameNotTheSameOne) {
  auto body = [this]() -> Routine {
    log.Add(At("start"));
    co_await NextFrame();
    log.Add(At("one"));
    co_await NextFrame();
    log.Add(At("two"));
  };
  owner->onUpdate = [&](Probe& self) {
    if (self.updates == 2) self.StartRoutine(body());
  };
  Step(4);
  EXPECT_THAT(log.lines, ElementsAre("owner:Update", "start@2", "other:Update",  //
                                     "owner:Update", "other:Update", "one@3",    //
                                     "owner:Update", "other:Update", "two@4",    //
                                     "owner:Update", "other:Update"));
}

struct SecondsCase {
  const char* name;
  double seconds;
  int frames;  // frames at 1/60 s until the routine resumes
};
void PrintTo(const SecondsCase& c, std::ostream* os) { *os << c.name; }

class SecondsWaitTest : public RoutineTest, public ::testing::WithParamInterface<SecondsCase> {};

// The wait ends in the first frame whose time has reached the target: 0.5 s is 30 frames of 1/60
// s, while 0.51 s is 30.6 frames and so takes 31. A wait of zero still costs one frame.
TEST_P(SecondsWaitTest, ResumesInTheFirstFrameAtLeastThatMuchAppTimeLater) {
  std::uint64_t resumedAt = 0;
  auto body = [&]() -> Routine {
    co_await Seconds(GetParam().seconds);
    resumedAt = rt.FrameCount();
  };
  std::uint64_t startedAt = rt.FrameCount();
  owner->StartRoutine(body());
  Step(GetParam().frames - 1);
  // Zero can stand for "not resumed" because SetUp has already run frame 1, so a real resume
  // records a larger number.
  EXPECT_EQ(resumedAt, 0u) << "resumed early";
  Step();
  EXPECT_EQ(resumedAt, startedAt + static_cast<std::uint64_t>(GetParam().frames));
}

INSTANTIATE_TEST_SUITE_P(Waits, SecondsWaitTest,
                         ::testing::Values(SecondsCase{"Zero", 0, 1},
                                           SecondsCase{"OneFrame", 1.0 / 60, 1},
                                           SecondsCase{"HalfASecond", 0.5, 30},
                                           SecondsCase{"JustOverHalf", 0.51, 31},
                                           SecondsCase{"TwoSeconds", 2.0, 120}),
                         [](const auto& info) { return std::string(info.param.name); });

// The routine starts before any call to Frame, with the clock at 100 s. Counted from zero, the
// wait would be over in the first frame; counted from 100 s it needs 30 frames, so 29 leave it
// pending.
TEST(RoutineClockTest, WaitStartedBeforeTheFirstFrameCountsFromTheClocksTime) {
  Journal log;
  ManualClock clock;
  clock.Advance(100);  // the app has been up a while before the runtime starts
  Runtime rt(clock);
  bool resumed = false;
  Probe* p = nullptr;
  rt.LoadScene([&](SceneObject& root) { p = &root.AddChild("P").AddComponent<Probe>(log, "p"); });
  auto body = [&]() -> Routine {
    co_await Seconds(0.5);
    resumed = true;
  };
  p->StartRoutine(body());
  for (int i = 0; i < 29; ++i) {
    clock.Advance(kFrame);
    rt.Frame();
  }
  EXPECT_FALSE(resumed);
  clock.Advance(kFrame);
  rt.Frame();
  EXPECT_TRUE(resumed);
}

// The co_await itself does not test the condition. Frames 2 to 4 test it once each and find it
// false, frame 5 makes the fourth test and resumes, and the two frames after that add none.
TEST_F(RoutineTest, UntilIsTestedOncePerLaterFrame) {
  bool ready = true;
  int tests = 0;
  auto body = [&]() -> Routine {
    co_await Until([&] {
      ++tests;
      return ready;
    });
    log.Add(At("done"));
  };
  owner->StartRoutine(body());
  EXPECT_EQ(tests, 0) << "a condition that already holds still waits for a frame";
  ready = false;
  Step(3);
  EXPECT_EQ(tests, 3);
  ready = true;
  Step();
  EXPECT_THAT(log.lines, ::testing::Contains("done@5"));
  Step(2);
  EXPECT_EQ(tests, 4);
}

TEST_F(RoutineTest, EndOfFrameResumesInTheSameFrameAfterEveryUpdate) {
  auto body = [this]() -> Routine {
    co_await EndOfFrame();
    log.Add(At("end"));
    // Awaited while frame 2 is already ending, so it has to wait for the end of frame 3; resuming
    // in the same pass would log "end again@2".
    co_await EndOfFrame();
    log.Add(At("end again"));
  };
  owner->onUpdate = [&](Probe& self) {
    if (self.updates == 2) self.StartRoutine(body());
  };
  Step(2);
  EXPECT_THAT(log.lines, ElementsAre("owner:Update", "other:Update", "end@2",  //
                                     "owner:Update", "other:Update", "end again@3"));
}

// Awaiting a routine starts it at once, in the parent's current frame. When the child ends in
// frame 2 the parent goes on in that same frame, and its own NextFrame counts from there, giving
// frame 3.
TEST_F(RoutineTest, AwaitingAChildRoutineWaitsForItAndContinuesWhenItEnds) {
  auto child = [this]() -> Routine {
    log.Add(At("child begins"));
    co_await NextFrame();
    log.Add(At("child ends"));
  };
  auto parent = [&]() -> Routine {
    log.Add(At("parent begins"));
    co_await child();
    log.Add(At("parent continues"));
    co_await NextFrame();
    log.Add(At("parent ends"));
  };
  owner->StartRoutine(parent());
  EXPECT_THAT(log.lines, ElementsAre("parent begins@1", "child begins@1"));
  log.Clear();
  owner->onUpdate = nullptr;
  Step();
  EXPECT_THAT(log.lines,
              ElementsAre("owner:Update", "other:Update", "child ends@2", "parent continues@2"));
  log.Clear();
  Step();
  EXPECT_THAT(log.lines, ElementsAre("owner:Update", "other:Update", "parent ends@3"));
}

TEST_F(RoutineTest, AChildThatNeverWaitsLetsTheParentGoOnAtOnce) {
  auto child = [this]() -> Routine {
    log.Add("child");
    co_return;
  };
  auto parent = [&]() -> Routine {
    co_await child();
    co_await child();
    log.Add("parent");
  };
  // With nothing to wait for, the parent finishes inside StartRoutine, so the id returned already
  // belongs to an ended routine and IsRunning must answer false for it.
  RoutineId id = owner->StartRoutine(parent());
  EXPECT_THAT(log.lines, ElementsAre("child", "child", "parent"));
  EXPECT_FALSE(rt.scheduler().IsRunning(id));
  EXPECT_EQ(rt.scheduler().Count(), 0);
}

TEST_F(RoutineTest, StoppingAParentStopsTheChildItWaitsFor) {
  int destroyed = 0;
  auto child = [&]() -> Routine {
    Sentinel s{&destroyed};
    co_await Seconds(1);
    log.Add("child resumed");
  };
  auto parent = [&]() -> Routine {
    Sentinel s{&destroyed};
    co_await child();
    log.Add("parent resumed");
  };
  RoutineId id = owner->StartRoutine(parent());
  // Stopping the parent's id destroys both coroutine frames immediately, without a Step. The 90
  // frames below cover 1.5 s, well past the child's one-second wait.
  owner->StopRoutine(id);
  EXPECT_EQ(destroyed, 2);
  EXPECT_EQ(rt.scheduler().Count(), 0);
  Step(90);
  EXPECT_THAT(log.lines, ::testing::Not(::testing::Contains("child resumed")));
}

TEST_F(RoutineTest, RoutinesEndWithTheirOwnerAndAreNeverResumedAgain) {
  int destroyed = 0;
  int resumes = 0;
  auto loop = [&]() -> Routine {
    Sentinel s{&destroyed};
    for (;;) {
      co_await NextFrame();
      ++resumes;
    }
  };
  // Holds no Sentinel of its own, so the three routines started below account for three Sentinels,
  // one per loop.
  auto nested = [&]() -> Routine { co_await loop(); };
  owner->StartRoutine(loop());
  owner->StartRoutine(nested());
  other->StartRoutine(loop());
  Step();
  EXPECT_EQ(resumes, 3);
  rt.Destroy(owner->gameObject());
  Step();  // resumed once more during the frame; OnDestroy ends them at its end
  EXPECT_EQ(resumes, 6);
  EXPECT_EQ(destroyed, 2);
  Step(5);
  // Three loops resumed in each of the first two frames, making 6; the one that is left adds 5
  // more.
  EXPECT_EQ(resumes, 11) << "only the other object's routine goes on";
  EXPECT_EQ(rt.scheduler().Count(), 1);
  rt.LoadScene(nullptr);  // ends it while the counters it uses still exist
  EXPECT_EQ(destroyed, 3);
}

TEST_F(RoutineTest, StopAllRoutinesFromInsideARoutine) {
  int destroyed = 0;
  auto victim = [&]() -> Routine {
    Sentinel s{&destroyed};
    co_await NextFrame();
    log.Add("victim resumed");
  };
  auto stopper = [&]() -> Routine {
    Sentinel s{&destroyed};
    co_await NextFrame();
    // This also stops the routine making the call. Its frame cannot be destroyed while it is
    // running, so it goes on to its next co_await and is torn down there. Owner's victim was
    // started later and is stopped before its turn, so the single victim line comes from other's
    // routine.
    owner->StopAllRoutines();
    log.Add("stopper carries on to its next wait");
    co_await NextFrame();
    log.Add("stopper resumed");
  };
  owner->StartRoutine(stopper());
  owner->StartRoutine(victim());
  other->StartRoutine(victim());
  owner->onUpdate = other->onUpdate = nullptr;
  log.Clear();
  Step(3);
  EXPECT_THAT(log.lines,
              ElementsAre("owner:Update", "other:Update", "stopper carries on to its next wait",
                          "victim resumed", "owner:Update", "other:Update", "owner:Update",
                          "other:Update"));
  EXPECT_EQ(destroyed, 3);
  EXPECT_EQ(rt.scheduler().Count(), 0);
}

TEST_F(RoutineTest, StopAllRoutinesFromInsideAChildEndsTheParentToo) {
  int destroyed = 0;
  auto child = [&]() -> Routine {
    Sentinel s{&destroyed};
    // Runs during the parent's StartRoutine, before that call has returned an id. The child still
    // goes on to its NextFrame, and both frames are gone by the time StartRoutine returns.
    owner->StopAllRoutines();
    co_await NextFrame();
    log.Add("child resumed");
  };
  auto parent = [&]() -> Routine {
    Sentinel s{&destroyed};
    co_await child();
    log.Add("parent resumed");
  };
  owner->StartRoutine(parent());
  EXPECT_EQ(destroyed, 2);
  Step(2);
  EXPECT_THAT(log.lines, ::testing::Not(::testing::Contains(::testing::HasSubstr("resumed"))));
}

TEST_F(RoutineTest, RoutineStartedInOnDestroyDoesNotOutliveItsOwner) {
  int destroyed = 0;
  auto body = [&]() -> Routine {
    Sentinel s{&destroyed};
    log.Add("first run");
    co_await NextFrame();
    log.Add("resumed");
  };
  // The hook runs at the end of the first frame below. The new routine gets as far as its
  // NextFrame inside the hook and must then be torn down along with the component.
  owner->onDestroy = [&](Probe& self) { self.StartRoutine(body()); };
  rt.Destroy(*owner);
  Step(2);
  EXPECT_THAT(log.lines, ::testing::Contains("first run"));
  EXPECT_THAT(log.lines, ::testing::Not(::testing::Contains("resumed")));
  EXPECT_EQ(destroyed, 1);
  EXPECT_EQ(rt.scheduler().Count(), 0);
}

}  // namespace
}  // namespace engine::testing
