/*
 * Builds the object trees for the conversation history, the rename card, the notice after deleting
 * or exporting, and the loading screen. The history part mostly fills in templates stored on
 * UIManager, whose build functions run later, once per entry or bubble. The other trees are built
 * at once, and their handles are written back into UIManager or SplashScene so that those can
 * show, hide and read them. Button handlers hold no logic of their own; they forward to methods of
 * UIManager, HistoryMessageList or SplashScene. Many callbacks capture the UIManager by plain
 * reference, so it must outlive everything built here.
 */
#include "app/chat/UIManager.h"
#include "app/core/FilePicker.h"
#include "app/engagement/SplashScene.h"
#include "app/history/HistoryManager.h"
#include "app/history/HistoryMessageList.h"
#include "app/history/MessageBoxScaler.h"
#include "app/scene/MainScene.h"
#include "app/scene/SceneBuilder.h"
#include "app/scene/Theme.h"
#include "engine/widgets/AudioSource.h"
#include "engine/widgets/CanvasLayout.h"
#include "engine/widgets/InputField.h"
#include "engine/widgets/LabelLayout.h"
#include "engine/widgets/ScrollBar.h"
#include "engine/widgets/ScrollView.h"
#include "engine/widgets/Tween.h"
#include "engine/widgets/VerticalLayout.h"

namespace scene {

using engine::RectTransform;

namespace {

// A small round control of a history entry, its icon drawn muted.
engine::Button& EntryAction(engine::SceneObject& parent, const std::string& name, int slot,
                            const std::string& picture) {
  // Slots count leftwards from the right edge in steps of 64, and a control is 56 wide, so
  // neighbours stand 8 apart. Slot 0 sits kStep from the edge, slot 2 at kStep + 128.
  auto& object =
      Panel(parent, name,
            RectTransform::At({1, 0.5f}, {-theme::kStep - slot * 64.f, 0}, {56, 56}, {1, 0.5f}),
            theme::kSurfaceRaised, 28);
  auto& button = object.AddComponent<engine::Button>();
  Icon(object, picture, 28, theme::kTextMuted);
  return button;
}

// A history entry: a button over the entry, title (0, one line), subtitle (1, two lines) and
// two markers (2, 3) beside them. The accent marker stands by the user's words, so when a
// conversation opens with an answer and the markers' places are exchanged, it moves down to
// the subtitle. At the right edge (4) its Rename, Export and Delete controls.
engine::Runtime::Template HistoryEntryTemplate(UIManager& ui) {
  // The template keeps only a reference to the UIManager. The function runs anew for each entry,
  // so nothing in it may rely on state from an earlier entry.
  return {"HistoryEntry", [&ui](engine::SceneObject& root) {
            root.transform =
                RectTransform::At({0.5f, 1}, {0, 0}, {theme::kContentWidth, 120}, {0.5f, 1});
            auto& image = root.AddComponent<engine::Image>();
            image.color = theme::kSurface;
            image.cornerRadius = theme::kEntryRadius;
            auto& list = root.AddComponent<HistoryMessageList>();
            auto& button = root.AddComponent<engine::Button>();
            engine::Ref<HistoryMessageList> entry(list);
            // The whole entry is one button that hands its click to the HistoryMessageList on the
            // same object. The reference is checked on each click because it can come back empty.
            button.onClick.AddListener([entry] {
              if (auto* e = entry.Get()) e->Click();
            });
            // The text starts at 56 to leave room for the markers and stops short of the three
            // controls: 3 * 64 = 192 is their combined step width. A fourth control in
            // EntryAction's row would need another 64 here.
            const float textLeft = 56,
                        textWidth = theme::kContentWidth - textLeft - theme::kMargin - 3 * 64;
            // The order in which the children are added gives them their numbers 0 to 4, so a new
            // child belongs after EntryActions. The title takes 16 to 52 from the top and the
            // subtitle 56 to 112, which fits the entry's height of 120.
            auto& title = Text(root, "Title",
                               RectTransform::At({0, 1}, {textLeft, -16}, {textWidth, 36}, {0, 1}),
                               theme::kBodySize, theme::kText, engine::TextAlign::MiddleLeft);
            ClampLines(title, 1);
            auto& subtitle =
                Text(root, "Subtitle",
                     RectTransform::At({0, 1}, {textLeft, -56}, {textWidth, 56}, {0, 1}),
                     theme::kSmallSize, theme::kTextMuted);
            subtitle.kind = engine::TextKind::Literal;
            ClampLines(subtitle, 2, Preview::MarkdownWords);
            // The markers are centred on the text beside them. This one spans 26 to 42 from the
            // top, so its middle is at 34, as is the title's (16 + 36 / 2).
            Panel(root, "QuestionMark",
                  RectTransform::At({0, 1}, {theme::kMargin, -26}, {16, 16}, {0, 1}),
                  theme::kAccent, 8);
            // Its middle is at 62 + 8 = 70, a quarter of the way down the subtitle's box of 56,
            // which is the middle of the first of its two lines.
            Panel(root, "AnswerMark",
                  RectTransform::At({0, 1}, {theme::kMargin, -62}, {16, 16}, {0, 1}),
                  theme::kSurfaceRaised, 8);
            // This holder fills the entry, so the right-edge offsets computed in EntryAction are
            // measured from the entry itself.
            auto& actions = root.AddChild("EntryActions");
            actions.transform = RectTransform::Fill();
            engine::Ref<engine::SceneObject> self(root);
            // Ties a control to a UIManager method given as a member pointer. The method receives
            // the entry's root object, not the control that was pressed, which is how it knows
            // which conversation is meant.
            auto bind = [&ui, self](engine::Button& button,
                                    void (UIManager::*action)(engine::SceneObject&)) {
              button.onClick.AddListener([&ui, self, action] {
                if (auto* entry = self.Get()) (ui.*action)(*entry);
              });
            };
            // Slot 0 is the rightmost, so from left to right the user sees Rename, Export, Delete,
            // the reverse of the order of creation.
            auto& remove = EntryAction(actions, "DeleteEntry", 0, "pictures/trash.png");
            Name(remove, "Delete", "A11yDeleteConversation");
            bind(remove, &UIManager::OnClickDeleteEntry);
            auto& save = EntryAction(actions, "ExportEntry", 1, "pictures/export.png");
            Name(save, "Export", "A11yExportConversation");
            bind(save, &UIManager::OnClickExportEntry);
            auto& rename = EntryAction(actions, "RenameEntry", 2, "pictures/rename.png");
            Name(rename, "Rename", "A11yRenameConversation");
            bind(rename, &UIManager::OnClickRenameEntry);
          }};
}

// Along a bubble's bottom edge (child 2, MessageActions): Copy, and Edit for a question; an
// answer also says there how it was written (AnswerInfo). Drawn over the text's box, which
// keeps the row clear (see the bubble's own layout).
constexpr float kMessageActionsHeight = 56;

// Called at the end of the bubble's build, after frame and text, so that the row becomes child 2.
// The handlers get the bubble's root, from which UIManager can reach the message, and do nothing
// if the bubble is gone.
void BuildMessageActions(engine::SceneObject& root, bool user, UIManager& ui) {
  auto& row = root.AddChild("MessageActions");
  // Across the frame's width (the bubble's less the indent on the other side), inside it.
  const float inset = 28, indent = 72;
  // For a question left is 72 + 28 = 100 and right is 28; for an answer the two are exchanged.
  // These are the same margins as those of the bubble's text, so the row lines up with it.
  const float left = user ? indent + inset : inset, right = user ? inset : indent + inset;
  row.transform.anchorMin = {0, 0};
  row.transform.anchorMax = {1, 0};
  row.transform.pivot = {0.5f, 0};
  // The anchors stretch across the parent, so the width is given as a difference: -128 for both
  // kinds of bubble. The row is 48 high and starts 8 above the bottom edge, which makes up the 56
  // of kMessageActionsHeight.
  row.transform.sizeDelta = {-(left + right), kMessageActionsHeight - 8};
  // With the pivot in the middle, unequal margins become a shift by half their difference: (100 -
  // 28) / 2 = 36 to the right for a question, 36 to the left for an answer.
  row.transform.anchoredPosition = {(left - right) / 2, 8};
  engine::Ref<engine::SceneObject> bubble(root);
  auto& copy = IconButton(row, "OnClickCopyMessage",
                          RectTransform::At({1, 0.5f}, {0, 0}, {48, 48}, {1, 0.5f}),
                          "pictures/copy.png", theme::kSurfaceRaised);
  copy.onClick.AddListener([bubble, &ui] {
    if (auto* b = bubble.Get()) ui.OnClickCopyMessage(*b);
  });
  Name(copy, "Copy message", "A11yCopyMessage");
  if (user) {
    // Placed 56 to the left of Copy's position, which is Copy's width of 48 and a gap of 8.
    auto& edit = IconButton(row, "OnClickEditMessage",
                            RectTransform::At({1, 0.5f}, {-56, 0}, {48, 48}, {1, 0.5f}),
                            "pictures/edit.png", theme::kSurfaceRaised);
    edit.onClick.AddListener([bubble, &ui] {
      if (auto* b = bubble.Get()) ui.OnClickEditMessage(*b);
    });
    Name(edit, "Edit question", "A11yEditMessage");
  } else {
    // The right inset of 64 keeps the text clear of the Copy button: 48 for the button and 16
    // between.
    auto& info = Text(row, "AnswerInfo", RectTransform::Fill(0, 64, 0, 0), 20, theme::kTextMuted,
                      engine::TextAlign::MiddleLeft);
    info.kind = engine::TextKind::Literal;
    // The row is only 48 high, so the information stays on a single line.
    info.wrap = false;
  }
}

// A chat bubble: frame (0) carrying the sizing component, text (1). The sizing component sets
// the heights, so both have fixed heights: the frame hangs from the bubble's top, the text is
// centred in it. The speaker's side shows a square top corner (the frame's child, the sizing
// component's image rectangle: it takes the text's vertical position, 0, and so stays at the
// top).
engine::Runtime::Template BubbleTemplate(const std::string& name, bool user, UIManager& ui) {
  return {
      name, [user, &ui](engine::SceneObject& root) {
        const float side = user ? 1.f : 0.f;  // 1: the right edge, 0: the left
        const float indent = 72;              // the space on the other side
        // 240 is the height to begin with, the same as the frame's; root and frame must stay equal
        // in height, because the text is centred in the root but has to look centred in the frame.
        root.transform =
            RectTransform::At({0.5f, 1}, {0, 0}, {theme::kContentWidth, 240}, {0.5f, 1});
        engine::Color color = user ? theme::kUserBubble : theme::kAssistantBubble;
        auto& frame = Panel(root, "Frame", AcrossParent(1, {side, 1}, 240, indent), color,
                            theme::kCardRadius);
        auto& corner = Panel(frame, "Corner",
                             RectTransform::At({side, 1}, {0, 0}, {32, 32}, {side, 1}), color, 6);
        auto& scaler = frame.AddComponent<MessageBoxScaler>();
        const float inset = 28;
        // The width lost is 72 + 2 * 28 = 128, and the shift by 28 moves the text off the
        // speaker's edge. A question's text therefore runs from 100 on the left to 28 on the
        // right, an answer's the other way round.
        auto& text = Text(
            root, "Text",
            AcrossParent(0.5f, {side, 0.5f}, 150, indent + 2 * inset, {user ? -inset : inset, 0}),
            theme::kBubbleSize, theme::kText, engine::TextAlign::MiddleLeft);
        MarkdownLabel(text, ui);
        // Rendered Markdown taller than the sizing gives it (code blocks, tables) grows the
        // bubble to hold it; the sizing's heights stay the least.
        engine::Ref<engine::RichTextLabel> textRef(text);
        engine::Ref<engine::SceneObject> frameRef(frame), rootRef(root);
        // Works on the rendered height, not on an estimate from the text. It changes text, frame
        // and root together, since the root's height is what the stack of bubbles sees.
        root.AddComponent<engine::CanvasLayout>().arrange = [textRef, frameRef, rootRef](
                                                                engine::Vec2, float) {
          auto* label = textRef.Get();
          auto* back = frameRef.Get();
          auto* outer = rootRef.Get();
          // With a part gone, an empty text or, just below, no rendering to measure, the heights
          // stay as they were set.
          if (!label || !back || !outer || label->Text().empty()) return;
          auto rendered = engine::RenderLabel(*label);
          if (!rendered) return;
          // Room above and below for the message's own row of actions.
          const float needed = rendered->height + 2 * kMessageActionsHeight;
          engine::RectTransform& t = label->gameObject().transform;
          // Only growth is allowed: in a frame of 240, a text of 100 needs 212 and changes
          // nothing, while one of 200 raises frame and root to 312. On the next pass needed equals
          // the frame's height, so the layout settles instead of growing again.
          if (needed <= back->transform.sizeDelta.y) return;
          t.sizeDelta.y = rendered->height;
          back->transform.sizeDelta.y = needed;
          outer->transform.sizeDelta.y = needed;
        };
        BuildMessageActions(root, user, ui);
        // The sizing component sits on the frame but works on objects all over the bubble, so it
        // is wired up only now that they exist.
        scaler.backgroundRect = frame;
        scaler.textRect = text.gameObject();
        scaler.imageRect = corner;
        scaler.parentRect = root;
        scaler.text = text;
      }};
}

// An assistant bubble saying that a request failed: the message above, and under it a
// regenerate button (child 2, HistoryRegenerate) that asks again from inside the view.
engine::Runtime::Template FailureBubbleTemplate(UIManager& ui) {
  engine::Runtime::Template bubble = BubbleTemplate("FailureBubble", false, ui);
  // A copy of the ordinary build function, taken before bubble.build is replaced. Calling
  // bubble.build from inside the new function would make it call itself.
  auto base = bubble.build;
  bubble.build = [base, &ui](engine::SceneObject& root) {
    // Must come first: it creates the text that Child(1) looks up and the objects the button is
    // added after.
    base(root);
    if (auto* text = root.Child(1)) {
      // Makes room for the button below. In a bubble of 240 the text's middle moves from 120 to
      // 156 above the bottom, so its box of 120 covers 96 to 216.
      text->transform.anchoredPosition.y += 36;
      text->transform.sizeDelta.y = 120;
    }
    auto& regenerate =
        ButtonWithLabel(root, "HistoryRegenerate",
                        RectTransform::At({0, 0}, {28, 20}, {248, theme::kTouchTarget}, {0, 0}),
                        "Regenerate", theme::kSurfaceRaised, "pictures/regenerate.png");
    Localise(regenerate, "RegenerateButton");
    regenerate.onClick.AddListener([&ui] { ui.RegenerateResponse(); });
  };
  return bubble;
}

}  // namespace

// Stores the templates first and then builds the panel that shows one conversation. The entry
// template is not used here: entries are made from it elsewhere, while the bubbles belong under
// HistoryMessageParent. The panel is left inactive, so building it shows nothing.
void BuildHistoryScreen(engine::SceneObject& canvas, UIManager& ui) {
  ui.historyEntryTemplate = HistoryEntryTemplate(ui);
  ui.userBubbleTemplate = BubbleTemplate("UserBubble", true, ui);
  ui.assistantBubbleTemplate = BubbleTemplate("AssistantBubble", false, ui);
  ui.failureBubbleTemplate = FailureBubbleTemplate(ui);

  // Has the entry's size, place, colour and corner radius, so it can stand in the list where an
  // entry would. It has no button, because there is nothing to open.
  ui.historyEmpty = {
      "HistoryEmpty", [](engine::SceneObject& root) {
        root.transform =
            RectTransform::At({0.5f, 1}, {0, 0}, {theme::kContentWidth, 120}, {0.5f, 1});
        auto& image = root.AddComponent<engine::Image>();
        image.color = theme::kSurface;
        image.cornerRadius = theme::kEntryRadius;
        auto& hint =
            Text(root, "Hint", RectTransform::Fill(theme::kPadding, theme::kPadding, 16, 16),
                 theme::kSmallSize, theme::kTextMuted, engine::TextAlign::MiddleCenter);
        hint.SetText("Your conversations appear here. Ask your first question below.");
        Localise(hint, "HistoryEmptyHint");
      }};

  auto& view = Panel(canvas, "chatHistoryPanel", RectTransform::Fill(), theme::kBackground);
  ui.chatHistoryPanel = view;
  // 0: header with the back button. The input area moves in at position 1 and keeps its place
  // along the bottom edge, under the bubbles.
  auto& header = Panel(view, "Header",
                       RectTransform::At({0.5f, 1}, {0, 0}, {750, theme::kHeaderHeight}, {0.5f, 1}),
                       theme::kBackground);
  auto& close = IconButton(header, "OnClickCloseHistory",
                           RectTransform::At({0, 0.5f}, {theme::kMargin, 0},
                                             {theme::kTouchTarget, theme::kTouchTarget}, {0, 0.5f}),
                           "pictures/back.png", theme::kSurfaceRaised);
  close.onClick.AddListener([&ui] { ui.OnClickCloseHistory(); });
  Name(close, "Back", "A11yBack");
  auto& title = Text(header, "Title", RectTransform::At({0, 0.5f}, {128, 0}, {560, 48}, {0, 0.5f}),
                     theme::kTitleSize, theme::kText, engine::TextAlign::MiddleLeft);
  title.bold = true;
  title.SetText("Conversation");
  Localise(title, "ConversationTitle");
  Panel(header, "Divider", RectTransform::At({0.5f, 0}, {0, 0}, {750, 2}, {0.5f, 0}),
        theme::kSurface);

  // 1: the bubbles, scrolled by the bar; value 0 is the end of the conversation.
  auto& scroll = view.AddChild("HistoryScrollView");
  // Leaves out the header with 2 more units at the top, and the input row with a gap at the
  // bottom, so that bubbles scroll between them and not beneath.
  scroll.transform =
      RectTransform::Fill(0, 0, theme::kHeaderHeight + 2, theme::kInputRowTop + theme::kGap);
  auto& scrollView = scroll.AddComponent<engine::ScrollView>();
  auto& bubbles = scroll.AddChild("HistoryMessageParent");
  // The height starts at 0 and the pivot is on the top edge, so the content extends downwards as
  // bubbles are added.
  bubbles.transform = RectTransform::At({0.5f, 1}, {0, 0}, {theme::kContentWidth, 0}, {0.5f, 1});
  auto& stack = bubbles.AddComponent<engine::VerticalLayout>();
  stack.spacing = theme::kGap;
  stack.padding = theme::kGap;
  ui.HistoryMessageParent = bubbles;
  auto& bar = scroll.AddChild("HistoryScrollbar");
  bar.transform = DownParent(1, {1, 0.5f}, 6, 2 * theme::kGap, {-theme::kStep, 0});
  bar.AddComponent<engine::Image>().color = engine::Color::Rgb(0x252C35, 0);
  // UIManager and the scroll view share this one bar: a value set through ui.HistoryScrollbar is
  // what scrolls the bubbles.
  ui.HistoryScrollbar = bar.AddComponent<engine::ScrollBar>();
  scrollView.content = bubbles;
  scrollView.verticalScrollbar = ui.HistoryScrollbar;
  // Done last, when the whole tree is in place; the panel stays hidden until it is activated
  // through ui.chatHistoryPanel.
  view.SetActive(false);
}

// Builds two overlays that start inactive: the rename card, which covers the canvas with a scrim,
// and the notice, a strip without one. The picker is passed on to the UIManager for exports.
void BuildHistorySheets(engine::SceneObject& canvas, UIManager& ui, FilePicker& picker) {
  ui.exportPicker = picker;
  // Renaming: a card over a scrim with the title in a field, Cancel and Save.
  auto& panel = canvas.AddChild("RenamePanel");
  panel.transform = RectTransform::Fill();
  // Added before the card so that it lies beneath it.
  Decoration(Panel(panel, "Scrim", RectTransform::Fill(), theme::kScrim));
  Role(panel, platform::a11y::Role::Dialog);
  auto& card =
      Panel(panel, "Card", RectTransform::At({0.5f, 0.5f}, {0, 120}, {theme::kContentWidth, 344}),
            theme::kSurface, theme::kCardRadius);
  auto& heading = Text(card, "Title", RectTransform::At({0, 1}, {40, -40}, {622, 48}, {0, 1}),
                       theme::kTitleSize, theme::kText, engine::TextAlign::MiddleLeft);
  heading.bold = true;
  heading.SetText("Rename conversation");
  Localise(heading, "RenameConversationTitle");
  auto& fieldObject =
      Panel(card, "RenameField", RectTransform::At({0.5f, 1}, {0, -112}, {622, 88}, {0.5f, 1}),
            theme::kSurfaceRaised, 20);
  auto& field = fieldObject.AddComponent<engine::InputField>();
  field.multiLine = false;
  field.characterLimit = static_cast<int>(HistoryManager::kMaxTitleBytes);
  auto& typed = Text(fieldObject, "Text", RectTransform::Fill(24, 24, 0, 0), theme::kBodySize,
                     theme::kText, engine::TextAlign::MiddleLeft);
  typed.kind = engine::TextKind::Literal;
  auto& hint = Text(fieldObject, "Placeholder", RectTransform::Fill(24, 24, 0, 0), theme::kBodySize,
                    theme::kTextMuted, engine::TextAlign::MiddleLeft);
  hint.SetText("The first question");
  Localise(hint, "RenamePlaceholder");
  field.textComponent = typed;
  field.placeholder = hint;
  // Submitting from the keyboard takes the same path as the Save button. The text passed along is
  // ignored, since OnClickRenameSave takes none; the field itself is reachable through
  // ui.renameField.
  field.onSubmit.AddListener([&ui](const std::string&) { ui.OnClickRenameSave(); });
  ui.renameField = field;
  auto& cancel =
      ButtonWithLabel(card, "OnClickRenameCancel",
                      RectTransform::At({0, 0}, {40, 32}, {303, theme::kRoundButton}, {0, 0}),
                      "Cancel", theme::kSurfaceRaised);
  // Uses the tag ShareCancel instead of one of its own, so a change to that tag's wording also
  // shows up on this button.
  Localise(cancel, "ShareCancel");
  cancel.onClick.AddListener([&ui] { ui.OnClickRenameCancel(); });
  auto& save =
      ButtonWithLabel(card, "OnClickRenameSave",
                      RectTransform::At({1, 0}, {-40, 32}, {303, theme::kRoundButton}, {1, 0}),
                      "Save", theme::kAccent);
  Localise(save, "RenameSave");
  save.onClick.AddListener([&ui] { ui.OnClickRenameSave(); });
  engine::Ref<UIManager> owner(ui);
  // Escape runs the same method as Cancel, so there is one way of abandoning a rename to maintain.
  // This callback goes through a checked reference and does nothing if the UIManager is gone.
  ui.AddEscapeClose(panel, [owner] {
    if (auto* m = owner.Get()) m->OnClickRenameCancel();
  });
  panel.SetActive(false);
  ui.renamePanel = panel;

  // After a deletion: what happened, and Undo for a few seconds; everything beneath stays
  // usable.
  auto& notice = Panel(canvas, "HistoryNotice",
                       RectTransform::At({0.5f, 0}, {0, theme::kInputRowTop + 120},
                                         {theme::kContentWidth, 104}, {0.5f, 0}),
                       theme::kSurfaceRaised, theme::kEntryRadius);
  // Makes one of the notice's texts and returns its object, so that it can be switched on and off
  // as a whole. Capturing notice by reference works because the helper is called only within this
  // function.
  auto caption = [&notice](const std::string& name, const std::string& text,
                           const std::string& tag) -> engine::SceneObject& {
    // All captions get the same rectangle and none is hidden here, so whoever opens the notice has
    // to leave just one of them active. The inset of 216 on the right keeps them clear of the Undo
    // button, which is 184 wide.
    auto& label = Text(notice, name, RectTransform::Fill(theme::kPadding, 216, 8, 8),
                       theme::kSmallSize, theme::kText, engine::TextAlign::MiddleLeft);
    label.SetText(text);
    Localise(label, tag);
    return label.gameObject();
  };
  ui.deletedText = caption("DeletedText", "Conversation moved to the trash", "ConversationDeleted");
  ui.deleteBusyText =
      caption("DeleteBusyText",
              "This conversation is being answered. Delete it once the answer is complete.",
              "ConversationBusy");
  ui.deleteFailedText =
      caption("DeleteFailedText", "The conversation could not be moved to the trash or back.",
              "ConversationTrashFailed");
  ui.exportedText = caption("ExportedText", "Conversation exported", "ExportDone");
  ui.exportFailedText =
      caption("ExportFailedText", "The conversation could not be exported.", "ExportFailed");
  auto& undo = ButtonWithLabel(
      notice, "OnClickUndoDelete",
      RectTransform::At({1, 0.5f}, {-theme::kGap, 0}, {184, theme::kTouchTarget}, {1, 0.5f}),
      "Undo", theme::kSurface);
  Localise(undo, "UndoButton");
  undo.onClick.AddListener([&ui] { ui.OnClickUndoDelete(); });
  // Kept apart from the captions because Undo has a meaning only after a deletion, while the same
  // notice also reports exports and refusals.
  ui.undoDeleteButton = undo.gameObject();
  notice.SetActive(false);
  ui.historyNotice = notice;
}

// Unlike the history panel and the overlays, this panel is left active, so it shows as soon as it
// is built. SplashScene, added to the panel itself, receives the sound, the problem text and the
// retry button.
void BuildLoadingScreen(engine::SceneObject& canvas, UIManager& ui) {
  auto& loading = Panel(canvas, "LoadingPanel", RectTransform::Fill(), theme::kBackground);
  // The logo breathes gently while the login runs.
  auto& logo =
      Panel(loading, "Logo", RectTransform::At({0.5f, 0.5f}, {0, 120}, {240, 240}), {1, 1, 1, 1});
  // Relies on Panel having added an Image; the pointer is used without a check.
  logo.GetComponent<engine::Image>()->picture = "pictures/logo.png";
  // The offset is zero, so only the scale moves: at 1.04 the logo's 240 becomes about 250.
  logo.AddComponent<engine::Tween>().clips = {Loop(Moved({0, 0}, 1, 1.04f), 1.2f)};
  auto& title = Text(loading, "Title", RectTransform::At({0.5f, 0.5f}, {0, -48}, {600, 64}),
                     theme::kDisplaySize, theme::kText, engine::TextAlign::MiddleCenter);
  title.bold = true;
  title.SetText("Tulvor AI");
  ui.LoadingPanel = loading;
  auto& splash = loading.AddComponent<SplashScene>();
  auto& sound = loading.AddChild("splashLoopSound").AddComponent<engine::AudioSource>();
  sound.clip = engine::AudioClip{"splash", "sounds/splash.wav", 1.4};
  splash.splashLoopSound = sound;
  auto& problem = Text(
      loading, "LoginProblem",
      RectTransform::At({0.5f, 0}, {0, 288}, {theme::kContentWidth - 2 * theme::kPadding, 120}),
      theme::kBodySize, theme::kTextMuted, engine::TextAlign::MiddleCenter);
  // The problem text and the retry button both start hidden, so a login without trouble shows
  // neither; SplashScene holds the handles needed to bring them up.
  problem.gameObject().SetActive(false);
  splash.loginProblemText = problem;
  auto& retry = ButtonWithLabel(loading, "OnClickRetryLogin",
                                RectTransform::At({0.5f, 0}, {0, 176}, {280, theme::kRoundButton}),
                                "Try again", theme::kAccent);
  Localise(retry, "TryAgainButton");
  engine::Ref<SplashScene> splashRef(splash);
  // The handler reaches the SplashScene through a checked reference, so a click after the scene
  // has gone does nothing.
  retry.onClick.AddListener([splashRef] {
    if (auto* s = splashRef.Get()) s->OnClickRetryLogin();
  });
  retry.gameObject().SetActive(false);
  splash.retryButton = retry.gameObject();

  auto& tagline = Text(loading, "Tagline", RectTransform::At({0.5f, 0.5f}, {0, -104}, {600, 40}),
                       theme::kBodySize, theme::kTextMuted, engine::TextAlign::MiddleCenter);
  tagline.SetText("Your friendly assistant");
  Localise(tagline, "LoadingTagline");
  // A short bar with a light running back and forth: the app is at work.
  auto& track = Panel(loading, "Progress", RectTransform::At({0.5f, 0.5f}, {0, -184}, {160, 8}),
                      theme::kSurfaceRaised, 4);
  auto& runner = Panel(track, "Runner", RectTransform::At({0, 0.5f}, {0, 0}, {48, 8}, {0, 0.5f}),
                       theme::kAccent, 4);
  // The distance is the track's width less the runner's, 160 - 48 = 112, so the light turns
  // exactly at the right end. Changing either width means changing this number too.
  runner.AddComponent<engine::Tween>().clips = {Loop(Moved({112, 0}), 0.8f)};
}

}  // namespace scene
