#include <memory>

#include "app/chat/UIManager.h"
#include "app/imagegen/DallE.h"
#include "app/scene/MainScene.h"
#include "app/scene/SceneBuilder.h"
#include "app/scene/Theme.h"
#include "app/settings/Caption.h"
#include "engine/widgets/Animator.h"
#include "engine/widgets/Image.h"
#include "engine/widgets/Label.h"
#include "engine/widgets/Tween.h"

namespace scene {

using engine::RectTransform;
using engine::TextAlign;
using engine::TweenClip;

namespace {
std::string WaitingText() { return Caption("CreatingPicture", "Creating your picture…"); }
}  // namespace

// The image panel over the answer card: a caption, a close button, the picture (a placeholder
// until there is one) and, under it, the waiting text that turns into the failure message.
void BuildImagePanel(engine::SceneObject& panel, UIManager& ui) {
  auto& animator = panel.AddComponent<engine::Animator>();
  animator.stateLengths = {{"Open", theme::kPanelTime}};
  panel.AddComponent<engine::Tween>().clips = {
      TweenClip::OnBool("Close", false, Moved({0, -24}, 0), Shown(), theme::kPanelTime),
  };

  Localise(
      Text(panel, "Caption", RectTransform::At({0, 1}, {theme::kPadding, -32}, {520, 40}, {0, 1}),
           theme::kSmallSize, theme::kTextMuted, TextAlign::MiddleLeft),
      "ImagePanelCaption")
      .SetText("Picture from your prompt");
  auto& close = IconButton(panel, "CloseDallEPanel",
                           RectTransform::At({1, 1}, {-theme::kGap, -theme::kGap},
                                             {theme::kTouchTarget, theme::kTouchTarget}, {1, 1}),
                           "pictures/back.png", theme::kSurfaceRaised);
  close.onClick.AddListener([&ui] {
    if (auto* p = ui.DallEPanel.Get()) p->SetActive(false);
  });
  Name(close, "Close", "CloseButton");

  auto& frame = panel.AddChild("responseImage");
  frame.transform = RectTransform::At({0.5f, 1}, {0, -96}, {416, 416}, {0.5f, 1});
  auto& image = frame.AddComponent<engine::Image>();
  image.picture = "pictures/image_placeholder.png";
  image.cornerRadius = theme::kEntryRadius;
  image.preserveAspect = true;
  image.raycastTarget = false;
  ui.responseImage = image;
  // Described by the prompt it was made from, once there is a picture.
  engine::Ref<engine::Image> shown(image);
  Name(frame, "Generated picture", "A11yGeneratedPicture").description = [shown, &ui] {
    auto* panel = ui.DallEPanel.Get();
    auto* prompt = panel ? panel->GetComponent<engine::Accessible>() : nullptr;
    return shown && shown->texture && !shown->texture->Empty() && prompt && prompt->description
               ? prompt->description()
               : std::string();
  };

  // Save as PNG and Copy, left of the close button, while there is a picture.
  auto& save =
      IconButton(panel, "savePictureButton",
                 RectTransform::At({1, 1}, {-(2 * theme::kGap + theme::kTouchTarget), -theme::kGap},
                                   {theme::kTouchTarget, theme::kTouchTarget}, {1, 1}),
                 "pictures/upload.png", theme::kSurfaceRaised);
  // The upload arrow turned down: a download.
  save.gameObject().FindChild("Icon")->transform.rotation = 180;
  save.onClick.AddListener([&ui] { ui.OnClickSavePicture(); });
  Name(save, "Save as PNG", "A11ySavePicture");
  ui.savePictureButton = save.gameObject();
  auto& copy = IconButton(
      panel, "copyPictureButton",
      RectTransform::At({1, 1}, {-(3 * theme::kGap + 2 * theme::kTouchTarget), -theme::kGap},
                        {theme::kTouchTarget, theme::kTouchTarget}, {1, 1}),
      "pictures/copy.png", theme::kSurfaceRaised);
  copy.onClick.AddListener([&ui] { ui.OnClickCopyPicture(); });
  Name(copy, "Copy picture", "A11yCopyPicture");
  ui.copyPictureButton = copy.gameObject();
  save.gameObject().SetActive(false);
  copy.gameObject().SetActive(false);

  auto& loading = panel.AddChild("imageLoadingLabel");
  loading.transform = RectTransform::At({0.5f, 0}, {0, theme::kPadding}, {600, 72}, {0.5f, 0});
  auto& label = loading.AddComponent<engine::Label>();
  label.fontSize = theme::kSmallSize;
  label.color = theme::kText;
  label.alignment = TextAlign::MiddleCenter;
  label.SetText(WaitingText());
  Localise(label, "CreatingPicture");
  ui.imageLoadingLabel = loading;
}

// The control that asks for a picture (a round picture button), at the right end of the row
// over the input field. Its bindings open the panel with the waiting text, hide the control,
// keep the send button off and clear the last picture (so a failure never shows it as the new
// result), then log and start the request.
void BuildImageRequestButton(engine::SceneObject& chat, UIManager& ui) {
  auto& button = IconButton(chat, "imageRequestButton",
                            RectTransform::At({1, 0}, {-theme::kMargin, 168},
                                              {theme::kTouchTarget, theme::kTouchTarget}, {1, 0}),
                            "pictures/image.png", theme::kSurfaceRaised);
  ui.imageRequestButton = button.gameObject();
  Name(button, "Create a picture", "A11yCreatePicture");
  // The prompt of the picture asked for, kept for the picture's description (the request
  // empties the field).
  auto prompt = std::make_shared<std::string>();
  button.onClick.AddListener([&ui, prompt] {
    if (auto* field = ui.inputText.Get()) *prompt = field->Text();
    ui.picturePrompt = *prompt;
  });
  if (auto* panel = ui.DallEPanel.Get())
    AccessibleOf(*panel).description = [prompt] { return *prompt; };
  button.onClick.AddListener([&ui] {
    if (auto* panel = ui.DallEPanel.Get()) {
      panel->SetActive(true);
      if (auto* animator = panel->GetComponent<engine::Animator>()) {
        animator->SetBool("Close", false);
        animator->Play("Open", 0, 0);
      }
    }
  });
  button.onClick.AddListener([&ui] {
    if (auto* loading = ui.imageLoadingLabel.Get()) {
      loading->SetActive(true);
      if (auto* label = loading->GetComponent<engine::Label>()) label->SetText(WaitingText());
    }
  });
  button.onClick.AddListener([&ui] {
    if (auto* object = ui.imageRequestButton.Get()) object->SetActive(false);
  });
  button.onClick.AddListener([&ui] {
    if (auto* send = ui.sendMessageButton.Get()) send->interactable = false;
  });
  button.onClick.AddListener([&ui] {
    if (auto* image = ui.responseImage.Get()) image->texture.reset();
  });
  button.onClick.AddListener([&ui] { ui.OnClickDallE(); });
  button.onClick.AddListener(
      [] { DallE::Instance()->StartRoutine(DallE::Instance()->SendImageRequest()); });
}

}  // namespace scene
