/*
 * Checks how LinkController turns link tags in a rich text label into invisible areas that take
 * clicks and hovering: which characters share an area, when areas are rebuilt and who gets the
 * pointer first. Build loads a scene with one label and steps a frame, and a later change of text
 * or size also needs a Step before the areas are read. A rebuild destroys the old areas, so tests
 * fetch them again or watch them through a Ref.
 */
#include <gtest/gtest.h>

#include <string>

#include "../engine/runtime_fixture.h"
#include "app/richtext/LinkController.h"
#include "engine/input/InputRouter.h"
#include "engine/log/DebugLog.h"
#include "engine/scene/SceneObject.h"
#include "engine/widgets/Button.h"
#include "engine/widgets/EventSystem.h"
#include "engine/widgets/LabelLayout.h"
#include "engine/widgets/RichTextLabel.h"

namespace {

// A 400 × 200 label at the canvas's bottom-left corner with a LinkController knowing the link
// labels A and B; clicks are counted per label.
class TaggedLinks : public engine::testing::RuntimeTest {
 protected:
  // Each call loads a new scene and points label, labelButton and controller at its objects, so
  // pointers taken before a second Build must not be used after it.
  void Build(const std::string& text, float width = 400,
             const std::function<void(LinkController&)>& tune = nullptr) {
    rt.LoadScene([&](engine::SceneObject& root) {
      root.AddChild("eventSystem").AddComponent<engine::EventSystem>();
      auto& object = root.AddChild("L");
      object.transform = engine::RectTransform::At({0, 0}, {0, 0}, {width, 200}, {0, 0});
      label = &object.AddComponent<engine::RichTextLabel>();
      label->fontSize = 20;
      label->colorPresets["blue"] = {0, 0, 1, 1};
      labelButton = &object.AddComponent<engine::Button>();
      labelButton->onClick.AddListener([this] { ++labelClicks; });
      controller = &object.AddComponent<LinkController>();
      controller->AddLink("A").onClick.AddListener([this] { ++clicksA; });
      controller->AddLink("B").onClick.AddListener([this] { ++clicksB; });
      // Runs before the text is set, so that the first parse already sees the changed settings.
      if (tune) tune(*controller);
      label->SetText(text);
    });
    Step();
  }
  std::vector<LinkObject*> Areas() {
    std::vector<LinkObject*> out;
    for (auto& ref : controller->linkObjects)
      if (auto* area = ref.Get()) out.push_back(area);
    return out;
  }
  // The 20 must match the font size set in Build, or widths worked out from it no longer fit the
  // label.
  float Advance(const std::string& s) { return engine::TextWidth(s, 20); }

  engine::RichTextLabel* label = nullptr;
  engine::Button* labelButton = nullptr;
  LinkController* controller = nullptr;
  int clicksA = 0, clicksB = 0, labelClicks = 0;
};

TEST_F(TaggedLinks, ATwoCharacterLinkIsOneAreaPaddedSidewaysAndOneLineTall) {
  Build("go <link=A>ab</link> now");
  ASSERT_EQ(Areas().size(), 1u);
  LinkObject& area = *Areas()[0];
  auto layout = engine::LayOutLabel(*label);
  // Positions count the plain text "go ab now": the link covers characters 3 and 4, so its right
  // edge is where character 5 begins.
  const float left = layout->characterX[3], right = layout->characterX[5];
  EXPECT_NEAR(area.bounds.MinX(), left - 0.1f, 1e-3);
  EXPECT_NEAR(area.bounds.MaxX(), right + 0.1f, 1e-3);
  EXPECT_FLOAT_EQ(area.bounds.MaxY() - area.bounds.MinY(), layout->lines[0].height);
  EXPECT_EQ(area.gameObject().name, "Link for tag 'A' at index 3 with character a");
  EXPECT_EQ(area.gameObject().Parent(), &label->gameObject());
  // The area's image is fully transparent, so it takes the pointer without covering the text.
  EXPECT_EQ(area.gameObject().GetComponent<engine::Image>()->color.a, 0);
  // The style and the callback tag replace the link tag before parsing; the text stays.
  EXPECT_EQ(label->Text(), "go <link=A>ab</link> now");
  EXPECT_EQ(label->PlainText(), "go ab now");
  // Run 0 is "go " and run 1 is the link, coloured by the "blue" preset from Build.
  EXPECT_EQ(label->Runs()[1].color.b, 1);
  EXPECT_EQ(label->Runs()[1].callbackTag, "link,A");
  area.OnClick();
  EXPECT_EQ(clicksA, 1);
}

TEST_F(TaggedLinks, LinksSplitAtLineBreaksAndAtNeighbours) {
  // Wrapped: the link's first word ends line 1, the second starts line 2.
  Build("xxxxxxxx <link=A>ab cd</link>", Advance("xxxxxxxx ab"));
  auto areas = Areas();
  ASSERT_EQ(areas.size(), 2u);
  // Y grows upwards, so the area on the first line has the larger value.
  EXPECT_GT(areas[0]->bounds.MinY(), areas[1]->bounds.MinY());
  // Two links side by side: consecutive characters, different links, two areas.
  Build("<link=A>a</link><link=B>b</link>");
  areas = Areas();
  ASSERT_EQ(areas.size(), 2u);
  // The index follows the order of the AddLink calls in Build: A is 0 and B is 1.
  EXPECT_EQ(areas[0]->linkIndex, 0);
  EXPECT_EQ(areas[1]->linkIndex, 1);
  areas[1]->OnClick();
  EXPECT_EQ(clicksB, 1);
}

TEST_F(TaggedLinks, AccentedArabicAndEmojiLinksAreOneAreaEach) {
  // The second word writes its accent as a separate combining character. The last is split into
  // two literals because "b" is a hex digit and would otherwise be read as part of the escape
  // before it.
  for (std::string word : {"café", "cafe\xCC\x81", "سياسة",
                           "a\xF0\x9F\x98\x80"
                           "b"}) {
    Build("<link=A>" + word + "</link>");
    EXPECT_EQ(Areas().size(), 1u) << word;
  }
}

TEST_F(TaggedLinks, AnEmptyStyleAddsNothingAndTheTagNameIsTakenLiterally) {
  engine::RichTextLabel::TextContainer text{"<link=A>x</link>"};
  Build("");
  // With no style, only the callback tag takes the place of the link tag.
  controller->tagStyle = "";
  controller->PreparseTags(text);
  EXPECT_EQ(text.text, "<e2=link,A>x</e2>");
  // A tag name with pattern characters in it neither throws nor matches more than itself.
  controller->linkString = "a(";
  text.text = "<a(=A>x</a(> <aa=A>y</aa>";
  controller->PreparseTags(text);
  EXPECT_EQ(text.text, "<e2=a(,A>x</e2> <aa=A>y</aa>");
  // Another tag name is styled but makes no areas: only "link" callback texts do.
  Build("<url=A>xy</url>", 400, [](LinkController& c) { c.linkString = "url"; });
  EXPECT_TRUE(Areas().empty());
  EXPECT_EQ(label->PlainText(), "xy");
}

TEST_F(TaggedLinks, UnknownAndCommaLabelsMakeNoArea) {
  // Must be in place before Build, since the messages are written while the scene is built and
  // stepped. The label with a comma makes no area either, but no message names it.
  engine::DebugLog::Capture capture;
  Build("<link=Z>xy</link> <link=A,B>z</link>");
  EXPECT_TRUE(Areas().empty());
  EXPECT_EQ(capture.Messages(), (std::vector<std::string>{"No link with tag 'Z' found!",
                                                          "No link with tag 'Z' found!"}));
}

TEST_F(TaggedLinks, ARebuildReplacesTheAreasAndAStillLabelKeepsThem) {
  Build("<link=A>ab</link>");
  engine::Ref<LinkObject> first(*Areas()[0]);
  // Three frames with no change must leave the same object alive.
  Step(3);
  EXPECT_TRUE(first) << "no rebuild without a change, so hovering keeps its area";
  label->SetText("<link=B>cd</link> and <link=A>e</link>");
  Step();
  EXPECT_FALSE(first);
  EXPECT_EQ(Areas().size(), 2u);
  engine::Ref<LinkObject> second(*Areas()[0]);
  // Only the width changes here, so a new layout is enough to replace the areas, even with the
  // same text.
  label->gameObject().transform.sizeDelta.x = 30;
  Step();
  EXPECT_FALSE(second);
  EXPECT_FALSE(Areas().empty());
}

TEST_F(TaggedLinks, AreasTakeThePointerBeforeTheLabelsButtonAndReportHover) {
  Build("<link=A>abc</link> rest");
  int entered = 0, left = 0;
  controller->onEnter.AddListener([&] { ++entered; });
  controller->onExit.AddListener([&] { ++left; });
  ASSERT_EQ(Areas().size(), 1u);
  // This refers into the area itself and stays valid only until a rebuild, so no frame is stepped
  // while it is in use.
  const Bounds& b = Areas()[0]->bounds;
  engine::InputRouter router(rt);
  // The label's origin is the canvas corner, so the area's bounds can serve directly as pointer
  // positions.
  engine::Vec2 inside{b.centerX, b.centerY};
  router.PointerMove(inside);
  EXPECT_EQ(entered, 1);
  router.PointerDown(inside);
  router.PointerUp(inside);
  EXPECT_EQ(clicksA, 1);
  EXPECT_EQ(labelClicks, 0);
  router.PointerMove({b.MaxX() + 60, b.centerY});
  EXPECT_EQ(left, 1);
}

TEST_F(TaggedLinks, LabelsShowingModelOrUserTextNeverGetLinks) {
  Build("");
  // Set before the text, so that the tags are never parsed as markup.
  label->kind = engine::TextKind::Literal;
  label->SetText("<link=A>click me</link>");
  Step();
  EXPECT_TRUE(Areas().empty());
  EXPECT_EQ(label->PlainText(), "<link=A>click me</link>");
  // App markup before content: the content's tags stay text.
  label->kind = engine::TextKind::Markup;
  label->SetText("<b>", "<link=A>x</link>");
  Step();
  EXPECT_TRUE(Areas().empty());
}

TEST_F(TaggedLinks, PreParseHandlersChain) {
  Build("");
  // This handler runs before the onPreParse listeners: the other order would give "y! z" instead
  // of "y z!". The link it adds also becomes an area, so the controller replaces tags after it has
  // run.
  label->preParse = [](const std::string& t) { return t + " <link=A>z</link>"; };
  label->onPreParse.AddListener([](auto& c) { c.text += "!"; });
  label->SetText("<link=B>y</link>");
  Step();
  EXPECT_EQ(label->PlainText(), "y z!");
  EXPECT_EQ(Areas().size(), 2u);
}

}  // namespace
