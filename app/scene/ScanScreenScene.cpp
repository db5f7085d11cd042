/*
 * Builds the object trees for the camera scan screen, the file picker and the PDF import panel
 * with its message line and attachment chip. Each builder adds its objects under the canvas, wires
 * the buttons to methods of the UIManager or FilePicker, and stores in that same object references
 * to the parts it works with later. Nothing here shows a screen: the top objects are left
 * inactive, and the manager or picker has to activate them. The import builder hangs the chip on
 * the question field, so ui.inputText must be set before it runs.
 */
#include "app/chat/UIManager.h"
#include "app/core/FilePicker.h"
#include "app/scan/PreviewFit.h"
#include "app/scene/MainScene.h"
#include "app/scene/SceneBuilder.h"
#include "app/scene/Theme.h"
#include "engine/widgets/Animator.h"
#include "engine/widgets/InputField.h"
#include "engine/widgets/ScrollView.h"
#include "engine/widgets/Tween.h"
#include "engine/widgets/VerticalLayout.h"

namespace scene {

using engine::Ease;
using engine::RectTransform;
using engine::TextAlign;
using engine::TweenClip;

namespace {

constexpr engine::Color kViewfinder = engine::Color::Rgb(0x07090B);
// Distance from the top of the screen to the viewfinder. It is used both for the area's rectangle
// and for the size given to PreviewFit, so the two stay in step.
constexpr float kPreviewTop = 152;
// Height of the bottom controls row. The viewfinder ends where this row begins and the scan
// message floats 24 above it, so a change here moves all three.
constexpr float kControlsHeight = 232;

// A label that shows its text as it stands (file names and paths are not markup).
engine::Label& PlainText(engine::SceneObject& parent, const std::string& name,
                         const RectTransform& rect, float size, engine::Color color,
                         TextAlign align = TextAlign::MiddleLeft) {
  auto& object = parent.AddChild(name);
  object.transform = rect;
  auto& label = object.AddComponent<engine::Label>();
  label.fontSize = size;
  label.color = color;
  label.alignment = align;
  // With wrapping off the text stays on one line, but nothing here shortens it. Use OneLine where
  // a long name must be cut.
  label.wrap = false;
  return label;
}

// One line of a name or path shown literally, cut with an ellipsis where it does not fit;
// `width` fixed.
engine::RichTextLabel& OneLine(engine::SceneObject& parent, const std::string& name,
                               const RectTransform& rect, float size, engine::Color color) {
  // Text gives a rich text label, which would read markup in its content, so the kind is switched
  // to Literal: a file called "<b>.pdf" then shows under exactly that name.
  auto& label = Text(parent, name, rect, size, color, TextAlign::MiddleLeft);
  label.kind = engine::TextKind::Literal;
  ClampLines(label, 1);
  return label;
}

// The four corner marks of the viewfinder, `inset` in from the area's edges.
void CornerMarks(engine::SceneObject& area, float inset) {
  // Each mark is an L made of two thin bars, 56 long and 6 thick, that share the same outer
  // corner.
  const float arm = 56, thick = 6;
  for (int corner = 0; corner < 4; ++corner) {
    // Bit 0 of the counter picks the right side and bit 1 the bottom. Corner 0 gives the anchor
    // (0, 1), top left; corner 3 gives (1, 0), bottom right.
    const float ax = corner & 1 ? 1.f : 0.f, ay = corner & 2 ? 0.f : 1.f;
    // The signs turn the inset inwards. With an inset of 28, corner 0 is shifted by (28, -28),
    // right and down, and corner 3 by (-28, 28), left and up.
    const float sx = corner & 1 ? -1.f : 1.f, sy = corner & 2 ? 1.f : -1.f;
    // The pivot equals the anchor, so both bars grow from the corner towards the middle and
    // overlap in one 6 by 6 square.
    const engine::Vec2 pivot{ax, ay};
    Panel(area, "Mark", RectTransform::At({ax, ay}, {sx * inset, sy * inset}, {arm, thick}, pivot),
          theme::kAccent, thick / 2);
    Panel(area, "Mark", RectTransform::At({ax, ay}, {sx * inset, sy * inset}, {thick, arm}, pivot),
          theme::kAccent, thick / 2);
  }
}

}  // namespace

// Adds the parts in the order of the numbered sections, and later siblings are meant to lie over
// earlier ones. The button listeners hold ui by plain reference, so the manager must live as long
// as these buttons can be pressed.
void BuildScanScreen(engine::SceneObject& canvas, UIManager& ui) {
  auto& scan = Panel(canvas, "ScanPanel", RectTransform::Fill(), theme::kBackground);
  ui.ScanPanel = scan;

  // 0: the header: back, the title and the camera switch.
  auto& header = scan.AddChild("Header");
  header.transform = RectTransform::At({0.5f, 1}, {0, 0}, {750, theme::kHeaderHeight}, {0.5f, 1});
  const RectTransform leftButton = RectTransform::At(
      {0, 0.5f}, {theme::kMargin, 0}, {theme::kTouchTarget, theme::kTouchTarget}, {0, 0.5f});
  auto& back = IconButton(header, "OnClickBacktoChatScene", leftButton, "pictures/back.png",
                          theme::kSurfaceRaised);
  back.onClick.AddListener([&ui] { ui.OnClickBacktoChatScene(); });
  Name(back, "Back", "A11yBack");
  // The title is 440 wide in a 750 header, which leaves 155 on either side. The margin plus a
  // touch target has to fit into that.
  auto& title = Text(header, "Title", RectTransform::At({0.5f, 0.5f}, {0, 0}, {440, 48}),
                     theme::kTitleSize, theme::kText, TextAlign::MiddleCenter);
  title.bold = true;
  title.SetText("Scan a question");
  Localise(title, "ScanTitle");
  auto& change =
      IconButton(header, "ChangeCameraButton",
                 RectTransform::At({1, 0.5f}, {-theme::kMargin, 0},
                                   {theme::kTouchTarget, theme::kTouchTarget}, {1, 0.5f}),
                 "pictures/switch_camera.png", theme::kSurfaceRaised);
  change.onClick.AddListener([&ui] { ui.OnClickChangeCamera(); });
  Name(change, "Switch camera", "A11ySwitchCamera");
  ui.ChangeCameraButton = change;

  // 1: the viewfinder: the preview fitted inside, corner marks and a hint along its bottom.
  auto& area =
      Panel(scan, "PreviewArea",
            RectTransform::Fill(theme::kMargin, theme::kMargin, kPreviewTop, kControlsHeight),
            kViewfinder, theme::kCardRadius);
  // The frame and the picture inside it start as 1 by 1 units at the centre of the area. Their
  // real size does not come from this function, which only hands the picture and the available
  // space to PreviewFit.
  auto& frame = area.AddChild("CameraFrame");
  frame.transform = RectTransform::At({0.5f, 0.5f}, {0, 0}, {1, 1});
  auto& surface = Panel(frame, "CameraViewRenderer",
                        RectTransform::At({0.5f, 0.5f}, {0, 0}, {1, 1}), {1, 1, 1, 1});
  // The picture is plain white until a camera image is put on it. Scale zero keeps that white from
  // showing before the scale is set.
  surface.transform.scale = {0, 0};
  surface.GetComponent<engine::Image>()->raycastTarget = false;
  ui.CameraViewRenderer = *surface.GetComponent<engine::Image>();
  auto& fit = frame.AddComponent<PreviewFit>();
  fit.preview = surface;
  // The space the preview may take: the height is 1334 - 152 - 232 = 950. It is a fixed figure for
  // a canvas 1334 high and is not read back from the area's own rectangle.
  fit.area = {theme::kContentWidth, 1334 - kPreviewTop - kControlsHeight};
  // Called after the camera frame is added, so that the marks lie over the preview and not behind
  // it.
  CornerMarks(area, 28);
  // The hint sits on a dark pill, readable over a white page.
  auto& pill = Panel(area, "HintBox", RectTransform::At({0.5f, 0}, {0, 40}, {456, 56}, {0.5f, 0}),
                     engine::Color::Rgb(0x07090B, 0.72f), 28);
  // The pill and the preview are there to be looked at, so neither takes touches.
  pill.GetComponent<engine::Image>()->raycastTarget = false;
  auto& hint = Text(pill, "Hint", RectTransform::Fill(), theme::kSmallSize, theme::kOnCamera,
                    TextAlign::MiddleCenter);
  hint.SetText("Fit the page inside the corners");
  Localise(hint, "ScanHint");

  // 2: the controls: the gallery on the left, the shutter in the middle.
  auto& controls = scan.AddChild("Controls");
  controls.transform = RectTransform::At({0.5f, 0}, {0, 0}, {750, kControlsHeight}, {0.5f, 0});
  auto& gallery = IconButton(
      controls, "OnClickGallery",
      RectTransform::At({0, 0.5f}, {72, 0}, {theme::kRoundButton, theme::kRoundButton}, {0, 0.5f}),
      "pictures/image.png", theme::kSurfaceRaised);
  gallery.onClick.AddListener([&ui] { ui.OnClickGallery(); });
  Name(gallery, "Gallery", "A11yGallery");
  // Localise returns the label it was given, which lets the English text be set in the same
  // statement. The caption's middle is at 36 + 80 = 116 from the left, and that is the middle of
  // the gallery button only while kRoundButton is 88.
  Localise(Text(controls, "GalleryCaption",
                RectTransform::At({0, 0.5f}, {36, -72}, {160, 32}, {0, 0.5f}), theme::kSmallSize,
                theme::kTextMuted, TextAlign::MiddleCenter),
           "GalleryCaption")
      .SetText("Gallery");
  // The shutter is three nested circles, each with a radius of half its width. The outer one is
  // 136 wide with radius 68, the ring is inset by 10 to 116 with radius 58, and the core by 8 more
  // to 100 with radius 50. Changing one size means changing the insets and radii with it.
  auto& shutter = Panel(controls, "OnClickCapture",
                        RectTransform::At({0.5f, 0.5f}, {0, 0}, {136, 136}), {1, 1, 1, 1}, 68);
  shutter.AddComponent<engine::Button>().onClick.AddListener([&ui] { ui.OnClickCapture(); });
  Name(shutter, "Take picture", "A11yTakePicture");
  auto& ring = Panel(shutter, "Ring", RectTransform::Fill(10, 10, 10, 10), theme::kBackground, 58);
  // The ring and the core cover most of the shutter, so they give up touches and leave them to the
  // Button on the outer circle.
  ring.GetComponent<engine::Image>()->raycastTarget = false;
  auto& core = Panel(ring, "Core", RectTransform::Fill(8, 8, 8, 8), {1, 1, 1, 1}, 50);
  core.GetComponent<engine::Image>()->raycastTarget = false;

  // 3: a short line above the controls when a reading gave no text or something failed.
  auto& message =
      Panel(scan, "ScanMessageBox",
            RectTransform::At({0.5f, 0}, {0, kControlsHeight + 24}, {640, 72}, {0.5f, 0}),
            engine::Color::Rgb(0x252C35, 0.94f), 36);
  // The label sits on the box itself, so showing the message shows both.
  message.name = "scanMessage";
  auto& messageText = message.AddComponent<engine::RichTextLabel>();
  messageText.fontSize = theme::kSmallSize;
  messageText.color = theme::kText;
  messageText.alignment = TextAlign::MiddleCenter;
  FitText(messageText);
  // The manager keeps the label, not the box. As both are on one object, the label also leads to
  // what has to be switched on or off.
  ui.scanMessage = messageText;
  message.SetActive(false);

  // 4: the wait overlay over the viewfinder while a picture is read: a scrim, a scanning line
  // sweeping down and back while "isScaning" holds, and a caption. Its state "Scan" ends (its
  // normalised time reaches 1) 0.6 s after it starts.
  // It leaves the header uncovered, so that back stays within reach while a reading runs.
  auto& wait = scan.AddChild("ScanWaitPanel");
  wait.transform = RectTransform::Fill(0, 0, theme::kHeaderHeight, 0);
  Panel(wait, "Scrim", RectTransform::Fill(), theme::kScrim);
  auto& animator = wait.AddComponent<engine::Animator>();
  animator.stateLengths = {{"Scan", 0.6f}};
  animator.defaultState = "Scan";
  // The manager drives the overlay through this animator, and the beam's tween below listens to
  // the same one.
  ui.ScanWaitAnimator = animator;
  auto& card = Panel(wait, "Card", RectTransform::At({0.5f, 0.5f}, {0, 40}, {520, 360}),
                     theme::kSurface, theme::kCardRadius);
  auto& page = Panel(card, "Page", RectTransform::At({0.5f, 1}, {0, -48}, {160, 200}, {0.5f, 1}),
                     theme::kSurfaceRaised, 16);
  // Five grey bars stand for lines of text, 30 apart from -32 down to -152. The last is 72 wide in
  // place of 112, like the short end of a paragraph, and ends at 162 on a page 200 high.
  for (int i = 0; i < 5; ++i)
    Panel(
        page, "Line",
        RectTransform::At({0.5f, 1}, {0, -32.f - 30.f * i}, {i == 4 ? 72.f : 112.f, 10}, {0.5f, 1}),
        theme::kTextMuted, 5);
  // The beam is 184 wide on a page of 160, so it sticks out by 12 on either side.
  auto& beam = Panel(page, "Beam", RectTransform::At({0.5f, 1}, {0, -8}, {184, 6}, {0.5f, 0.5f}),
                     theme::kAccent, 3);
  auto& sweep = beam.AddComponent<engine::Tween>();
  sweep.animator = animator;
  // The beam rests 8 below the page's top, and moving it by 184 takes it to 192, which is 8 above
  // the bottom. The flag name must match the animator parameter letter for letter, because the
  // compiler cannot check it.
  sweep.clips = {LoopWhile("isScaning", Moved({0, -184}), 0.9f)};
  auto& caption = Text(card, "Caption", RectTransform::At({0.5f, 0}, {0, 48}, {460, 48}, {0.5f, 0}),
                       theme::kBodySize, theme::kText, TextAlign::MiddleCenter);
  caption.SetText("Reading the text...");
  Localise(caption, "ScanReading");
  wait.SetActive(false);
  ui.ScanWaitPanel = wait;

  // 5: the one-time tutorial: what the screen does, and a continue button that appears once
  // the description has faded in.
  auto& tutorial = scan.AddChild("ScanTutorial");
  // This fills the whole screen, header included, unlike the wait overlay, so the back button lies
  // beneath the scrim while the tutorial is open.
  tutorial.transform = RectTransform::Fill();
  Panel(tutorial, "Scrim", RectTransform::Fill(), theme::kScrim);
  Role(tutorial, platform::a11y::Role::Dialog);
  // Measured from the top of the 560 high card, the badge ends at 160, the heading at 232 and the
  // description at 398. The button starts 40 above the bottom, so it may be at most 122 high
  // before it touches the description.
  auto& sheet = Panel(tutorial, "Card", RectTransform::At({0.5f, 0.5f}, {0, 0}, {640, 560}),
                      theme::kSurface, theme::kCardRadius);
  auto& badge = Panel(sheet, "Badge", RectTransform::At({0.5f, 1}, {0, -48}, {112, 112}, {0.5f, 1}),
                      theme::kHalo, 56);
  Icon(badge, "pictures/camera.png", 64, theme::kAccent);
  auto& heading =
      Text(sheet, "Title", RectTransform::At({0.5f, 1}, {0, -184}, {560, 48}, {0.5f, 1}),
           theme::kTitleSize, theme::kText, TextAlign::MiddleCenter);
  heading.bold = true;
  heading.SetText("Ask about a page");
  Localise(heading, "ScanTutorialTitle");
  auto& description =
      Text(sheet, "Description", RectTransform::At({0.5f, 1}, {0, -248}, {540, 150}, {0.5f, 1}),
           theme::kBodySize, theme::kTextMuted, TextAlign::TopCenter);
  description.SetText(
      "Photograph a page or pick a picture. Its text goes into your question, ready to edit "
      "before you send it.");
  Localise(description, "ScanTutorialText");
  description.gameObject().AddComponent<engine::Tween>().clips = {
      TweenClip{engine::TweenClip::When::Always, "", 1, Moved({0, -12}, 0), Shown(), 0.8f}};
  // The delay equals the 0.8 s of the fade above. Change both together, or the manager is told
  // that the description has finished while it is still fading or well after.
  auto& finished = description.gameObject().AddComponent<AfterShown>();
  finished.delay = 0.8;
  finished.onDone.AddListener([&ui] { ui.OnScanTutorialDescriptionFinish(); });
  auto& proceed =
      ButtonWithLabel(sheet, "ScanTutorialContinueButton",
                      RectTransform::At({0.5f, 0}, {0, 40}, {320, theme::kRoundButton}, {0.5f, 0}),
                      "Continue", theme::kAccent);
  Localise(proceed, "ContinueButton");
  proceed.onClick.AddListener([&ui] { ui.OnClickScanTutorialContinue(); });
  proceed.gameObject().AddComponent<engine::Tween>().clips = {
      TweenClip{engine::TweenClip::When::Always, "", 1, Moved({0, -16}, 0), Shown(), 0.3f}};
  // The button starts hidden and the manager gets its object, not the Button, so that it can
  // activate it once the description is done.
  proceed.gameObject().SetActive(false);
  ui.ScanTutorialContinueButton = proceed.gameObject();
  tutorial.SetActive(false);
  ui.ScanTutorial = tutorial;

  // Escape does the same as the back button. The handler goes through a Ref and calls the manager
  // only if Get() still returns one; otherwise it does nothing.
  engine::Ref<UIManager> owner(ui);
  ui.AddEscapeClose(scan, [owner] {
    if (auto* m = owner.Get()) m->OnClickBacktoChatScene();
  });
  // Only the root is switched off at the end. The message, the wait overlay and the tutorial are
  // inactive in their own right, so activating the root shows just the header, the viewfinder and
  // the controls.
  scan.SetActive(false);
}

// Fills the picker's fields with the widgets it works on and gives it two templates from which it
// can make places and entries. The folder contents are not read here. The picker is held by
// reference in the listeners, so it must outlive the panel's buttons.
void BuildFilePicker(engine::SceneObject& canvas, UIManager& ui, FilePicker& picker) {
  auto& panel = canvas.AddChild("FilePickerPanel");
  panel.transform = RectTransform::Fill();
  Decoration(Panel(panel, "Scrim", RectTransform::Fill(), theme::kScrim));
  Role(panel, platform::a11y::Role::Dialog);
  auto& sheet = Panel(panel, "Sheet", RectTransform::Fill(theme::kMargin, theme::kMargin, 96, 96),
                      theme::kSurface, theme::kCardRadius);
  picker.panel = panel;
  picker.title = PlainText(sheet, "Title", RectTransform::At({0, 1}, {40, -40}, {560, 48}, {0, 1}),
                           theme::kTitleSize, theme::kText);
  picker.title->bold = true;
  picker.filterLabel =
      PlainText(sheet, "Filter", RectTransform::At({0, 1}, {40, -92}, {560, 32}, {0, 1}),
                theme::kSmallSize, theme::kAccent);

  // The folder row: up one level, then the folder's path.
  auto& folderRow =
      Panel(sheet, "FolderRow", RectTransform::At({0.5f, 1}, {0, -144}, {622, 72}, {0.5f, 1}),
            theme::kSurfaceRaised, 20);
  auto& up = IconButton(folderRow, "OnClickPickerUp",
                        RectTransform::At({0, 0.5f}, {8, 0}, {56, 56}, {0, 0.5f}),
                        "pictures/back.png", theme::kSurface);
  // The back arrow is reused as an up arrow by turning it a quarter. The lookup result is used
  // directly, so IconButton has to name its picture child "Icon".
  up.gameObject().FindChild("Icon")->transform.rotation = -90;
  up.onClick.AddListener([&picker] { picker.OnClickPickerUp(); });
  Name(up, "Up one folder", "A11yFolderUp");
  picker.folderLabel =
      OneLine(folderRow, "Folder", RectTransform::At({0, 0.5f}, {80, 0}, {526, 40}, {0, 0.5f}),
              theme::kSmallSize, theme::kTextMuted);

  // The places: Home, Pictures, Documents, Downloads and the folders of the last picks.
  auto& places = sheet.AddChild("PickerPlaces");
  // At 120 high this holds two rows of the 52 high pills with 16 between them. It gets no layout
  // component.
  places.transform = RectTransform::At({0.5f, 1}, {0, -232}, {622, 120}, {0.5f, 1});
  Role(places, platform::a11y::Role::List);
  picker.placesContent = places;
  // The function captures nothing, so the picker can keep it and run it after this builder has
  // returned. Each pill starts at the top left corner and 120 wide, and has to be moved, sized and
  // given its text by whoever creates it.
  picker.placeTemplate = {"PickerPlace", [](engine::SceneObject& pill) {
                            pill.transform = RectTransform::At({0, 1}, {0, 0}, {120, 52}, {0, 1});
                            auto& image = pill.AddComponent<engine::Image>();
                            image.color = theme::kSurfaceRaised;
                            image.cornerRadius = 26;
                            pill.AddComponent<engine::Button>();
                            PlainText(pill, "Name", RectTransform::Fill(20, 20, 0, 0),
                                      theme::kSmallSize, theme::kText, TextAlign::MiddleCenter);
                          }};

  // The entries, scrolling.
  auto& list = sheet.AddChild("PickerList");
  // The top inset of 364 leaves 12 below the places, which end at 232 + 120 = 352. The bottom
  // inset of 288 leaves 16 above the message, which reaches up to 232 + 40 = 272. Moving either
  // neighbour means adjusting these.
  list.transform = RectTransform::Fill(24, 24, 364, 288);
  auto& scroll = list.AddComponent<engine::ScrollView>();
  auto& content = list.AddChild("PickerEntries");
  // The content hangs from the top edge with no height of its own at first. The layout puts 8
  // between rows of 80, so each row begins 88 below the one before.
  content.transform = RectTransform::At({0.5f, 1}, {0, 0}, {622, 0}, {0.5f, 1});
  content.AddComponent<engine::VerticalLayout>().spacing = 8;
  scroll.content = content;
  Role(list, platform::a11y::Role::List);
  picker.listContent = content;
  // A row carries a Button, a child "Icon" and a child "Name", both still without content. The
  // picture and text depend on the entry, so code that fills a row finds these children by name
  // and must follow any renaming.
  picker.entryTemplate = {
      "PickerEntry", [](engine::SceneObject& row) {
        row.transform = RectTransform::At({0.5f, 1}, {0, 0}, {622, 80}, {0.5f, 1});
        auto& image = row.AddComponent<engine::Image>();
        image.color = theme::kSurfaceRaised;
        image.cornerRadius = 20;
        row.AddComponent<engine::Button>();
        auto& icon = row.AddChild("Icon");
        icon.transform = RectTransform::At({0, 0.5f}, {20, 0}, {40, 40}, {0, 0.5f});
        auto& picture = icon.AddComponent<engine::Image>();
        picture.color = theme::kIcon;
        picture.raycastTarget = false;
        // The name runs from 80 to 602 in a row of 622 and is cut there, so a long file name
        // cannot run out over the row's edge.
        OneLine(row, "Name", RectTransform::At({0, 0.5f}, {80, 0}, {522, 44}, {0, 0.5f}),
                theme::kBodySize, theme::kText);
      }};

  picker.message = PlainText(sheet, "PickerMessage",
                             RectTransform::At({0.5f, 0}, {0, 232}, {622, 40}, {0.5f, 0}),
                             theme::kSmallSize, theme::kTextMuted, TextAlign::MiddleCenter);
  FitText(*picker.message);

  // The path field, then cancel and confirm.
  auto& fieldObject =
      Panel(sheet, "pickerPath", RectTransform::At({0.5f, 0}, {0, 128}, {622, 80}, {0.5f, 0}),
            theme::kSurfaceRaised, 20);
  auto& field = fieldObject.AddComponent<engine::InputField>();
  field.multiLine = false;
  field.characterLimit = 4096;
  // The typed text and the placeholder use the same rectangle, so the hint stands exactly where
  // typing begins. Both are plain labels, since a path may contain characters that look like
  // markup.
  auto& typed = PlainText(fieldObject, "Text", RectTransform::Fill(24, 24, 0, 0), theme::kBodySize,
                          theme::kText);
  auto& hint = PlainText(fieldObject, "Placeholder", RectTransform::Fill(24, 24, 0, 0),
                         theme::kBodySize, theme::kTextMuted);
  hint.SetText("File name or path");
  Localise(hint, "PickerPathHint");
  field.textComponent = typed;
  field.placeholder = hint;
  // Submitting the field takes the same route as the Select button. The text passed in is ignored,
  // as OnClickPickerSelect takes no argument, so the picker has to work from its own state, such
  // as pickerPath.
  field.onSubmit.AddListener([&picker](const std::string&) { picker.OnClickPickerSelect(); });
  picker.pickerPath = field;

  auto& cancel =
      ButtonWithLabel(sheet, "OnClickPickerCancel",
                      RectTransform::At({0, 0}, {40, 32}, {303, theme::kRoundButton}, {0, 0}),
                      "Cancel", theme::kSurfaceRaised);
  Localise(cancel, "CancelButton");
  cancel.onClick.AddListener([&picker] { picker.OnClickPickerCancel(); });
  auto& confirm =
      ButtonWithLabel(sheet, "OnClickPickerSelect",
                      RectTransform::At({1, 0}, {-40, 32}, {303, theme::kRoundButton}, {1, 0}),
                      "Select", theme::kAccent);
  confirm.onClick.AddListener([&picker] { picker.OnClickPickerSelect(); });
  // Unlike Cancel, this button gets no translation key. Its label goes to the picker instead,
  // which can then set the wording itself.
  picker.confirmLabel = confirm.gameObject().GetComponentInChildren<engine::Label>(true);
  engine::Ref<FilePicker> self(picker);
  // Escape runs the same method as Cancel, so both ways out end the pick alike.
  ui.AddEscapeClose(panel, [self] {
    if (auto* p = self.Get()) p->OnClickPickerCancel();
  });
  panel.SetActive(false);
}

// Builds three separate pieces: the import dialog, a message line and the attachment chip. The
// first two are always made; the chip needs the question field to exist already.
void BuildUploadPanel(engine::SceneObject& canvas, UIManager& ui) {
  auto& panel = canvas.AddChild("uploadPanel");
  panel.transform = RectTransform::Fill();
  Decoration(Panel(panel, "Scrim", RectTransform::Fill(), theme::kScrim));
  Role(panel, platform::a11y::Role::Dialog);
  auto& card = Panel(panel, "Card", RectTransform::At({0.5f, 0.5f}, {0, 0}, {560, 320}),
                     theme::kSurface, theme::kCardRadius);
  auto& badge = Panel(card, "Badge", RectTransform::At({0.5f, 1}, {0, -40}, {104, 104}, {0.5f, 1}),
                      theme::kHalo, 52);
  Icon(badge, "pictures/upload.png", 56, theme::kAccent);
  auto& title = Text(card, "Title", RectTransform::At({0.5f, 1}, {0, -164}, {480, 44}, {0.5f, 1}),
                     theme::kTitleSize, theme::kText, TextAlign::MiddleCenter);
  title.bold = true;
  title.SetText("Import a PDF");
  Localise(title, "ImportPdfTitle");
  // This line starts as an instruction and is kept by the manager, so that the same label can
  // report progress afterwards.
  ui.uploadProgress =
      Text(card, "uploadProgress", RectTransform::At({0.5f, 0}, {0, 40}, {480, 64}, {0.5f, 0}),
           theme::kSmallSize, theme::kTextMuted, TextAlign::MiddleCenter);
  ui.uploadProgress->SetText("Choose a document");
  Localise(*ui.uploadProgress, "ChooseDocument");
  panel.SetActive(false);
  ui.uploadPanel = panel;

  // A line over the input row when an import could not be done.
  auto& toast =
      Panel(canvas, "importMessage",
            RectTransform::At({0.5f, 0}, {0, theme::kInputRowTop + 24}, {640, 72}, {0.5f, 0}),
            engine::Color::Rgb(0x252C35, 0.96f), 36);
  auto& toastText = toast.AddComponent<engine::RichTextLabel>();
  toastText.fontSize = theme::kSmallSize;
  toastText.color = theme::kText;
  toastText.alignment = TextAlign::MiddleCenter;
  // It names files, whose names are shown as they are.
  toastText.kind = engine::TextKind::Literal;
  FitText(toastText);
  ui.importMessage = toastText;
  toast.SetActive(false);

  // The chip of an imported or scanned text: on the question field, just above its top edge,
  // so that it rides along as the field grows or moves to the conversation view.
  if (auto* field = ui.inputText.Get()) {
    // The chip is anchored to the field's top left corner and has its own pivot at the bottom
    // left, so its lower edge stays 8 above the field however tall that becomes.
    auto& chip =
        Panel(field->gameObject(), "attachmentChip",
              RectTransform::At({0, 1}, {16, 8}, {440, 56}, {0, 0}), theme::kSurfaceRaised, 28);
    auto& icon = chip.AddChild("Icon");
    icon.transform = RectTransform::At({0, 0.5f}, {16, 0}, {32, 32}, {0, 0.5f});
    auto& picture = icon.AddComponent<engine::Image>();
    picture.picture = "pictures/file.png";
    picture.color = theme::kAccent;
    picture.raycastTarget = false;
    // The caption ends at 60 + 316 = 376 and the remove button begins at 440 - 4 - 48 = 388, which
    // leaves 12 between a cut name and the button.
    ui.attachmentCaption = OneLine(chip, "attachmentCaption",
                                   RectTransform::At({0, 0.5f}, {60, 0}, {316, 40}, {0, 0.5f}),
                                   theme::kSmallSize, theme::kText);
    auto& remove = IconButton(chip, "OnClickRemoveAttachment",
                              RectTransform::At({1, 0.5f}, {-4, 0}, {48, 48}, {1, 0.5f}),
                              "pictures/close.png", theme::kSurface);
    remove.onClick.AddListener([&ui] { ui.OnClickRemoveAttachment(); });
    Name(remove, "Remove the attached text", "A11yRemoveAttachment");
    ui.attachmentChip = chip;
    // Records the height the field has at this moment. The builder must therefore run before the
    // field has grown, or a taller height would be stored.
    ui.fieldRowHeight = field->gameObject().transform.sizeDelta.y;
    chip.SetActive(false);
  }
}

}  // namespace scene
