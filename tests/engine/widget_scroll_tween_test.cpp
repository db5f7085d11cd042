/*
 * Exercises the scroll view with its bar, and the tweens driven by an animator, inside a running
 * scene. Each fixture builds its objects in LoadScene, keeps raw pointers to them and runs one
 * Step so that layout and animation state are current before a test begins. Tests then change a
 * value and step frames, or call Arrange to apply it without a frame, and compare the result with
 * hand-computed positions.
 */
#include <gtest/gtest.h>

#include "engine/input/SceneWalk.h"
#include "engine/widgets/Animator.h"
#include "engine/widgets/Label.h"
#include "engine/widgets/ScrollBar.h"
#include "engine/widgets/ScrollView.h"
#include "engine/widgets/Tween.h"
#include "tests/engine/runtime_fixture.h"

namespace engine::testing {
namespace {

// A 400-unit viewport over content 1,000 units tall, with a scroll bar.
class ScrollViewTest : public RuntimeTest {
 protected:
  void SetUp() override {
    rt.LoadScene([&](SceneObject& root) {
      auto& viewport = root.AddChild("Viewport");
      viewport.transform = RectTransform::At({0, 0}, {0, 100}, {600, 400}, {0, 0});
      view = &viewport.AddComponent<ScrollView>();
      content = &viewport.AddChild("Content");
      // Anchor and pivot both sit at the top edge, so content that changes height grows or shrinks
      // at its bottom.
      content->transform = RectTransform::At({0, 1}, {0, 0}, {600, 1000}, {0, 1});
      bar = &root.AddChild("Bar").AddComponent<ScrollBar>();
      view->content = *content;
      view->verticalScrollbar = *bar;
    });
    Step();
  }
  // The content's top edge, measured down from the viewport's top edge.
  float ContentTopAboveViewport() {
    // Since y grows upward, y + height is a top edge, and the result is positive once the content
    // has moved up past the viewport's top.
    Rect v = view->gameObject().WorldRect(), c = content->WorldRect();
    return (c.y + c.height) - (v.y + v.height);
  }
  ScrollView* view = nullptr;
  SceneObject* content = nullptr;
  ScrollBar* bar = nullptr;
};

TEST_F(ScrollViewTest, BarValueOneIsTheTopAndZeroTheEnd) {
  // The handle's size is the visible share: 400 / 1000.
  EXPECT_FLOAT_EQ(bar->size, 0.4f);
  EXPECT_FLOAT_EQ(ContentTopAboveViewport(), 0);
  bar->SetValue(0);
  view->Arrange();
  // The farthest offset is content height less viewport height: 1000 - 400 here, and 1500 - 400 =
  // 1100 after the growth below.
  EXPECT_FLOAT_EQ(ContentTopAboveViewport(), 600);
  // Held at the end, the view follows content that grows.
  content->transform.sizeDelta.y = 1500;
  Step();
  EXPECT_FLOAT_EQ(ContentTopAboveViewport(), 1100);
}

TEST_F(ScrollViewTest, ScrollingMovesTheBarAndStopsAtTheEnds) {
  view->ScrollBy(150);
  EXPECT_FLOAT_EQ(view->Offset(), 150);
  // The bar runs opposite to the offset: 1 - 150 / 600 = 0.75.
  EXPECT_FLOAT_EQ(bar->Value(), 0.75f);
  view->ScrollBy(5000);
  EXPECT_FLOAT_EQ(view->Offset(), 600);
  view->ScrollBy(-5000);
  EXPECT_FLOAT_EQ(view->Offset(), 0);
}

TEST_F(ScrollViewTest, ALabelContentIsAsTallAsItsText) {
  auto& label = content->AddComponent<Label>();
  label.fontSize = 30;
  std::string text;
  for (int i = 0; i < 40; ++i) text += "line\n";
  label.SetText(text);
  Step();
  EXPECT_GT(view->ContentHeight(), 40 * 30);
  label.SetText("short");
  Step();
  EXPECT_FLOAT_EQ(view->ContentHeight(), 400);  // never shorter than the viewport
}

class TweenTest : public RuntimeTest {
 protected:
  void SetUp() override {
    rt.LoadScene([&](SceneObject& root) {
      panel = &root.AddChild("Panel");
      panel->transform = RectTransform::At({0, 0}, {100, 100}, {200, 100}, {0, 0});
      animator = &panel->AddComponent<Animator>();
      animator->stateLengths = {{"Open", 0.5f}};
      tween = &panel->AddComponent<Tween>();
      // The closing pose ends 100 units off and fully transparent.
      TweenPose away{{0, -100}, 1, 0, 0};
      tween->clips.push_back(TweenClip::OnBool("Close", true, {}, away, 0.4f, Ease::Linear));
      tween->clips.push_back(
          TweenClip::OnState("Open", {{0, 0}, 0.5f, 0, 0}, {}, 0.5f, Ease::Linear));
    });
    Step();
  }
  SceneObject* panel = nullptr;
  Animator* animator = nullptr;
  Tween* tween = nullptr;
};

TEST_F(TweenTest, BoolClipPlaysFromItsStartAndHoldsItsEnd) {
  EXPECT_EQ(tween->Pose(), TweenPose{});
  animator->SetBool("Close", true);
  Step();    // the clip starts in this frame
  Step(12);  // 0.2 s
  // Twelve frames are 0.2 s, half of the 0.4 s clip, so a linear ease gives half the offset and
  // half the opacity.
  EXPECT_NEAR(tween->Pose().offset.y, -50, 0.5);
  EXPECT_NEAR(tween->Pose().opacity, 0.5, 0.01);
  // Thirty more frames pass the clip's end, where the pose must stay exact rather than overshoot.
  Step(30);
  EXPECT_EQ(tween->Pose().offset.y, -100);
  animator->SetBool("Close", false);
  Step();
  EXPECT_EQ(tween->Pose(), TweenPose{});
}

TEST_F(TweenTest, StateClipFollowsTheStatesTimeAndTheDrawnRectangle) {
  animator->Play("Open");
  // No Step comes between Play and this check: the pose must already show the clip's first value.
  EXPECT_FLOAT_EQ(tween->Pose().scale, 0.5f);
  Step(15);  // 0.25 s of 0.5
  EXPECT_NEAR(tween->Pose().scale, 0.75, 0.01);
  // Drawn about its centre: the rectangle shrinks around (200, 150).
  Rect drawn;
  WalkScene(rt.SceneRoot(), [&](SceneObject& o, const Rect& r, const DrawPlacement&) {
    if (&o == panel) drawn = r;
  });
  // The width is 200 * 0.75 = 150.
  EXPECT_NEAR(drawn.width, 150, 1);
  EXPECT_NEAR(drawn.x + drawn.width / 2, 200, 0.01);
  EXPECT_NEAR(drawn.y + drawn.height / 2, 150, 0.01);
}

TEST(TweenEaseTest, EasesRunFromZeroToOne) {
  // OutBack overshoots on its way, yet must still land on 1.
  for (Ease e : {Ease::Linear, Ease::OutCubic, Ease::InCubic, Ease::InOutSine, Ease::OutBack}) {
    EXPECT_NEAR(ApplyEase(e, 0), 0, 1e-5);
    EXPECT_NEAR(ApplyEase(e, 1), 1, 1e-5);
  }
}

}  // namespace
}  // namespace engine::testing
