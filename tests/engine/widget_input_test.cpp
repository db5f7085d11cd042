/*
 * Checks the widgets that take input: text entry with its character limit and events, and button
 * taps under each condition that can block them. The input field tests record every event in one
 * list, so a single comparison covers which events fired, with what text and in what order. The
 * button tests build a small scene from a table row, tap once, and compare the return value, the
 * click count and the selected object, which must all agree.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "engine/widgets/Button.h"
#include "engine/widgets/EventSystem.h"
#include "engine/widgets/InputField.h"
#include "engine/widgets/Label.h"
#include "tests/engine/runtime_fixture.h"

namespace engine::testing {
namespace {

using ::testing::ElementsAre;

// An input field wired to a text label, a placeholder label and three listeners. Each listener
// appends a prefixed line to the shared events list.
class InputFieldTest : public RuntimeTest {
 protected:
  void SetUp() override {
    rt.LoadScene([&](SceneObject& root) {
      SceneObject& o = root.AddChild("Input");
      field = &o.AddComponent<InputField>();
      field->textComponent = &o.AddChild("Text").AddComponent<Label>();
      field->placeholder = &o.AddChild("Placeholder").AddComponent<Label>();
      field->onValueChanged.AddListener(
          [this](const std::string& t) { events.push_back("changed:" + t); });
      field->onSubmit.AddListener(
          [this](const std::string& t) { events.push_back("submit:" + t); });
      field->onEndEdit.AddListener([this](const std::string& t) { events.push_back("end:" + t); });
    });
  }
  InputField* field = nullptr;
  std::vector<std::string> events;
};

// A text typed under a limit and the part that should be kept; a limit of 0 means no limit.
struct LimitCase {
  const char* name;
  int limit;
  std::string typed;
  std::string kept;
};
void PrintTo(const LimitCase& c, std::ostream* os) { *os << c.name; }

class CharacterLimitTest : public InputFieldTest,
                           public ::testing::WithParamInterface<LimitCase> {};

// The limit counts UTF-16 units, not bytes or characters: an emoji costs two, while a letter of
// two or three UTF-8 bytes costs one. Under a limit of 5, three emoji are cut to two, using four
// units, because half an emoji is never kept.
TEST_P(CharacterLimitTest, CountsUtf16UnitsAndNeverSplitsACharacter) {
  field->characterLimit = GetParam().limit;
  field->SetText(GetParam().typed);
  EXPECT_EQ(field->Text(), GetParam().kept);

  // Typing the same text key by key ends in the same place.
  field->SetText("", Notify::No);
  // Insert() has to apply the limit by itself, in one call for the whole text; the field was
  // emptied without an event before it.
  field->Insert(GetParam().typed);
  EXPECT_EQ(field->Text(), GetParam().kept);
}

INSTANTIATE_TEST_SUITE_P(Texts, CharacterLimitTest,
                         ::testing::Values(LimitCase{"NoLimit", 0, "hello world", "hello world"},
                                           LimitCase{"AsciiCut", 5, "hello world", "hello"},
                                           LimitCase{"ExactlyAtLimit", 5, "hello", "hello"},
                                           LimitCase{"EmojiCountsTwo", 5, "😀😀😀", "😀😀"},
                                           LimitCase{"EmojiThatWouldStraddleIsDropped", 3, "ab😀",
                                                     "ab"},
                                           LimitCase{"TwoByteCountsOne", 3, "çğüş", "çğü"},
                                           LimitCase{"ThreeByteCountsOne", 2, "日本語", "日本"},
                                           LimitCase{"MixedFitsExactly", 4, "a😀é", "a😀é"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(InputFieldTest, ValueChangedFiresOnlyOnAChange) {
  field->SetText("hi");
  field->SetText("hi");
  // Changes the text silently, so the list gets no entry for hello, yet later calls compare
  // against it.
  field->SetText("hello", Notify::No);
  field->characterLimit = 5;
  field->SetText("hello world");  // clipped to what it already holds
  field->Insert("!");             // full: nothing happens
  field->SetText("");
  // Two events remain of six calls: the first hi, and the final clearing.
  EXPECT_THAT(events, ElementsAre("changed:hi", "changed:"));
}

TEST_F(InputFieldTest, TypingIntoAFullFieldKeepsTheTextWhole) {
  field->characterLimit = 3;
  field->SetText("ab");
  field->Insert("😀");  // needs two units, one is left
  EXPECT_EQ(field->Text(), "ab");
  field->Insert("c");
  EXPECT_EQ(field->Text(), "abc");
  // Setting both ends to 1 collapses the selection before the anchor moves to 3. Replacing bc
  // frees two units, just what the emoji needs: 1 + 2 = 3, the limit.
  field->caret = field->selectionAnchor = 1;
  field->selectionAnchor = 3;  // select "bc"
  field->Insert("😀");
  EXPECT_EQ(field->Text(), "a😀");
  EXPECT_THAT(events, ElementsAre("changed:ab", "changed:abc", "changed:a😀"));
}

// The placeholder shows only while the field is empty, and comes back when the text is cleared.
TEST_F(InputFieldTest, LabelsFollowTheText) {
  EXPECT_TRUE(field->placeholder->gameObject().ActiveSelf());
  field->SetText("typed");
  EXPECT_EQ(field->textComponent->Text(), "typed");
  EXPECT_FALSE(field->placeholder->gameObject().ActiveSelf());
  field->SetText("");
  EXPECT_TRUE(field->placeholder->gameObject().ActiveSelf());
}

// Submitting raises both events with the current text, submit first, and takes the focus away.
TEST_F(InputFieldTest, SubmitRaisesSubmitThenEndEdit) {
  field->SetText("question", Notify::No);
  field->focused = true;
  field->Submit();
  EXPECT_THAT(events, ElementsAre("submit:question", "end:question"));
  EXPECT_FALSE(field->focused);
}

// A combination of button and event system states; the last member says whether a tap should run
// the click handler.
struct TapCase {
  const char* name;
  bool interactable;
  bool objectActive;
  bool parentActive;
  bool dispatcherPresent;
  bool dispatcherActive;
  bool runs;
};
void PrintTo(const TapCase& c, std::ostream* os) { *os << c.name; }

class ButtonTapTest : public RuntimeTest, public ::testing::WithParamInterface<TapCase> {};

// A tap needs an interactable button, active in itself and through its parents, and an active
// event system in the scene.
TEST_P(ButtonTapTest, ClickRunsOnlyWhenTheButtonCanBeTapped) {
  const TapCase& c = GetParam();
  Button* button = nullptr;
  rt.LoadScene([&](SceneObject& root) {
    if (c.dispatcherPresent) {
      SceneObject& es = root.AddChild("EventSystem");
      es.AddComponent<EventSystem>();
      es.SetActive(c.dispatcherActive);
    }
    SceneObject& panel = root.AddChild("Panel");
    SceneObject& o = panel.AddChild("Send");
    button = &o.AddComponent<Button>();
    button->interactable = c.interactable;
    o.SetActive(c.objectActive);
    panel.SetActive(c.parentActive);
  });
  int clicks = 0;
  button->onClick.AddListener([&] { ++clicks; });
  EXPECT_EQ(button->Tap(), c.runs);
  EXPECT_EQ(clicks, c.runs ? 1 : 0);
  // A tap that runs also selects the button's object; a refused one leaves the selection empty.
  EXPECT_EQ(rt.selectedObject.Get(), c.runs ? &button->gameObject() : nullptr);
}

// After the first row, each row breaks one condition, so a failure points at the check that went
// missing. Without an event system its active flag plays no part.
INSTANTIATE_TEST_SUITE_P(
    States, ButtonTapTest,
    ::testing::Values(TapCase{"Tappable", true, true, true, true, true, true},
                      TapCase{"NotInteractable", false, true, true, true, true, false},
                      TapCase{"ObjectInactive", true, false, true, true, true, false},
                      TapCase{"ParentInactive", true, true, false, true, true, false},
                      TapCase{"NoEventSystem", true, true, true, false, false, false},
                      TapCase{"EventSystemInactive", true, true, true, true, false, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(RuntimeTest, ButtonBeingDestroyedIgnoresTaps) {
  Button* button = nullptr;
  rt.LoadScene([&](SceneObject& root) {
    root.AddChild("EventSystem").AddComponent<EventSystem>();
    button = &root.AddChild("B").AddComponent<Button>();
  });
  int clicks = 0;
  button->onClick.AddListener([&] {
    ++clicks;
    // Destroying from inside the handler must not pull the button away under the running Tap(),
    // which still returns true. The second Tap() uses the same pointer, so the object has to
    // outlive this call and refuse by its state.
    rt.Destroy(button->gameObject());  // a handler that removes its own button
  });
  EXPECT_TRUE(button->Tap());
  EXPECT_FALSE(button->Tap());
  EXPECT_EQ(clicks, 1);
}

}  // namespace
}  // namespace engine::testing
