// The window draws again only when the renderer's fingerprint of the scene moves on: every
// change that shows on screen must move it, and a scene at rest must keep it.
#if TULVOR_HAS_WINDOW
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "engine/input/InputRouter.h"
#include "engine/widgets/Button.h"
#include "engine/widgets/EventSystem.h"
#include "engine/widgets/Image.h"
#include "engine/widgets/InputField.h"
#include "engine/widgets/Label.h"
#include "engine/widgets/ParticleEffect.h"
#include "engine/widgets/RichTextLabel.h"
#include "engine/widgets/ScrollBar.h"
#include "engine/window/OffscreenCanvas.h"
#include "tests/engine/runtime_fixture.h"

namespace engine::testing {
namespace {

// Borrowed pointers to what SetUp builds; the loaded scene keeps the objects, and the tests only
// reach in through these.
struct Scene {
  SceneObject* panel = nullptr;
  Image* image = nullptr;
  Button* button = nullptr;
  RichTextLabel* label = nullptr;
  ScrollBar* bar = nullptr;
  ParticleEffect* stars = nullptr;
};

// One visible change, applied to a scene at rest. The name becomes the test's suffix, so it may
// hold only letters and digits.
struct Change {
  std::string name;
  std::function<void(Scene&)> apply;
};
void PrintTo(const Change& change, std::ostream* out) { *out << change.name; }

class RedrawFingerprintTest : public RuntimeTest, public ::testing::WithParamInterface<Change> {
 protected:
  // Builds the scene inside the load callback and then runs one step, so a test takes its first
  // fingerprint from a scene that has already been through a frame.
  void SetUp() override {
    rt.LoadScene([this](SceneObject& root) {
      auto& panel = root.AddChild("Panel");
      panel.transform = RectTransform::At({0, 0}, {50, 50}, {400, 400}, {0, 0});
      scene.panel = &panel;
      scene.image = &panel.AddComponent<Image>();
      scene.button = &panel.AddComponent<Button>();
      auto& text = panel.AddChild("Text");
      text.transform = RectTransform::At({0, 0}, {10, 10}, {380, 200}, {0, 0});
      scene.label = &text.AddComponent<RichTextLabel>();
      // The text set next refers to this preset by name. That lets the PresetColour case change
      // what is drawn without touching the text or the label's own colour.
      scene.label->colorPresets["Copy"] = Color::Rgb(0x336699);
      scene.label->SetText("<c=Copy>Hello</c> there");
      scene.bar = &root.AddChild("Bar").AddComponent<ScrollBar>();
      scene.bar->size = 0.5f;
      auto& stars = root.AddChild("Stars");
      stars.transform = RectTransform::At({0, 0}, {0, 600}, {300, 300}, {0, 0});
      scene.stars = &stars.AddComponent<ParticleEffect>();
      // This cap sets the range of moves that the test at rest expects.
      scene.stars->maxStepsPerSecond = 10;
    });
    Step();
  }
  Scene scene;
};

TEST_F(RedrawFingerprintTest, AtRestItHoldsAndCappedParticlesMoveItOnlyAtTheirRate) {
  window::OffscreenCanvas canvas(rt, 0.5f);
  ASSERT_TRUE(canvas.Ok());
  canvas.Draw();
  uint64_t last = canvas.Fingerprint();
  // Counts changes from one frame to the next, not differences from the start, so "last" follows
  // along and ends as the value after the final frame.
  int moves = 0;
  for (int frame = 0; frame < 60; ++frame) {
    Step();
    uint64_t now = canvas.Fingerprint();
    if (now != last) ++moves;
    last = now;
  }
  // A second of frames at ten particle steps a second (the sixth or seventh frame each, as
  // the sixtieths add up).
  EXPECT_GE(moves, 8);
  // A step is due every 0.1 s, which is six frames, or seven when the sum of six falls just short.
  // 60 / 6 gives at most 10 moves, and 60 / 7 gives at least 8.
  EXPECT_LE(moves, 10);

  rt.SetFocus(false);  // without the focus the stars hold still
  for (int frame = 0; frame < 60; ++frame) Step();
  EXPECT_EQ(canvas.Fingerprint(), last);
  rt.SetFocus(true);
}

TEST_P(RedrawFingerprintTest, AVisibleChangeMovesIt) {
  window::OffscreenCanvas canvas(rt, 0.5f);
  ASSERT_TRUE(canvas.Ok());
  // With the focus on, the particles would move the fingerprint by themselves and any case could
  // pass without its change being noticed.
  rt.SetFocus(false);
  const uint64_t before = canvas.Fingerprint();
  Step();
  // An idle step must leave the fingerprint alone first; only then can the difference below be put
  // down to the change.
  ASSERT_EQ(canvas.Fingerprint(), before);
  GetParam().apply(scene);
  Step();
  EXPECT_NE(canvas.Fingerprint(), before);
  rt.SetFocus(true);
}

// Each case touches one thing, some of them as small as a single added character or a shift by one
// unit. ParticleStep calls Simulate directly, so the stars advance even without the focus; 0.1 s
// is one step at the capped rate. Hidden and ChildAdded change which objects are drawn and not how
// they look.
INSTANTIATE_TEST_SUITE_P(
    Changes, RedrawFingerprintTest,
    ::testing::Values(
        Change{"LabelText", [](Scene& s) { s.label->SetText("<c=Copy>Hello</c> there!"); }},
        Change{"LabelColour", [](Scene& s) { s.label->color = Color::Rgb(0xff0000); }},
        Change{"PresetColour", [](Scene& s) { s.label->colorPresets["Copy"] = Color::Rgb(0x1); }},
        Change{"FontSize", [](Scene& s) { s.label->fontSize = 40; }},
        Change{"Markdown", [](Scene& s) { s.label->kind = TextKind::Markdown; }},
        Change{"LinkColour", [](Scene& s) { s.label->linkColor = Color::Rgb(0x00ff00); }},
        Change{"ImageColour", [](Scene& s) { s.image->color = Color::Rgb(0x123456); }},
        Change{"Picture", [](Scene& s) { s.image->picture = "other.png"; }},
        Change{"TextureFilled",
               [](Scene& s) {
                 s.image->texture = std::make_shared<platform::Texture>();
                 // Two by two pixels at four bytes each make the 16 bytes; 255 throughout is
                 // opaque white.
                 s.image->texture->Assign(2, 2, std::vector<uint8_t>(16, 255));
               }},
        Change{"ButtonDisabled", [](Scene& s) { s.button->interactable = false; }},
        Change{"Moved", [](Scene& s) { s.panel->transform.anchoredPosition.x += 1; }},
        Change{"Hidden", [](Scene& s) { s.label->gameObject().SetActive(false); }},
        Change{"ScrollBar", [](Scene& s) { s.bar->SetValue(0.25f); }},
        Change{"ParticleStep", [](Scene& s) { s.stars->Simulate(0.1f); }},
        Change{"ChildAdded", [](Scene& s) { s.panel->AddChild("New").AddComponent<Image>(); }}),
    [](const ::testing::TestParamInfo<Change>& info) { return info.param.name; });

// The caret of a focused field blinks while the user is active, and stands still once nothing
// has happened for a while, so a window at rest is not redrawn for it.
TEST_F(RuntimeTest, FocusedCaretBlinksOnlyWhileTheUserIsActive) {
  InputField* field = nullptr;
  rt.LoadScene([&](SceneObject& root) {
    auto& object = root.AddChild("Field");
    object.transform = RectTransform::At({0, 1}, {0, 0}, {750, 100}, {0, 1});
    object.AddComponent<Image>();
    field = &object.AddComponent<InputField>();
    auto& text = object.AddChild("Text");
    text.transform = RectTransform::Fill();
    field->textComponent = text.AddComponent<Label>();
    root.AddChild("Events").AddComponent<EventSystem>();
  });
  Step(2);
  InputRouter input(rt);
  input.PointerDown({100, 1284});
  input.PointerUp({100, 1284});
  ASSERT_EQ(input.FocusedField(), field);
  window::OffscreenCanvas canvas(rt, 0.5f);
  ASSERT_TRUE(canvas.Ok());

  // The caret's phase follows real time; a second and a half holds both phases.
  auto phasesSeen = [&] {
    std::set<uint64_t> seen;
    for (int i = 0; i < 30; ++i) {
      seen.insert(canvas.Fingerprint(&input));
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return seen.size();
  };
  rt.NoteActivity();
  EXPECT_EQ(phasesSeen(), 2u);
  Step(11 * 60);  // eleven seconds of app time with nothing happening
  EXPECT_EQ(phasesSeen(), 1u);
  rt.NoteActivity();
  EXPECT_EQ(phasesSeen(), 2u);
}

}  // namespace
}  // namespace engine::testing
#endif
