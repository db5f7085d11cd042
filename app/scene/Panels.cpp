#include "app/chat/UIManager.h"
#include "app/engagement/ReviewCard.h"
#include "app/scene/MainScene.h"
#include "app/scene/SceneBuilder.h"
#include "app/scene/Theme.h"
#include "engine/widgets/Animator.h"
#include "engine/widgets/Slider.h"
#include "engine/widgets/Tween.h"

namespace scene {

using engine::Ease;
using engine::RectTransform;
using engine::TextAlign;
using engine::TweenClip;

namespace {

// A panel over everything: a dimming scrim (0) that keeps taps from the screen behind, and a
// card (1). Its animator's "Close" drives both: false fades the scrim in and brings the card
// in from `away`, true sends it back there, each in kPanelTime.
engine::SceneObject& Modal(engine::SceneObject& canvas, const std::string& name,
                           const RectTransform& cardRect, engine::Vec2 away) {
  auto& panel = canvas.AddChild(name);
  panel.transform = RectTransform::Fill();
  auto& animator = panel.AddComponent<engine::Animator>();
  animator.stateLengths = {{"Open", theme::kPanelTime}, {"Setting", theme::kPanelTime}};
  panel.AddComponent<engine::Tween>().clips = {
      TweenClip::OnBool("Close", false, Moved({0, 0}, 0), Shown(), theme::kPanelTime),
      TweenClip::OnBool("Close", true, Shown(), Moved({0, 0}, 0), theme::kPanelTime, Ease::InCubic),
  };
  Panel(panel, "Scrim", RectTransform::Fill(), theme::kScrim);
  auto& card = Panel(panel, "Card", cardRect, theme::kSurface, theme::kCardRadius);
  auto& slide = card.AddComponent<engine::Tween>();
  slide.animator = animator;
  slide.clips = {
      TweenClip::OnBool("Close", false, Moved(away, 1, 0.96f), Shown(), theme::kPanelTime),
      TweenClip::OnBool("Close", true, Shown(), Moved(away, 1, 0.96f), theme::kPanelTime,
                        Ease::InCubic),
  };
  panel.SetActive(false);
  return panel;
}

// A centred dialog card: a title, a message and one action button along its bottom.
engine::SceneObject& Dialog(engine::SceneObject& canvas, const std::string& name,
                            const std::string& title, const std::string& message,
                            const std::string& titleTag = "", const std::string& messageTag = "") {
  auto& panel =
      Modal(canvas, name, RectTransform::At({0.5f, 0.5f}, {0, 0}, {theme::kContentWidth - 48, 400}),
            {0, -96});
  auto& card = *panel.Child(1);
  auto& heading = Text(card, "Title", RectTransform::At({0.5f, 1}, {0, -40}, {560, 48}, {0.5f, 1}),
                       theme::kTitleSize, theme::kText, TextAlign::MiddleCenter);
  heading.bold = true;
  heading.SetText(title);
  if (!titleTag.empty()) Localise(heading, titleTag);
  auto& body = Text(card, "Message", RectTransform::Fill(48, 48, 104, 152), theme::kBodySize,
                    theme::kTextMuted, TextAlign::MiddleCenter);
  body.SetText(message);
  if (!messageTag.empty()) Localise(body, messageTag);
  return panel;
}

// Where a dialog's button goes: centred along the card's bottom edge.
RectTransform DialogButton() {
  return RectTransform::At({0.5f, 0}, {0, 40}, {320, theme::kRoundButton}, {0.5f, 0});
}

}  // namespace

void BuildPanels(engine::SceneObject& canvas, UIManager& ui) {
  // Settings: a sheet rising from the bottom edge, the shell that the settings controls fill.
  // It reaches past the bottom edge so that only its top corners show rounded.
  const float sheetHeight = 720;
  auto& settings = Modal(canvas, "SettingPanel",
                         RectTransform::At({0.5f, 0}, {0, -theme::kCardRadius},
                                           {750, sheetHeight + theme::kCardRadius}, {0.5f, 0}),
                         {0, -sheetHeight});
  auto& sheet = *settings.Child(1);
  Panel(sheet, "Grabber", RectTransform::At({0.5f, 1}, {0, -theme::kGap}, {64, 8}, {0.5f, 1}),
        theme::kSurfaceRaised, 4);
  auto& heading = Text(sheet, "Title", RectTransform::At({0, 1}, {48, -48}, {560, 48}, {0, 1}),
                       theme::kTitleSize, theme::kText, TextAlign::MiddleLeft);
  heading.bold = true;
  heading.SetText("Settings");
  Localise(heading, "SettingsTitle");

  // Reading speed: a row with its label, the slider and the ends of its range.
  auto& speedRow =
      Panel(sheet, "SpeedRow", RectTransform::At({0.5f, 1}, {0, -128}, {654, 176}, {0.5f, 1}),
            theme::kSurfaceRaised, theme::kEntryRadius);
  Localise(Text(speedRow, "SpeedLabel",
                RectTransform::At({0, 1}, {theme::kPadding, -24}, {560, 40}, {0, 1}),
                theme::kBodySize, theme::kText, TextAlign::MiddleLeft),
           "ReadingSpeed")
      .SetText("Reading speed");
  auto& slider =
      Panel(speedRow, "SpeechSpeedSlider",
            RectTransform::At({0.5f, 0}, {0, 64}, {526, 12}, {0.5f, 0}), theme::kSurface, 6);
  auto& speed = slider.AddComponent<engine::Slider>();
  speed.minValue = 0.5f;
  speed.maxValue = 2.0f;
  speed.SetValue(1);
  ui.SpeechSpeedSlider = speed;
  // A taller, unseen area around the thin track takes the finger.
  Panel(slider, "TouchArea", RectTransform::At({0.5f, 0.5f}, {0, 0}, {566, theme::kTouchTarget}),
        engine::Color::Rgb(0, 0));
  Text(speedRow, "Slow", RectTransform::At({0, 0}, {theme::kPadding, 16}, {160, 32}, {0, 0}),
       theme::kSmallSize, theme::kTextMuted, TextAlign::MiddleLeft)
      .SetText("Slow");
  Localise(*speedRow.FindChild("Slow")->GetComponent<engine::Label>(), "SpeedSlow");
  Text(speedRow, "Fast", RectTransform::At({1, 0}, {-theme::kPadding, 16}, {160, 32}, {1, 0}),
       theme::kSmallSize, theme::kTextMuted, TextAlign::MiddleRight)
      .SetText("Fast");
  Localise(*speedRow.FindChild("Fast")->GetComponent<engine::Label>(), "SpeedFast");

  auto& close = ButtonWithLabel(sheet, "OnClickCloseSetting",
                                RectTransform::At({0.5f, 0}, {0, theme::kCardRadius + 48},
                                                  {654, theme::kRoundButton}, {0.5f, 0}),
                                "Close", theme::kAccent);
  Localise(close, "CloseButton");
  close.onClick.AddListener([&ui] { ui.OnClickCloseSetting(); });
  ui.SettingPanel = settings;

  // No connection: shown by the watchdog while the device is offline. Its card is child 1.
  auto& offline = Dialog(canvas, "NoConnectionPanel", "No connection",
                         "Tulvor needs the internet to answer. Check your connection.",
                         "NoConnectionTitle", "NoConnectionMessage");
  auto& reconnect = ButtonWithLabel(*offline.Child(1), "OnClickReconnect", DialogButton(), "Retry",
                                    theme::kAccent);
  Localise(reconnect, "RetryButton");
  reconnect.onClick.AddListener([&ui] { ui.OnClickReconnect(); });
  ui.NoConnectionPanel = offline;

  // Update: shown when a newer version is published.
  auto& update =
      Dialog(canvas, "forceUpdatePanel", "Update available",
             "A new version of Tulvor AI is ready for you.", "UpdateTitle", "UpdateMessage");
  auto& go =
      ButtonWithLabel(*update.Child(1), "OnClickUpdate", DialogButton(), "Update", theme::kAccent);
  Localise(go, "UpdateButton");
  go.onClick.AddListener([&ui] { ui.OnClickUpdate(); });
  ui.forceUpdatePanel = update;
}

// The desktop's review dialog: asked after every third answer, at most once a day.
void BuildReviewCard(engine::SceneObject& canvas, ReviewCard& review) {
  auto& panel = Dialog(canvas, "ReviewPanel", "Enjoying Tulvor AI?",
                       "A rating in the store helps others find Tulvor AI. It takes a moment.",
                       "ReviewTitle", "ReviewMessage");
  auto& card = *panel.Child(1);
  const float width = 256;
  auto& later = ButtonWithLabel(card, "OnClickNotNow",
                                RectTransform::At({0.5f, 0}, {-(width + theme::kGap) / 2, 40},
                                                  {width, theme::kRoundButton}, {0.5f, 0}),
                                "Not now", theme::kSurfaceRaised);
  Localise(later, "ReviewNotNow");
  later.onClick.AddListener([&review] { review.OnClickNotNow(); });
  auto& rate = ButtonWithLabel(card, "OnClickRate",
                               RectTransform::At({0.5f, 0}, {(width + theme::kGap) / 2, 40},
                                                 {width, theme::kRoundButton}, {0.5f, 0}),
                               "Rate", theme::kAccent);
  Localise(rate, "ReviewRate");
  rate.onClick.AddListener([&review] { review.OnClickRate(); });
  review.ReviewPanel = panel;
}

}  // namespace scene
