#include <algorithm>
#include <vector>

#include "app/chat/UIManager.h"
#include "app/scan/ImagePixelCoordinates.h"
#include "app/scene/MainScene.h"
#include "app/scene/SceneBuilder.h"
#include "app/scene/Theme.h"
#include "engine/widgets/Animator.h"
#include "engine/widgets/CanvasLayout.h"
#include "engine/widgets/InputField.h"
#include "engine/widgets/LabelLayout.h"
#include "engine/widgets/ScrollBar.h"
#include "engine/widgets/ScrollView.h"
#include "engine/widgets/Tween.h"
#include "engine/widgets/VerticalLayout.h"

namespace scene {

using engine::Ease;
using engine::RectTransform;
using engine::TextAlign;
using engine::TweenClip;
using engine::TweenPose;

namespace {

// A rectangle hanging from the top edge of its parent, `top` units down from it.
RectTransform FromTop(float left, float top, engine::Vec2 size) {
  return RectTransform::At({0, 1}, {left, -top}, size, {0, 1});
}

// The assistant avatar: a soft halo that breathes while an answer streams, and the robot
// itself, which plays a short move when tapped (1 a spin, 2 a hop up and back, 3 a bounce).
// Each move fits the half second for which the tap handler holds "RobotAnimation".
void BuildAvatar(engine::SceneObject& header, UIManager& ui) {
  auto& robot = Panel(header, "RobotAvatar",
                      RectTransform::At({0, 0.5f}, {theme::kMargin, 0}, {96, 96}, {0, 0.5f}),
                      theme::kHalo, 48);
  ui.RobotAnimator = robot.AddComponent<engine::Animator>();
  robot.AddComponent<engine::Tween>().clips = {
      LoopWhile("isSpeaking", Moved({0, 0}, 1, 1.08f), 0.6f)};

  auto& body = Panel(robot, "RobotBody", RectTransform::Fill(8, 8, 8, 8), {1, 1, 1, 1}, 40);
  body.GetComponent<engine::Image>()->picture = "pictures/avatar.png";
  ui.robotAnimator = body.AddComponent<engine::Animator>();
  auto& moves = body.AddComponent<engine::Tween>();
  TweenPose turned;
  turned.rotation = 360;
  moves.clips = {
      TweenClip::OnInteger("RobotAnimation", 1, Shown(), turned, 0.45f, Ease::OutCubic),
      TweenClip::OnInteger("RobotAnimation", 1, Shown(), Moved({0, 0}, 1, 0.85f), 0.25f,
                           Ease::InOutSine),
      TweenClip::OnInteger("RobotAnimation", 2, Shown(), Moved({0, 40}), 0.25f, Ease::InOutSine),
      TweenClip::OnInteger("RobotAnimation", 3, Shown(), Moved({0, 20}, 1, 1.06f), 0.125f,
                           Ease::InOutSine),
  };
  for (size_t i = 1; i < moves.clips.size(); ++i) moves.clips[i].pingPong = true;

  // The tap target is switched off while a tap animation plays.
  auto& tap = body.AddChild("OnRobotClicked");
  tap.transform = RectTransform::Fill();
  tap.AddComponent<engine::Button>().onClick.AddListener([&ui] { ui.OnRobotClicked(); });
  Name(tap, "Assistant", "A11yAvatar");
}

// Where the answer scrolls inside its card: under the question, above a failure message.
RectTransform AnswerViewport(bool withFailure) {
  return RectTransform::Fill(theme::kPadding, 40, 96, withFailure ? 136 : theme::kPadding);
}

}  // namespace

// Wider than the phone's shape: the chat uses the width up to a comfortable reading width,
// and from about 1100 window points the recent conversations stand in a column beside it
// (the conversation view then opens over the chat column only). The phone's layout stays for
// windows of its shape.
void ArrangeForWideWindows(engine::SceneObject& canvas, UIManager& ui) {
  engine::Ref<engine::SceneObject> chatRef(*ui.ChatPanel);
  auto& layout = canvas.AddComponent<engine::CanvasLayout>();
  layout.arrange = [chatRef, &ui](engine::Vec2 size, float pixelsPerUnit) {
    engine::SceneObject* chat = chatRef.Get();
    if (!chat) return;
    auto find = [chat](const char* name) { return chat->FindChild(name); };
    constexpr float kColumnWidth = 1300;
    // How wide text runs before it is hard to read: some seventy letters of the body size.
    constexpr float kReadingWidth = 1000;
    constexpr float kSideWidth = theme::kContentWidth + 2 * theme::kMargin;
    const float width = size.x;
    const bool side = width > theme::kCanvasWidth && width * pixelsPerUnit >= 1100 &&
                      width >= kSideWidth + theme::kCanvasWidth;
    // The chat column: [left, left + column).
    const float room = side ? width - kSideWidth : width;
    const float column = std::min(room, std::max(theme::kCanvasWidth, kColumnWidth));
    const float left = (side ? kSideWidth : 0) + (room - column) / 2;
    const float right = width - left - column;  // space right of the column
    // The recent conversations above the chat give up height first on a short canvas (a
    // zoomed-in window), down to one entry, so that the answer keeps room.
    const float listHeight = side ? size.y - 184 - theme::kMargin
                                  : std::clamp(256 - (theme::kCanvasHeight - size.y), 96.f, 256.f);
    const float top = side ? 136 : 184 + listHeight + 16;  // the answer card's top inset

    if (auto* o = find("Header")) {
      o->transform = RectTransform::At({0.5f, 1}, {0, 0}, {width, theme::kHeaderHeight}, {0.5f, 1});
      // Its avatar and persona stay at the left edge, its buttons at the right.
      if (auto* divider = o->FindChild("Divider")) divider->transform.sizeDelta.x = width;
    }
    // A question field grown with its text (and its attachment chip) lifts what stands on it.
    const bool inputOnChat = ui.inputText && ui.inputText->gameObject().Parent() == chat;
    const float lift = inputOnChat ? ui.FieldRaise() : 0;
    // The notices (the import's message line: a file refused, an import failed; the history's
    // notice with Undo after a deletion) take rows of their own over the input row and what
    // stands on it, each as tall as it is, across the column; what lies above gives way.
    std::vector<engine::SceneObject*> notices;
    for (engine::SceneObject* notice :
         {ui.importMessage ? &ui.importMessage->gameObject() : nullptr, ui.historyNotice.Get()})
      if (notice && notice->ActiveSelf()) notices.push_back(notice);
    float noticeRoom = 0;
    for (const engine::SceneObject* notice : notices)
      noticeRoom += notice->transform.sizeDelta.y + theme::kGap;
    // Stacks the notices upwards from `bottom`.
    auto placeNotices = [&](float bottom) {
      for (engine::SceneObject* notice : notices) {
        notice->transform =
            RectTransform::At({0, 0}, {left + theme::kMargin, bottom},
                              {column - 2 * theme::kMargin, notice->transform.sizeDelta.y}, {0, 0});
        bottom += notice->transform.sizeDelta.y + theme::kGap;
      }
    };
    const float cardBottom = 264 + lift + (inputOnChat ? noticeRoom : 0);
    auto card = RectTransform::Fill(left + theme::kMargin, right + theme::kMargin, top, cardBottom);
    if (inputOnChat) placeNotices(264 + lift);
    if (auto* o = find("AnswerArea")) {
      o->transform = card;
      // The thread keeps to the reading width, centred in the card (its bottom edge is the
      // failure message's business).
      if (auto* view = o->FindChild("AnswerScroll")) {
        const float cardWidth = column - 2 * theme::kMargin;
        const float extra = std::max(0.f, cardWidth - theme::kPadding - 40 - kReadingWidth) / 2;
        const float l = theme::kPadding + extra, r = 40 + extra;
        view->transform.sizeDelta.x = -(l + r);
        view->transform.anchoredPosition.x = (l - r) / 2;
      }
    }
    if (auto* o = find("DallEPanel")) o->transform = card;
    if (auto* o = find("RegeneradeCopyButtons"))
      o->transform = RectTransform::At({0, 0}, {left + theme::kMargin, 168 + lift},
                                       {column - 2 * theme::kMargin, theme::kTouchTarget}, {0, 0});
    if (auto* o = find("imageRequestButton"))
      o->transform = RectTransform::At({1, 0}, {-(right + theme::kMargin), 168 + lift},
                                       {theme::kTouchTarget, theme::kTouchTarget}, {1, 0});
    // The suggestion picker lies over the answer card.
    if (auto* o = find("CategoriesPanel")) o->transform = card;
    if (auto* o = find("poweredByGPT"))
      o->transform = RectTransform::At(
          {0, 0}, {left + (column - theme::kContentWidth) / 2, theme::kBannerBottom},
          {theme::kContentWidth, 32}, {0, 0});
    // The recent conversations: above the chat, or the whole height of the side column.
    const float listLeft = side ? theme::kMargin : left + (column - theme::kContentWidth) / 2;
    if (auto* o = find("HistoryHeading"))
      o->transform = FromTop(listLeft, 136, {theme::kContentWidth, 48});
    // The PDF import at the end of the heading's row, over the list and clear of the card.
    if (auto* o = find("UploadButton"))
      o->transform =
          RectTransform::At({0, 1}, {listLeft + theme::kContentWidth, -132}, {256, 48}, {1, 1});
    if (auto* o = find("HistoryList"))
      o->transform =
          RectTransform::At({0, 1}, {listLeft, -184}, {theme::kContentWidth, listHeight}, {0, 1});
    // The input row along the column's bottom edge, on whichever of the chat panel and the
    // conversation view holds it; `l` and `r` are the column's distances from that panel's edges.
    const float buttonBottom =
        theme::kInputRowBottom + (theme::kFieldHeight - theme::kRoundButton) / 2;
    const float fieldLeft = theme::kMargin + theme::kRoundButton + theme::kGap;
    auto placeInputRow = [&](const engine::SceneObject* panel, float l, float r) {
      if (auto* o = ui.cameraButtonObj.Get(); o && o->Parent() == panel)
        o->transform = RectTransform::At({0, 0}, {l + theme::kMargin, buttonBottom},
                                         {theme::kRoundButton, theme::kRoundButton}, {0, 0});
      if (auto* o = ui.microphoneButtonObj.Get(); o && o->Parent() == panel)
        o->transform = RectTransform::At({1, 0}, {-(r + theme::kMargin), buttonBottom},
                                         {theme::kRoundButton, theme::kRoundButton}, {1, 0});
      // The field keeps its height, which grows with its text (AttachmentChip).
      if (auto* field = ui.inputText.Get(); field && field->gameObject().Parent() == panel)
        field->gameObject().transform = RectTransform::At(
            {0, 0}, {l + fieldLeft, theme::kInputRowBottom},
            {column - 2 * fieldLeft, field->gameObject().transform.sizeDelta.y}, {0, 0});
    };
    placeInputRow(chat, left, right);
    // The conversation view covers the chat column, beside the recent conversations; its
    // bubbles stand in the column at the reading width, the scroll bar at the column's edge,
    // and the input row, while it is there, where it stands on the chat panel.
    if (auto* view = ui.chatHistoryPanel.Get()) {
      view->transform = side ? RectTransform::Fill(kSideWidth, 0, 0, 0) : RectTransform::Fill();
      const float viewWidth = side ? width - kSideWidth : width;
      const float viewLeft = left - (side ? kSideWidth : 0);
      const float viewRight = viewWidth - viewLeft - column;
      if (auto* header = view->FindChild("Header")) {
        header->transform =
            RectTransform::At({0.5f, 1}, {0, 0}, {viewWidth, theme::kHeaderHeight}, {0.5f, 1});
        if (auto* divider = header->FindChild("Divider"))
          divider->transform.sizeDelta.x = viewWidth;
      }
      const bool inputOnView = ui.inputText && ui.inputText->gameObject().Parent() == view;
      const float viewLift = inputOnView ? ui.FieldRaise() : 0;
      if (inputOnView) placeNotices(theme::kInputRowTop + theme::kGap + viewLift);
      if (auto* scroll = view->FindChild("HistoryScrollView"))
        scroll->transform = RectTransform::Fill(
            viewLeft, viewRight, theme::kHeaderHeight + 2,
            theme::kInputRowTop + theme::kGap + viewLift + (inputOnView ? noticeRoom : 0));
      if (auto* bubbles = ui.HistoryMessageParent.Get())
        bubbles->transform.sizeDelta.x =
            std::min(column - 2 * theme::kMargin, kReadingWidth + 2 * theme::kMargin);
      placeInputRow(view, viewLeft, viewRight);
    }
  };
}

// "Copied", for a moment after a copy, over whichever screen is showing.
void BuildNotices(engine::SceneObject& canvas, UIManager& ui) {
  auto& copied =
      Panel(canvas, "copiedNotice", RectTransform::At({0.5f, 0}, {0, 288}, {200, 64}, {0.5f, 0}),
            theme::kSurfaceRaised, 32);
  Localise(Text(copied, "Caption", RectTransform::Fill(), theme::kButtonSize, theme::kText,
                TextAlign::MiddleCenter),
           "CopiedNotice")
      .SetText("Copied");
  copied.GetComponent<engine::Image>()->raycastTarget = false;
  copied.SetActive(false);
  ui.copiedNotice = copied;
}

// Behind the chat screen: faint stars drifting out from the middle, slow enough to stay calm.
void BuildWarpDrive(engine::SceneObject& canvas, UIManager& ui) {
  auto& drive = canvas.AddChild("WarpDrive");
  drive.transform = RectTransform::Fill();
  auto& effect = drive.AddComponent<engine::ParticleEffect>();
  effect.color = theme::kStar;
  effect.emissionRate = 12;
  effect.maxParticles = 64;
  effect.lifetime = 7;
  effect.minSpeed = 12;
  effect.maxSpeed = 36;
  effect.acceleration = 0.35f;
  effect.spawnRadius = 360;
  effect.startSize = 2;
  effect.endSize = 6;
  effect.prewarm = 6;
  // Slow enough that a dozen steps a second look smooth; the screen at rest is redrawn that
  // often only.
  effect.maxStepsPerSecond = 12;
  // A screen nobody uses (no input, nothing streaming) stops moving, and the loop rests.
  effect.restAfterSeconds = 8;
  ui.WarpDrive = effect;
}

void BuildChatScreen(engine::SceneObject& canvas, UIManager& ui) {
  auto& chat = canvas.AddChild("ChatPanel");
  chat.transform = RectTransform::Fill();
  ui.ChatPanel = chat;

  // 0: header: the avatar, the persona's name, "New chat" and the settings button.
  auto& header = Panel(chat, "Header",
                       RectTransform::At({0.5f, 1}, {0, 0}, {750, theme::kHeaderHeight}, {0.5f, 1}),
                       theme::kBackground);
  BuildAvatar(header, ui);
  BuildModelsButton(header, ui);
  // Under the persona: the model that answers, or that none is connected and what to do.
  auto& status = Text(header, "connectionStatus",
                      RectTransform::At({0, 0.5f}, {136, -22}, {326, 52}, {0, 0.5f}), 18,
                      theme::kTextMuted, TextAlign::MiddleLeft);
  status.colorPresets["Copy"] = theme::kAccent;
  status.lineSpacing = 0.95f;
  FitText(status);
  ui.connectionStatus = status;
  auto& settings =
      IconButton(header, "OnClickSetting",
                 RectTransform::At({1, 0.5f}, {-theme::kMargin, 0},
                                   {theme::kTouchTarget, theme::kTouchTarget}, {1, 0.5f}),
                 "pictures/settings.png", theme::kSurfaceRaised);
  settings.onClick.AddListener([&ui] { ui.OnClickSetting(); });
  Name(settings, "Settings", "SettingsTitle");
  auto& newChat = ButtonWithLabel(
      header, "OnClickNewChat",
      RectTransform::At({1, 0.5f}, {-(theme::kMargin + theme::kTouchTarget + 12), 0},
                        {164, theme::kTouchTarget}, {1, 0.5f}),
      "New chat", theme::kSurfaceRaised);
  Localise(newChat, "NewChatButton");
  newChat.onClick.AddListener([&ui] { ui.OnClickNewChat(); });
  ui.newChatButton = newChat;
  Panel(header, "Divider", RectTransform::At({0.5f, 0}, {0, 0}, {750, 2}, {0.5f, 0}),
        theme::kSurface);

  // 1: the answer card. Its inner view scrolls the answer; the bar's value 0 keeps the end of
  // a streaming answer in view.
  auto& answer =
      Panel(chat, "AnswerArea", RectTransform::Fill(theme::kMargin, theme::kMargin, 456, 264),
            theme::kSurface, theme::kCardRadius);
  answer.AddComponent<ImagePixelCoordinates>().image = *answer.GetComponent<engine::Image>();
  auto& viewport = answer.AddChild("AnswerScroll");
  viewport.transform = AnswerViewport(false);
  auto& scroll = viewport.AddComponent<engine::ScrollView>();
  ui.chatScroll = scroll;
  // The whole area takes the wheel and drags, below a short thread as well.
  viewport.AddComponent<engine::Image>().color = engine::Color::Rgb(0x000000, 0);
  Name(viewport, "Answer", "A11yAnswer");
  // What scrolls: the earlier turns of the conversation (ThreadParent), then the question being
  // answered, the answer and the line saying how it was written.
  auto& content = viewport.AddChild("ThreadContent");
  content.transform = RectTransform::At({0.5f, 1}, {0, 0}, {0, 0}, {0.5f, 1});
  content.transform.anchorMin = {0, 1};
  content.transform.anchorMax = {1, 1};
  auto& thread = content.AddChild("ThreadParent");
  thread.transform = RectTransform::At({0.5f, 1}, {0, 0}, {0, 0}, {0.5f, 1});
  thread.AddComponent<engine::VerticalLayout>().spacing = theme::kGap;
  Role(thread, platform::a11y::Role::List);
  ui.ThreadParent = thread;
  // The question in the user's colour, at the right as its bubble stands in the thread.
  auto& current =
      Panel(content, "CurrentQuestion", RectTransform::At({0.5f, 1}, {0, 0}, {0, 64}, {0.5f, 1}),
            theme::kUserBubble, theme::kCardRadius);
  auto& question = Text(current, "questionText", RectTransform::Fill(28, 28, 16, 16),
                        theme::kBodySize, theme::kText, TextAlign::TopLeft);
  question.kind = engine::TextKind::Literal;
  ui.questionText = question;
  auto& responseText =
      Text(content, "responseText", RectTransform::At({0.5f, 1}, {0, 0}, {0, 64}, {0.5f, 1}),
           theme::kBodySize, theme::kText);
  responseText.lineSpacing = 1.1f;
  MarkdownLabel(responseText, ui);
  ui.responseText = responseText;
  auto& touch = responseText.gameObject().AddComponent<engine::Button>();
  // Read as the answer's text; a tap on it only holds the scrolling.
  Role(responseText.gameObject(), platform::a11y::Role::Label);
  touch.onClick.AddListener([&ui] { ui.OnTextClicked(); });
  // Scrolling back through the conversation holds it where the user put it, as a tap does.
  scroll.onUserScroll.AddListener([&ui] { ui.OnTextClicked(); });
  // The cursor at the end of a growing answer, placed by the chat screen.
  auto& cursor = Panel(responseText.gameObject(), "streamingCursor",
                       RectTransform::At({0, 1}, {0, 0}, {6, 32}, {0, 1}), theme::kAccent, 2);
  cursor.GetComponent<engine::Image>()->raycastTarget = false;
  cursor.SetActive(false);
  ui.streamingCursor = cursor;
  auto& info =
      Text(content, "answerInfoText", RectTransform::At({0.5f, 1}, {0, 0}, {0, 36}, {0.5f, 1}), 20,
           theme::kTextMuted, TextAlign::MiddleLeft);
  info.kind = engine::TextKind::Literal;
  info.gameObject().SetActive(false);
  ui.answerInfoText = info;
  auto& stack = content.AddComponent<engine::VerticalLayout>();
  stack.spacing = theme::kGap;
  // The question and the answer are as tall as their text; the question's box hugs it.
  engine::Ref<engine::RichTextLabel> questionRef(question), answerRef(responseText);
  engine::Ref<engine::SceneObject> currentRef(current);
  content.AddComponent<engine::CanvasLayout>().arrange = [questionRef, answerRef, currentRef](
                                                             engine::Vec2, float) {
    auto* q = questionRef.Get();
    auto* box = currentRef.Get();
    if (q && box) {
      const bool shown = !q->Text().empty();
      if (box->ActiveSelf() != shown) box->SetActive(shown);
      if (shown) box->transform.sizeDelta.y = engine::LabelTextHeight(*q) + 32;
    }
    if (auto* a = answerRef.Get())
      a->gameObject().transform.sizeDelta.y = std::max(64.f, engine::LabelTextHeight(*a));
  };
  // The read toggle, at the card's top right corner; reading is on at start.
  ui.SpeakerOn = "pictures/speaker_on.png";
  ui.SpeakerOff = "pictures/speaker_off.png";
  auto& read =
      IconButton(answer, "ReadButton", RectTransform::At({1, 1}, {-16, -20}, {64, 64}, {1, 1}),
                 ui.SpeakerOn, theme::kSurfaceRaised);
  read.onClick.AddListener([&ui] { ui.OnClickReadButton(); });
  Name(read, "Read aloud", "A11yReadAloud").checked = [&ui] { return ui.readEnabled; };
  ui.ReadButton = read.gameObject();
  // Beside it, the button that brings the suggestions back.
  BuildCategoryOpenButton(answer, ui);
  auto& bar = answer.AddChild("chatScrollBar");
  bar.transform = DownParent(1, {1, 0.5f}, 8, 2 * theme::kPadding, {-theme::kGap, 0});
  bar.AddComponent<engine::Image>().color = engine::Color::Rgb(0x252C35, 0);
  ui.chatScrollBar = bar.AddComponent<engine::ScrollBar>();
  scroll.content = content;
  scroll.verticalScrollbar = ui.chatScrollBar;
  // Back to the end of the answer, when the user has scrolled away from it.
  auto& latest = IconButton(answer, "OnClickScrollToLatest",
                            RectTransform::At({0.5f, 0}, {0, theme::kGap}, {64, 64}, {0.5f, 0}),
                            "pictures/chevron.png", theme::kSurfaceRaised);
  latest.gameObject().transform.rotation = -90;
  latest.onClick.AddListener([&ui] { ui.OnClickScrollToLatest(); });
  Name(latest, "Scroll to latest", "A11yScrollToLatest");
  latest.gameObject().SetActive(false);
  ui.scrollToLatestButton = latest.gameObject();
  // A failed request's message, along the card's bottom edge under what arrived of the answer.
  auto& failure = Panel(answer, "failureNotice",
                        RectTransform::At({0.5f, 0}, {0, theme::kGap},
                                          {theme::kContentWidth - 2 * theme::kGap, 104}, {0.5f, 0}),
                        theme::kFailure, theme::kEntryRadius);
  Text(failure, "Sign", RectTransform::At({0, 0.5f}, {theme::kGap, 0}, {48, 48}, {0, 0.5f}),
       theme::kTitleSize, theme::kFailureInk, TextAlign::MiddleCenter)
      .SetText("\u26A0");
  auto& failureText = Text(failure, "failureText", RectTransform::Fill(76, theme::kGap, 8, 8),
                           theme::kSmallSize, theme::kFailureInk, TextAlign::MiddleLeft);
  failureText.kind = engine::TextKind::Literal;
  FitText(failureText);
  ui.failureText = failureText;
  failure.SetActive(false);
  ui.failureNotice = failure;
  // The answer makes room for the message while it shows.
  engine::Ref<engine::SceneObject> view(viewport);
  ui.onFailureShown.AddListener([view](bool shown) {
    if (auto* v = view.Get()) v->transform = AnswerViewport(shown);
  });

  // 2-4: camera button, input field (with the send button inside), microphone button, along
  // the bottom edge.
  const float buttonBottom =
      theme::kInputRowBottom + (theme::kFieldHeight - theme::kRoundButton) / 2;
  auto& camera = IconButton(chat, "cameraButtonObj",
                            RectTransform::At({0, 0}, {theme::kMargin, buttonBottom},
                                              {theme::kRoundButton, theme::kRoundButton}, {0, 0}),
                            "pictures/camera.png", theme::kSurfaceRaised);
  ui.cameraButtonObj = camera.gameObject();
  Name(camera, "Scan", "A11yScan");
  camera.onClick.AddListener([&ui] { ui.OnClickCamera(); });

  const float fieldLeft = theme::kMargin + theme::kRoundButton + theme::kGap;
  auto& inputObject =
      Panel(chat, "inputText",
            RectTransform::At({0, 0}, {fieldLeft, theme::kInputRowBottom},
                              {theme::kCanvasWidth - 2 * fieldLeft, theme::kFieldHeight}, {0, 0}),
            theme::kSurfaceRaised, theme::kFieldHeight / 2);
  auto& input = inputObject.AddComponent<engine::InputField>();
  input.characterLimit = 940;
  auto& visible =
      Text(inputObject, "TextInputField", RectTransform::Fill(theme::kPadding, 104, 8, 8),
           theme::kBodySize, theme::kText, TextAlign::MiddleLeft);
  auto& placeholder =
      Text(inputObject, "PlaceholderInputField", RectTransform::Fill(theme::kPadding, 104, 8, 8),
           theme::kBodySize, theme::kTextMuted, TextAlign::MiddleLeft);
  placeholder.SetText("Ask me anything...");
  Localise(placeholder, "AskPlaceholder");
  input.textComponent = visible;
  input.placeholder = placeholder;
  ui.inputText = input;
  ui.TextInputField = visible;
  ui.inputTextRT = visible.gameObject();
  ui.PlaceholderInputField = placeholder;
  input.onValueChanged.AddListener([&ui](const std::string&) { ui.CalculateInputLenght(); });
  input.onEndEdit.AddListener([&ui](const std::string&) { ui.OnInpuTextEndEdit(); });
  input.onSubmit.AddListener([&ui](const std::string&) { ui.OnInpuFielEndEdit(); });
  // Send and Stop keep to the field's bottom edge, as high as they stand in a one-row field,
  // while the field grows upwards with its text. The login moves the send button 16 units
  // down; it is placed 16 up so that it then sits where Stop does.
  const float buttonInset = (theme::kFieldHeight - theme::kTouchTarget) / 2;
  auto& send = IconButton(inputObject, "sendMessageButton",
                          RectTransform::At({1, 0}, {-8, buttonInset + 16},
                                            {theme::kTouchTarget, theme::kTouchTarget}, {1, 0}),
                          "pictures/send.png", theme::kAccent);
  send.gameObject().FindChild("Icon")->GetComponent<engine::Image>()->color = theme::kOnAccent;
  send.onClick.AddListener([&ui] { ui.OnClickSendMessageButton(); });
  Name(send, "Send", "A11ySend");
  ui.sendMessageButton = send;
  // The Stop control shows only after the login, so it sits where the send button is by then.
  auto& stop = IconButton(inputObject, "OnClickStop",
                          RectTransform::At({1, 0}, {-8, buttonInset},
                                            {theme::kTouchTarget, theme::kTouchTarget}, {1, 0}),
                          "pictures/stop.png", theme::kAccent);
  stop.gameObject().FindChild("Icon")->GetComponent<engine::Image>()->color = theme::kOnAccent;
  stop.onClick.AddListener([&ui] { ui.OnClickStop(); });
  Name(stop, "Stop", "A11yStop");
  stop.gameObject().SetActive(false);
  ui.stopButton = stop;
  // Over the field while a question of the conversation is being edited, with a way out.
  auto& editing = Panel(inputObject, "editNotice",
                        RectTransform::At({0, 1}, {0, theme::kStep}, {0, 56}, {0, 0}),
                        theme::kSurfaceRaised, theme::kEntryRadius);
  editing.transform.anchorMax = {1, 1};
  Localise(Text(editing, "Caption", RectTransform::Fill(theme::kPadding, 160, 0, 0),
                theme::kSmallSize, theme::kText, TextAlign::MiddleLeft),
           "EditingQuestion")
      .SetText("Editing your question");
  auto& cancelEdit =
      ButtonWithLabel(editing, "OnClickCancelEdit",
                      RectTransform::At({1, 0.5f}, {-theme::kStep, 0}, {144, 48}, {1, 0.5f}),
                      "Cancel", theme::kSurface);
  Localise(cancelEdit, "EditCancel");
  cancelEdit.onClick.AddListener([&ui] { ui.OnClickCancelEdit(); });
  editing.SetActive(false);
  ui.editNotice = editing;
  auto& counter =
      Text(inputObject, "CharCounter", RectTransform::At({1, 1}, {-104, 24}, {120, 32}, {1, 0}),
           theme::kSmallSize, theme::kTextMuted, TextAlign::BottomRight);
  ui.CharCounter = counter;

  auto& microphone =
      IconButton(chat, "microphoneButtonObj",
                 RectTransform::At({1, 0}, {-theme::kMargin, buttonBottom},
                                   {theme::kRoundButton, theme::kRoundButton}, {1, 0}),
                 "pictures/microphone.png", theme::kSurfaceRaised);
  ui.microphoneButtonObj = microphone.gameObject();
  Name(microphone, "Microphone", "A11yMicrophone");

  // 5: regenerate and copy under the answer, shown once an answer is complete.
  auto& actions = chat.AddChild("RegeneradeCopyButtons");
  actions.transform = RectTransform::At({0.5f, 0}, {0, 168},
                                        {theme::kContentWidth, theme::kTouchTarget}, {0.5f, 0});
  auto& regenerate =
      ButtonWithLabel(actions, "RegenerateResponse",
                      RectTransform::At({0, 0.5f}, {0, 0}, {248, theme::kTouchTarget}, {0, 0.5f}),
                      "Regenerate", theme::kSurfaceRaised, "pictures/regenerate.png");
  Localise(regenerate, "RegenerateButton");
  regenerate.onClick.AddListener([&ui] { ui.RegenerateResponse(); });
  auto& copy = ButtonWithLabel(
      actions, "OnClickCopy",
      RectTransform::At({0, 0.5f}, {248 + theme::kGap, 0}, {168, theme::kTouchTarget}, {0, 0.5f}),
      "Copy", theme::kSurfaceRaised, "pictures/copy.png");
  Localise(copy, "CopyButton");
  copy.onClick.AddListener([&ui] { ui.OnClickCopy(); });
  auto& share = IconButton(actions, "OnClickShare",
                           RectTransform::At({0, 0.5f}, {248 + 168 + 2 * theme::kGap, 0},
                                             {theme::kTouchTarget, theme::kTouchTarget}, {0, 0.5f}),
                           "pictures/share.png", theme::kSurfaceRaised);
  share.onClick.AddListener([&ui] { ui.OnClickShare(); });
  Name(share, "Share", "ShareTitle");
  actions.SetActive(false);
  ui.RegeneradeCopyButtons = actions;

  // 6: the recent conversations, newest first, two entries tall; it scrolls for the rest.
  auto& historyArea = chat.AddChild("HistoryList");
  historyArea.transform =
      RectTransform::At({0.5f, 1}, {0, -184}, {theme::kContentWidth, 256}, {0.5f, 1});
  auto& historyScroll = historyArea.AddComponent<engine::ScrollView>();
  auto& historyParent = historyArea.AddChild("HistoryParent");
  historyParent.transform =
      RectTransform::At({0.5f, 1}, {0, 0}, {theme::kContentWidth, 0}, {0.5f, 1});
  historyParent.AddComponent<engine::VerticalLayout>().spacing = theme::kGap;
  historyScroll.content = historyParent;
  Name(historyArea, "Recent conversations", "RecentConversations").role =
      platform::a11y::Role::List;
  ui.HistoryParent = historyParent;
  // A search's hits, shown in the same place instead while a search is on.
  auto& hits = historyArea.AddChild("HistorySearchResults");
  hits.transform = historyParent.transform;
  hits.AddComponent<engine::VerticalLayout>().spacing = theme::kGap;
  hits.SetActive(false);
  ui.searchResults = hits;
  ui.historyScroll = historyScroll;
  auto& noMatch = Text(historyArea, "SearchNoMatch", RectTransform::Fill(theme::kPadding, 16, 0, 0),
                       theme::kSmallSize, theme::kTextMuted, TextAlign::MiddleCenter);
  noMatch.SetText("No conversation matches your search.");
  Localise(noMatch, "SearchNoMatch");
  noMatch.gameObject().SetActive(false);
  ui.searchNoMatch = noMatch.gameObject();

  // 7: the suggestion categories, opened at start-up.
  BuildCategoryPanel(chat, ui);

  // 8: image generation, over the answer card until it is used.
  auto& dalle =
      Panel(chat, "DallEPanel", RectTransform::Fill(theme::kMargin, theme::kMargin, 456, 264),
            theme::kSurface, theme::kCardRadius);
  BuildImagePanel(dalle, ui);
  dalle.SetActive(false);
  ui.DallEPanel = dalle;

  // 9: the heading over the recent conversations: the search across them.
  // On the background's own colour: the stars drifting behind the screen pass under it, not
  // through its field.
  auto& heading =
      Panel(chat, "HistoryHeading", FromTop(theme::kMargin, 136, {theme::kContentWidth, 48}),
            theme::kBackground);
  heading.GetComponent<engine::Image>()->raycastTarget = false;
  auto& searchObject =
      Panel(heading, "historySearch", RectTransform::At({0, 0.5f}, {0, 0}, {432, 48}, {0, 0.5f}),
            theme::kSurface, 24);
  auto& headingIcon = Icon(searchObject, "pictures/search.png", 28, theme::kTextMuted);
  headingIcon.gameObject().transform = RectTransform::At({0, 0.5f}, {14, 0}, {28, 28}, {0, 0.5f});
  auto& search = searchObject.AddComponent<engine::InputField>();
  search.multiLine = false;
  search.characterLimit = 200;
  auto& searchText = Text(searchObject, "Text", RectTransform::Fill(52, 52, 0, 0),
                          theme::kSmallSize, theme::kText, TextAlign::MiddleLeft);
  searchText.kind = engine::TextKind::Literal;
  auto& searchHint = Text(searchObject, "Caption", RectTransform::Fill(52, 52, 0, 0),
                          theme::kSmallSize, theme::kTextMuted, TextAlign::MiddleLeft);
  searchHint.SetText("Search conversations");
  Localise(searchHint, "SearchPlaceholder");
  search.textComponent = searchText;
  search.placeholder = searchHint;
  search.onValueChanged.AddListener([&ui](const std::string& text) { ui.OnSearchChanged(text); });
  ui.searchField = search;
  auto& clearSearch =
      Panel(searchObject, "OnClickClearSearch",
            RectTransform::At({1, 0.5f}, {-6, 0}, {36, 36}, {1, 0.5f}), theme::kSurfaceRaised, 18);
  clearSearch.AddComponent<engine::Button>().onClick.AddListener(
      [&ui] { ui.OnClickClearSearch(); });
  Icon(clearSearch, "pictures/close.png", 20, theme::kTextMuted);
  Name(clearSearch, "Clear the search", "A11yClearSearch");
  clearSearch.SetActive(false);
  ui.searchClearButton = clearSearch;
  // A PDF's text as the question, at the end of the same row.
  auto& upload = ButtonWithLabel(
      chat, "UploadButton", RectTransform::At({1, 1}, {-theme::kMargin, -132}, {256, 48}, {1, 1}),
      "Import PDF", theme::kSurfaceRaised, "pictures/upload.png");
  Localise(upload, "ImportPdfButton");
  upload.onClick.AddListener([&ui] { ui.ShowFileBrowser(); });
  ui.UploadButton = upload.gameObject();

  // 10: the banner along the bottom edge, under the input row.
  auto& banner = Text(chat, "poweredByGPT",
                      RectTransform::At({0.5f, 0}, {0, theme::kBannerBottom},
                                        {theme::kContentWidth, 32}, {0.5f, 0}),
                      theme::kSmallSize, theme::kTextMuted, TextAlign::MiddleCenter);
  banner.colorPresets["Copy"] = theme::kTextMuted;
  ui.poweredByGPT = banner;

  // 11: the image request control.
  BuildImageRequestButton(chat, ui);

  // The loading panel stands in front until the login has finished.
  chat.SetActive(false);

  ArrangeForWideWindows(canvas, ui);
}

}  // namespace scene
