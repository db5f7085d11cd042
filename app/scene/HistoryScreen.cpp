#include "app/chat/UIManager.h"
#include "app/history/HistoryMessageList.h"
#include "app/history/MessageBoxScaler.h"
#include "app/engagement/SplashScene.h"
#include "engine/widgets/AudioSource.h"
#include "app/scene/MainScene.h"
#include "app/scene/SceneBuilder.h"
#include "app/scene/Theme.h"
#include "engine/widgets/ScrollBar.h"
#include "engine/widgets/VerticalLayout.h"

namespace scene {

using engine::RectTransform;

namespace {

// A history entry: a button over the entry, title (0), subtitle (1) and two decorations (2, 3)
// whose places are exchanged for conversations that open with an answer.
engine::Runtime::Template HistoryEntryTemplate() {
  return {"HistoryEntry", [](engine::SceneObject& root) {
            root.transform = RectTransform::At({0.5f, 1}, {0, 0}, {702, 120}, {0.5f, 1});
            auto& image = root.AddComponent<engine::Image>();
            image.color = theme::kSurface;
            image.cornerRadius = 20;
            auto& list = root.AddComponent<HistoryMessageList>();
            auto& button = root.AddComponent<engine::Button>();
            engine::Ref<HistoryMessageList> entry(list);
            button.onClick.AddListener([entry] {
              if (auto* e = entry.Get()) e->Click();
            });
            Text(root, "Title", RectTransform::At({0, 1}, {96, -18}, {580, 40}, {0, 1}),
                 theme::kBodySize, theme::kText);
            Text(root, "Subtitle", RectTransform::At({0, 1}, {96, -64}, {580, 40}, {0, 1}),
                 theme::kSmallSize, theme::kTextMuted);
            auto& a = Panel(root, "QuestionMark",
                            RectTransform::At({0, 0.5f}, {24, 14}, {52, 24}, {0, 0.5f}),
                            theme::kAccent);
            a.GetComponent<engine::Image>()->cornerRadius = 12;
            auto& b = Panel(root, "AnswerMark",
                            RectTransform::At({0, 0.5f}, {24, -18}, {52, 24}, {0, 0.5f}),
                            theme::kSurfaceRaised);
            b.GetComponent<engine::Image>()->cornerRadius = 12;
          }};
}

// A chat bubble: frame (0) carrying the sizing component, text (1).
engine::Runtime::Template BubbleTemplate(const std::string& name, bool user) {
  return {name, [user](engine::SceneObject& root) {
            root.transform = RectTransform::At({0.5f, 1}, {0, 0}, {702, 240}, {0.5f, 1});
            auto& frame = Panel(root, "Frame",
                                user ? RectTransform::Fill(120, 0, 0, 0)
                                     : RectTransform::Fill(0, 120, 0, 0),
                                user ? theme::kUserBubble : theme::kAssistantBubble);
            frame.GetComponent<engine::Image>()->cornerRadius = 28;
            auto& avatar = Panel(frame, "Avatar",
                                 RectTransform::At({user ? 1.f : 0.f, 1}, {0, -12}, {48, 48},
                                                   {user ? 1.f : 0.f, 1}),
                                 theme::kAccent);
            avatar.GetComponent<engine::Image>()->cornerRadius = 24;
            auto& scaler = frame.AddComponent<MessageBoxScaler>();
            auto& text = Text(root, "Text",
                              user ? RectTransform::Fill(150, 30, 20, 20)
                                   : RectTransform::Fill(30, 150, 20, 20),
                              theme::kBodySize, theme::kText);
            scaler.backgroundRect = frame;
            scaler.textRect = text.gameObject();
            scaler.imageRect = avatar;
            scaler.parentRect = root;
            scaler.text = text;
          }};
}

}  // namespace

void BuildHistoryScreen(engine::SceneObject& canvas, UIManager& ui) {
  ui.historyEntryTemplate = HistoryEntryTemplate();
  ui.userBubbleTemplate = BubbleTemplate("UserBubble", true);
  ui.assistantBubbleTemplate = BubbleTemplate("AssistantBubble", false);

  ui.historyEmpty = {"HistoryEmpty", [](engine::SceneObject& root) {
                       root.transform = RectTransform::At({0.5f, 1}, {0, 0}, {702, 200}, {0.5f, 1});
                       Text(root, "Hint", RectTransform::Fill(24, 24, 24, 24), theme::kBodySize,
                            theme::kTextMuted, engine::TextAlign::MiddleCenter)
                           .SetText("Your conversations appear here. Ask your first question below.");
                     }};

  auto& view = Panel(canvas, "chatHistoryPanel", RectTransform::Fill(), theme::kBackground);
  ui.chatHistoryPanel = view;
  // 0: header with the close button. The input area moves in at position 1.
  auto& header = Panel(view, "Header", RectTransform::At({0.5f, 1}, {0, 0}, {750, 120}, {0.5f, 1}),
                       theme::kSurface);
  auto& close = ButtonWithLabel(header, "OnClickCloseHistory",
                                RectTransform::At({0, 0.5f}, {theme::kMargin, 0}, {140, 64},
                                                  {0, 0.5f}),
                                "Back", theme::kSurfaceRaised);
  close.onClick.AddListener([&ui] { ui.OnClickCloseHistory(); });
  auto& scroll = view.AddChild("HistoryScrollView");
  scroll.transform = RectTransform::Fill(theme::kMargin, theme::kMargin, 140, 140);
  auto& bubbles = scroll.AddChild("HistoryMessageParent");
  bubbles.transform = RectTransform::At({0.5f, 1}, {0, 0}, {702, 0}, {0.5f, 1});
  bubbles.AddComponent<engine::VerticalLayout>().spacing = 20;
  ui.HistoryMessageParent = bubbles;
  auto& bar = scroll.AddChild("HistoryScrollbar");
  bar.transform = RectTransform::At({1, 0.5f}, {0, 0}, {8, 600}, {1, 0.5f});
  bar.AddComponent<engine::Image>().color = theme::kSurfaceRaised;
  ui.HistoryScrollbar = bar.AddComponent<engine::ScrollBar>();
  view.SetActive(false);
}

void BuildLoadingScreen(engine::SceneObject& canvas, UIManager& ui) {
  auto& loading = Panel(canvas, "LoadingPanel", RectTransform::Fill(), theme::kBackground);
  auto& logo = Panel(loading, "Logo", RectTransform::At({0.5f, 0.5f}, {0, 80}, {220, 220}),
                     theme::kAccent);
  logo.GetComponent<engine::Image>()->cornerRadius = 110;
  logo.GetComponent<engine::Image>()->picture = "pictures/avatar.png";
  Text(loading, "Title", RectTransform::At({0.5f, 0.5f}, {0, -90}, {600, 60}), 44, theme::kText,
       engine::TextAlign::MiddleCenter)
      .SetText("Tulvor AI");
  ui.LoadingPanel = loading;
  auto& splash = loading.AddComponent<SplashScene>();
  auto& sound = loading.AddChild("splashLoopSound").AddComponent<engine::AudioSource>();
  sound.clip = engine::AudioClip{"splash", "sounds/splash.wav", 1.4};
  splash.splashLoopSound = sound;
  auto& problem = Text(loading, "LoginProblem", RectTransform::At({0.5f, 0}, {0, 300}, {640, 120}),
                       theme::kBodySize, theme::kTextMuted, engine::TextAlign::MiddleCenter);
  problem.gameObject().SetActive(false);
  splash.loginProblemText = problem;
  auto& retry = ButtonWithLabel(loading, "OnClickRetryLogin",
                                RectTransform::At({0.5f, 0}, {0, 190}, {240, 72}), "Try again",
                                theme::kAccent);
  engine::Ref<SplashScene> splashRef(splash);
  retry.onClick.AddListener([splashRef] {
    if (auto* s = splashRef.Get()) s->OnClickRetryLogin();
  });
  retry.gameObject().SetActive(false);
  splash.retryButton = retry.gameObject();
}

}  // namespace scene
