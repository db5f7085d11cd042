/*
 * Pins the order and number of the hooks that components receive between load and destruction. The
 * tests build scenes of probes, move the manual clock, run frames and compare journal lines or
 * hook counts. Awake runs as a load finishes, or at once for active objects added or first
 * activated later; Start comes in the next frame, ahead of the fixed steps and Update. Destroy
 * marks its target immediately, but OnDestroy and the removal wait for the end of a frame. The
 * number of fixed steps follows elapsed clock time, not the number of frames.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/engine/runtime_fixture.h"

namespace engine::testing {
namespace {

using ::testing::ElementsAre;

using LifecycleTest = RuntimeTest;

TEST_F(LifecycleTest, LoadedSceneAwakesEverythingInTreeOrderBeforeAnyStart) {
  rt.LoadScene([&](SceneObject& root) {
    SceneObject& a = root.AddChild("A");
    a.AddComponent<Probe>(log, "a1");
    a.AddComponent<Probe>(log, "a2");
    a.AddChild("B").AddComponent<Probe>(log, "b");
    root.AddChild("C").AddComponent<Probe>(log, "c");
    EXPECT_TRUE(log.lines.empty()) << "no creation step may run while the scene is built";
  });
  // LoadScene runs these before it returns, without a frame. The order is an object's components
  // as added, then its children, then its next sibling.
  EXPECT_THAT(log.lines, ElementsAre("a1:Awake", "a2:Awake", "b:Awake", "c:Awake"));

  log.Clear();
  Step();  // 1/60 s: less than one fixed step
  EXPECT_THAT(log.lines, ElementsAre("a1:Start", "a2:Start", "b:Start", "c:Start", "a1:Update",
                                     "a2:Update", "b:Update", "c:Update"));
}

TEST_F(LifecycleTest, StartRunsBeforeTheFirstFixedUpdate) {
  rt.LoadScene([&](SceneObject& root) {
    root.AddChild("A").AddComponent<Probe>(log, "a").logFixedUpdate = true;
  });
  log.Clear();
  // 50 ms holds two steps of 20 ms with 10 ms left over, so there are two FixedUpdates, with one
  // Start before them and one Update after.
  clock.Advance(0.05);
  rt.Frame();
  EXPECT_THAT(log.lines, ElementsAre("a:Start", "a:FixedUpdate", "a:FixedUpdate", "a:Update"));
}

TEST_F(LifecycleTest, ComponentAddedDuringAFrameAwakesAtOnceAndStartsBeforeItsFirstFrame) {
  Probe* late = nullptr;
  rt.LoadScene([&](SceneObject& root) {
    auto& a = root.AddChild("A").AddComponent<Probe>(log, "a");
    root.AddChild("B").AddComponent<Probe>(log, "b");
    a.onUpdate = [&](Probe& self) {
      // Probe raises updates before running the action, so this is the second frame. The new probe
      // awakes inside this Update but gets no Update of its own until the next frame, where it
      // runs between a and b because Late is a child of A.
      if (self.updates == 2)
        late = &self.gameObject().AddChild("Late").AddComponent<Probe>(log, "late");
    };
  });
  Step();
  log.Clear();
  Step();
  EXPECT_THAT(log.lines, ElementsAre("a:Update", "late:Awake", "b:Update"));
  log.Clear();
  Step();
  EXPECT_THAT(log.lines, ElementsAre("late:Start", "a:Update", "late:Update", "b:Update"));
}

TEST_F(LifecycleTest, InactiveObjectAwakesOnFirstActivation) {
  SceneObject* panel = nullptr;
  SceneObject* inner = nullptr;
  rt.LoadScene([&](SceneObject& root) {
    panel = &root.AddChild("Panel");
    panel->AddComponent<Probe>(log, "panel");
    inner = &panel->AddChild("Inner");
    inner->AddComponent<Probe>(log, "inner");
    inner->SetActive(false);
    panel->SetActive(false);
  });
  Step(3);
  EXPECT_TRUE(log.lines.empty());

  // Inner was also switched off on its own, so activating its parent is not enough to wake it.
  // Each Awake here runs inside SetActive, with no Step.
  panel->SetActive(true);
  EXPECT_THAT(log.lines, ElementsAre("panel:Awake")) << "an inactive child stays asleep";
  inner->SetActive(true);
  EXPECT_THAT(log.lines, ElementsAre("panel:Awake", "inner:Awake"));
  log.Clear();
  Step();
  EXPECT_THAT(log.lines, ElementsAre("panel:Start", "inner:Start", "panel:Update", "inner:Update"));

  // A second activation wakes nothing again, and an inactive object gets no frames.
  panel->SetActive(false);
  panel->SetActive(true);
  panel->SetActive(false);
  log.Clear();
  Step();
  EXPECT_TRUE(log.lines.empty());
}

struct FixedCase {
  const char* name;
  int frames;  // at 1/60 s each
  int fixedUpdates;
};
void PrintTo(const FixedCase& c, std::ostream* os) { *os << c.name; }

class FixedUpdateCountTest : public RuntimeTest, public ::testing::WithParamInterface<FixedCase> {};

TEST_P(FixedUpdateCountTest, OneStepPer20msOfAppTime) {
  Probe* probe = nullptr;
  rt.LoadScene(
      [&](SceneObject& root) { probe = &root.AddChild("P").AddComponent<Probe>(log, "p"); });
  Step(GetParam().frames);
  EXPECT_EQ(probe->fixedUpdates, GetParam().fixedUpdates);
  EXPECT_EQ(probe->updates, GetParam().frames);
}

// The expected count is the elapsed time divided by 20 ms, rounded down: two frames are 33.3 ms
// and give 1, three are 50 ms and give 2, six are 100 ms and give 5. The long cases add up a 1/60
// that binary floating point cannot hold exactly, and must still land on the full count.
INSTANTIATE_TEST_SUITE_P(AppTime, FixedUpdateCountTest,
                         ::testing::Values(FixedCase{"OneFrame", 1, 0},
                                           FixedCase{"TwoFrames", 2, 1},
                                           FixedCase{"ThreeFramesIsExactly50ms", 3, 2},
                                           FixedCase{"TenthOfASecond", 6, 5},
                                           FixedCase{"OneSecond", 60, 50},
                                           FixedCase{"TenSeconds", 600, 500}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(LifecycleTest, ALongFrameRunsAtMostTenFixedSteps) {
  Probe* probe = nullptr;
  rt.LoadScene(
      [&](SceneObject& root) { probe = &root.AddChild("P").AddComponent<Probe>(log, "p"); });
  // One second is worth 50 steps, more than a frame may run. Had the rest been kept, the short
  // frame below would run some of it; its own 16.7 ms is less than one step.
  clock.Advance(1.0);
  rt.Frame();
  EXPECT_EQ(probe->fixedUpdates, Runtime::kMaxFixedStepsPerFrame);
  Step();  // the backlog was dropped, not carried over
  EXPECT_EQ(probe->fixedUpdates, Runtime::kMaxFixedStepsPerFrame);
}

TEST_F(LifecycleTest, PauseAndResumeReachAwokenComponentsOfActiveObjectsOnce) {
  SceneObject* hidden = nullptr;
  rt.LoadScene([&](SceneObject& root) {
    root.AddChild("A").AddComponent<Probe>(log, "a");
    hidden = &root.AddChild("Hidden");
    hidden->AddComponent<Probe>(log, "hidden");
    SceneObject& asleep = root.AddChild("Asleep");
    // Switched off before the probe is added, so that probe never awakes and hears no pause.
    // Hidden's probe did awake, and is left out because its object is inactive when the pause
    // comes.
    asleep.SetActive(false);
    asleep.AddComponent<Probe>(log, "asleep");
  });
  Step();
  hidden->SetActive(false);
  log.Clear();
  rt.SetPaused(true);
  // The runtime is already paused, so this call must not send a second Pause.
  rt.SetPaused(true);
  rt.SetPaused(false);
  EXPECT_THAT(log.lines, ElementsAre("a:Pause", "a:Resume"));
  EXPECT_FALSE(rt.Paused());
}

TEST_F(LifecycleTest, ReloadRequestedOnResumeHappensAfterEveryoneHeardTheResume) {
  int loads = 0;
  rt.LoadScene([&](SceneObject& root) {
    ++loads;
    auto& a = root.AddChild("A").AddComponent<Probe>(log, "a" + std::to_string(loads));
    a.onPause = [this](Probe&, bool paused) {
      // Called while the runtime is still telling components about the resume. An immediate reload
      // would destroy a1 inside its own hook and b1 before it had heard. The load waits until the
      // round is over, but still happens within SetPaused, with no Step.
      if (!paused) rt.ReloadScene();
    };
    root.AddChild("B").AddComponent<Probe>(log, "b" + std::to_string(loads));
  });
  Step();
  rt.SetPaused(true);
  log.Clear();
  rt.SetPaused(false);
  EXPECT_THAT(log.lines, ElementsAre("a1:Resume", "b1:Resume", "a1:OnDestroy", "b1:OnDestroy",
                                     "a2:Awake", "b2:Awake"));
  EXPECT_EQ(rt.SceneLoadCount(), 2);
}

TEST_F(LifecycleTest, DestroyIsDeferredToTheEndOfTheFrameAndRunsOnDestroyOnce) {
  Probe* victim = nullptr;
  Ref<Probe> victimRef;
  Ref<SceneObject> objectRef;
  bool validDuringFrame = false;
  rt.LoadScene([&](SceneObject& root) {
    auto& killer = root.AddChild("Killer").AddComponent<Probe>(log, "killer");
    victim = &root.AddChild("Victim").AddComponent<Probe>(log, "victim");
    killer.onUpdate = [&](Probe& self) {
      if (self.updates != 2) return;
      // Two requests for the object and one for its component must still lead to a single
      // OnDestroy. Victim follows Killer in tree order, so its Update for this frame was still to
      // come and is dropped.
      self.runtime().Destroy(victim->gameObject());
      self.runtime().Destroy(victim->gameObject());
      self.runtime().Destroy(*victim);
      validDuringFrame = victimRef && objectRef && victimRef->IsPendingDestroy();
    };
  });
  victimRef = victim;
  objectRef = &victim->gameObject();
  Step();
  log.Clear();
  Step();
  EXPECT_TRUE(validDuringFrame);
  EXPECT_THAT(log.lines, ElementsAre("killer:Update", "victim:OnDestroy"))
      << "a destroyed object gets no more frames, and OnDestroy comes once, at the end";
  EXPECT_TRUE(victimRef == nullptr);
  EXPECT_FALSE(objectRef);
  EXPECT_EQ(rt.SceneRoot().ChildCount(), 1);
}

TEST_F(LifecycleTest, DestroyOutsideAFrameWaitsForTheNextFrameEnd) {
  Probe* p = nullptr;
  rt.LoadScene([&](SceneObject& root) { p = &root.AddChild("P").AddComponent<Probe>(log, "p"); });
  Ref<Probe> ref(p);
  // Names the component and not its object, so P stays in the scene with an empty component list.
  rt.Destroy(*p);
  EXPECT_TRUE(ref);
  EXPECT_EQ(rt.FindFirstActive<Probe>(), nullptr) << "a doomed component is not found";
  Step();
  EXPECT_FALSE(ref);
  EXPECT_EQ(rt.SceneRoot().Child(0)->Components().size(), 0u);
}

TEST_F(LifecycleTest, DestroyChainsFromOnDestroyFinishInTheSameFrame) {
  Probe *x = nullptr, *y = nullptr, *z = nullptr;
  rt.LoadScene([&](SceneObject& root) {
    x = &root.AddChild("X").AddComponent<Probe>(log, "x");
    y = &root.AddChild("Y").AddComponent<Probe>(log, "y");
    z = &root.AddChild("Z").AddComponent<Probe>(log, "z");
  });
  // Requests made while the frame's destructions are being carried out have to be worked off in
  // that same pass. y and z still get their Update because neither is doomed until x's OnDestroy
  // has run.
  x->onDestroy = [&](Probe& self) { self.runtime().Destroy(y->gameObject()); };
  y->onDestroy = [&](Probe& self) {
    self.runtime().Destroy(*z);
    self.runtime().Destroy(self.gameObject());  // already going: no second OnDestroy
  };
  Ref<Probe> zRef(z);
  Step();
  rt.Destroy(x->gameObject());
  log.Clear();
  Step();
  EXPECT_THAT(log.lines,
              ElementsAre("y:Update", "z:Update", "x:OnDestroy", "y:OnDestroy", "z:OnDestroy"));
  EXPECT_FALSE(zRef);
  EXPECT_EQ(rt.SceneRoot().ChildCount(), 1);  // Z's object stays; only its component went
}

TEST_F(LifecycleTest, ComponentDestroyingItselfInAwakeNeverStarts) {
  Probe* p = nullptr;
  rt.LoadScene([&](SceneObject& root) {
    SceneObject& o = root.AddChild("O");
    p = &o.AddComponent<Probe>(log, "p");
    // Dooms the whole object while the load is still waking the tree, so Child is passed over.
    // Having never awoken, it gets no OnDestroy either.
    p->onAwake = [](Probe& self) { self.runtime().Destroy(self.gameObject()); };
    o.AddChild("Child").AddComponent<Probe>(log, "child");
  });
  EXPECT_THAT(log.lines, ElementsAre("p:Awake"));
  Step();
  EXPECT_THAT(log.lines, ElementsAre("p:Awake", "p:OnDestroy"));
  EXPECT_EQ(rt.SceneRoot().ChildCount(), 0);
}

TEST_F(LifecycleTest, DestroyingParentAndChildInOneFrameCallsEachOnDestroyOnce) {
  SceneObject *parent = nullptr, *child = nullptr;
  rt.LoadScene([&](SceneObject& root) {
    parent = &root.AddChild("Parent");
    parent->AddComponent<Probe>(log, "parent");
    child = &parent->AddChild("Child");
    child->AddComponent<Probe>(log, "child");
    SceneObject& off = parent->AddChild("Off");
    off.SetActive(false);
    off.AddComponent<Probe>(log, "asleep");
  });
  Step();
  // The OnDestroy lines follow the order of these requests, child before parent, and the parent's
  // own teardown must not call the child's hook again.
  rt.Destroy(*child);
  rt.Destroy(*parent);
  log.Clear();
  Step();
  // Both are doomed from the Destroy call on, so neither gets this frame's Update; the
  // component that never awoke gets no OnDestroy.
  EXPECT_THAT(log.lines, ElementsAre("child:OnDestroy", "parent:OnDestroy"));
  EXPECT_EQ(rt.SceneRoot().ChildCount(), 0);
}

}  // namespace
}  // namespace engine::testing
