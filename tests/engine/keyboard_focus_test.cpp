#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/input/InputRouter.h"
#include "engine/input/KeyNames.h"
#include "engine/widgets/Button.h"
#include "engine/widgets/EventSystem.h"
#include "engine/widgets/Image.h"
#include "engine/widgets/InputField.h"
#include "engine/widgets/Label.h"
#include "engine/widgets/ScrollView.h"
#include "engine/widgets/VerticalLayout.h"
#include "tests/engine/runtime_fixture.h"

#if TULVOR_HAS_WINDOW
#include "engine/window/SceneRenderer.h"
#endif

namespace engine::testing {
namespace {

// One object of a screen laid out for the keyboard: a button (or, with `list`, a scroll view
// of `list` buttons 100 units tall named NAME0, NAME1, ...), or with `cover` a picture over
// whatever lies below it. Rectangles are x, y (bottom), width, height on the 750 × 1334
// canvas.
struct Piece {
  const char* name;
  Rect rect;
  int list = 0;
  bool cover = false;
  bool horizontal = false;
};

SceneObject& AddPiece(SceneObject& root, const Piece& piece) {
  auto& object = root.AddChild(piece.name);
  object.transform = RectTransform::At({0, 0}, {piece.rect.x, piece.rect.y},
                                       {piece.rect.width, piece.rect.height}, {0, 0});
  object.AddComponent<Image>();
  if (piece.cover) return object;
  if (piece.list == 0) {
    object.AddComponent<Button>();
    return object;
  }
  auto& scroll = object.AddComponent<ScrollView>();
  scroll.horizontal = piece.horizontal;
  auto& content = object.AddChild("Content");
  const float length = 100.f * static_cast<float>(piece.list);
  if (piece.horizontal) {
    content.transform = RectTransform::At({0, 0}, {0, 0}, {length, piece.rect.height}, {0, 0});
  } else {
    content.transform = RectTransform::At({0, 1}, {0, 0}, {piece.rect.width, length}, {0, 1});
  }
  for (int i = 0; i < piece.list; ++i) {
    auto& row = content.AddChild(std::string(piece.name) + std::to_string(i));
    const float at = 100.f * static_cast<float>(i);
    row.transform = piece.horizontal
                        ? RectTransform::At({0, 0}, {at, 0}, {100, piece.rect.height}, {0, 0})
                        : RectTransform::At({0, 1}, {0, -at}, {piece.rect.width, 100}, {0, 1});
    row.AddComponent<Image>();
    row.AddComponent<Button>();
  }
  scroll.content = content;
  return object;
}

class KeyboardFocusTest : public RuntimeTest {
 protected:
  // With `mirrored`, the screen is laid out from the right, as a right-to-left interface is:
  // each rectangle's x reflected.
  void Build(const std::vector<Piece>& pieces, bool mirrored = false) {
    rt.LoadScene([&](SceneObject& root) {
      if (mirrored) root.layoutDirection = SceneObject::LayoutDirection::Mirrored;
      for (const Piece& piece : pieces) objects.push_back(&AddPiece(root, piece));
      root.AddChild("Events").AddComponent<EventSystem>();
    });
    Step(2);
  }
  std::vector<std::string> Walk() {
    std::vector<std::string> names;
    for (SceneObject* object : input.KeyboardReachable()) names.push_back(object->name);
    return names;
  }
  std::string Focus() {
    SceneObject* object = input.KeyFocus();
    return object ? object->name : std::string();
  }

  InputRouter input{rt};
  std::vector<SceneObject*> objects;
};

struct OrderCase {
  const char* name;
  std::vector<Piece> pieces;
  std::vector<std::string> order;
};

class ReadingOrder : public KeyboardFocusTest, public ::testing::WithParamInterface<OrderCase> {};

// What Tab walks, whatever order the objects were built (and are drawn) in.
TEST_P(ReadingOrder, FollowsTheScreenNotTheBuildOrder) {
  Build(GetParam().pieces);
  EXPECT_EQ(Walk(), GetParam().order);
}

// The same screen mirrored reads from the right: each row right to left, so the order is the
// one the screen was built to be read in.
TEST_P(ReadingOrder, AMirroredScreenReadsEachRowFromTheRight) {
  Build(GetParam().pieces, true);
  EXPECT_EQ(Walk(), GetParam().order);
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, ReadingOrder,
    ::testing::Values(
        // Built bottom first: the send row, then the header.
        OrderCase{"HeaderBeforeTheInputRow",
                  {{"Send", {600, 20, 120, 80}},
                   {"Mic", {20, 20, 120, 80}},
                   {"Menu", {630, 1240, 100, 80}},
                   {"Back", {20, 1240, 100, 80}}},
                  {"Back", "Menu", "Mic", "Send"}},
        // A button a little lower than its neighbour still reads in the same row.
        OrderCase{"RaggedRowReadsLeftToRight",
                  {{"Right", {500, 600, 200, 100}}, {"Left", {20, 580, 200, 100}}},
                  {"Left", "Right"}},
        // A side column's whole list comes before the buttons beside it, and every row of
        // it is reached, the ones scrolled out of view too.
        OrderCase{"SideListBeforeTheColumnBesideIt",
                  {{"Answer", {400, 900, 300, 100}},
                   {"Entry", {20, 700, 300, 300}, 5},
                   {"Copy", {400, 700, 300, 100}}},
                  {"Entry0", "Entry1", "Entry2", "Entry3", "Entry4", "Answer", "Copy"}},
        // A panel lying over a list and a button: neither is reached, the panel's own is.
        OrderCase{"NothingUnderAPanel",
                  {{"Entry", {20, 700, 300, 300}, 3},
                   {"Hidden", {400, 700, 300, 100}},
                   {"Panel", {0, 600, 750, 500}, 0, true},
                   {"Close", {300, 650, 150, 80}}},
                  {"Close"}},
        // A row of category tabs scrolled sideways: all of them, left to right.
        OrderCase{"SidewaysStripAllItsItems",
                  {{"Tab", {20, 1000, 300, 100}, 6, false, true}},
                  {"Tab0", "Tab1", "Tab2", "Tab3", "Tab4", "Tab5"}}),
    [](const ::testing::TestParamInfo<OrderCase>& info) { return info.param.name; });

class SidewaysStrip : public KeyboardFocusTest, public ::testing::WithParamInterface<bool> {};

// Focusing an item out of a sideways strip's view brings it into view, by as little as needed;
// a mirrored strip, which begins at its right, scrolls the other way.
TEST_P(SidewaysStrip, AnItemOutOfViewIsScrolledIn) {
  Build({{"Tab", {20, 1000, 300, 100}, 6, false, true}}, GetParam());
  auto* scroll = objects[0]->GetComponent<ScrollView>();
  for (int i = 0; i < 4; ++i) input.KeyDown(Key::Tab);
  EXPECT_EQ(Focus(), "Tab3");
  EXPECT_FLOAT_EQ(scroll->Offset(), 100);  // Tab3 ends at 400; the view is 300 wide
  input.KeyDown(Key::Tab, {.shift = true});
  input.KeyDown(Key::Tab, {.shift = true});
  input.KeyDown(Key::Tab, {.shift = true});
  EXPECT_EQ(Focus(), "Tab0");
  EXPECT_FLOAT_EQ(scroll->Offset(), 0);
  // Whichever way it scrolled, the focused item is wholly in the view.
  for (int i = 0; i < 5; ++i) input.KeyDown(Key::Tab);
  ASSERT_EQ(Focus(), "Tab5");
  const Rect view = objects[0]->WorldRect();
  const Rect item = input.KeyFocus()->WorldRect();
  EXPECT_GE(item.x, view.x - 0.01f);
  EXPECT_LE(item.x + item.width, view.x + view.width + 0.01f);
}

INSTANTIATE_TEST_SUITE_P(Directions, SidewaysStrip, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? "Mirrored" : "LeftToRight";
                         });

// F6 goes to the first reachable control of the next region, around in order; Shift+F6 back;
// a region with nothing to reach (here hidden under a panel) is passed over.
TEST_F(KeyboardFocusTest, F6MovesBetweenRegionsPassingOverEmptyOnes) {
  rt.LoadScene([&](SceneObject& root) {
    objects.push_back(&AddPiece(root, {"Entry", {20, 700, 300, 300}, 4}));
    objects.push_back(&AddPiece(root, {"Answer", {400, 900, 300, 100}}));
    objects.push_back(&AddPiece(root, {"Covered", {400, 300, 300, 100}}));
    objects.push_back(&AddPiece(root, {"Cover", {380, 280, 340, 140}, 0, true}));
    auto& fieldObject = root.AddChild("Field");
    fieldObject.transform = RectTransform::At({0, 0}, {20, 20}, {700, 96}, {0, 0});
    fieldObject.AddComponent<Image>();
    auto& field = fieldObject.AddComponent<InputField>();
    auto& text = fieldObject.AddChild("Text");
    text.transform = RectTransform::Fill();
    field.textComponent = text.AddComponent<Label>();
    objects.push_back(&fieldObject);
    root.AddChild("Events").AddComponent<EventSystem>();
  });
  Step(2);
  for (SceneObject* region : {objects[0], objects[2], objects[1], objects[4]})
    rt.focusRegions.emplace_back(*region);

  input.KeyDown(Key::NextRegion);
  EXPECT_EQ(Focus(), "Entry0");
  input.KeyDown(Key::Tab);  // inside the region, Tab goes on as usual
  EXPECT_EQ(Focus(), "Entry1");
  input.KeyDown(Key::NextRegion);  // "Covered" has nothing to reach
  EXPECT_EQ(Focus(), "Answer");
  input.KeyDown(Key::NextRegion);
  ASSERT_NE(input.FocusedField(), nullptr);
  EXPECT_EQ(input.FocusedField()->gameObject().name, "Field");
  input.KeyDown(Key::NextRegion);  // around to the list
  EXPECT_EQ(Focus(), "Entry0");
  EXPECT_EQ(input.FocusedField(), nullptr);
  input.KeyDown(Key::NextRegion, {.shift = true});
  EXPECT_EQ(input.FocusedField()->gameObject().name, "Field");
  input.KeyDown(Key::NextRegion, {.shift = true});
  EXPECT_EQ(Focus(), "Answer");
}

// A focus the app asks for may be a button too: it takes the ring and comes into view.
TEST_F(KeyboardFocusTest, AnAskedForButtonTakesTheFocusAndComesIntoView) {
  Build({{"Entry", {20, 700, 300, 300}, 8}});
  rt.focusRequest = Ref<SceneObject>(*objects[0]->FindChild("Content")->FindChild("Entry6"));
  input.Sync();
  EXPECT_EQ(Focus(), "Entry6");
  EXPECT_FLOAT_EQ(objects[0]->GetComponent<ScrollView>()->Offset(), 400);
}

struct KeyCase {
  const char* name;
  const char* text;
  bool known;
  Key key;
  bool shift;
  bool ctrl;
};

class KeyNames : public ::testing::TestWithParam<KeyCase> {};

TEST_P(KeyNames, ParseAsTheKeyboardSendsThem) {
  const KeyCase& c = GetParam();
  auto press = ParseKeyPress(c.text);
  ASSERT_EQ(press.has_value(), c.known);
  if (!c.known) return;
  EXPECT_EQ(press->key, c.key);
  EXPECT_EQ(press->modifiers.shift, c.shift);
  EXPECT_EQ(press->modifiers.ctrl, c.ctrl);
}

INSTANTIATE_TEST_SUITE_P(
    Names, KeyNames,
    ::testing::Values(KeyCase{"Tab", "tab", true, Key::Tab, false, false},
                      KeyCase{"ShiftTab", "Shift+Tab", true, Key::Tab, true, false},
                      KeyCase{"F1", "f1", true, Key::Help, false, false},
                      KeyCase{"CtrlSlash", "ctrl+/", true, Key::Help, false, true},
                      KeyCase{"ShiftF6", "shift+f6", true, Key::NextRegion, true, false},
                      KeyCase{"CtrlPlus", "ctrl++", true, Key::ZoomIn, false, true},
                      KeyCase{"CtrlEquals", "ctrl+=", true, Key::ZoomIn, false, true},
                      KeyCase{"CtrlMinus", "ctrl+-", true, Key::ZoomOut, false, true},
                      KeyCase{"CtrlZero", "ctrl+0", true, Key::ZoomReset, false, true},
                      KeyCase{"CtrlShiftZ", "ctrl+shift+z", true, Key::Redo, true, true},
                      KeyCase{"LetterWithoutCtrl", "n", false, Key::New, false, false},
                      KeyCase{"ModifierAlone", "ctrl+", false, Key::New, false, false},
                      KeyCase{"Unknown", "f13", false, Key::New, false, false}),
    [](const ::testing::TestParamInfo<KeyCase>& info) { return info.param.name; });

#if TULVOR_HAS_WINDOW
struct ZoomCase {
  const char* name;
  int width, height;
  float zoom;
  Vec2 canvas;
};

class ZoomedCanvas : public ::testing::TestWithParam<ZoomCase> {};

// The canvas a window lays out on: smaller in units as the zoom grows, never narrower than the
// phone, and filling the window whenever the phone's width allows.
TEST_P(ZoomedCanvas, ShrinksAsFarAsThePhonesWidthAllows) {
  const ZoomCase& c = GetParam();
  const Vec2 canvas = window::CanvasSizeFor(c.width, c.height, c.zoom);
  EXPECT_FLOAT_EQ(canvas.x, c.canvas.x);
  EXPECT_NEAR(canvas.y, c.canvas.y, 0.01);
}

INSTANTIATE_TEST_SUITE_P(
    Windows, ZoomedCanvas,
    ::testing::Values(ZoomCase{"WideUnzoomed", 1280, 800, 1, {2134, 1334}},
                      ZoomCase{"WideZoomedIn", 1280, 800, 1.25f, {1707, 1067.2f}},
                      ZoomCase{"WideZoomedOut", 1280, 800, 0.8f, {2668, 1667.5f}},
                      ZoomCase{"SmallWindowUnzoomed", 480, 800, 1, {800, 1334}},
                      // The phone's own shape leaves no room: the layout needs its width.
                      ZoomCase{"PhoneShapeZoomedIn", 750, 1334, 1.25f, {750, 1334}},
                      // The phone's width holds: the canvas grows only as tall as fills it.
                      ZoomCase{"SmallWindowZoomedIn", 480, 800, 1.25f, {750, 1250}},
                      ZoomCase{"SmallWindowZoomedOut", 480, 800, 0.8f, {1000, 1667.5f}},
                      ZoomCase{"TallNarrowUnzoomed", 300, 800, 1, {750, 1334}},
                      ZoomCase{"NoOutputYet", 0, 0, 1.5f, {750, 889.33f}}),
    [](const ::testing::TestParamInfo<ZoomCase>& info) { return info.param.name; });
#endif

}  // namespace
}  // namespace engine::testing
