#pragma once

#include <memory>
#include <string>

#include "app/core/ScreenPart.h"
#include "engine/core/Ref.h"
#include "engine/input/Keys.h"
#include "platform/portal/Appearance.h"

namespace engine {
class SceneObject;
}

namespace ui {

// How the screen looks and how large: the theme (the desktop's preference, or light or dark as
// chosen in the settings), the desktop's wish for less motion (Runtime::desktopReducedMotion), the
// zoom (Ctrl+= / Ctrl+- / Ctrl+0, Ctrl+wheel, in steps) and the help overlay listing the keyboard
// shortcuts (F1, Ctrl+/). The choice of theme and the zoom are kept in the stored preferences (the
// data folder).
class Appearance : public ScreenPart {
 public:
  enum class ThemeChoice { System, Light, Dark };
  // The zoom steps, smallest first; 1 is as laid out.
  static constexpr float kZoomSteps[] = {0.67f, 0.75f, 0.8f, 0.9f, 1.f, 1.1f, 1.25f, 1.5f};

  static Appearance* Current();

  // The help overlay (a modal panel) and the settings' theme chips (System, Light, Dark, in
  // that order; each holds its caption as child "Caption").
  engine::Ref<engine::SceneObject> HelpPanel;
  engine::Ref<engine::SceneObject> ThemeChips;

  void StartAppearance();
  void DestroyAppearance();
  // The keys this part takes: zoom and help.
  bool OnAppearanceKey(engine::Key key, engine::KeyModifiers modifiers);

  void ZoomIn();
  void ZoomOut();
  void ZoomReset();
  float ZoomLevel() const;

  void SetThemeChoice(ThemeChoice choice);
  ThemeChoice Choice() const { return choice_; }
  // Whether the light palette is in force (the choice, or for System the desktop's preference;
  // no preference is dark).
  bool LightInForce() const { return light_; }
  // The desktop's preference as the portal last told it.
  platform::ColorScheme SystemScheme() const { return system_; }
  void OnSystemColorScheme(platform::ColorScheme scheme);

  void OnClickHelp();
  void OnClickCloseHelp();

  static const char* ChoiceName(ThemeChoice choice);
  // "system", "light" or "dark"; false for anything else.
  static bool ParseChoice(const std::string& name, ThemeChoice* choice);

 private:
  void ApplyTheme();
  void ApplyZoom(int step);
  void MarkThemeChips();
  engine::Routine CloseHelp();

  ThemeChoice choice_ = ThemeChoice::System;
  platform::ColorScheme system_ = platform::ColorScheme::NoPreference;
  bool light_ = false;
  int zoomStep_ = 4;
  std::unique_ptr<platform::PortalAppearance> portal_;
  std::unique_ptr<platform::PortalMotion> motion_;
};

}  // namespace ui
