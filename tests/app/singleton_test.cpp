/*
 * Checks how Singleton's Instance() finds a component placed in the scene and what it makes when
 * none is there. The fixture's scene builder runs again on a reload and writes its running count
 * into the active PlacedManager, so the value tells which load an instance came from.
 * MissingManager is never placed, so its lookup falls back to a created object that has to outlive
 * reloads.
 */
#include "app/core/Singleton.h"

#include <gtest/gtest.h>

#include "engine/runtime/Runtime.h"
#include "engine/time/Clock.h"

namespace lookup {
class PlacedManager : public Singleton<PlacedManager> {
 public:
  int value = 0;
};
class MissingManager : public Singleton<MissingManager> {};
}  // namespace lookup

namespace {

using lookup::MissingManager;
using lookup::PlacedManager;

class SingletonLookup : public ::testing::Test {
 protected:
  void SetUp() override {
    runtime.LoadScene([this](engine::SceneObject& root) {
      ++loads;
      root.AddChild("Inactive").SetActive(false);
      // The value -1 is one no load count can take, so picking the inactive component would show
      // at once.
      root.FindChild("Inactive")->AddComponent<PlacedManager>().value = -1;
      root.AddChild("Managers").AddComponent<PlacedManager>().value = loads;
    });
  }
  // Looks at the direct children of both roots, so a second fallback object is counted whether it
  // landed in the scene or among the survivors.
  int CountNamed(const std::string& name) {
    int n = 0;
    for (auto& child : runtime.SurvivorRoot().Children()) n += child->name == name;
    for (auto& child : runtime.SceneRoot().Children()) n += child->name == name;
    return n;
  }
  engine::ManualClock clock;
  engine::Runtime runtime{clock};
  int loads = 0;
};

TEST_F(SingletonLookup, FindsThePlacedActiveComponentAndCreatesNothing) {
  PlacedManager* found = PlacedManager::Instance();
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(found->value, 1);  // not the one on the inactive object
  EXPECT_EQ(runtime.SurvivorRoot().ChildCount(), 0);
}

TEST_F(SingletonLookup, MissingManagerGetsOneSurvivingFallbackObject) {
  MissingManager* first = MissingManager::Instance();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->gameObject().name, "(singleton) lookup::MissingManager");
  EXPECT_EQ(MissingManager::Instance(), first);
  runtime.ReloadScene();
  runtime.Frame();
  EXPECT_EQ(MissingManager::Instance(), first);
  EXPECT_EQ(CountNamed("(singleton) lookup::MissingManager"), 1);
}

TEST_F(SingletonLookup, AfterAReloadTheNewScenesComponentIsFound) {
  PlacedManager* before = PlacedManager::Instance();
  // The raw pointer must not be read after the reload; the Ref can still be tested, and turns
  // false once its component is gone.
  engine::Ref<PlacedManager> stale(before);
  runtime.ReloadScene();
  runtime.Frame();
  EXPECT_FALSE(stale);
  PlacedManager* after = PlacedManager::Instance();
  ASSERT_NE(after, nullptr);
  // The builder has run twice by now, taking loads from 1 to 2.
  EXPECT_EQ(after->value, 2);
  // Each class keeps its own instance: a lookup of another class changes neither.
  MissingManager* missing = MissingManager::Instance();
  ASSERT_NE(missing, nullptr);
  EXPECT_EQ(PlacedManager::Instance(), after);
  EXPECT_EQ(MissingManager::Instance(), missing);
  EXPECT_EQ(PlacedManager::Instance()->value, 2);
}

}  // namespace
