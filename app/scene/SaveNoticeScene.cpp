#include "app/chat/SaveNotice.h"
#include "app/scene/MainScene.h"
#include "app/scene/SceneBuilder.h"
#include "app/scene/Theme.h"

namespace scene {

using engine::RectTransform;
using engine::TextAlign;

// "Could not be saved", along the top edge over whichever screen is showing (the loading
// screen too): the cause in words and "Try again". Everything beneath it stays usable.
void BuildSaveNotice(engine::SceneObject& canvas) {
  auto& notice =
      Panel(canvas, "SaveFailureNotice",
            RectTransform::At({0.5f, 1}, {0, -theme::kGap}, {theme::kContentWidth, 136}, {0.5f, 1}),
            theme::kFailure, theme::kEntryRadius);
  auto& text = Text(notice, "SaveFailureText", RectTransform::Fill(theme::kGap, 200, 8, 8),
                    theme::kSmallSize, theme::kFailureInk, TextAlign::MiddleLeft);
  text.kind = engine::TextKind::Literal;
  auto& retry = ButtonWithLabel(
      notice, "SaveTryAgainButton",
      RectTransform::At({1, 0.5f}, {-theme::kGap, 0}, {176, theme::kTouchTarget}, {1, 0.5f}),
      "Try again", theme::kSurfaceRaised);
  Localise(retry, "TryAgainButton");
  notice.SetActive(false);

  auto& holder = canvas.AddChild("SaveNotice");
  auto& component = holder.AddComponent<SaveNotice>();
  component.notice = notice;
  component.noticeText = text;
  engine::Ref<SaveNotice> self(component);
  retry.onClick.AddListener([self] {
    if (auto* me = self.Get()) me->OnClickTryAgain();
  });
}

}  // namespace scene
