/*
 * Keeps colours and zoom in step with the stored preferences and the desktop, and opens and closes
 * the help overlay. A change of theme, whether from start, settings or desktop, sets choice_ or
 * system_ and then runs ApplyTheme, which recolours the live objects when the wanted palette
 * differs from theme::gPalette. Zoom changes run through ApplyZoom, which clamps, applies and
 * stores the step. StartAppearance expects a scene built in the dark palette, and
 * DestroyAppearance restores that state for the next one.
 */
#include "app/appearance/Appearance.h"

#include <cmath>
#include <iterator>

#include "app/appearance/Restyle.h"
#include "app/core/AppServices.h"
#include "app/core/PrefKeys.h"
#include "app/core/Services.h"
#include "app/core/SoundManager.h"
#include "app/scene/Theme.h"
#include "engine/prefs/PreferenceStore.h"
#include "engine/runtime/Runtime.h"
#include "engine/widgets/Animator.h"
#include "engine/widgets/Image.h"
#include "engine/widgets/Label.h"

namespace ui {
namespace {

constexpr int kZoomStepCount = static_cast<int>(std::size(Appearance::kZoomSteps));
// Index of the step 1.0. Inserting a smaller step moves it, and the assertion then stops the
// build; zoomStep_ in the header starts at the same index.
constexpr int kUnzoomed = 4;
static_assert(Appearance::kZoomSteps[kUnzoomed] == 1.f);

// The step nearest a stored zoom.
int NearestStep(float zoom) {
  // The strict comparison keeps the earlier candidate on a tie, and a NaN compares false
  // throughout, so it ends as unzoomed. A stored 1.2 is 0.1 from 1.1 and 0.05 from 1.25, which
  // gives index 6.
  int best = kUnzoomed;
  for (int i = 0; i < kZoomStepCount; ++i)
    if (std::fabs(Appearance::kZoomSteps[i] - zoom) <
        std::fabs(Appearance::kZoomSteps[best] - zoom))
      best = i;
  return best;
}

// These colours belong to the runtime and not to scene objects, so theme::Restyle does not reach
// them and they are set by hand.
void ApplyChrome(const theme::Palette& palette) {
  engine::Runtime::Chrome& chrome = App().chrome;
  chrome.outside = palette.outside;
  chrome.focusRing = palette.focusRing;
  chrome.scrollHandle = palette.scrollHandle;
  chrome.sliderKnob = palette.accent;
  App().RequestRedraw();
}

}  // namespace

const char* Appearance::ChoiceName(ThemeChoice choice) {
  switch (choice) {
    case ThemeChoice::Light:
      return "light";
    case ThemeChoice::Dark:
      return "dark";
    case ThemeChoice::System:
      break;
  }
  return "system";
}

// Compares against ChoiceName, so reading and writing share one set of names. An unknown name
// leaves *choice untouched; StartAppearance relies on that to keep System as its default.
bool Appearance::ParseChoice(const std::string& name, ThemeChoice* choice) {
  for (ThemeChoice c : {ThemeChoice::System, ThemeChoice::Light, ThemeChoice::Dark})
    if (name == ChoiceName(c)) {
      *choice = c;
      return true;
    }
  return false;
}

void Appearance::StartAppearance() {
  // The scene was built in the dark palette (see DestroyAppearance).
  light_ = false;
  ThemeChoice stored = ThemeChoice::System;
  ParseChoice(Prefs().GetString(prefs::kThemeChoice, "system"), &stored);
  choice_ = stored;
  // system_ begins as NoPreference, so with the choice System the screen stays dark until the
  // desktop reports a light scheme.
  ApplyTheme();
  zoomStep_ = NearestStep(Prefs().GetFloat(prefs::kInterfaceZoom, 1));
  // Also writes the snapped value back: a stored 1.2 becomes 1.25 in the preferences.
  ApplyZoom(zoomStep_);
  if (auto& watch = AppServices::Current().watchColorScheme) {
    engine::Ref<engine::Component> host(Host());
    engine::Runtime* runtime = &App();
    // The watcher's call is handed on with Post and acts when the runtime runs it. The part may be
    // gone by then, so host is checked before this is used.
    portal_ = watch([runtime, host, this](platform::ColorScheme scheme) {
      runtime->Post([host, this, scheme] {
        if (host.Get()) OnSystemColorScheme(scheme);
      });
    });
  }
  if (auto& watch = AppServices::Current().watchReducedMotion) {
    engine::Runtime* runtime = &App();
    engine::Ref<engine::Component> host(Host());
    motion_ = watch([runtime, host](bool reduced) {
      runtime->Post([runtime, host, reduced] {
        if (host.Get()) runtime->desktopReducedMotion = reduced;
      });
    });
  }
}

void Appearance::DestroyAppearance() {
  portal_.reset();
  motion_.reset();
  // The next scene is built in the dark palette, and restyled once it starts.
  theme::gPalette = theme::kDark;
}

void Appearance::OnSystemColorScheme(platform::ColorScheme scheme) {
  system_ = scheme;
  ApplyTheme();
}

void Appearance::SetThemeChoice(ThemeChoice choice) {
  choice_ = choice;
  Prefs().SetString(prefs::kThemeChoice, ChoiceName(choice));
  ApplyTheme();
}

void Appearance::ApplyTheme() {
  const bool light = choice_ == ThemeChoice::Light ||
                     (choice_ == ThemeChoice::System && system_ == platform::ColorScheme::Light);
  // A reference to the global itself, not a copy of it.
  const theme::Palette& from = theme::gPalette;
  const theme::Palette& to = light ? theme::kLight : theme::kDark;
  // The background stands for the whole palette here, so kLight and kDark must differ in it for a
  // switch to be noticed.
  if (!(from.background == to.background)) {
    // Copied before gPalette is overwritten. Through the reference, Restyle would get the new
    // palette as both old and new and change nothing.
    const theme::Palette was = from;
    theme::gPalette = to;
    theme::Restyle(App().SceneRoot(), was, to);
    theme::Restyle(App().SurvivorRoot(), was, to);
  }
  light_ = light;
  // Runs even when the palette stays: going from System to Dark on a dark desktop changes no
  // colour but moves the marked chip.
  ApplyChrome(to);
  MarkThemeChips();
}

void Appearance::MarkThemeChips() {
  auto* chips = ThemeChips.Get();
  if (!chips) return;
  int index = 0;
  for (auto& chip : chips->Children()) {
    // The chips' child order must match the enumerator values: System 0, Light 1, Dark 2.
    const bool on = index++ == static_cast<int>(choice_);
    if (auto* image = chip->GetComponent<engine::Image>())
      image->color = on ? theme::kAccentFill : theme::kSurfaceRaised;
    if (auto* caption = chip->FindChild("Caption"))
      if (auto* label = caption->GetComponent<engine::Label>())
        label->color = on ? theme::kOnAccent : theme::kText;
  }
}

float Appearance::ZoomLevel() const { return kZoomSteps[zoomStep_]; }

void Appearance::ApplyZoom(int step) {
  // At either end a further step changes nothing: from index 7, ZoomIn asks for 8 and gets 7.
  zoomStep_ = std::clamp(step, 0, kZoomStepCount - 1);
  App().SetZoom(kZoomSteps[zoomStep_]);
  if (Prefs().GetFloat(prefs::kInterfaceZoom, 1) != kZoomSteps[zoomStep_])
    Prefs().SetFloat(prefs::kInterfaceZoom, kZoomSteps[zoomStep_]);
}

void Appearance::ZoomIn() { ApplyZoom(zoomStep_ + 1); }
void Appearance::ZoomOut() { ApplyZoom(zoomStep_ - 1); }
void Appearance::ZoomReset() { ApplyZoom(kUnzoomed); }

bool Appearance::OnAppearanceKey(engine::Key key, engine::KeyModifiers) {
  switch (key) {
    case engine::Key::ZoomIn:
      ZoomIn();
      return true;
    case engine::Key::ZoomOut:
      ZoomOut();
      return true;
    case engine::Key::ZoomReset:
      ZoomReset();
      return true;
    case engine::Key::Help:
      if (auto* panel = HelpPanel.Get(); panel && panel->ActiveSelf()) {
        OnClickCloseHelp();
      } else {
        OnClickHelp();
      }
      return true;
    default:
      return false;
  }
}

void Appearance::OnClickHelp() {
  auto* panel = HelpPanel.Get();
  if (!panel) return;
  SoundManager::Instance()->PlayClickSound();
  panel->SetActive(true);
  if (auto* animator = panel->GetComponent<engine::Animator>()) {
    // Clearing the flag also tells a CloseHelp still in its pause to leave the panel open.
    animator->SetBool("Close", false);
    animator->Play("Open", 0, 0);
  }
}

void Appearance::OnClickCloseHelp() {
  if (!HelpPanel.Get()) return;
  SoundManager::Instance()->PlayBackSound();
  StartRoutine(CloseHelp());
}

engine::Routine Appearance::CloseHelp() {
  if (auto* panel = HelpPanel.Get())
    if (auto* animator = panel->GetComponent<engine::Animator>()) animator->SetBool("Close", true);
  // Leaves half a second for the closing animation. The panel may be destroyed meanwhile, so it is
  // fetched again afterwards.
  co_await engine::Seconds(0.5);
  auto* panel = HelpPanel.Get();
  if (!panel) co_return;
  auto* animator = panel->GetComponent<engine::Animator>();
  // Opened again meanwhile: it stays.
  if (animator && !animator->GetBool("Close")) co_return;
  panel->SetActive(false);
}

}  // namespace ui
