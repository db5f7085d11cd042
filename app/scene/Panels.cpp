#include "app/chat/UIManager.h"
#include "app/scene/MainScene.h"
#include "app/scene/SceneBuilder.h"
#include "app/scene/Theme.h"
#include "engine/widgets/Animator.h"
#include "engine/widgets/Slider.h"

namespace scene {

using engine::RectTransform;
using engine::TextAlign;

namespace {

// A dimmed full-screen panel with a centred card; the card is child 1.
engine::SceneObject& Modal(engine::SceneObject& canvas, const std::string& name, float height) {
  auto& panel = Panel(canvas, name, RectTransform::Fill(), engine::Color{0, 0, 0, 0.6f});
  auto& animator = panel.AddComponent<engine::Animator>();
  animator.stateLengths = {{"Open", 0.3f}, {"Setting", 0.3f}};
  Text(panel, "Title", RectTransform::At({0.5f, 0.5f}, {0, height / 2 + 50}, {600, 60}),
       theme::kTitleSize, theme::kText, TextAlign::MiddleCenter);
  auto& card = Panel(panel, "Card", RectTransform::At({0.5f, 0.5f}, {0, 0}, {640, height}),
                     theme::kSurface);
  card.GetComponent<engine::Image>()->cornerRadius = 32;
  panel.SetActive(false);
  return panel;
}

}  // namespace

void BuildPanels(engine::SceneObject& canvas, UIManager& ui) {
  // Settings: the shell that the settings controls fill.
  auto& settings = Modal(canvas, "SettingPanel", 760);
  settings.FindChild("Title")->GetComponent<engine::RichTextLabel>()->SetText("Settings");
  auto& card = *settings.FindChild("Card");
  Text(card, "SpeedLabel", RectTransform::At({0, 1}, {40, -48}, {560, 40}, {0, 1}),
       theme::kBodySize, theme::kText)
      .SetText("Reading speed");
  auto& slider = Panel(card, "SpeechSpeedSlider",
                       RectTransform::At({0.5f, 1}, {0, -120}, {560, 16}, {0.5f, 1}),
                       theme::kSurfaceRaised);
  slider.GetComponent<engine::Image>()->cornerRadius = 8;
  auto& speed = slider.AddComponent<engine::Slider>();
  speed.minValue = 0.5f;
  speed.maxValue = 2.0f;
  speed.SetValue(1);
  ui.SpeechSpeedSlider = speed;
  auto& close = ButtonWithLabel(card, "OnClickCloseSetting",
                                RectTransform::At({0.5f, 0}, {0, 40}, {240, 72}, {0.5f, 0}),
                                "Close", theme::kAccent);
  close.onClick.AddListener([&ui] { ui.OnClickCloseSetting(); });
  ui.SettingPanel = settings;

  // No connection: shown by the watchdog while the device is offline.
  auto& offline = Modal(canvas, "NoConnectionPanel", 360);
  offline.FindChild("Title")->GetComponent<engine::RichTextLabel>()->SetText("No connection");
  Text(*offline.FindChild("Card"), "Message", RectTransform::Fill(40, 40, 40, 140),
       theme::kBodySize, theme::kTextMuted, TextAlign::MiddleCenter)
      .SetText("Tulvor needs the internet to answer. Check your connection.");
  auto& reconnect = ButtonWithLabel(*offline.FindChild("Card"), "OnClickReconnect",
                                    RectTransform::At({0.5f, 0}, {0, 40}, {240, 72}, {0.5f, 0}),
                                    "Retry", theme::kAccent);
  reconnect.onClick.AddListener([&ui] { ui.OnClickReconnect(); });
  ui.NoConnectionPanel = offline;

  // Update: shown when a newer version is published.
  auto& update = Modal(canvas, "forceUpdatePanel", 360);
  update.FindChild("Title")->GetComponent<engine::RichTextLabel>()->SetText("Update available");
  Text(*update.FindChild("Card"), "Message", RectTransform::Fill(40, 40, 40, 140),
       theme::kBodySize, theme::kTextMuted, TextAlign::MiddleCenter)
      .SetText("A new version of Tulvor AI is ready for you.");
  auto& go = ButtonWithLabel(*update.FindChild("Card"), "OnClickUpdate",
                             RectTransform::At({0.5f, 0}, {0, 40}, {240, 72}, {0.5f, 0}),
                             "Update", theme::kAccent);
  go.onClick.AddListener([&ui] { ui.OnClickUpdate(); });
  ui.forceUpdatePanel = update;
}

}  // namespace scene
