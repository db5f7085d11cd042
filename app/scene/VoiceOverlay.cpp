/*
 * Builds the screen parts of voice input and wires them to the objects that run them. The
 * microphone button and the consent dialog report to the UIManager, the listening overlay to the
 * VoiceRecognizer. Both panels are assembled under the canvas, switched off and then stored in a
 * field of their owner, so that the owner can reach them later. Each panel also gets an Escape
 * handler with the same effect as its refusing button.
 */
#include "app/chat/UIManager.h"
#include "app/scene/MainScene.h"
#include "app/scene/SceneBuilder.h"
#include "app/scene/Theme.h"
#include "app/voice/MicButton.h"
#include "app/voice/VoiceRecognizer.h"

namespace scene {

using engine::RectTransform;
using engine::TextAlign;

// Voice input: the microphone button's handler and pulse, the listening overlay over the
// bottom of the screen, and the consent dialog asked before the first recording.
void BuildVoiceOverlay(engine::SceneObject& canvas, UIManager& ui, VoiceRecognizer& recognizer) {
  if (auto* microphone = ui.microphoneButtonObj.Get()) {
    if (auto* button = microphone->GetComponent<engine::Button>())
      button->onClick.AddListener([&ui] { ui.OnClickSpeechButton(); });
    // The pulse starts disabled and the recognizer gets a reference to it. With no microphone
    // button in the scene this block is skipped and recognizer.pulse stays as it was.
    auto& pulse = microphone->AddComponent<MicButton>();
    pulse.enabled = false;
    recognizer.pulse = pulse;
  }

  // The listening overlay: what is happening, the level of the sound, Stop and Cancel.
  auto& listening = canvas.AddChild("ListeningPanel");
  listening.transform = RectTransform::Fill();
  Decoration(Panel(listening, "Scrim", RectTransform::Fill(), theme::kScrim));
  Role(listening, platform::a11y::Role::Dialog);
  auto& card = Panel(listening, "Card",
                     RectTransform::At({0.5f, 0}, {0, 200}, {theme::kContentWidth, 400}, {0.5f, 0}),
                     theme::kSurface, theme::kCardRadius);
  auto& title =
      Text(card, "ListeningTitle", RectTransform::At({0.5f, 1}, {0, -40}, {600, 48}, {0.5f, 1}),
           theme::kTitleSize, theme::kText, TextAlign::MiddleCenter);
  title.bold = true;
  // The title and the status get neither a text nor a Localise tag here, unlike the buttons below;
  // both labels are handed to the recognizer further down.
  title.kind = engine::TextKind::Literal;
  FitText(title);
  auto& status =
      Text(card, "ListeningStatus", RectTransform::At({0.5f, 1}, {0, -100}, {600, 96}, {0.5f, 1}),
           theme::kBodySize, theme::kTextMuted, TextAlign::MiddleCenter);
  status.kind = engine::TextKind::Literal;
  FitText(status);
  auto& track =
      Panel(card, "LevelTrack", RectTransform::At({0.5f, 1}, {0, -216}, {560, 24}, {0.5f, 1}),
            theme::kSurfaceRaised, 12);
  // The meter has the track's full size, 560 by 24, and is pinned by its left edge, so a change of
  // its x scale moves the right edge alone. At 0.04 it is 560 * 0.04 = 22.4 units wide.
  auto& meter =
      Panel(track, "LevelMeter", RectTransform::At({0, 0.5f}, {0, 0}, {560, 24}, {0, 0.5f}),
            theme::kAccent, 12);
  meter.transform.scale.x = 0.04f;
  // Stop and Cancel are 280 wide and centred 150 left and right of the middle, which leaves 20
  // between them: -290 to -10 and 10 to 290.
  auto& stop = ButtonWithLabel(
      card, "OnClickStopListening",
      RectTransform::At({0.5f, 0}, {-150, 40}, {280, theme::kTouchTarget}, {0.5f, 0}), "Stop",
      theme::kAccent);
  Localise(stop, "StopButton");
  // The click handlers hold the recognizer by plain reference, so it has to outlive these buttons.
  stop.onClick.AddListener([&recognizer] { recognizer.OnClickStopListening(); });
  auto& cancel = ButtonWithLabel(
      card, "OnClickCancelListening",
      RectTransform::At({0.5f, 0}, {150, 40}, {280, theme::kTouchTarget}, {0.5f, 0}), "Cancel",
      theme::kSurfaceRaised);
  Localise(cancel, "CancelButton");
  cancel.onClick.AddListener([&recognizer] { recognizer.OnClickCancelListening(); });
  listening.SetActive(false);
  recognizer.ListeningPanel = listening;
  recognizer.ListeningTitle = title;
  recognizer.ListeningStatus = status;
  recognizer.LevelMeter = meter;
  recognizer.StopListeningButton = stop.gameObject();
  // Escape goes through a Ref, looked up when the handler runs, so nothing happens once the
  // recognizer is gone. It means Cancel, not Stop.
  engine::Ref<VoiceRecognizer> listener(recognizer);
  ui.AddEscapeClose(listening, [listener] {
    if (auto* r = listener.Get()) r->OnClickCancelListening();
  });

  // The consent dialog: the desktop has no permission system of its own.
  auto& consent = canvas.AddChild("MicrophoneConsentPanel");
  consent.transform = RectTransform::Fill();
  Decoration(Panel(consent, "Scrim", RectTransform::Fill(), theme::kScrim));
  Name(consent, "Microphone", "A11yMicrophone").role = platform::a11y::Role::Dialog;
  auto& ask = Panel(consent, "Card",
                    RectTransform::At({0.5f, 0.5f}, {0, 0}, {theme::kContentWidth - 48, 360}),
                    theme::kSurface, theme::kCardRadius);
  auto& question = Text(ask, "Title", RectTransform::At({0.5f, 1}, {0, -40}, {580, 96}, {0.5f, 1}),
                        theme::kTitleSize, theme::kText, TextAlign::MiddleCenter);
  question.bold = true;
  question.SetText("Allow Tulvor AI to use the microphone?");
  Localise(question, "MicConsentTitle");
  Localise(Text(ask, "Message", RectTransform::At({0.5f, 1}, {0, -144}, {580, 72}, {0.5f, 1}),
                theme::kSmallSize, theme::kTextMuted, TextAlign::MiddleCenter),
           "MicConsentMessage")
      .SetText("Your question is recorded only while you speak and sent for recognition.");
  auto& allow = ButtonWithLabel(
      ask, "OnClickAllowMicrophone",
      RectTransform::At({0.5f, 0}, {150, 40}, {260, theme::kTouchTarget}, {0.5f, 0}), "Allow",
      theme::kAccent);
  Localise(allow, "AllowButton");
  allow.onClick.AddListener([&ui] { ui.OnClickAllowMicrophone(); });
  auto& deny = ButtonWithLabel(
      ask, "OnClickDenyMicrophone",
      RectTransform::At({0.5f, 0}, {-150, 40}, {260, theme::kTouchTarget}, {0.5f, 0}),
      "Don't allow", theme::kSurfaceRaised);
  Localise(deny, "DontAllowButton");
  deny.onClick.AddListener([&ui] { ui.OnClickDenyMicrophone(); });
  consent.SetActive(false);
  ui.MicrophoneConsentPanel = consent;
  engine::Ref<UIManager> manager(ui);
  // Leaving the dialog with Escape counts as a refusal: it runs the same handler as the "Don't
  // allow" button.
  ui.AddEscapeClose(consent, [manager] {
    if (auto* m = manager.Get()) m->OnClickDenyMicrophone();
  });
}

}  // namespace scene
