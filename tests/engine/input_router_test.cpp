#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/input/InputRouter.h"
#include "engine/widgets/Button.h"
#include "engine/widgets/EventSystem.h"
#include "engine/widgets/FieldDisplay.h"
#include "engine/widgets/Image.h"
#include "engine/widgets/InputField.h"
#include "engine/widgets/Label.h"
#include "engine/widgets/LabelLayout.h"
#include "engine/widgets/ScrollBar.h"
#include "engine/widgets/ScrollView.h"
#include "engine/widgets/VerticalLayout.h"
#include "platform/device/Device.h"
#include "tests/engine/runtime_fixture.h"

namespace engine::testing {
namespace {

// A 750 × 1334 canvas with: a button (left half, lower part), an image covering part of it,
// an input field at the top, and a scroll view whose content holds a tall list of buttons.
class InputRouterTest : public RuntimeTest {
 protected:
  void SetUp() override {
    rt.services.clipboard = &clipboard;
    rt.LoadScene([&](SceneObject& root) {
      auto& button = root.AddChild("Button");
      button.transform = RectTransform::At({0, 0}, {0, 0}, {300, 200}, {0, 0});
      button.AddComponent<Image>();
      tapButton = &button.AddComponent<Button>();
      tapButton->onClick.AddListener([this] { ++taps; });
      // A picture lying over the right part of the button stops taps there.
      auto& cover = root.AddChild("Cover");
      cover.transform = RectTransform::At({0, 0}, {200, 0}, {100, 200}, {0, 0});
      cover.AddComponent<Image>();

      auto& fieldObject = root.AddChild("Field");
      fieldObject.transform = RectTransform::At({0, 1}, {0, 0}, {750, 100}, {0, 1});
      fieldObject.AddComponent<Image>();
      field = &fieldObject.AddComponent<InputField>();
      auto& text = fieldObject.AddChild("Text");
      text.transform = RectTransform::Fill();
      field->textComponent = text.AddComponent<Label>();
      field->onSubmit.AddListener([this](const std::string& t) { submitted.push_back(t); });
      field->onEndEdit.AddListener([this](const std::string&) { ++endEdits; });

      auto& viewport = root.AddChild("Viewport");
      viewport.transform = RectTransform::At({0, 0}, {400, 0}, {350, 400}, {0, 0});
      viewport.AddComponent<Image>();
      scroll = &viewport.AddComponent<ScrollView>();
      auto& content = viewport.AddChild("Content");
      content.transform = RectTransform::At({0, 1}, {0, 0}, {350, 0}, {0, 1});
      content.AddComponent<VerticalLayout>().spacing = 0;
      for (int i = 0; i < 10; ++i) {
        auto& row = content.AddChild("Row" + std::to_string(i));
        row.transform.sizeDelta = {350, 100};
        row.AddComponent<Image>();
        row.AddComponent<Button>().onClick.AddListener([this, i] { rowTaps.push_back(i); });
      }
      scroll->content = content;

      dispatcher = &root.AddChild("Events");
      dispatcher->AddComponent<EventSystem>();
    });
    Step(2);
  }

  void Tap(Vec2 p) {
    input.PointerDown(p);
    input.PointerUp(p);
  }

  platform::MemoryClipboard clipboard;
  InputRouter input{rt};
  Button* tapButton = nullptr;
  InputField* field = nullptr;
  ScrollView* scroll = nullptr;
  SceneObject* dispatcher = nullptr;
  int taps = 0;
  int endEdits = 0;
  std::vector<int> rowTaps;
  std::vector<std::string> submitted;
};

TEST_F(InputRouterTest, ReleaseOverTheSameButtonTapsItAndSelectsIt) {
  Tap({100, 100});
  EXPECT_EQ(taps, 1);
  EXPECT_EQ(rt.selectedObject.Get(), &tapButton->gameObject());
  // Released somewhere else: no tap.
  input.PointerDown({100, 100});
  input.PointerUp({100, 600});
  EXPECT_EQ(taps, 1);
}

TEST_F(InputRouterTest, TopmostDrawnObjectStopsThePress) {
  Tap({250, 100});  // on the cover, which lies over the button
  EXPECT_EQ(taps, 0);
  EXPECT_EQ(input.HitTest({250, 100}).object, nullptr);
  EXPECT_EQ(input.HitTest({100, 100}).object, &tapButton->gameObject());
}

TEST_F(InputRouterTest, NothingReachesWidgetsWhileTheDispatcherIsInactive) {
  dispatcher->SetActive(false);
  Tap({100, 100});
  Tap({300, 1300});
  input.TextInput("x");
  EXPECT_EQ(taps, 0);
  EXPECT_FALSE(field->focused);
  EXPECT_EQ(field->Text(), "");
}

TEST_F(InputRouterTest, DragScrollsTheViewInsteadOfTapping) {
  Step();
  ASSERT_GT(scroll->MaxOffset(), 0);
  input.PointerDown({500, 200});
  input.PointerMove({500, 260});
  input.PointerMove({500, 350});
  input.PointerUp({500, 350});
  EXPECT_TRUE(rowTaps.empty());
  EXPECT_NEAR(scroll->Offset(), 150, 0.01);
}

TEST_F(InputRouterTest, ContentOutsideTheViewportCannotBeTapped) {
  Step();
  // Rows 0-3 fill the 400-unit viewport. Scrolled on by the wheel, rows move up past the
  // viewport's top edge, where they are clipped away and take no taps.
  Tap({500, 350});
  EXPECT_EQ(rowTaps, std::vector<int>{0});
  input.Wheel({500, 200}, -2);  // two notches towards the end
  Step();
  EXPECT_NEAR(scroll->Offset(), 2 * scroll->wheelStep, 0.01);
  EXPECT_EQ(input.HitTest({500, 420}).object, nullptr);  // above the viewport: nothing
}

TEST_F(InputRouterTest, TypingEditsTheFocusedFieldByCharacters) {
  Tap({300, 1300});
  ASSERT_EQ(input.FocusedField(), field);
  input.TextInput("日本語");
  input.KeyDown(Key::Backspace);
  EXPECT_EQ(field->Text(), "日本");
  input.KeyDown(Key::Left);
  input.KeyDown(Key::Delete);
  EXPECT_EQ(field->Text(), "日");
  input.KeyDown(Key::Home);
  input.TextInput("a");
  EXPECT_EQ(field->Text(), "a日");
  input.KeyDown(Key::Enter, {.shift = true});
  EXPECT_EQ(field->Text(), "a\n日");
}

TEST_F(InputRouterTest, InputMethodCompositionStaysOutOfTheTextUntilCommitted) {
  Tap({300, 1300});
  input.TextInput("a");
  input.SetComposition("にほん");
  EXPECT_EQ(field->Text(), "a") << "the text being composed is only shown";
  input.TextInput("日本");
  EXPECT_EQ(field->Text(), "a日本");
  EXPECT_EQ(input.Composition(), "");

  input.SetComposition("مر");
  Tap({100, 100});  // a press elsewhere ends editing and drops the composition
  EXPECT_EQ(input.Composition(), "");
  EXPECT_EQ(field->Text(), "a日本");
}

TEST_F(InputRouterTest, ClipboardShortcutsUseTheSystemClipboard) {
  Tap({300, 1300});
  input.TextInput("hello world");
  input.KeyDown(Key::Left, {.shift = true});
  input.KeyDown(Key::Left, {.shift = true});
  input.KeyDown(Key::Cut);
  EXPECT_EQ(clipboard.GetText(), "ld");
  EXPECT_EQ(field->Text(), "hello wor");
  input.KeyDown(Key::SelectAll);
  input.KeyDown(Key::Copy);
  EXPECT_EQ(clipboard.GetText(), "hello wor");
  clipboard.SetText("pasted");
  input.KeyDown(Key::Paste);  // replaces the selection
  EXPECT_EQ(field->Text(), "pasted");
}

TEST_F(InputRouterTest, AMaskedFieldShowsBulletsAndKeepsItsSecretFromTheClipboard) {
  field->SetMasked(true);
  Tap({300, 1300});
  clipboard.SetText("sk-pasted");
  input.KeyDown(Key::Paste);  // pasting a key works
  input.TextInput("é");
  EXPECT_EQ(field->Text(), "sk-pastedé");
  // One bullet a character, whatever its bytes.
  EXPECT_EQ(field->textComponent->Text(),
            "\u2022\u2022\u2022\u2022\u2022\u2022\u2022\u2022\u2022\u2022");
  input.KeyDown(Key::SelectAll);
  clipboard.SetText("before");
  input.KeyDown(Key::Copy);
  input.KeyDown(Key::Cut);
  EXPECT_EQ(clipboard.GetText(), "before");
  EXPECT_EQ(field->Text(), "sk-pastedé");
  // Shown again, the text is the text.
  field->SetMasked(false);
  EXPECT_EQ(field->textComponent->Text(), "sk-pastedé");
}

TEST_F(InputRouterTest, EnterSubmitsAndAPressElsewhereEndsEditing) {
  Tap({300, 1300});
  input.TextInput("question");
  input.KeyDown(Key::Enter);
  EXPECT_EQ(submitted, std::vector<std::string>{"question"});
  EXPECT_EQ(input.FocusedField(), nullptr);
  Tap({300, 1300});
  EXPECT_EQ(endEdits, 1);
  Tap({100, 100});
  EXPECT_EQ(endEdits, 2);
  EXPECT_FALSE(field->focused);
  input.TextInput("ignored");
  EXPECT_EQ(field->Text(), "question");
}

TEST_F(InputRouterTest, PressPlacesTheCaretAtTheNearestCharacter) {
  field->SetText("abcdef");
  Tap({1, 1250});  // the left edge of the text
  EXPECT_EQ(field->caret, 0);
  Tap({740, 1250});  // far right of the text
  EXPECT_EQ(field->caret, 6);
  Rect caret;
  ASSERT_TRUE(input.CaretRect(&caret));
  EXPECT_GT(caret.x, 0);
  EXPECT_GT(caret.y, 1234 - 1);
}

// Arabic being typed is drawn joined, from the right, while the field keeps it as written; the
// caret stands where it is drawn and the arrow keys move it as drawn.
TEST_F(InputRouterTest, ArabicIsJoinedWhileTypedAndTheCaretMovesAsDrawn) {
  Tap({300, 1300});
  ASSERT_EQ(input.FocusedField(), field);
  for (const char* letter : {"\u0633", "\u0644", "\u0627", "\u0645"}) input.TextInput(letter);
  EXPECT_EQ(field->Text(), "\u0633\u0644\u0627\u0645");
  const Label& label = *field->textComponent;
  auto display = DisplayOfField(*field, label, 750);
  ASSERT_TRUE(display);
  // Seen, lam-alef and meem in their joined forms, read from the right.
  EXPECT_EQ(display->text, "\uFEE1\uFEFC\uFEB3");
  const float start = display->CaretX(0), end = display->CaretX(4);
  EXPECT_NEAR(start, 750, 1) << "the beginning stands at the right edge";
  EXPECT_LT(end, start);
  Rect caret;
  ASSERT_TRUE(input.CaretRect(&caret));
  EXPECT_NEAR(caret.x, end, 1) << "the caret after the last letter, on its left";

  // Left at the left end stays; Right steps back over the meem, then over the ligature.
  input.KeyDown(Key::Left);
  EXPECT_EQ(field->caret, field->Text().size());
  input.KeyDown(Key::Right);
  EXPECT_EQ(field->Utf16Index(field->caret), 3);
  EXPECT_GT(display->CaretX(3), end);
  input.KeyDown(Key::Right);
  EXPECT_EQ(field->Utf16Index(field->caret), 1);
  // Backspace takes the letter before the caret in reading order: the seen, on the right.
  input.KeyDown(Key::Backspace);
  EXPECT_EQ(field->Text(), "\u0644\u0627\u0645");
  // Shift+Left selects towards the left: the letters read after the caret.
  input.KeyDown(Key::Left, {.shift = true});
  EXPECT_GT(field->caret, field->selectionAnchor);
  input.KeyDown(Key::Right);
  EXPECT_EQ(field->caret, 0) << "a selection collapses to its right end";

  // Ctrl moves by words the way the line reads: Ctrl+Right back towards its beginning.
  field->SetText("\u0633\u0644\u0627\u0645 \u0639\u0644\u064a\u0643\u0645");
  input.KeyDown(Key::End);
  input.KeyDown(Key::Right, {.ctrl = true});
  EXPECT_EQ(field->Utf16Index(field->caret), 5) << "before the second word";
  input.KeyDown(Key::Left, {.ctrl = true});
  EXPECT_EQ(field->caret, field->Text().size());
  field->SetText("\u0644\u0627\u0645");

  // A click lands on what is drawn: at the right end, the beginning of the text.
  Tap({748, 1300});
  EXPECT_EQ(field->caret, 0);
  Tap({2, 1300});
  EXPECT_EQ(field->caret, field->Text().size());

  // English in the same field keeps its own order inside the Arabic line.
  field->SetText("\u0633\u0644\u0627\u0645 abc");
  display = DisplayOfField(*field, label, 750);
  ASSERT_TRUE(display);
  EXPECT_EQ(display->text, "abc \uFEE1\uFEFC\uFEB3");
  EXPECT_LT(display->CaretX(6), display->CaretX(7)) << "a before b, left to right";
  EXPECT_LT(display->CaretX(7), display->CaretX(0)) << "and all of it left of the Arabic";
}

// A sideways row in a mirrored layout begins at its right end; a drag moves the content with
// the finger either way.
TEST_F(RuntimeTest, ASidewaysDragMovesTheContentWithTheFingerInBothDirections) {
  for (const bool mirrored : {false, true}) {
    ScrollView* scroll = nullptr;
    SceneObject* content = nullptr;
    rt.LoadScene([&](SceneObject& root) {
      auto& canvas = root.AddChild("Canvas");
      canvas.transform = RectTransform::Fill();
      if (mirrored) canvas.layoutDirection = SceneObject::LayoutDirection::Mirrored;
      auto& viewport = canvas.AddChild("Row");
      viewport.transform = RectTransform::At({0, 0}, {0, 0}, {750, 200}, {0, 0});
      viewport.AddComponent<Image>();
      scroll = &viewport.AddComponent<ScrollView>();
      scroll->horizontal = true;
      content = &viewport.AddChild("Content");
      content->transform = RectTransform::At({0, 0.5f}, {0, 0}, {2000, 200}, {0, 0.5f});
      scroll->content = *content;
      root.AddChild("Events").AddComponent<EventSystem>();
    });
    Step(2);
    InputRouter input{rt};
    const float before = content->WorldRect().x;
    // The finger moves towards the row's end: left in a left-to-right row, right in a mirrored one.
    const float towardsTheEnd = mirrored ? 300.f : -300.f;
    input.PointerDown({375, 100});
    input.PointerMove({375 + towardsTheEnd / 2, 100});
    input.PointerMove({375 + towardsTheEnd, 100});
    input.PointerUp({375 + towardsTheEnd, 100});
    Step(1);
    EXPECT_GT(scroll->Offset(), 0) << (mirrored ? "mirrored" : "left to right");
    EXPECT_NEAR(content->WorldRect().x - before, towardsTheEnd, 1)
        << "the content follows the finger " << (mirrored ? "mirrored" : "left to right");
  }
}

// Arabic that takes several lines while typed reads from the top right: the first line drawn
// holds its beginning, and Down and Up move between the lines.
TEST_F(InputRouterTest, WrappedArabicInAFieldBeginsOnTheFirstLine) {
  Tap({300, 1300});
  std::string text;
  for (int i = 0; i < 30; ++i) text += "\u0633\u0644\u0627\u0645 " + std::to_string(i) + " ";
  field->SetText(text);
  auto display = DisplayOfField(*field, *field->textComponent, 750);
  ASSERT_TRUE(display);
  ASSERT_GE(display->lines.size(), 3u);
  for (size_t l = 0; l + 1 < display->lines.size(); ++l)
    EXPECT_EQ(display->lines[l].to, display->lines[l + 1].from) << "lines in reading order";
  EXPECT_EQ(display->lines.front().from, 0);
  EXPECT_EQ(display->CaretLine(0), 0);
  const std::string firstLine = display->text.substr(0, display->text.find('\n'));
  EXPECT_NE(firstLine.find(" 0 "), std::string::npos) << "the first number on the first line";
  field->caret = field->selectionAnchor = 0;
  input.KeyDown(Key::Down);
  EXPECT_EQ(display->CaretLine(field->Utf16Index(field->caret)), 1);
  input.KeyDown(Key::Up);
  EXPECT_EQ(display->CaretLine(field->Utf16Index(field->caret)), 0);
}

TEST_F(InputRouterTest, TextTallerThanTheFieldScrollsToTheCaretAndTapsLandOnWhatIsShown) {
  std::string text;
  for (int i = 0; i < 12; ++i) text += "line" + std::to_string(i) + "\n";
  field->SetText(text + "last");  // the caret at the end
  auto layout = LayOutLabel(*field->textComponent.Get());
  ASSERT_GT(layout->lines.size(), 4u);
  const TextLine& last = layout->lines.back();
  float scroll = FieldScrollY(*field, *layout, 100);
  EXPECT_LE(last.top + last.height + scroll, 100.5f) << "the caret's line is in the box";
  EXPECT_GE(last.top + scroll, 0.f);

  // A tap at the box's top lands on the first line shown, not on the text's first line, and
  // the caret is drawn there, inside the field.
  Tap({1, 1330});
  EXPECT_GT(field->caret, 0);
  EXPECT_EQ(FieldScrollY(*field, *layout, 100), scroll) << "the caret stays in the shown lines";
  Rect caret;
  ASSERT_TRUE(input.CaretRect(&caret));
  EXPECT_GE(caret.y, 1234 - 0.5f);
  EXPECT_LE(caret.y + caret.height, 1334.5f);

  field->caret = field->selectionAnchor = 0;
  EXPECT_EQ(FieldScrollY(*field, *layout, 100), 0.f) << "back at the start, the text is not moved";
  field->SetText("short");
  EXPECT_EQ(FieldScrollY(*field, *LayOutLabel(*field->textComponent.Get()), 100), 0.f);
}

// A caret step and a Backspace take a whole user-perceived character: a flag, an emoji with
// its skin tone, a ZWJ family, a heart with its variation selector, a letter with its accent.
struct ClusterCase {
  const char* name;
  const char* cluster;
};
void PrintTo(const ClusterCase& c, std::ostream* os) { *os << c.name; }

class GraphemeEditing : public InputRouterTest,
                        public ::testing::WithParamInterface<ClusterCase> {};

TEST_P(GraphemeEditing, OneStepAndOneBackspaceTakeTheWholeCluster) {
  const std::string cluster = GetParam().cluster;
  Tap({300, 1300});
  input.TextInput("a" + cluster + "b");
  input.KeyDown(Key::Left);
  input.KeyDown(Key::Left);
  EXPECT_EQ(field->caret, 1);
  input.KeyDown(Key::Right);
  EXPECT_EQ(field->caret, static_cast<int>(1 + cluster.size()));
  input.KeyDown(Key::Backspace);
  EXPECT_EQ(field->Text(), "ab");
  input.KeyDown(Key::End);
  input.TextInput(cluster);
  input.KeyDown(Key::Left);
  input.KeyDown(Key::Delete);
  EXPECT_EQ(field->Text(), "ab");
}

INSTANTIATE_TEST_SUITE_P(
    Clusters, GraphemeEditing,
    ::testing::Values(ClusterCase{"Flag", "\U0001F1F9\U0001F1F7"},
                      ClusterCase{"SkinTone", "\U0001F44D\U0001F3FD"},
                      ClusterCase{"ZwjFamily", "\U0001F468\u200D\U0001F469\u200D\U0001F467"},
                      ClusterCase{"HeartWithSelector", "\u2764\uFE0F"},
                      ClusterCase{"CombiningAccent", "e\u0301"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(InputRouterTest, CtrlMovesAndDeletesByWords) {
  Tap({300, 1300});
  input.TextInput("one, two three");
  input.KeyDown(Key::Left, {.ctrl = true});
  EXPECT_EQ(field->caret, 9);  // before "three"
  input.KeyDown(Key::Left, {.ctrl = true});
  EXPECT_EQ(field->caret, 5);  // before "two", past ", "
  input.KeyDown(Key::Right, {.ctrl = true});
  EXPECT_EQ(field->caret, 8);  // after "two"
  input.KeyDown(Key::Backspace, {.ctrl = true});
  EXPECT_EQ(field->Text(), "one,  three");
  input.KeyDown(Key::Delete, {.ctrl = true});
  EXPECT_EQ(field->Text(), "one, ");
  input.KeyDown(Key::Left, {.shift = true, .ctrl = true});
  EXPECT_EQ(field->selectionAnchor, 5);
  EXPECT_EQ(field->caret, 0);
}

TEST_F(InputRouterTest, UndoTakesBackWordsAndEditsAndRedoPutsThemBack) {
  Tap({300, 1300});
  input.TextInput("h");
  input.TextInput("i");
  input.TextInput(" ");
  input.TextInput("you");
  input.KeyDown(Key::Backspace, {.ctrl = true});
  EXPECT_EQ(field->Text(), "hi ");
  input.KeyDown(Key::Undo);
  EXPECT_EQ(field->Text(), "hi you");
  input.KeyDown(Key::Undo);
  EXPECT_EQ(field->Text(), "hi ");
  input.KeyDown(Key::Undo);
  EXPECT_EQ(field->Text(), "");
  input.KeyDown(Key::Undo);  // nothing more
  EXPECT_EQ(field->Text(), "");
  input.KeyDown(Key::Redo);
  input.KeyDown(Key::Redo);
  EXPECT_EQ(field->Text(), "hi you");
  input.KeyDown(Key::End);
  input.TextInput("!");
  input.KeyDown(Key::Redo);  // a new edit ends what could be put back
  EXPECT_EQ(field->Text(), "hi you!");
  field->SetText("from outside");
  input.KeyDown(Key::Undo);
  EXPECT_EQ(field->Text(), "from outside");
}

// Tab walks the reachable controls in reading order (rows from the top, left to right, a
// scroll view's rows together where the view stands), not what a cover hides; rows scrolled
// out of view are reached too and scrolled into it. Shift+Tab walks back, Enter and Space tap
// the focused button; the app sees keys first, and a focus it asks for is taken on the next
// frame.
TEST_F(InputRouterTest, TabFocusEnterAndSpaceAndTheAppsKeys) {
  input.KeyDown(Key::Tab);  // the field along the top edge reads first
  EXPECT_EQ(input.FocusedField(), field);
  input.KeyDown(Key::Tab);  // then the row below it: the button, left of the list
  EXPECT_EQ(input.FocusedField(), nullptr);
  EXPECT_EQ(input.KeyFocus(), &tapButton->gameObject());
  input.KeyDown(Key::Space);
  input.KeyDown(Key::Enter);
  EXPECT_EQ(taps, 2);
  input.KeyDown(Key::Tab);
  ASSERT_NE(input.KeyFocus(), nullptr);
  EXPECT_EQ(input.KeyFocus()->name, "Row0");
  input.KeyDown(Key::Enter);
  EXPECT_EQ(rowTaps, std::vector<int>{0});
  for (int i = 0; i < 3; ++i) input.KeyDown(Key::Tab);  // rows 1-3 are in view
  EXPECT_EQ(input.KeyFocus()->name, "Row3");
  EXPECT_EQ(scroll->Offset(), 0);
  input.KeyDown(Key::Tab);  // row 4 lies below the view: the view scrolls it in, no further
  EXPECT_EQ(input.KeyFocus()->name, "Row4");
  EXPECT_FLOAT_EQ(scroll->Offset(), 100);
  input.KeyDown(Key::Enter);
  EXPECT_EQ(rowTaps, (std::vector<int>{0, 4}));
  for (int i = 0; i < 5; ++i) input.KeyDown(Key::Tab);
  EXPECT_EQ(input.KeyFocus()->name, "Row9");
  EXPECT_FLOAT_EQ(scroll->Offset(), 600);
  input.KeyDown(Key::Tab);  // around to the field
  EXPECT_EQ(input.FocusedField(), field);
  input.KeyDown(Key::Tab, {.shift = true});
  EXPECT_EQ(input.KeyFocus()->name, "Row9");
  for (int i = 0; i < 9; ++i) input.KeyDown(Key::Tab, {.shift = true});
  EXPECT_EQ(input.KeyFocus()->name, "Row0");  // back up, and the view with it
  EXPECT_FLOAT_EQ(scroll->Offset(), 0);
  input.PointerDown({10, 1300});  // the pointer takes over: no ring
  EXPECT_EQ(input.KeyFocus(), nullptr);
  input.PointerUp({10, 1300});

  std::vector<Key> seen;
  rt.keyHandler = [&](Key key, KeyModifiers) {
    seen.push_back(key);
    return key == Key::Escape;
  };
  rt.focusRequest = Ref<SceneObject>(field->gameObject());
  input.Sync();
  ASSERT_EQ(input.FocusedField(), field);
  input.KeyDown(Key::Escape);  // taken by the app: the field keeps the focus
  EXPECT_EQ(input.FocusedField(), field);
  input.KeyDown(Key::New, {.ctrl = true});
  EXPECT_EQ(seen, (std::vector<Key>{Key::Escape, Key::New}));
  rt.keyHandler = nullptr;
  input.KeyDown(Key::Escape);
  EXPECT_EQ(input.FocusedField(), nullptr);
}

}  // namespace
}  // namespace engine::testing
