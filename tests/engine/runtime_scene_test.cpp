/*
 * Checks how a runtime builds, reloads, searches and steps a scene, using journal lines from
 * probes and the shape of the object tree. A builder passed to LoadScene or held in a template
 * assembles its whole subtree before any Awake runs, which lets it set a probe's hooks after
 * adding the probe. Objects given to DontDestroyOnLoad move under a separate survivor root and
 * stay through a reload. Destroyed objects and components linger until a frame ends, but lookups
 * stop returning them at once.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "engine/widgets/Label.h"
#include "tests/engine/runtime_fixture.h"

namespace engine::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

using RuntimeSceneTest = RuntimeTest;

// A history bubble: title label at child 0, subtitle label at child 1, and a component on the
// root that checks in its creation step that the tree is complete.
Runtime::Template BubbleTemplate(Journal& log) {
  return {"Bubble", [&log](SceneObject& root) {
            // The probe exists before the two labels do, so an Awake run as soon as it is added
            // would find no children and log "tree incomplete". Probe writes its own line before
            // running the action, hence "bubble:Awake" comes ahead of "tree complete".
            auto& probe = root.AddComponent<Probe>(log, "bubble");
            root.AddChild("Title").AddComponent<Label>().SetText("title");
            root.AddChild("Subtitle").AddComponent<Label>();
            probe.onAwake = [&log](Probe& self) {
              SceneObject& o = self.gameObject();
              // The count is tested first, so Child(1) is dereferenced only when there is such a
              // child.
              bool built = o.ChildCount() == 2 && o.Child(1)->GetComponent<Label>() != nullptr;
              log.Add(built ? "tree complete" : "tree incomplete");
            };
          }};
}

TEST_F(RuntimeSceneTest, InstantiatePlacesACloneLastOrAtTheGivenIndexAfterBuildingIt) {
  SceneObject* list = nullptr;
  rt.LoadScene([&](SceneObject& root) {
    list = &root.AddChild("List");
    list->AddChild("First");
    list->AddChild("Second");
  });
  auto bubble = BubbleTemplate(log);

  SceneObject& last = rt.Instantiate(bubble, *list);
  EXPECT_EQ(last.name, "Bubble(Clone)");
  EXPECT_EQ(last.SiblingIndex(), 2);
  EXPECT_THAT(log.lines, ElementsAre("bubble:Awake", "tree complete"));

  // Inserting at 0 pushes the others along to give front, First, Second, last, which moves last
  // from index 2 to 3. The later request for index 99 is cut back to the end of the list, which is
  // then 4.
  SceneObject& front = rt.Instantiate(bubble, *list, 0);
  EXPECT_EQ(front.name, "Bubble(Clone)") << "the suffix is added once per copy";
  EXPECT_EQ(list->Child(0), &front);
  EXPECT_EQ(list->Child(3), &last);
  EXPECT_EQ(front.Child(0)->GetComponent<Label>()->Text(), "title");
  EXPECT_EQ(front.Child(2), nullptr);
  EXPECT_EQ(front.Child(-1), nullptr);

  SceneObject& clamped = rt.Instantiate(bubble, *list, 99);
  EXPECT_EQ(clamped.SiblingIndex(), 4);
}

TEST_F(RuntimeSceneTest, TemplateUnderAnInactiveParentAwakesWhenShown) {
  SceneObject* panel = nullptr;
  rt.LoadScene([&](SceneObject& root) {
    panel = &root.AddChild("Panel");
    panel->SetActive(false);
  });
  rt.Instantiate(BubbleTemplate(log), *panel);
  // The copy has been built, but its Awake is held back while the parent is inactive. SetActive
  // then runs it at once, without a frame.
  EXPECT_TRUE(log.lines.empty());
  panel->SetActive(true);
  EXPECT_THAT(log.lines, ElementsAre("bubble:Awake", "tree complete"));
}

TEST_F(RuntimeSceneTest, TemplateInstantiatedWhileTheSceneIsBuiltAwakesWithTheScene) {
  rt.LoadScene([&](SceneObject& root) {
    // Instantiating inside a builder does not wake the copy by itself. It awakes with the rest of
    // the scene in tree order, so the bubble under List comes before After.
    rt.Instantiate(BubbleTemplate(log), root.AddChild("List"));
    root.AddChild("After").AddComponent<Probe>(log, "after");
    EXPECT_TRUE(log.lines.empty());
  });
  EXPECT_THAT(log.lines, ElementsAre("bubble:Awake", "tree complete", "after:Awake"));
}

TEST_F(RuntimeSceneTest, SurvivorsOutliveAReloadAndSceneObjectsDoNot) {
  int loads = 0;
  Ref<Probe> keeper, placed;
  rt.LoadScene([&](SceneObject& root) {
    ++loads;
    auto& p = root.AddChild("Placed").AddComponent<Probe>(log, "placed" + std::to_string(loads));
    // The builder runs again on reload. Recording just the first Placed lets the test see that
    // reference become null, and creating Keeper on the first load alone avoids a duplicate beside
    // the survivor.
    if (loads == 1) placed = &p;
    if (loads == 1) {
      SceneObject& k = root.AddChild("Keeper");
      keeper = &k.AddComponent<Probe>(log, "keeper");
      rt.DontDestroyOnLoad(k);  // while the scene is still being built
    }
  });
  EXPECT_THAT(log.lines, ElementsAre("placed1:Awake", "keeper:Awake"));
  Step();
  log.Clear();

  rt.ReloadScene();
  EXPECT_THAT(log.lines, ElementsAre("placed1:OnDestroy", "placed2:Awake"));
  EXPECT_FALSE(placed);
  ASSERT_TRUE(keeper);
  EXPECT_EQ(keeper->awakes, 1);
  EXPECT_EQ(rt.Find("Keeper"), &keeper->gameObject());
  EXPECT_EQ(rt.SceneRoot().ChildCount(), 1);
  log.Clear();
  Step();
  // Keeper had its Start in the earlier Step, so it gets just an Update here, after the scene's
  // own objects.
  EXPECT_THAT(log.lines, ElementsAre("placed2:Start", "placed2:Update", "keeper:Update"));
}

TEST_F(RuntimeSceneTest, ReloadFromInsideAFrameHappensAtTheFrameEnd) {
  int loads = 0;
  rt.LoadScene([&](SceneObject& root) {
    ++loads;
    auto& a = root.AddChild("A").AddComponent<Probe>(log, "a" + std::to_string(loads));
    root.AddChild("B").AddComponent<Probe>(log, "b" + std::to_string(loads));
    a.onUpdate = [this](Probe&) {
      // Reloading on the spot would destroy the probe whose hook is running. The request waits
      // instead, so b1 still updates, and a2 and b2 have awoken but not started when the frame
      // returns.
      if (rt.SceneLoadCount() == 1) rt.ReloadScene();
    };
  });
  Step();
  EXPECT_THAT(log.lines,
              ElementsAre("a1:Awake", "b1:Awake", "a1:Start", "b1:Start", "a1:Update", "b1:Update",
                          "a1:OnDestroy", "b1:OnDestroy", "a2:Awake", "b2:Awake"));
  EXPECT_EQ(rt.SceneLoadCount(), 2);
}

TEST_F(RuntimeSceneTest, DoomedSurvivorIsStillDestroyedAcrossALoad) {
  Ref<Probe> keeper;
  rt.LoadScene([&](SceneObject& root) {
    // The doomed keeper is still alive when the reload runs this builder again, so nothing is
    // added. The Step that follows is what destroys it under the survivor root.
    if (keeper) return;
    SceneObject& k = root.AddChild("Keeper");
    keeper = &k.AddComponent<Probe>(log, "keeper");
    rt.DontDestroyOnLoad(k);
  });
  rt.Destroy(keeper->gameObject());
  rt.ReloadScene();
  Step();
  EXPECT_FALSE(keeper);
  EXPECT_EQ(rt.SurvivorRoot().ChildCount(), 0);
}

TEST_F(RuntimeSceneTest, OnDestroyDuringUnloadMayCreateASurvivor) {
  rt.LoadScene([&](SceneObject& root) {
    for (int i = 0; i < 8; ++i) {
      auto& p = root.AddChild("P" + std::to_string(i)).AddComponent<Probe>(log, "p");
      // Each hook adds an object to the scene root while that root is being emptied and then moves
      // it out, so the unload has to cope with a child list that changes during the walk.
      p.onDestroy = [this](Probe&) {
        // What a class-wide lookup does when its scene component has gone.
        SceneObject& fallback = rt.SceneRoot().AddChild("(fallback)");
        rt.DontDestroyOnLoad(fallback);
      };
    }
  });
  rt.LoadScene(nullptr);
  EXPECT_EQ(rt.SceneRoot().ChildCount(), 0);
  EXPECT_EQ(rt.SurvivorRoot().ChildCount(), 8);
}

TEST_F(RuntimeSceneTest, FramePumpMayAddAnotherPump) {
  std::vector<std::string> calls;
  // A pump that returns false is dropped after that call, so three frames still give one "first"
  // and sixteen "added".
  rt.AddFramePump([&] {
    calls.push_back("first");
    for (int i = 0; i < 16; ++i)  // enough to make the pump list grow
      rt.AddFramePump([&calls] {
        calls.push_back("added");
        return false;
      });
    return false;
  });
  Step();
  Step();
  Step();
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "first"), 1);
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "added"), 16);
}

TEST_F(RuntimeSceneTest, FrameRunsItsStepsInTheDocumentedOrder) {
  Probe* p = nullptr;
  rt.LoadScene([&](SceneObject& root) {
    p = &root.AddChild("P").AddComponent<Probe>(log, "p");
    p->logFixedUpdate = true;
    p->onFixedUpdate = [&](Probe& self) {
      // Doomed in its first FixedUpdate, the probe gets no Update in this frame, yet its routine
      // still passes both waits because teardown is the last step of the frame.
      if (self.fixedUpdates == 1) rt.Destroy(self);
    };
  });
  log.Clear();
  auto routine = [&]() -> Routine {
    co_await NextFrame();
    log.Add("routine");
    co_await EndOfFrame();
    log.Add("end of frame");
  };
  p->StartRoutine(routine());
  rt.Post([&] { log.Add("posted"); });
  rt.AddFramePump([&] {
    log.Add("pump");
    return false;
  });
  // 0.03 s holds one fixed step of 20 ms, with 10 ms left over, so one FixedUpdate is due.
  clock.Advance(0.03);
  rt.Frame();
  EXPECT_THAT(log.lines, ElementsAre("posted", "pump", "p:Start", "p:FixedUpdate", "routine",
                                     "end of frame", "p:OnDestroy"));
}

TEST_F(RuntimeSceneTest, FindFirstActiveSkipsInactiveAndDoomedComponents) {
  Probe *hidden = nullptr, *first = nullptr, *second = nullptr;
  rt.LoadScene([&](SceneObject& root) {
    SceneObject& off = root.AddChild("Off");
    hidden = &off.AddComponent<Probe>(log, "hidden");
    off.SetActive(false);
    first = &root.AddChild("First").AddComponent<Probe>(log, "first");
    second = &root.AddChild("Second").AddComponent<Probe>(log, "second");
  });
  EXPECT_EQ(rt.FindFirstActive<Probe>(), first);
  // No frame follows, so the component still exists; it is passed over because it is marked for
  // destruction.
  rt.Destroy(*first);
  EXPECT_EQ(rt.FindFirstActive<Probe>(), second);
  second->gameObject().SetActive(false);
  EXPECT_EQ(rt.FindFirstActive<Probe>(), nullptr);
  EXPECT_EQ(rt.FindFirstActive<Label>(), nullptr);
  (void)hidden;
}

// Scene used by the Find table:
//   Canvas / Panel / Button
//   Canvas / List / Item, Item
//   Other / Button2
//   (survivor) Keeper
struct FindCase {
  const char* name;
  const char* query;
  const char* expectedPath;  // nullptr: not found
  // Must occur in the error text when expectedPath is null, and is not looked at otherwise.
  const char* errorPart;
};
void PrintTo(const FindCase& c, std::ostream* os) { *os << c.name; }

class FindTest : public RuntimeTest, public ::testing::WithParamInterface<FindCase> {
 protected:
  void SetUp() override {
    rt.LoadScene([&](SceneObject& root) {
      SceneObject& canvas = root.AddChild("Canvas");
      canvas.AddChild("Panel").AddChild("Button");
      SceneObject& list = canvas.AddChild("List");
      list.AddChild("Item").AddChild("Label");
      list.AddChild("Item");
      root.AddChild("Other").AddChild("Button2");
      rt.DontDestroyOnLoad(root.AddChild("Keeper"));
      // No Step follows, so Doomed has not been torn down yet and the lookup itself has to skip
      // it.
      rt.Destroy(root.AddChild("Doomed"));
    });
  }
};

TEST_P(FindTest, ResolvesPathsIndicesAndUniqueNames) {
  const FindCase& c = GetParam();
  std::string error;
  SceneObject* found = rt.Find(c.query, &error);
  if (!c.expectedPath) {
    EXPECT_EQ(found, nullptr);
    EXPECT_THAT(error, HasSubstr(c.errorPart));
    return;
  }
  ASSERT_NE(found, nullptr) << error;
  EXPECT_EQ(found->Path(), c.expectedPath);
}

// A # segment picks a child by zero-based position, and Path spells it back as a name, so #1 under
// List gives Canvas/List/Item. The bare name Item fails because two objects carry it. The
// twenty-digit index is more than a 64-bit integer can hold and has to end as not found, not wrap
// round to a valid child.
INSTANTIATE_TEST_SUITE_P(
    Queries, FindTest,
    ::testing::Values(FindCase{"FullPath", "Canvas/Panel/Button", "Canvas/Panel/Button", ""},
                      FindCase{"IndexSegment", "Canvas/List/#1", "Canvas/List/Item", ""},
                      FindCase{"IndexThenName", "Canvas/List/#0/Label", "Canvas/List/Item/Label",
                               ""},
                      FindCase{"LeadingIndex", "#1/Button2", "Other/Button2", ""},
                      FindCase{"BareUniqueName", "Button", "Canvas/Panel/Button", ""},
                      FindCase{"BareSurvivorName", "Keeper", "Keeper", ""},
                      FindCase{"AmbiguousName", "Item", nullptr, "not unique"},
                      FindCase{"Missing", "Nope", nullptr, "Nope"},
                      FindCase{"DoomedIsGone", "Doomed", nullptr, "Doomed"},
                      FindCase{"IndexOutOfRange", "Canvas/List/#5", nullptr, "#5"},
                      FindCase{"HugeIndex", "Canvas/List/#99999999999999999999", nullptr, "#9"},
                      FindCase{"BadPath", "Canvas/Nope/Button", nullptr, "Canvas/Nope"},
                      FindCase{"Empty", "", nullptr, "empty"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace engine::testing
