// The themes (their contrast, the desktop's preference, the settings' choice), the zoom, the
// keyboard's reach over the real screen, the shortcuts and the review card's timing.
#include "platform/portal/Appearance.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "app/appearance/Restyle.h"
#include "app/chat/UIManager.h"
#include "app/core/AppServices.h"
#include "app/engagement/InAppReview.h"
#include "app/engagement/ReviewCard.h"
#include "app/scene/Theme.h"
#include "engine/input/InputRouter.h"
#include "engine/widgets/Image.h"
#include "engine/widgets/Label.h"
#include "engine/widgets/RichTextLabel.h"
#include "platform/fs/AtomicFile.h"
#include "platform/json/ConversationJson.h"
#include "tests/app/AppFixture.h"

#if TULVOR_HAS_WINDOW
#include <sstream>

#include "engine/widgets/Slider.h"
#include "engine/window/PngImage.h"
#include "engine/window/WindowCommands.h"
#endif

namespace {

namespace fs = std::filesystem;
using engine::Color;

// WCAG 2 relative luminance and contrast ratio.
double Channel(float c) { return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); }
double Luminance(const Color& c) {
  return 0.2126 * Channel(c.r) + 0.7152 * Channel(c.g) + 0.0722 * Channel(c.b);
}
double Contrast(const Color& a, const Color& b) {
  double la = Luminance(a), lb = Luminance(b);
  if (la < lb) std::swap(la, lb);
  return (la + 0.05) / (lb + 0.05);
}
// `top` drawn over the opaque `under`.
Color Over(const Color& top, const Color& under) {
  const float a = top.a;
  return {top.r * a + under.r * (1 - a), top.g * a + under.g * (1 - a),
          top.b * a + under.b * (1 - a), 1};
}

struct PaletteCase {
  const char* name;
  const theme::Palette* palette;
};

class PaletteContrast : public ::testing::TestWithParam<PaletteCase> {};

// Every pair the screens draw text or a control with meets WCAG AA: 4.5:1 for text, 3:1 for
// large text and controls (a translucent ink counts as drawn over its ground).
TEST_P(PaletteContrast, EveryPairDrawnWithTextMeetsAA) {
  const theme::Palette& p = *GetParam().palette;
  for (const theme::TextPair& pair : theme::kTextPairs) {
    const Color ground = Over(p.*pair.ground, p.background);
    const double ratio = Contrast(Over(p.*pair.ink, ground), ground);
    EXPECT_GE(ratio, pair.large ? 3.0 : 4.5) << pair.name;
  }
}

INSTANTIATE_TEST_SUITE_P(Themes, PaletteContrast,
                         ::testing::Values(PaletteCase{"Dark", &theme::kDark},
                                           PaletteCase{"Light", &theme::kLight}),
                         [](const auto& info) { return std::string(info.param.name); });

// A scene in one palette restyles into the other colour by colour and back again: two roles
// share a colour in one palette exactly when they do in the other, and only the white of
// kOnAccent (every picture's untinted colour) is white.
TEST(PaletteRestyle, RolesMapOneToOneBetweenThePalettes) {
  auto same = [](const Color& a, const Color& b) { return a.r == b.r && a.g == b.g && a.b == b.b; };
  const Color white{1, 1, 1, 1};
  for (auto a : theme::kRoles) {
    for (auto b : theme::kRoles)
      EXPECT_EQ(same(theme::kDark.*a, theme::kDark.*b), same(theme::kLight.*a, theme::kLight.*b));
    for (const theme::Palette* p : {&theme::kDark, &theme::kLight}) {
      const theme::Palette* q = p == &theme::kDark ? &theme::kLight : &theme::kDark;
      const Color there = theme::Restyled(p->*a, *p, *q);
      EXPECT_TRUE(same(there, q->*a));
      EXPECT_TRUE(same(theme::Restyled(there, *q, *p), p->*a));
      EXPECT_EQ(there.a, (p->*a).a);
      if (a != &theme::Palette::onAccent) {
        EXPECT_FALSE(same(p->*a, white));
      }
    }
  }
  // A colour of no role, a picture's white among them, stays as it is.
  for (const Color& other : {white, Color::Rgb(0x07090B), Color::Rgb(0x123456, 0.5f)})
    EXPECT_EQ(theme::Restyled(other, theme::kDark, theme::kLight), other);
}

// The app with touch input on, with the desktop's preference under the test's control.
class AppearanceApp : public AppFixture {
 protected:
  void BeforeStart() override {
    host->services().watchColorScheme = [this](std::function<void(platform::ColorScheme)> told) {
      tell = std::move(told);
      tell(desktop);
      return std::unique_ptr<platform::PortalAppearance>();
    };
    host->services().watchReducedMotion = [this](std::function<void(bool)> told) {
      tellMotion = std::move(told);
      tellMotion(false);
      return std::unique_ptr<platform::PortalMotion>();
    };
  }
  void SetUp() override {
    AppFixture::SetUp();
    Run("wait 5");
  }
  void Restart() {
    AppFixture::Restart();
    Run("wait 5");
  }
  UIManager& Ui() { return *UIManager::Instance(); }
  // The colour the whole screen is drawn on.
  Color Background() {
    return engine::Runtime::Current()->Find("Canvas")->GetComponent<engine::Image>()->color;
  }
  std::vector<std::string> Reachable() {
    std::vector<std::string> names;
    for (engine::SceneObject* object : input->KeyboardReachable()) names.push_back(object->name);
    return names;
  }
  void MakeInput() { input = std::make_unique<engine::InputRouter>(host->runtime()); }

  platform::ColorScheme desktop = platform::ColorScheme::NoPreference;
  std::function<void(platform::ColorScheme)> tell;
  std::function<void(bool)> tellMotion;
  std::unique_ptr<engine::InputRouter> input;
};

// Every label of the screen, shown or not, against the colour it is drawn on: the fills of
// the objects it lies in, over the screen's background. Text needs 4.5:1, title-sized text
// 3:1. Labels inside a picture (an attachment, a photo) are not judged.
void ExpectLegibleLabels(engine::SceneObject& object, Color ground, bool inPicture,
                         const std::string& path) {
  const std::string here = path.empty() ? object.name : path + "/" + object.name;
  if (auto* image = object.GetComponent<engine::Image>()) {
    if (!image->picture.empty() || image->texture) inPicture = true;
    if (image->picture.empty() && image->color.a > 0) ground = Over(image->color, ground);
  }
  auto* label = object.GetComponent<engine::Label>();
  if (label && !inPicture && label->color.a > 0.01f) {
    const double need = label->fontSize >= theme::kTitleSize ? 3.0 : 4.5;
    EXPECT_GE(Contrast(Over(label->color, ground), ground), need) << here;
    if (auto* rich = dynamic_cast<engine::RichTextLabel*>(label)) {
      if (rich->RendersMarkdown()) {
        EXPECT_GE(Contrast(Over(rich->linkColor, ground), ground), need) << here << " (links)";
      }
      // The presets its text uses.
      for (const auto& [name, color] : rich->colorPresets)
        if (rich->Text().find("<c=" + name + ">") != std::string::npos) {
          EXPECT_GE(Contrast(Over(color, ground), ground), need) << here << " (" << name << ")";
        }
    }
  }
  for (const auto& child : object.Children()) ExpectLegibleLabels(*child, ground, inPicture, here);
}

TEST_F(AppearanceApp, EveryLabelOfTheScreenIsLegibleInBothThemes) {
  for (const char* theme : {"dark", "light"}) {
    SCOPED_TRACE(theme);
    EXPECT_EQ(Run(std::string("theme ") + theme + "\nframes 2\n"), "");
    ExpectLegibleLabels(
        host->runtime().SceneRoot(),
        theme == std::string("dark") ? theme::kDark.background : theme::kLight.background, false,
        "");
  }
}

#if TULVOR_HAS_WINDOW
Color PixelColour(uint32_t argb) { return Color::Rgb(argb & 0xFFFFFF); }

// The reading speed's knob, as drawn, stands out from the empty track beside it and from the
// row around it in either theme: 3:1, as a control needs.
TEST_F(AppearanceApp, TheSliderKnobStandsOutOfItsTrackInBothThemes) {
  engine::window::AddWindowCommands(*console, host->runtime(), nullptr);
  Run("click OnClickCloseCategories\nclick OnClickSetting\nwait 1");
  auto* slider = Ui().SpeechSpeedSlider.Get();
  ASSERT_NE(slider, nullptr);
  const float t = (slider->Value() - slider->minValue) / (slider->maxValue - slider->minValue);
  ASSERT_LT(t, 0.8f) << "the track beyond the knob is to be measured";
  for (const char* theme : {"dark", "light"}) {
    SCOPED_TRACE(theme);
    const std::string file = dataDir + "/settings-" + theme + ".png";
    Run(std::string("theme ") + theme + "\nframes 2\nscreenshot " + file);
    engine::window::PngImage image;
    std::string error;
    ASSERT_TRUE(engine::window::PngImage::Load(file, &image, &error)) << error;
    std::istringstream rect(Run("rect SpeechSpeedSlider"));
    float x = 0, y = 0, w = 0, h = 0;
    ASSERT_TRUE(rect >> x >> y >> w >> h);
    // Canvas units (y up, 1334 tall) to the picture's pixels.
    const float scale = static_cast<float>(image.height) / 1334.f;
    auto at = [&](float cx, float cy) {
      return PixelColour(
          image.At(static_cast<int>(cx * scale), static_cast<int>((1334.f - cy) * scale)));
    };
    const float middle = y + h / 2;
    const Color knob = at(x + w * t, middle);
    const Color track = at(x + w * (t + 1) / 2 + 20, middle);
    const Color row = at(x + w * t, middle + 3 * h);
    EXPECT_GE(Contrast(knob, track), 3.0);
    EXPECT_GE(Contrast(knob, row), 3.0);
  }
}
#endif

// System follows the desktop's preference at start and as it changes; Light and Dark hold
// whatever the desktop says; the choice outlives a restart, and the scene built anew after it
// comes up in the theme in force.
TEST_F(AppearanceApp, TheThemeFollowsTheDesktopUnlessChosenAndIsKept) {
  EXPECT_EQ(Run("appearance"), "system\tdark\t1\n");
  EXPECT_EQ(Background(), theme::kDark.background);
  tell(platform::ColorScheme::Light);
  Run("frames 2");
  EXPECT_EQ(Run("appearance"), "system\tlight\t1\n");
  EXPECT_EQ(Background(), theme::kLight.background);
  EXPECT_EQ(host->runtime().chrome.focusRing, theme::kLight.focusRing);
  EXPECT_EQ(Run("theme dark\nappearance"), "dark\tdark\t1\n");
  EXPECT_EQ(Background(), theme::kDark.background);
  tell(platform::ColorScheme::Light);  // the desktop changes its mind: the choice holds
  Run("frames 2");
  EXPECT_EQ(Run("appearance"), "dark\tdark\t1\n");

  // Chosen in the settings: the chip of the choice is the one in the accent.
  EXPECT_EQ(Run("click OnClickSetting\nwait 1\nclick ThemeLight\nappearance"), "light\tlight\t1\n");
  auto chipColour = [](const char* name) {
    return engine::Runtime::Current()->Find(name)->GetComponent<engine::Image>()->color;
  };
  EXPECT_EQ(chipColour("ThemeLight"), theme::kLight.accentFill);
  EXPECT_EQ(chipColour("ThemeDark"), theme::kLight.surfaceRaised);

  desktop = platform::ColorScheme::Dark;
  Restart();
  EXPECT_EQ(Run("appearance"), "light\tlight\t1\n");
  EXPECT_EQ(Background(), theme::kLight.background);
  EXPECT_EQ(Run("theme system\nappearance"), "system\tdark\t1\n");
  EXPECT_EQ(Run("theme sepia"), "error: theme takes system, light or dark\n");
}

// The background stars hold still while the desktop asks for less motion, whatever the console
// asks, and while the console asks for it; they move with the app's use otherwise.
TEST_F(AppearanceApp, TheStarsHoldStillWhileTheDesktopOrTheUserAsksForLessMotion) {
  engine::Runtime& rt = host->runtime();
  auto* stars = Ui().WarpDrive.Get();
  ASSERT_NE(stars, nullptr);
  // Whether the stars moved over two seconds of use.
  auto moved = [&] {
    Run("frames 1");
    const uint64_t before = stars->Generation();
    for (int i = 0; i < 4; ++i) {
      rt.NoteActivity();
      Run("wait 0.5");
    }
    return stars->Generation() != before;
  };
  EXPECT_TRUE(moved());
  tellMotion(true);
  EXPECT_FALSE(moved());
  EXPECT_EQ(Run("motion full"), "");
  EXPECT_FALSE(moved()) << "the desktop's wish holds";
  tellMotion(false);
  EXPECT_TRUE(moved());
  EXPECT_EQ(Run("motion reduced"), "");
  EXPECT_FALSE(moved());
  tellMotion(true);
  tellMotion(false);
  EXPECT_FALSE(moved()) << "the user's wish holds";
  Run("motion full");
  EXPECT_TRUE(moved());
}

// The zoom goes in steps between its ends, resets, and is there again after a restart.
TEST_F(AppearanceApp, ZoomStepsStopAtTheEndsAndOutliveARestart) {
  auto zoom = [this] { return host->runtime().Zoom(); };
  EXPECT_EQ(zoom(), 1.f);
  Run("zoom in\nzoom in");
  EXPECT_EQ(zoom(), 1.25f);
  for (int i = 0; i < 5; ++i) Run("zoom in");
  EXPECT_EQ(zoom(), 1.5f);
  EXPECT_EQ(Run("appearance"), "system\tdark\t1.5\n");
  Run("zoom reset");
  EXPECT_EQ(zoom(), 1.f);
  for (int i = 0; i < 9; ++i) Run("zoom out");
  EXPECT_EQ(zoom(), 0.67f);
  Run("zoom reset\nzoom out");
  EXPECT_EQ(zoom(), 0.9f);
  Restart();
  EXPECT_EQ(zoom(), 0.9f);
  EXPECT_EQ(Run("appearance"), "system\tdark\t0.9\n");
  EXPECT_EQ(Run("zoom far"), "error: zoom takes in, out or reset\n");

  // The keyboard's own zoom keys do the same.
  MakeInput();
  input->KeyDown(engine::Key::ZoomIn, {.ctrl = true});
  EXPECT_EQ(zoom(), 1.f);
  input->KeyDown(engine::Key::ZoomReset, {.ctrl = true});
  EXPECT_EQ(zoom(), 1.f);
}

// The shortcuts: F1 shows the help and hides it again, Escape closes it and the picture panel,
// Ctrl+N closes whatever lies over the chat before the new chat starts.
TEST_F(AppearanceApp, ShortcutsOpenAndCloseWhatLiesOverTheChat) {
  MakeInput();
  auto active = [this](const std::string& name) { return Run("active " + name); };
  input->KeyDown(engine::Key::Help);
  EXPECT_EQ(active("HelpPanel"), "1\n");
  input->KeyDown(engine::Key::Help, {.ctrl = true});  // Ctrl+/ the same
  Run("wait 1");
  EXPECT_EQ(active("HelpPanel"), "0\n");
  input->KeyDown(engine::Key::Help);
  input->KeyDown(engine::Key::Escape);
  Run("wait 1");
  EXPECT_EQ(active("HelpPanel"), "0\n");

  Ui().DallEPanel->SetActive(true);
  input->KeyDown(engine::Key::Escape);
  EXPECT_EQ(active("DallEPanel"), "0\n");

  Ui().DallEPanel->SetActive(true);
  Run("click OnClickSetting\nwait 1");
  ASSERT_EQ(active("SettingPanel"), "1\n");
  Run("set inputText Half a question");
  input->KeyDown(engine::Key::New, {.ctrl = true});
  Run("wait 1");
  EXPECT_EQ(active("SettingPanel"), "0\n");
  EXPECT_EQ(active("DallEPanel"), "0\n");
  EXPECT_EQ(Run("text inputText"), "\n");
}

// Tab reaches every category of the sideways row and every suggestion of the page, also those
// scrolled out of view, and F6 goes from the field to the answer's buttons and back.
TEST_F(AppearanceApp, TheKeyboardReachesEveryCategoryAndSuggestion) {
  MakeInput();
  const std::vector<std::string> reachable = Reachable();
  const std::string row = "Canvas/ChatPanel/CategoriesPanel/CategoryRow/CategoryButtons";
  auto* categories = host->runtime().Find(row);
  ASSERT_NE(categories, nullptr);
  ASSERT_EQ(categories->ChildCount(), 12);
  for (const auto& chip : categories->Children())
    EXPECT_EQ(std::count(reachable.begin(), reachable.end(), chip->name), 1) << chip->name;
  // Tabbing to the last category scrolls the row until it is in view.
  auto* last = categories->Child(11);
  for (size_t i = 0; i < reachable.size() && input->KeyFocus() != last; ++i)
    input->KeyDown(engine::Key::Tab);
  ASSERT_EQ(input->KeyFocus(), last);
  const engine::Rect view = categories->Parent()->WorldRect();
  const engine::Rect chip = last->WorldRect();
  EXPECT_LE(chip.x + chip.width, view.x + view.width + 0.5f);
  EXPECT_GE(chip.x, view.x - 0.5f);

  // Every suggestion of the page shown is reached.
  auto* page = host->runtime().Find(
      "Canvas/ChatPanel/CategoriesPanel/SuggestionBaseParent/General/Scroll/Buttons");
  ASSERT_NE(page, nullptr);
  size_t suggestions = 0;
  for (engine::SceneObject* object : input->KeyboardReachable())
    if (object->Parent() == page) ++suggestions;
  EXPECT_EQ(suggestions, static_cast<size_t>(page->ChildCount()));
}

// The history entries are all reached, the ones below the list's view too.
class ManyConversations : public AppearanceApp {
 protected:
  void SeedDataFolder() override {
    fs::create_directories(dataDir + "/ChatSessions");
    for (int i = 0; i < 9; ++i) {
      const std::string name =
          dataDir + "/ChatSessions/2024-03-1" + std::to_string(i) + "_09-00-00.json";
      ASSERT_TRUE(platform::WriteFileAtomically(
          name, platform::EncodeConversation({{"system", "s"},
                                              {"user", "Question " + std::to_string(i)},
                                              {"assistant", "Answer"}})));
    }
  }
};

TEST_F(ManyConversations, EveryHistoryEntryIsReachedAndScrolledIntoView) {
  Run("click OnClickCloseCategories\nwait 1");
  MakeInput();
  auto* list = Ui().HistoryParent.Get();
  ASSERT_NE(list, nullptr);
  ASSERT_EQ(list->ChildCount(), 9);
  std::vector<engine::SceneObject*> entries;
  for (engine::SceneObject* object : input->KeyboardReachable())
    if (object->Parent() == list) entries.push_back(object);
  EXPECT_EQ(entries.size(), 9u);
  ASSERT_FALSE(entries.empty());
  host->runtime().focusRequest = engine::Ref<engine::SceneObject>(*entries.back());
  input->Sync();
  EXPECT_EQ(input->KeyFocus(), entries.back());
  // In view: inside the list's viewport.
  engine::SceneObject* viewport = list->Parent();
  const engine::Rect view = viewport->WorldRect();
  const engine::Rect entry = entries.back()->WorldRect();
  EXPECT_GE(entry.y, view.y - 0.5f);
  EXPECT_LE(entry.y + entry.height, view.y + view.height + 0.5f);
}

// The review card never takes a click meant for something else: it waits while a press or a
// key is held, while a panel is open over the chat, and until the input has rested.
TEST_F(AppearanceApp, TheReviewCardWaitsForAQuietScreen) {
  auto* card = InAppReview::Instance()->reviewCard.Get();
  ASSERT_NE(card, nullptr);
  std::filesystem::remove(ReviewCard::StampFile());
  engine::Runtime& rt = host->runtime();
  Run("click OnClickCloseCategories\nclick OnClickSetting\nwait 1");
  rt.pointerHeld = true;
  bool answered = false;
  ASSERT_TRUE(card->Show([&] { answered = true; }));
  Run("wait 2");
  EXPECT_FALSE(card->IsVisible());
  rt.pointerHeld = false;
  Run("wait 2");
  EXPECT_FALSE(card->IsVisible());  // the settings are still open
  rt.keysHeld = 1;                  // a key goes down as the settings close
  Run("click OnClickCloseSetting\nwait 2");
  EXPECT_FALSE(card->IsVisible());
  rt.keysHeld = 0;
  rt.NoteActivity();  // the last key came up just now
  Run("wait 0.5");
  EXPECT_FALSE(card->IsVisible());
  Run("wait 1");
  EXPECT_TRUE(card->IsVisible());
  EXPECT_FALSE(answered);
  Run("click OnClickNotNow\nwait 1");
  EXPECT_TRUE(answered);
}

}  // namespace
