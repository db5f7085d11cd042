/*
 * Builds a small screen of widgets and checks how it reads as an accessibility tree, and how
 * requests sent back by node id act on the widgets. The fixture holds one AccessibleScene for the
 * length of a test. Tests change the widgets or the options, take a snapshot and look nodes up by
 * name. Widget changes are checked in a new snapshot, while a node's id carries over from one
 * snapshot to the next. The markup test at the end needs no scene.
 */
#include <gtest/gtest.h>

#include <sstream>

#include "engine/a11y/AccessibleScene.h"
#include "engine/console/Console.h"
#include "engine/runtime/Runtime.h"
#include "engine/widgets/Accessible.h"
#include "engine/widgets/Button.h"
#include "engine/widgets/EventSystem.h"
#include "engine/widgets/Image.h"
#include "engine/widgets/InputField.h"
#include "engine/widgets/Label.h"
#include "engine/widgets/RichTextLabel.h"
#include "engine/widgets/ScrollView.h"
#include "engine/widgets/Slider.h"
#include "runtime_fixture.h"

namespace {

using platform::a11y::Bit;
using platform::a11y::Node;
using platform::a11y::Role;
using platform::a11y::State;

// A small screen with one of each kind of control, as the app builds them.
class AccessibleSceneTest : public engine::testing::RuntimeTest {
 protected:
  // The order of the children here is the reading order the tree test expects, so a widget added
  // or moved changes that expected text too.
  void SetUp() override {
    rt.LoadScene([this](engine::SceneObject& root) {
      root.AddChild("EventSystem").AddComponent<engine::EventSystem>();
      auto& screen = root.AddChild("Screen");
      screen.transform = engine::RectTransform::Fill();
      // An icon-only button: its picture says nothing, its Accessible names it.
      auto& settings = screen.AddChild("Settings");
      // Canvas y points up, so -10 from the top left corner is 10 units down. The extents test
      // relies on this placement and gets x 10, y 10, 80 by 80.
      settings.transform = engine::RectTransform::At({0, 1}, {10, -10}, {80, 80}, {0, 1});
      settings.AddComponent<engine::Button>();
      settings.AddChild("Icon").AddComponent<engine::Image>().picture = "settings.png";
      settings.AddComponent<engine::Accessible>().accessibleName = "Settings";
      // A captioned button: named by its caption, which is not an object of its own.
      auto& newChat = screen.AddChild("NewChat");
      newChat.AddComponent<engine::Button>();
      newChat.AddChild("Caption").AddComponent<engine::RichTextLabel>().SetText("<b>New chat</b>");
      // A field with its send button inside.
      auto& input = screen.AddChild("Input");
      field = &input.AddComponent<engine::InputField>();
      auto& placeholder = input.AddChild("Placeholder").AddComponent<engine::Label>();
      placeholder.SetText("Ask me anything...");
      // The placeholder gives the entry its name and gets no node of its own. The name stays the
      // same once the field has text, so tests can still find the entry by it.
      field->placeholder = placeholder;
      auto& send = input.AddChild("Send");
      sendButton = &send.AddComponent<engine::Button>();
      sendButton->onClick.AddListener([this] { ++sends; });
      send.AddComponent<engine::Accessible>().accessibleName = "Send";
      // A label drawn shaped, read as written.
      auto& answer = screen.AddChild("Answer");
      answer.AddComponent<engine::ScrollView>();
      answerLabel = &answer.AddChild("Text").AddComponent<engine::Label>();
      // The first string holds the joined glyph forms in drawing order, the second the word as
      // written. They differ in length too: three glyphs for four letters, as lam and alef share
      // one.
      answerLabel->SetShapedText("\uFEE2\uFEFC\uFEB3", "\u0633\u0644\u0627\u0645");
      // A list of items, the second chosen.
      auto& list = screen.AddChild("List");
      list.AddComponent<engine::Accessible>().role = Role::List;
      // This plain container gets no node, so the items stand directly below the list, at depth 3
      // rather than 4.
      auto& content = list.AddChild("Content");
      for (const char* name : {"One", "Two"}) {
        auto& item = content.AddChild(name);
        item.AddComponent<engine::Button>();
        item.AddChild("Title").AddComponent<engine::Label>().SetText(name);
        item.AddChild("Subtitle").AddComponent<engine::Label>().SetText(std::string(name) + "!");
        // The lambda outlives the loop, so it copies the pointer, which points to a string literal
        // and stays valid. It compares with `chosen` when called, not when the scene is built.
        item.AddComponent<engine::Accessible>().selected = [this, name] { return chosen == name; };
      }
      auto& speed = screen.AddChild("Speed");
      slider = &speed.AddComponent<engine::Slider>();
      slider->minValue = 0.5f;
      slider->maxValue = 2;
      slider->SetValue(1);
      speed.AddComponent<engine::Accessible>().accessibleName = "Reading speed";
      // Left out: an inactive button, decoration, an unnamed picture and an empty label.
      auto& gone = screen.AddChild("Inactive");
      gone.AddComponent<engine::Button>();
      gone.SetActive(false);
      auto& scrim = screen.AddChild("Scrim");
      scrim.AddComponent<engine::Button>();
      // An active button would be listed; this flag is what keeps it out of the tree.
      scrim.AddComponent<engine::Accessible>().hidden = true;
      screen.AddChild("Picture").AddComponent<engine::Image>();
      screen.AddChild("Empty").AddComponent<engine::Label>();
    });
    Step();
  }

  std::string Printed() {
    std::ostringstream out;
    engine::PrintAccessibleTree(scene.Snapshot(options), out);
    return out.str();
  }
  // The result points into `tree`, so it is good only until that tree is reassigned or destroyed.
  // When names repeat, the first node wins. A missing name is a non-fatal failure and yields the
  // first node, so the test runs on and may report further mismatches.
  const Node& Named(const platform::a11y::Tree& tree, const std::string& name) {
    for (const Node& node : tree.nodes)
      if (node.name == name) return node;
    ADD_FAILURE() << "no object named " << name;
    return tree.nodes.front();
  }

  engine::AccessibleScene scene{rt};
  // The two strings name the application and the frame, the top two nodes. A test that needs a key
  // focus or a screen mapping sets it here before its snapshot.
  engine::AccessibleScene::Options options{"App", "Window", nullptr, nullptr};
  engine::InputField* field = nullptr;
  engine::Button* sendButton = nullptr;
  engine::Label* answerLabel = nullptr;
  engine::Slider* slider = nullptr;
  std::string chosen = "Two";
  int sends = 0;
};

// Each line holds depth, role, name and states, parted by tabs, with the states in alphabetical
// order; a blank line ends the tree. An unnamed node keeps its empty column. Send is a child of
// Input in the scene but is expected beside the entry, at depth 2.
TEST_F(AccessibleSceneTest, WidgetsSayWhatTheyAreInReadingOrder) {
  const std::string kControl = "enabled focusable sensitive showing visible";
  EXPECT_EQ(
      Printed(),
      "0\tapplication\tApp\tenabled sensitive showing visible\n"
      "1\tframe\tWindow\tactive enabled sensitive showing visible\n"
      "2\tpush button\tSettings\t" +
          kControl +
          "\n"
          "2\tpush button\tNew chat\t" +
          kControl +
          "\n"
          "2\tentry\tAsk me anything...\teditable enabled focusable multi-line sensitive "
          "showing visible\n"
          "2\tpush button\tSend\t" +
          kControl +
          "\n"
          "2\tscroll pane\t\tenabled sensitive showing visible\n"
          "3\tlabel\t\u0633\u0644\u0627\u0645\tenabled sensitive showing visible\n"
          "2\tlist\t\tenabled sensitive showing visible\n"
          "3\tlist item\tOne\tenabled focusable selectable sensitive showing visible\n"
          "3\tlist item\tTwo\tenabled focusable selectable selected sensitive showing visible\n"
          "2\tslider\tReading speed\t" +
          kControl + "\n\n");
}

TEST_F(AccessibleSceneTest, TextsValuesAndDescriptionsAreTheLogicalOnes) {
  auto tree = scene.Snapshot(options);
  const Node& answer = Named(tree, "\u0633\u0644\u0627\u0645");
  EXPECT_TRUE(answer.hasText);
  EXPECT_EQ(answer.text, "\u0633\u0644\u0627\u0645");
  EXPECT_TRUE(answer.rightToLeft);
  // A later plain text is read as it is: the written form belonged to the shaped one.
  answerLabel->SetText("Hello");
  // Assigning to `tree` ends the life of the nodes `answer` refers to, so the checks below look
  // the label up afresh.
  tree = scene.Snapshot(options);
  EXPECT_EQ(Named(tree, "Hello").text, "Hello");
  EXPECT_FALSE(Named(tree, "Hello").rightToLeft);

  EXPECT_EQ(Named(tree, "Two").description, "Two!");
  const Node& speed = Named(tree, "Reading speed");
  EXPECT_TRUE(speed.hasValue);
  EXPECT_EQ(speed.value, 1);
  EXPECT_EQ(speed.minimum, 0.5);
  EXPECT_EQ(speed.maximum, 2);

  field->SetText("h\u00e9llo");
  field->caret = 3;  // after the two-byte é
  tree = scene.Snapshot(options);
  const Node& entry = Named(tree, "Ask me anything...");
  EXPECT_EQ(entry.text, "h\u00e9llo");
  // The widget's caret counts bytes and the node's counts characters: "h" and "é" take 1 + 2 = 3
  // bytes but are 2 characters.
  EXPECT_EQ(entry.caret, 2);
}

TEST_F(AccessibleSceneTest, StatesFollowWhatTheUserCanDo) {
  sendButton->interactable = false;
  field->focused = true;
  // Focus can come from two places, the field's own flag and this option, and one snapshot shows
  // both nodes as focused.
  options.keyFocus = rt.Find("Settings");
  auto tree = scene.Snapshot(options);
  const Node& send = Named(tree, "Send");
  EXPECT_FALSE(platform::a11y::Has(send.states, State::Enabled));
  EXPECT_FALSE(platform::a11y::Has(send.states, State::Sensitive));
  EXPECT_TRUE(platform::a11y::Has(Named(tree, "Ask me anything...").states, State::Focused));
  EXPECT_TRUE(platform::a11y::Has(Named(tree, "Settings").states, State::Focused));
  EXPECT_FALSE(platform::a11y::Has(Named(tree, "New chat").states, State::Focused));

  // Without the event dispatcher nothing can be used, though everything is still there.
  rt.Find("EventSystem")->SetActive(false);
  tree = scene.Snapshot(options);
  for (const char* name : {"Settings", "New chat", "Ask me anything...", "Reading speed"})
    EXPECT_FALSE(platform::a11y::Has(Named(tree, name).states, State::Sensitive)) << name;
  EXPECT_FALSE(platform::a11y::Has(Named(tree, "Ask me anything...").states, State::Editable));
}

TEST_F(AccessibleSceneTest, ExtentsAreOnTheScreenWithYDown) {
  auto tree = scene.Snapshot(options);
  const platform::a11y::ScreenRect r = Named(tree, "Settings").extents;
  EXPECT_EQ(r.x, 10);
  EXPECT_EQ(r.y, 10);
  EXPECT_EQ(r.width, 80);
  EXPECT_EQ(r.height, 80);
  options.toScreen = [](const engine::Rect& canvas) {
    return platform::a11y::ScreenRect{static_cast<int>(canvas.x) + 100, 0, 1, 1};
  };
  // The temporary tree lives until the end of the full expression, long enough for this
  // comparison. The mapping adds 100 to the canvas x of 10.
  EXPECT_EQ(Named(scene.Snapshot(options), "Settings").extents.x, 110);
}

TEST_F(AccessibleSceneTest, ActionsActAsTheUserWouldAndOnlyOnLiveObjects) {
  auto tree = scene.Snapshot(options);
  const uint64_t sendId = Named(tree, "Send").id;
  const uint64_t entryId = Named(tree, "Ask me anything...").id;
  const uint64_t speedId = Named(tree, "Reading speed").id;

  EXPECT_TRUE(scene.DoAction(sendId, 0));
  EXPECT_EQ(sends, 1);
  // The button has a single action, at index 0; a higher index is refused.
  EXPECT_FALSE(scene.DoAction(sendId, 1));
  sendButton->interactable = false;
  // No snapshot was taken since the button was disabled, so the refusal comes from the widget's
  // present state, not from the tree the id was read from.
  EXPECT_FALSE(scene.DoAction(sendId, 0));
  EXPECT_EQ(sends, 1);

  EXPECT_TRUE(scene.SetText(entryId, "Hi there"));
  EXPECT_EQ(field->Text(), "Hi there");
  EXPECT_FALSE(scene.SetText(sendId, "not a field"));
  EXPECT_TRUE(scene.GrabFocus(entryId));
  // Grabbing focus is checked as a request left in the runtime that names the object, not as the
  // field's `focused` flag.
  EXPECT_EQ(rt.focusRequest.Get(), rt.Find("Input"));

  // A value out of range still counts as done: 9 is accepted and ends at the maximum, 2.
  EXPECT_TRUE(scene.SetValue(speedId, 9));
  EXPECT_EQ(slider->Value(), 2);  // clamped as a drag would be
  // NaN compares false with both ends of a range, so clamping cannot bring it in and it has to be
  // refused.
  EXPECT_FALSE(scene.SetValue(speedId, std::numeric_limits<double>::quiet_NaN()));

  // Ids stay with their objects; a destroyed object's id acts on nothing and is not reused.
  EXPECT_EQ(Named(scene.Snapshot(options), "Send").id, sendId);
  rt.Destroy(*rt.Find("Send"));
  Step();
  // The new button has the same name and parent as the destroyed one, so an id derived from either
  // would wrongly match the old.
  auto& again = rt.Find("Input")->AddChild("Send");
  again.AddComponent<engine::Button>();
  again.AddComponent<engine::Accessible>().accessibleName = "Send";
  tree = scene.Snapshot(options);
  EXPECT_NE(Named(tree, "Send").id, sendId);
  EXPECT_FALSE(scene.DoAction(sendId, 0));
  EXPECT_EQ(tree.Find(sendId), nullptr);
}

TEST_F(AccessibleSceneTest, ConsolePrintsTheSameTree) {
  std::ostringstream out;
  engine::Console console(rt, out, &clock);
  // Both names must equal those in `options`, since they appear in the first two printed lines.
  console.applicationName = "App";
  console.frameName = "Window";
  console.Execute("a11y");
  EXPECT_EQ(out.str(), Printed());
}

TEST(WithoutMarkup, TakesOutOnlyTheAppsTags) {
  // A tag goes together with its value after "=", while the spaces around it stay.
  EXPECT_EQ(engine::WithoutMarkup("<c=Title>Model:</c> <b>A</b><clear> <e2=x>b</e2>"),
            "Model: A b");
  EXPECT_EQ(engine::WithoutMarkup("our <link=privacy>Privacy Policy</link>."),
            "our Privacy Policy.");
  // A lone "<", a tag the app does not use and a tag without its ">" are all kept as text.
  EXPECT_EQ(engine::WithoutMarkup("1 < 2 and <i>x</i> <c=unclosed"),
            "1 < 2 and <i>x</i> <c=unclosed");
}

}  // namespace
