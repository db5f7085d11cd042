#include "app/scene/MainScene.h"

#include "app/chat/UIManager.h"
#include "app/engagement/ReviewCard.h"
#include "app/engagement/ShareSheet.h"
#include "app/scene/SceneBuilder.h"
#include "app/scene/Theme.h"
#include "engine/widgets/EventSystem.h"

namespace scene {

void BuildMainScene(engine::SceneObject& root) {
  BuildManagers(root);
  auto* ui = root.FindChild("Managers")->FindChild("UIManager")->GetComponent<UIManager>();

  auto& canvas = Panel(root, "Canvas", engine::RectTransform::Fill(), theme::kBackground);
  BuildWarpDrive(canvas, *ui);
  BuildChatScreen(canvas, *ui);
  BuildHistoryScreen(canvas, *ui);
  BuildNotices(canvas, *ui);
  BuildPanels(canvas, *ui);
  BuildReviewCard(canvas,
                  *root.FindChild("Managers")->FindChild("ReviewCard")->GetComponent<ReviewCard>());
  BuildShareSheet(canvas,
                  *root.FindChild("Managers")->FindChild("ShareSheet")->GetComponent<ShareSheet>());
  BuildLoadingScreen(canvas, *ui);

  // Touches reach the screen only once the start-up routine turns the dispatcher on.
  auto& dispatcher = root.AddChild("eventSystem");
  dispatcher.AddComponent<engine::EventSystem>();
  dispatcher.SetActive(false);
  ui->eventSystem = dispatcher;
}

}  // namespace scene
