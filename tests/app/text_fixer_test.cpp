#include <gtest/gtest.h>

#include <string>

#include "../engine/runtime_fixture.h"
#include "app/chat/TextFixer.h"
#include "engine/scene/SceneObject.h"
#include "engine/widgets/Label.h"
#include "platform/text/ArabicShaper.h"

namespace {

using platform::ArabicShaper;

class TextFixerTest : public engine::testing::RuntimeTest {
 protected:
  // A plain label `width` wide with a TextFixer holding `text`, after one frame.
  engine::Label& Fixed(const std::string& text, float width) {
    engine::Label* label = nullptr;
    rt.LoadScene([&](engine::SceneObject& root) {
      auto& object = root.AddChild("Fixed");
      object.transform.sizeDelta = {width, 400};
      label = &object.AddComponent<engine::Label>();
      label->fontSize = 28;
      object.AddComponent<TextFixer>().EnterText = text;
    });
    Step();
    return *label;
  }
};

TEST_F(TextFixerTest, LinesComeOutInReverseSoTheBeginningIsOnTop) {
  // Narrow enough for one word a line: the label breaks the reversed text, last word first.
  engine::Label& label = Fixed("سلام عليكم", 90);
  // The space at the wrap stays with the line it ends.
  EXPECT_EQ(label.Text(), ArabicShaper::Shape(std::string("سلام"), false, false) + "\n" +
                              ArabicShaper::Shape(std::string("عليكم"), false, false) + " \n");
}

TEST_F(TextFixerTest, ParagraphsKeepTheirOrderEmptyOnesVanishAndLongOnesAreNotCut) {
  EXPECT_EQ(Fixed("العربية\n\nلا 12", 600).Text(),
            ArabicShaper::Shape(std::string("العربية"), false, false) + "\n" +
                ArabicShaper::Shape(std::string("لا 12"), false, false) + "\n");
  // More than thirty lines in one paragraph: every one of them is kept, none split.
  std::string many;
  for (int i = 0; i < 40; ++i) many += (i ? " " : "") + std::string("كلمة");
  std::string out = Fixed(many, 60).Text();
  size_t lines = 0;
  for (char c : out) lines += c == '\n';
  EXPECT_EQ(lines, 40u);
  EXPECT_EQ(out.find("\xEF\xBF\xBD"), std::string::npos);
}

}  // namespace
