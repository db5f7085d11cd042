#include <gtest/gtest.h>

#include <string>

#include "engine/scene/SceneObject.h"
#include "engine/text/TextLayout.h"
#include "engine/widgets/LabelLayout.h"
#include "engine/widgets/RichTextLabel.h"
#include "platform/text/ArabicShaper.h"
#include "runtime_fixture.h"

namespace engine {
namespace {

using platform::ArabicShaper;

class LabelDisplayTextTest : public testing::RuntimeTest {
 protected:
  RichTextLabel& MakeLabel() {
    RichTextLabel* label = nullptr;
    rt.LoadScene(
        [&](SceneObject& root) { label = &root.AddChild("L").AddComponent<RichTextLabel>(); });
    return *label;
  }
};

// In a mirrored layout a caption stands on the side its place moved to: left and right change
// places, centred stays centred.
TEST_F(LabelDisplayTextTest, AMirroredLayoutSwapsLeftAndRightAlignment) {
  RichTextLabel& label = MakeLabel();
  label.gameObject().Parent()->layoutDirection = SceneObject::LayoutDirection::Mirrored;
  struct Case {
    TextAlign given;
    TextAlignment drawn;
  };
  for (const Case& c : {Case{TextAlign::TopLeft, TextAlignment::Right},
                        Case{TextAlign::MiddleLeft, TextAlignment::Right},
                        Case{TextAlign::BottomRight, TextAlignment::Left},
                        Case{TextAlign::MiddleCenter, TextAlignment::Center}}) {
    label.alignment = c.given;
    EXPECT_EQ(LabelTextStyle(label, 300, 50).alignment, c.drawn);
  }
  // A label that does not wrap places its block on that side too.
  label.wrap = false;
  label.alignment = TextAlign::MiddleLeft;
  label.SetText("Hi");
  auto layout = LayOutLabelText(label, "Hi", LabelTextStyle(label, 300, 50));
  EXPECT_NEAR(LabelOriginX(label, *layout, 300), 300 - layout->width, 1e-3);
}

// An emoji in an Arabic caption (a history title) keeps its characters together and in order,
// so that it is drawn as one picture as in the answer, and measures as it does in English.
TEST_F(LabelDisplayTextTest, EmojiInArabicCaptionsStayOnePicture) {
  RichTextLabel& label = MakeLabel();
  label.fontSize = 28;
  for (const std::string emoji : {"\U0001F44D\U0001F3FD", "\U0001F469\u200D\U0001F4BB",
                                  "\U0001F1F8\U0001F1E6", "\u2764\uFE0F"}) {
    label.SetText("<c=Copy>" + std::string("شكرا ") + emoji);
    std::string drawn(LabelDisplayText(label, 600));
    EXPECT_NE(drawn.find(emoji), std::string::npos) << emoji;
    EXPECT_FLOAT_EQ(TextWidth(drawn, 28), TextWidth(ArabicShaper::ShapeForDisplay("شكرا"), 28) +
                                              TextWidth("a " + emoji, 28) - TextWidth("a", 28))
        << emoji;
  }
}

TEST_F(LabelDisplayTextTest, LogicalArabicIsShapedForDrawingWhileTheLabelKeepsItsText) {
  RichTextLabel& label = MakeLabel();
  label.fontSize = 28;
  label.SetText("<c=Copy>مرحبا بك في تطبيق المساعد الذكي 2024");
  bool shaped = false;
  // Copied, because the result is only kept for one text and width, and the call with 2000 below
  // asks for another.
  std::string drawn(LabelDisplayText(label, 220, &shaped));
  EXPECT_TRUE(shaped);
  EXPECT_TRUE(ArabicShaper::HasPresentationForms(std::string_view(drawn)));
  EXPECT_NE(drawn.find('\n'), std::string::npos) << "packed into lines at the label's width";
  EXPECT_NE(drawn.find("2024"), std::string::npos) << "digits are drawn as written";
  EXPECT_EQ(label.Text(), "<c=Copy>مرحبا بك في تطبيق المساعد الذكي 2024");
  // The first line holds the beginning: its last word (read first) is the first word.
  std::string first = drawn.substr(0, drawn.find('\n'));
  // Arabic letters join only within a word, so the word shaped alone has the same bytes as in the
  // line.
  std::string word = ArabicShaper::Shape(std::string("مرحبا"), false, false);
  EXPECT_EQ(first.substr(first.size() - word.size()), word);
  // Kept until the text or the width changes.
  EXPECT_EQ(LabelDisplayText(label, 220).data(), LabelDisplayText(label, 220).data());
  EXPECT_NE(std::string(LabelDisplayText(label, 2000)), drawn);
}

TEST_F(LabelDisplayTextTest, OtherTextIsDrawnAsItStands) {
  RichTextLabel& label = MakeLabel();
  // Text without Arabic letters, Arabic-Indic digits alone, and Arabic that has already been
  // shaped.
  for (std::string text : {std::string("Plain English 42"), std::string("١٢٣"),
                           ArabicShaper::Shape(std::string("مشكل مسبقا"), false, true)}) {
    label.SetText(text);
    // Starts as true so that the check below proves the call writes false.
    bool shaped = true;
    EXPECT_EQ(LabelDisplayText(label, 300, &shaped), text);
    EXPECT_FALSE(shaped);
  }
}

}  // namespace
}  // namespace engine
