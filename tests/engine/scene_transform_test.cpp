/*
 * Checks where scene objects end up in the world when they are moved to another parent, laid out
 * mirrored or reordered among their siblings. Each test builds a small tree in the LoadScene
 * callback and keeps pointers to its objects, which the tree goes on owning. It then changes the
 * tree or reads it as built, and compares world rectangles, local values or child order. World y
 * grows upwards, and a rectangle's x and y are its lower left corner.
 */
#include <gtest/gtest.h>

#include "tests/engine/runtime_fixture.h"

namespace engine::testing {
namespace {

// The tolerance absorbs float rounding from converting between parent spaces. A failure is
// reported at these lines, not at the caller's.
void ExpectSameRect(const Rect& a, const Rect& b) {
  EXPECT_NEAR(a.x, b.x, 1e-3);
  EXPECT_NEAR(a.y, b.y, 1e-3);
  EXPECT_NEAR(a.width, b.width, 1e-3);
  EXPECT_NEAR(a.height, b.height, 1e-3);
}

// Both parents are children of the scene root, and the object starts under the first.
struct ReparentCase {
  const char* name;
  RectTransform from;         // the old parent
  RectTransform to;           // the new parent
  RectTransform object;       // the moved object
  bool intoMirrored = false;  // the new parent lays its children out mirrored
};
void PrintTo(const ReparentCase& c, std::ostream* os) { *os << c.name; }

// Works on its own copy, so the shared parent constants below keep their scale.
RectTransform Scaled(RectTransform t, Vec2 scale) {
  t.scale = scale;
  return t;
}

class ReparentTest : public RuntimeTest, public ::testing::WithParamInterface<ReparentCase> {};

TEST_P(ReparentTest, KeepingWorldPlacementLeavesTheWorldRectUnchanged) {
  SceneObject *from = nullptr, *to = nullptr, *object = nullptr;
  rt.LoadScene([&](SceneObject& root) {
    from = &root.AddChild("From");
    from->transform = GetParam().from;
    to = &root.AddChild("To");
    to->transform = GetParam().to;
    if (GetParam().intoMirrored) to->layoutDirection = SceneObject::LayoutDirection::Mirrored;
    object = &from->AddChild("Object");
    object->transform = GetParam().object;
  });
  // Taken before the move, because the world rectangle follows from the parent the object has at
  // the time of the call.
  Rect before = object->WorldRect();
  Vec2 scaleBefore = object->WorldScale();
  // The defaults keep the world placement; the test further down passes false as the third
  // argument to keep the local values instead.
  object->SetParent(*to);
  EXPECT_EQ(object->Parent(), to);
  ExpectSameRect(object->WorldRect(), before);
  // The rectangle alone is not enough: under a parent scaled by 2, halving the size would keep the
  // same rectangle but double the world scale, and with it the size of the object's own children.
  EXPECT_NEAR(object->WorldScale().x, scaleBefore.x, 1e-5);
  EXPECT_NEAR(object->WorldScale().y, scaleBefore.y, 1e-5);
}

// The parents differ in size and position, so an object that merely kept its local values would
// land elsewhere.
const RectTransform kLeftHalf = RectTransform::At({0, 0}, {0, 0}, {375, 600}, {0, 0});
const RectTransform kTopBox = RectTransform::At({0.5f, 1}, {0, -100}, {300, 200});

// A stretched object takes its size from its parent, 375 by 600 in one and 300 by 200 in the
// other, so its local values have to change for its world size to stay. The uneven scale of 2 and
// 0.5 shows up any mix-up of the axes.
INSTANTIATE_TEST_SUITE_P(
    Placements, ReparentTest,
    ::testing::Values(ReparentCase{"FixedSizeBetweenFixedParents", kLeftHalf, kTopBox,
                                   RectTransform::At({0.5f, 0.5f}, {20, 30}, {50, 40})},
                      ReparentCase{"IntoAScaledParent", kLeftHalf, Scaled(kTopBox, {2, 0.5f}),
                                   RectTransform::At({1, 0}, {-10, 10}, {60, 20}, {1, 0})},
                      ReparentCase{"OutOfAScaledParent", Scaled(kLeftHalf, {0.5f, 0.5f}), kTopBox,
                                   Scaled(RectTransform::At({0, 1}, {5, -5}, {80, 80}, {0, 1}),
                                          {1.5f, 1.5f})},
                      ReparentCase{"StretchedBetweenParentsOfDifferentSizes", kLeftHalf, kTopBox,
                                   RectTransform::Fill(10, 20, 30, 40)},
                      ReparentCase{"StretchedIntoAScaledParent", kLeftHalf, Scaled(kTopBox, {2, 2}),
                                   RectTransform::Fill(10, 20, 30, 40)},
                      ReparentCase{"IntoAMirroredParent", kLeftHalf, Scaled(kTopBox, {2, 0.5f}),
                                   RectTransform::At({1, 0}, {-10, 10}, {60, 20}, {1, 0}), true}),
    [](const auto& info) { return std::string(info.param.name); });

// A mirrored layout reflects each rectangle inside its parent's, all the way down, except
// below an object kept as built.
TEST_F(RuntimeTest, AMirroredLayoutReflectsEveryRectangleInsideItsParent) {
  SceneObject *row = nullptr, *start = nullptr, *inner = nullptr, *kept = nullptr,
              *keptChild = nullptr;
  rt.LoadScene([&](SceneObject& root) {
    auto& canvas = root.AddChild("Canvas");
    canvas.transform = RectTransform::Fill();
    canvas.layoutDirection = SceneObject::LayoutDirection::Mirrored;
    row = &canvas.AddChild("Row");
    row->transform = RectTransform::At({0, 1}, {20, -10}, {400, 100}, {0, 1});
    start = &row->AddChild("Start");
    start->transform = RectTransform::At({0, 0.5f}, {10, 0}, {50, 50}, {0, 0.5f});
    inner = &start->AddChild("Inner");
    inner->transform = RectTransform::At({0, 0}, {0, 0}, {10, 10}, {0, 0});
    kept = &row->AddChild("Kept");
    kept->transform = RectTransform::At({0, 0}, {100, 0}, {40, 40}, {0, 0});
    // This acts on the object itself and not just on what it holds. Reflected, it would stand at
    // 400 - 100 - 40 = 260 from the row's left instead of at 100.
    kept->layoutDirection = SceneObject::LayoutDirection::AsBuilt;
    keptChild = &kept->AddChild("KeptChild");
    keptChild->transform = RectTransform::At({0, 0}, {5, 0}, {10, 10}, {0, 0});
  });
  const float canvasWidth = rt.CanvasSize().x;
  // Mirrored applies to what the canvas holds, not to the canvas itself, so only its descendants
  // report it.
  EXPECT_FALSE(rt.SceneRoot().FindChild("Canvas")->LayoutMirrored());
  EXPECT_TRUE(row->LayoutMirrored());
  // Only x is reflected: the 20 from the left becomes 20 from the right. The top edge stays 10
  // below the canvas's top, which puts the lower edge at 10 + 100 = 110 below it.
  ExpectSameRect(row->WorldRect(), {canvasWidth - 20 - 400, rt.CanvasSize().y - 110, 400, 100});
  // The row's start stands at its right end, and what is inside the start at the start's.
  const Rect r = row->WorldRect();
  ExpectSameRect(start->WorldRect(), {r.x + 400 - 10 - 50, r.y + 25, 50, 50});
  // The start covers 340 to 390 from the row's left. Its inner object, 10 wide at its left end as
  // built, goes to its right end at 390 - 10 = 380.
  ExpectSameRect(inner->WorldRect(), {r.x + 400 - 10 - 10, r.y + 25, 10, 10});
  // Kept as built: at x 100 from the row's left, and so is what it holds.
  EXPECT_FALSE(kept->LayoutMirrored());
  EXPECT_FALSE(keptChild->LayoutMirrored());
  EXPECT_NEAR(kept->WorldRect().x, r.x + 100, 1e-3);
  EXPECT_NEAR(keptChild->WorldRect().x, r.x + 105, 1e-3);
}

TEST_F(RuntimeTest, ReparentingWithoutKeepingPlacementKeepsTheLocalValues) {
  SceneObject *from = nullptr, *to = nullptr, *object = nullptr;
  rt.LoadScene([&](SceneObject& root) {
    from = &root.AddChild("From");
    to = &root.AddChild("To");
    to->transform = kTopBox;
    from->AddChild("A");
    object = &from->AddChild("Object");
    object->transform = RectTransform::At({0, 0}, {7, 8}, {9, 10});
    to->AddChild("B");
  });
  // Index 0 puts the object ahead of B, which is already there; A stays behind as the old parent's
  // one child.
  object->SetParent(*to, 0, false);
  EXPECT_EQ(to->Child(0), object);
  EXPECT_EQ(from->ChildCount(), 1);
  // Compared exactly, since the values are not recomputed. The parentheses keep the macro from
  // splitting its argument at the comma inside the braces.
  EXPECT_EQ(object->transform.anchoredPosition, (Vec2{7, 8}));
  EXPECT_EQ(object->transform.sizeDelta, (Vec2{9, 10}));

  // A parent cannot move under its own child.
  to->SetParent(*object);
  // The object was moved under this one above, so accepting the call would close a cycle cut off
  // from the root; the call leaves the tree as it was.
  EXPECT_EQ(to->Parent(), &rt.SceneRoot());
}

TEST_F(RuntimeTest, SiblingIndexMovesAChildWithinItsParent) {
  SceneObject* list = nullptr;
  rt.LoadScene([&](SceneObject& root) {
    list = &root.AddChild("List");
    for (const char* n : {"a", "b", "c"}) list->AddChild(n);
  });
  // The index is the child's final place, counted with the child already taken out: a, b, c
  // becomes b, c, a, and not b, a, c. Moving a back to 0 restores the first order.
  list->Child(0)->SetSiblingIndex(2);
  EXPECT_EQ(list->Child(0)->name, "b");
  EXPECT_EQ(list->Child(2)->name, "a");
  list->Child(2)->SetSiblingIndex(0);
  EXPECT_EQ(list->Child(0)->name, "a");
  EXPECT_EQ(list->Child(1)->SiblingIndex(), 1);
}

}  // namespace
}  // namespace engine::testing
