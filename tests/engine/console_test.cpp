/*
 * Feeds command lines to engine::Console over a small scene and compares everything it prints,
 * results and errors alike, with the expected text. SetUp builds the scene and preferences afresh
 * for each test, and the table's indices, counts and tree listing depend on the order in which it
 * adds objects. The table goes through Run(), which reads a whole script; the last test calls
 * Execute() line by line and also checks the listeners' counters, app time and frame count.
 */
#include "engine/console/Console.h"

#include <gtest/gtest.h>

#include <sstream>

#include "engine/prefs/PreferenceStore.h"
#include "engine/runtime/Runtime.h"
#include "engine/widgets/Button.h"
#include "engine/widgets/EventSystem.h"
#include "engine/widgets/Image.h"
#include "engine/widgets/InputField.h"
#include "engine/widgets/Label.h"

namespace {

// One script and its exact output; both may hold several lines, and the final newline counts.
struct ConsoleCase {
  std::string name;
  std::string input;
  std::string output;
};
void PrintTo(const ConsoleCase& c, std::ostream* os) { *os << c.name; }

class ConsoleCommands : public ::testing::TestWithParam<ConsoleCase> {
 protected:
  void SetUp() override {
    runtime.services.prefs = &prefs;
    prefs.SetInt("count", 3);
    // Expected back as 0.7, not as the float widened to double, which would begin 0.69999998.
    prefs.SetFloat("speed", 0.7f);
    prefs.SetString("lang", "en");
    // Children are numbered from 0 in the order added: #0 is Panel, and its #3 is label, after
    // field, button and hidden. A new child of Panel changes "count Panel" (5) and the tree.
    runtime.LoadScene([this](engine::SceneObject& root) {
      auto& panel = root.AddChild("Panel");
      auto& field = panel.AddChild("field").AddComponent<engine::InputField>();
      // Each change appends the text and a semicolon, so the number of calls can be read from the
      // string.
      field.onValueChanged.AddListener([this](const std::string& t) { changes += t + ";"; });
      auto& button = panel.AddChild("button").AddComponent<engine::Button>();
      button.onClick.AddListener([this] { ++clicks; });
      auto& hidden = panel.AddChild("hidden");
      hidden.AddComponent<engine::Button>().onClick.AddListener([this] { ++clicks; });
      hidden.SetActive(false);
      // Holds one real backslash and one real line break, which the text command prints escaped on
      // a single line.
      panel.AddChild("label").AddComponent<engine::Label>().SetText("a\\b\nc");
      // Two objects share this name, so the bare name is ambiguous while Panel/twin finds one.
      root.AddChild("twin");
      panel.AddChild("twin");
      root.AddChild("events").AddComponent<engine::EventSystem>();
      root.AddChild("photo").AddComponent<engine::Image>().texture =
          std::make_shared<platform::Texture>(3, 2);
      root.AddChild("blank").AddComponent<engine::Image>();
    });
  }
  // Declared before runtime, which is constructed from it.
  engine::ManualClock clock;
  engine::Runtime runtime{clock};
  engine::PreferenceStore prefs{""};
  std::string changes;
  int clicks = 0;
};

TEST_P(ConsoleCommands, PrintsExactly) {
  std::ostringstream out;
  engine::Console console(runtime, out, &clock);
  std::istringstream in(GetParam().input);
  console.Run(in);
  EXPECT_EQ(out.str(), GetParam().output);
}

// In SetThenText the input holds a backslash and an n: set turns them into a line break and text
// prints them escaped again. In UntilMatches the pattern l+o$ needs to match only the end of
// "hello".
INSTANTIATE_TEST_SUITE_P(
    Lines, ConsoleCommands,
    ::testing::Values(
        ConsoleCase{"SetThenText", "set field one two\\nthree\ntext field\n", "one two\\nthree\n"},
        ConsoleCase{"SetEmpties", "set field x\nset field \ntext Panel/field\n", "\n"},
        ConsoleCase{"TextEscapes", "text label\n", "a\\\\b\\nc\n"},
        ConsoleCase{"PathsAndIndices", "text #0/#3\ncount Panel\nactive Panel/hidden\n",
                    "a\\\\b\\nc\n5\n0\n"},
        ConsoleCase{"Ambiguous", "active twin\nactive Panel/twin\n",
                    "error: twin is not unique; use a path\n1\n"},
        ConsoleCase{"Missing", "text nothing\nclick label\nset button x\n",
                    "error: no object named nothing\nerror: label is not a button\n"
                    "error: button is not an input field\n"},
        ConsoleCase{"BadArguments", "wait\nwait soon\nfrobnicate\n",
                    "error: wait takes 1 argument\nerror: not a number: soon\n"
                    "error: unknown command frobnicate\n"},
        ConsoleCase{"BeyondCount", "frames 1e14\nwait 1e308\n",
                    "error: too many frames: 1e14\nerror: too long a wait for the manual clock\n"},
        ConsoleCase{"Prefs", "pref count\npref speed\npref lang\npref none\n", "3\n0.7\nen\n\n"},
        ConsoleCase{"Interactable", "interactable button\ninteractable label\n",
                    "1\nerror: label is not interactable\n"},
        ConsoleCase{"UntilMatches", "set field hello\nuntil field 1 l+o$\nuntil field 0.05 z\n",
                    "ok\ntimeout\n"},
        ConsoleCase{
            "Tree", "tree\n",
            "Panel\n  field\n  button\n  hidden\n  label\n  twin\ntwin\nevents\nphoto\nblank\n\n"},
        ConsoleCase{"Picture", "picture photo\npicture blank\npicture label\n",
                    "3x2\nnone\nerror: label is not an image\n"},
        ConsoleCase{"QuitStops", "quit\ntext label\n", ""}),
    [](const auto& info) { return info.param.name; });

// Uses the parameterised fixture without a parameter, so GetParam() must not be called here.
TEST_F(ConsoleCommands, ActsLikeAUser) {
  std::ostringstream out;
  engine::Console console(runtime, out, &clock);
  // Value-changed fires once per change; clicks need an active, interactable button.
  console.Execute("set field abc");
  console.Execute("set field abc");
  console.Execute("click button");
  console.Execute("click hidden");
  EXPECT_EQ(changes, "abc;");
  EXPECT_EQ(clicks, 1);
  runtime.Find("events")->SetActive(false);
  console.Execute("click button");
  EXPECT_EQ(clicks, 1);
  // wait advances app time exactly on the manual clock.
  console.Execute("wait 0.5");
  EXPECT_NEAR(runtime.Time(), 0.5, 1e-9);
  console.Execute("frames 3");
  // Three frames come from the last command. The other 30 had run when app time reached 0.5, which
  // makes 1/60 s a frame.
  EXPECT_EQ(runtime.FrameCount(), 33u);
  // None of these commands prints anything, not even the clicks that had no effect.
  EXPECT_EQ(out.str(), "");
}

}  // namespace
