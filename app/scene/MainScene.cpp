#include "app/scene/MainScene.h"

#include "app/chat/UIManager.h"
#include "app/core/FilePicker.h"
#include "app/engagement/ReviewCard.h"
#include "app/engagement/ShareSheet.h"
#include "app/scene/SceneBuilder.h"
#include "app/scene/Theme.h"
#include "app/voice/VoiceRecognizer.h"
#include "engine/runtime/Runtime.h"
#include "engine/widgets/EventSystem.h"

namespace scene {

namespace {

// What Escape closes, the topmost open one first.
void AddEscapeCloses(UIManager& ui, ReviewCard& review, ShareSheet& share) {
  engine::Ref<UIManager> u(ui);
  engine::Ref<ReviewCard> r(review);
  engine::Ref<ShareSheet> s(share);
  if (auto* view = ui.chatHistoryPanel.Get())
    ui.AddEscapeClose(*view, [u] {
      if (auto* m = u.Get()) m->OnClickCloseHistory();
    });
  if (auto* categories = ui.CategoriesPanel.Get())
    ui.AddEscapeClose(*categories, [u] {
      if (auto* m = u.Get()) m->OnClickCloseCategories();
    });
  if (auto* models = ui.ModelPanel.Get())
    ui.AddEscapeClose(*models, [u] {
      if (auto* m = u.Get()) m->OnClickCloseModels();
    });
  if (auto* settings = ui.SettingPanel.Get())
    ui.AddEscapeClose(*settings, [u] {
      if (auto* m = u.Get()) m->OnClickCloseSetting();
    });
  if (auto* models = ui.ModelPanel.Get())
    ui.AddEscapeClose(*models, [u] {
      if (auto* m = u.Get()) m->OnClickCloseModels();
    });
  if (auto* card = review.ReviewPanel.Get())
    ui.AddEscapeClose(*card, [r] {
      if (auto* m = r.Get()) m->OnClickNotNow();
    });
  if (auto* sheet = share.SharePanel.Get())
    ui.AddEscapeClose(*sheet, [s] {
      if (auto* m = s.Get()) m->OnClickCancel();
    });
  if (auto* picture = ui.DallEPanel.Get())
    ui.AddEscapeClose(*picture, [u] {
      if (auto* m = u.Get())
        if (auto* p = m->DallEPanel.Get()) p->SetActive(false);
    });
  if (auto* help = ui.HelpPanel.Get())
    ui.AddEscapeClose(*help, [u] {
      if (auto* m = u.Get()) m->OnClickCloseHelp();
    });
}

// Where F6 goes, in turn: the recent conversations, the thread (the opened conversation, or
// the answer and its buttons), the question field. A region with nothing to reach is passed.
void AddFocusRegions(engine::Runtime& runtime, UIManager& ui) {
  runtime.focusRegions.clear();
  auto add = [&runtime](engine::SceneObject* region) {
    if (region) runtime.focusRegions.emplace_back(*region);
  };
  engine::SceneObject* chat = ui.ChatPanel.Get();
  add(chat ? chat->FindChild("HistoryList") : nullptr);
  add(ui.chatHistoryPanel.Get());
  add(chat ? chat->FindChild("AnswerArea") : nullptr);
  add(chat ? chat->FindChild("RegeneradeCopyButtons") : nullptr);
  if (auto* field = ui.inputText.Get()) add(&field->gameObject());
}

}  // namespace

void BuildMainScene(engine::SceneObject& root) {
  BuildManagers(root);
  auto* ui = root.FindChild("Managers")->FindChild("UIManager")->GetComponent<UIManager>();

  auto& canvas = Panel(root, "Canvas", engine::RectTransform::Fill(), theme::kBackground);
  BuildWarpDrive(canvas, *ui);
  BuildChatScreen(canvas, *ui);
  BuildHistoryScreen(canvas, *ui);
  BuildNotices(canvas, *ui);
  BuildPanels(canvas, *ui);
  BuildModelPanel(canvas, *ui);
  auto* review = root.FindChild("Managers")->FindChild("ReviewCard")->GetComponent<ReviewCard>();
  BuildReviewCard(canvas, *review);
  auto* share = root.FindChild("Managers")->FindChild("ShareSheet")->GetComponent<ShareSheet>();
  BuildShareSheet(canvas, *share);
  BuildVoiceOverlay(
      canvas, *ui,
      *root.FindChild("Managers")->FindChild("VoiceRecognizer")->GetComponent<VoiceRecognizer>());
  // Under the file chooser, which an export opens while the notice may show.
  BuildHistorySheets(
      canvas, *ui,
      *root.FindChild("Managers")->FindChild("FilePicker")->GetComponent<FilePicker>());
  BuildScanScreen(canvas, *ui);
  BuildUploadPanel(canvas, *ui);
  BuildFilePicker(canvas, *ui,
                  *root.FindChild("Managers")->FindChild("FilePicker")->GetComponent<FilePicker>());
  BuildLoadingScreen(canvas, *ui);
  // Above every screen, the loading one too.
  BuildSaveNotice(canvas);
  BuildAnnouncements(canvas, *ui);
  // The shortcuts over every screen; without a network at start the no-connection panel
  // stands above the loading panel.
  if (auto* help = ui->HelpPanel.Get()) help->SetSiblingIndex(-1);
  if (auto* offline = ui->NoConnectionPanel.Get()) offline->SetSiblingIndex(-1);
  AddEscapeCloses(*ui, *review, *share);
  // The review card waits while anything but the opened conversation lies over the chat.
  engine::Ref<UIManager> screen(*ui);
  review->screenFree = [screen] {
    UIManager* u = screen.Get();
    if (!u) return true;
    for (engine::SceneObject* panel : u->OpenPanels())
      if (panel != u->chatHistoryPanel.Get()) return false;
    return true;
  };
  AddFocusRegions(*engine::Runtime::Current(), *ui);

  // Touches reach the screen only once the start-up routine turns the dispatcher on.
  auto& dispatcher = root.AddChild("eventSystem");
  dispatcher.AddComponent<engine::EventSystem>();
  dispatcher.SetActive(false);
  ui->eventSystem = dispatcher;
}

}  // namespace scene
