/*
 * Builds the chat panel as a tree of scene objects under the canvas and hands the parts that
 * change at run time to the UIManager. Control runs both ways through that object: its fields
 * receive the labels, panels and widgets created here, and the listeners attached here call its
 * methods on taps and edits. Positions are fixed offsets from the panel's edges, so neighbouring
 * blocks depend on each other's numbers. The action strip, the category panel, the image panel and
 * finally the whole chat panel are switched off once built, and other code shows them.
 */
#include "app/chat/UIManager.h"
#include "app/scene/MainScene.h"
#include "app/scene/SceneBuilder.h"
#include "app/scene/Theme.h"
#include "engine/widgets/Animator.h"
#include "engine/widgets/InputField.h"
#include "engine/widgets/ScrollBar.h"
#include "engine/widgets/VerticalLayout.h"

namespace scene {

using engine::RectTransform;
using engine::TextAlign;

// The listeners capture `ui` by reference, so it must outlive the widgets built here. A second
// call would add another panel and point the fields of `ui` at the new widgets, leaving the first
// panel's widgets without their owner's references.
void BuildChatScreen(engine::SceneObject& canvas, UIManager& ui) {
  // The numbers in the comments below follow the order in which children are added to this panel,
  // so a block inserted or moved shifts the ones after it.
  auto& chat = canvas.AddChild("ChatPanel");
  chat.transform = RectTransform::Fill();
  ui.ChatPanel = chat;

  // 0: header with the banner, the persona and the avatar.
  auto& header = Panel(chat, "Header", RectTransform::At({0.5f, 1}, {0, 0}, {750, 120}, {0.5f, 1}),
                       theme::kSurface);
  ui.poweredByGPT = Text(header, "poweredByGPT",
                         RectTransform::At({0, 1}, {theme::kMargin, -16}, {520, 36}, {0, 1}),
                         theme::kSmallSize, theme::kTextMuted);
  ui.currentModelText = Text(header, "currentModelText",
                             RectTransform::At({0, 1}, {theme::kMargin, -56}, {520, 44}, {0, 1}),
                             theme::kTitleSize, theme::kText);
  ui.currentModelText->SetText("<c=Title>Model: Tulvor Assistant");
  auto& robot = Panel(header, "RobotAvatar",
                      RectTransform::At({1, 1}, {-theme::kMargin, -12}, {96, 96}, {1, 1}),
                      theme::kAccent);
  robot.GetComponent<engine::Image>()->picture = "pictures/avatar.png";
  robot.GetComponent<engine::Image>()->cornerRadius = 48;
  // Two animators with names that differ only in the first letter: this one sits on the outer
  // disc, `robotAnimator` on the body inside it. Swapping them would still compile but would drive
  // the wrong object.
  ui.RobotAnimator = robot.AddComponent<engine::Animator>();
  auto& body = robot.AddChild("RobotBody");
  body.transform = RectTransform::Fill();
  ui.robotAnimator = body.AddComponent<engine::Animator>();
  // The tap target is switched off while a tap animation plays.
  auto& tap = body.AddChild("OnRobotClicked");
  // The tap target is a child of its own filling the body, so switching it off stops taps while
  // the body and its animator stay active.
  tap.transform = RectTransform::Fill();
  tap.AddComponent<engine::Button>().onClick.AddListener([&ui] { ui.OnRobotClicked(); });
  // The top offset centres the button in the header: (120 - 72) / 2 = 24, just as the 96-unit
  // avatar uses 12.
  auto& settings = ButtonWithIcon(header, "OnClickSetting",
                                  RectTransform::At({1, 1}, {-136, -24}, {72, 72}, {1, 1}),
                                  "pictures/settings.png", theme::kSurfaceRaised);
  settings.gameObject().GetComponent<engine::Image>()->cornerRadius = 36;
  settings.onClick.AddListener([&ui] { ui.OnClickSetting(); });

  // 1: the answer area, scrolled by its bar.
  auto& answer = Panel(chat, "AnswerArea",
                       RectTransform::Fill(theme::kMargin, theme::kMargin, 460, 270),
                       theme::kSurface);
  answer.GetComponent<engine::Image>()->cornerRadius = 24;
  // The right inset of 40 keeps the text clear of the scroll bar, which is 8 wide and stands 8 in
  // from the edge, so it takes up units 8 to 16.
  auto& responseText = Text(answer, "responseText", RectTransform::Fill(24, 40, 24, 24),
                            theme::kBodySize, theme::kText);
  ui.responseText = responseText;
  auto& touch = responseText.gameObject().AddComponent<engine::Button>();
  touch.onClick.AddListener([&ui] { ui.OnTextClicked(); });
  auto& bar = answer.AddChild("chatScrollBar");
  bar.transform = RectTransform::At({1, 0.5f}, {-8, 0}, {8, 400}, {1, 0.5f});
  bar.AddComponent<engine::Image>().color = theme::kSurfaceRaised;
  ui.chatScrollBar = bar.AddComponent<engine::ScrollBar>();

  // 2-4: camera button, input field (with the send button inside), microphone button.
  auto& camera = Panel(chat, "cameraButtonObj",
                       RectTransform::At({0, 0}, {theme::kMargin, 28}, {84, 84}, {0, 0}),
                       theme::kSurfaceRaised);
  camera.GetComponent<engine::Image>()->picture = "pictures/camera.png";
  camera.GetComponent<engine::Image>()->cornerRadius = 42;
  camera.AddComponent<engine::Button>();
  ui.cameraButtonObj = camera;

  auto& inputObject = Panel(chat, "inputText",
                            RectTransform::At({0, 0}, {124, 28}, {500, 84}, {0, 0}),
                            theme::kSurfaceRaised);
  // Half the height of 84, which gives the field fully rounded ends; the round buttons of this
  // screen follow the same rule, so a new size needs a new radius.
  inputObject.GetComponent<engine::Image>()->cornerRadius = 42;
  auto& input = inputObject.AddComponent<engine::InputField>();
  input.characterLimit = 940;
  // The right inset of 96 leaves room for the send button, which reaches 10 + 68 = 78 units in
  // from the field's right edge.
  auto& visible = Text(inputObject, "TextInputField", RectTransform::Fill(28, 96, 12, 12),
                       theme::kBodySize, theme::kText, TextAlign::MiddleLeft);
  // Same insets, size and alignment as the typed text, so the hint stands exactly where the first
  // letters will appear.
  auto& placeholder = Text(inputObject, "PlaceholderInputField",
                           RectTransform::Fill(28, 96, 12, 12), theme::kBodySize,
                           theme::kTextMuted, TextAlign::MiddleLeft);
  placeholder.SetText("Ask me anything...");
  input.textComponent = visible;
  input.placeholder = placeholder;
  ui.inputText = input;
  ui.TextInputField = visible;
  ui.PlaceholderInputField = placeholder;
  input.onValueChanged.AddListener([&ui](const std::string&) { ui.CalculateInputLenght(); });
  // End of edit and submit go to two different methods with nearly the same name. Both are called
  // without arguments, so the compiler would not notice if they were exchanged.
  input.onEndEdit.AddListener([&ui](const std::string&) { ui.OnInpuTextEndEdit(); });
  input.onSubmit.AddListener([&ui](const std::string&) { ui.OnInpuFielEndEdit(); });
  auto& send = ButtonWithIcon(inputObject, "sendMessageButton",
                              RectTransform::At({1, 0.5f}, {-10, 0}, {68, 68}, {1, 0.5f}),
                              "pictures/send.png", theme::kAccent);
  send.gameObject().GetComponent<engine::Image>()->cornerRadius = 34;
  send.onClick.AddListener([&ui] { ui.OnClickSendMessageButton(); });
  ui.sendMessageButton = send;
  // Anchored to the field's top edge with its pivot at its own bottom, so the counter stands above
  // the field, its lower edge 24 units over it.
  auto& counter = Text(inputObject, "CharCounter",
                       RectTransform::At({1, 1}, {-96, 24}, {120, 24}, {1, 0}), theme::kSmallSize,
                       theme::kTextMuted, TextAlign::BottomRight);
  ui.CharCounter = counter;

  auto& microphone = Panel(chat, "microphoneButtonObj",
                           RectTransform::At({1, 0}, {-theme::kMargin, 28}, {84, 84}, {1, 0}),
                           theme::kSurfaceRaised);
  microphone.GetComponent<engine::Image>()->picture = "pictures/microphone.png";
  microphone.GetComponent<engine::Image>()->cornerRadius = 42;
  microphone.AddComponent<engine::Button>();
  ui.microphoneButtonObj = microphone;

  // 5: regenerate and copy under the answer.
  auto& actions = chat.AddChild("RegeneradeCopyButtons");
  // The strip spans 150 to 222 units from the bottom, below the answer area, whose lower edge is
  // at 270.
  actions.transform = RectTransform::At({0.5f, 0}, {0, 150}, {702, 72}, {0.5f, 0});
  auto& regenerate = ButtonWithLabel(actions, "RegenerateResponse",
                                     RectTransform::At({0, 0.5f}, {0, 0}, {240, 64}, {0, 0.5f}),
                                     "Regenerate", theme::kSurfaceRaised);
  regenerate.onClick.AddListener([&ui] { ui.RegenerateResponse(); });
  // Starts at 256, the 240 units of the regenerate button plus a gap of 16; widening that button
  // means moving this one.
  auto& copy = ButtonWithLabel(actions, "OnClickCopy",
                               RectTransform::At({0, 0.5f}, {256, 0}, {160, 64}, {0, 0.5f}),
                               "Copy", theme::kSurfaceRaised);
  copy.onClick.AddListener([&ui] { ui.OnClickCopy(); });
  // Hides both buttons together, since they are children of this strip.
  actions.SetActive(false);
  ui.RegeneradeCopyButtons = actions;

  // 6: the history list, newest first.
  auto& historyArea = Panel(chat, "HistoryList",
                            RectTransform::At({0.5f, 1}, {0, -136}, {702, 308}, {0.5f, 1}),
                            theme::kBackground);
  // The list area ends 136 + 308 = 444 units from the top, 16 above the answer area. This parent
  // starts with no height and has its pivot at the top, so added height extends downwards.
  auto& historyParent = historyArea.AddChild("HistoryParent");
  historyParent.transform = RectTransform::At({0.5f, 1}, {0, 0}, {702, 0}, {0.5f, 1});
  historyParent.AddComponent<engine::VerticalLayout>().spacing = 12;
  ui.HistoryParent = historyParent;

  // 7: the suggestion categories, opened at start-up.
  auto& categories = Panel(chat, "CategoriesPanel",
                           RectTransform::At({0.5f, 0}, {0, 232}, {702, 0}, {0.5f, 0}),
                           theme::kBackground);
  // The panel has zero height here and its pivot at the bottom, so any height it gets extends
  // upwards from 232, just above the action strip's top at 222.
  categories.AddComponent<engine::Animator>();
  categories.SetActive(false);
  ui.CategoriesPanel = categories;

  // 8: image generation, hidden until used.
  auto& dalle = Panel(chat, "DallEPanel", RectTransform::Fill(theme::kMargin, theme::kMargin, 460, 270),
                      theme::kSurface);
  // This panel has the same insets as the answer area and would occupy the same place, so it
  // starts switched off.
  dalle.SetActive(false);
  ui.DallEPanel = dalle;

  // The loading panel stands in front until the login has finished.
  chat.SetActive(false);
}

}  // namespace scene
