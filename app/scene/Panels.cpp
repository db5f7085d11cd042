#include <algorithm>
#include <vector>

#include "app/chat/TextFixer.h"
#include "app/chat/UIManager.h"
#include "app/core/SoundManager.h"
#include "app/engagement/ReviewCard.h"
#include "app/engagement/ShareSheet.h"
#include "app/richtext/LinkController.h"
#include "app/scene/MainScene.h"
#include "app/scene/SceneBuilder.h"
#include "app/scene/Theme.h"
#include "app/settings/SettingsManager.h"
#include "engine/text/TextLayout.h"
#include "engine/widgets/Animator.h"
#include "engine/widgets/InputField.h"
#include "engine/widgets/Slider.h"
#include "engine/widgets/Tween.h"
#include "platform/text/ArabicShaper.h"

namespace scene {

using engine::Ease;
using engine::RectTransform;
using engine::TextAlign;
using engine::TweenClip;

namespace {

// A panel over everything: a dimming scrim (0) that keeps taps from the screen behind, and a
// card (1). Its animator's "Close" drives both: false fades the scrim in and brings the card
// in from `away`, true sends it back there, each in kPanelTime.
engine::SceneObject& Modal(engine::SceneObject& canvas, const std::string& name,
                           const RectTransform& cardRect, engine::Vec2 away) {
  auto& panel = canvas.AddChild(name);
  panel.transform = RectTransform::Fill();
  auto& animator = panel.AddComponent<engine::Animator>();
  animator.stateLengths = {{"Open", theme::kPanelTime}, {"Setting", theme::kPanelTime}};
  panel.AddComponent<engine::Tween>().clips = {
      TweenClip::OnBool("Close", false, Moved({0, 0}, 0), Shown(), theme::kPanelTime),
      TweenClip::OnBool("Close", true, Shown(), Moved({0, 0}, 0), theme::kPanelTime, Ease::InCubic),
  };
  Decoration(Panel(panel, "Scrim", RectTransform::Fill(), theme::kScrim));
  Role(panel, platform::a11y::Role::Dialog);
  auto& card = Panel(panel, "Card", cardRect, theme::kSurface, theme::kCardRadius);
  auto& slide = card.AddComponent<engine::Tween>();
  slide.animator = animator;
  slide.clips = {
      TweenClip::OnBool("Close", false, Moved(away, 1, 0.96f), Shown(), theme::kPanelTime),
      TweenClip::OnBool("Close", true, Shown(), Moved(away, 1, 0.96f), theme::kPanelTime,
                        Ease::InCubic),
  };
  panel.SetActive(false);
  return panel;
}

// A centred dialog card: a title, a message and one action button along its bottom.
engine::SceneObject& Dialog(engine::SceneObject& canvas, const std::string& name,
                            const std::string& title, const std::string& message,
                            const std::string& titleTag = "", const std::string& messageTag = "") {
  auto& panel =
      Modal(canvas, name, RectTransform::At({0.5f, 0.5f}, {0, 0}, {theme::kContentWidth - 48, 400}),
            {0, -96});
  auto& card = *panel.Child(1);
  Name(panel, title, titleTag);
  auto& heading = Text(card, "Title", RectTransform::At({0.5f, 1}, {0, -40}, {560, 48}, {0.5f, 1}),
                       theme::kTitleSize, theme::kText, TextAlign::MiddleCenter);
  heading.bold = true;
  heading.SetText(title);
  if (!titleTag.empty()) Localise(heading, titleTag);
  auto& body = Text(card, "Message", RectTransform::Fill(48, 48, 104, 152), theme::kBodySize,
                    theme::kTextMuted, TextAlign::MiddleCenter);
  body.SetText(message);
  if (!messageTag.empty()) Localise(body, messageTag);
  return panel;
}

// Where a dialog's button goes: centred along the card's bottom edge.
RectTransform DialogButton() {
  return RectTransform::At({0.5f, 0}, {0, 40}, {320, theme::kRoundButton}, {0.5f, 0});
}

// A row entry of the settings sheet: a pill button with a caption from the documents.
engine::Button& Entry(engine::SceneObject& sheet, const std::string& name, RectTransform rect,
                      const std::string& caption, const std::string& tag) {
  engine::Button& button = ButtonWithLabel(sheet, name, rect, caption, theme::kSurfaceRaised);
  // A size smaller than other buttons: the longer languages' words fit half a row.
  if (auto* label = button.gameObject().FindChild("Caption")->GetComponent<engine::Label>())
    label->fontSize = theme::kSmallSize;
  return Localise(button, tag);
}

// Where an entry of the settings sheet goes: `top` units below the sheet's top edge, `column`
// 0 or 1 of a two-column grid (or -1 across the whole width).
RectTransform SheetRow(float top, float height, int column = -1) {
  const float width = column < 0 ? 654 : (654 - theme::kGap) / 2;
  const float x = column < 0 ? 0 : (column == 0 ? -1 : 1) * (width + theme::kGap) / 2;
  return RectTransform::At({0.5f, 1}, {x, -top}, {width, height}, {0.5f, 1});
}

// The theme choice: System, Light and Dark side by side, the chosen one in the accent.
void BuildThemeChips(engine::SceneObject& sheet, UIManager& ui, const RectTransform& rect) {
  auto& row = sheet.AddChild("ThemeChips");
  row.transform = rect;
  struct Chip {
    const char* name;
    const char* caption;
    const char* tag;
    ui::Appearance::ThemeChoice choice;
  };
  constexpr Chip kChips[] = {
      {"ThemeSystem", "System", "ThemeSystem", ui::Appearance::ThemeChoice::System},
      {"ThemeLight", "Light", "ThemeLight", ui::Appearance::ThemeChoice::Light},
      {"ThemeDark", "Dark", "ThemeDark", ui::Appearance::ThemeChoice::Dark},
  };
  const float width = (rect.sizeDelta.x - 2 * theme::kStep) / 3;
  for (size_t i = 0; i < std::size(kChips); ++i) {
    const Chip& chip = kChips[i];
    auto& button = ButtonWithLabel(
        row, chip.name,
        RectTransform::At({0, 0.5f}, {static_cast<float>(i) * (width + theme::kStep), 0},
                          {width, rect.sizeDelta.y}, {0, 0.5f}),
        chip.caption, theme::kSurfaceRaised);
    if (auto* label = button.gameObject().FindChild("Caption")->GetComponent<engine::Label>())
      label->fontSize = theme::kSmallSize;
    Localise(button, chip.tag);
    const ui::Appearance::ThemeChoice choice = chip.choice;
    AccessibleOf(button.gameObject()).selected = [&ui, choice] { return ui.Choice() == choice; };
    button.onClick.AddListener([&ui, choice] {
      SoundManager::Instance()->PlaySelectSound();
      ui.SetThemeChoice(choice);
    });
  }
  ui.ThemeChips = row;
}

// The keyboard shortcuts, over everything: each key with what it does.
void BuildHelpOverlay(engine::SceneObject& canvas, UIManager& ui) {
  struct Shortcut {
    const char* keys;
    const char* tag;
    const char* what;
  };
  constexpr Shortcut kShortcuts[] = {
      {"Tab / Shift+Tab", "HelpMoveFocus", "Next or previous control"},
      {"Enter / Space", "HelpPress", "Press the focused button"},
      {"F6 / Shift+F6", "HelpRegions", "History, conversation, question"},
      {"Esc", "HelpEscape", "Close the panel on top"},
      {"Ctrl+N", "HelpNewChat", "New chat"},
      {"Ctrl+= / Ctrl+-", "HelpZoom", "Zoom in or out (or Ctrl+wheel)"},
      {"Ctrl+0", "HelpZoomReset", "Normal size"},
      {"Ctrl+C / X / V", "HelpClipboard", "Copy, cut, paste"},
      {"Ctrl+Z / Ctrl+Y", "HelpUndo", "Undo, redo"},
      {"F1 / Ctrl+/", "HelpShow", "Show or hide these shortcuts"},
  };
  const float rowHeight = 52;
  const float top = 112;
  const float height = top + rowHeight * static_cast<float>(std::size(kShortcuts)) + 152;
  auto& panel =
      Modal(canvas, "HelpPanel",
            RectTransform::At({0.5f, 0.5f}, {0, 0}, {theme::kContentWidth, height}), {0, -96});
  auto& card = *panel.Child(1);
  Name(panel, "Keyboard shortcuts", "HelpTitle");
  panel.Child(0)->AddComponent<engine::Button>().onClick.AddListener(
      [&ui] { ui.OnClickCloseHelp(); });
  Decoration(*panel.Child(0));
  auto& title = Text(card, "Title", RectTransform::At({0, 1}, {40, -36}, {600, 48}, {0, 1}),
                     theme::kTitleSize, theme::kText, TextAlign::MiddleLeft);
  title.bold = true;
  title.SetText("Keyboard shortcuts");
  Localise(title, "HelpTitle");
  auto& list = card.AddChild("Shortcuts");
  list.transform = RectTransform::Fill(40, 40, top, 152);
  for (size_t i = 0; i < std::size(kShortcuts); ++i) {
    const Shortcut& shortcut = kShortcuts[i];
    const float y = -rowHeight * static_cast<float>(i);
    auto& keys = Text(list, std::string("Keys_") + shortcut.tag,
                      RectTransform::At({0, 1}, {0, y}, {236, rowHeight}, {0, 1}),
                      theme::kSmallSize, theme::kAccent, TextAlign::MiddleLeft);
    keys.bold = true;
    keys.wrap = false;
    keys.kind = engine::TextKind::Literal;
    keys.SetText(shortcut.keys);
    auto& what = Text(
        list, shortcut.tag,
        RectTransform::At({0, 1}, {244, y}, {theme::kContentWidth - 80 - 244, rowHeight}, {0, 1}),
        theme::kSmallSize, theme::kText, TextAlign::MiddleLeft);
    what.SetText(shortcut.what);
    Localise(what, shortcut.tag);
  }
  auto& close =
      ButtonWithLabel(card, "OnClickCloseHelp",
                      RectTransform::At({0.5f, 0}, {0, 40}, {320, theme::kRoundButton}, {0.5f, 0}),
                      "Close", theme::kAccent);
  Localise(close, "CloseButton");
  close.onClick.AddListener([&ui] { ui.OnClickCloseHelp(); });
  ui.HelpPanel = panel;
}

struct Flag {
  const char* code;     // the interface language whose picture it shows
  const char* culture;  // what it hands to the speech recogniser
  const char* native;   // the language's own name, under the flag
};
constexpr Flag kFlags[] = {
    {"en", "en-US", "English"},  {"tr", "tr-TR", "Türkçe"},    {"fr", "fr-FR", "Français"},
    {"de", "de-DE", "Deutsch"},  {"es", "es-ES", "Español"},   {"ja", "ja-JP", "日本語"},
    {"it", "it-IT", "Italiano"}, {"pt", "pt-PT", "Português"}, {"ar", "ar-SA", "العربية"},
};

// Gives the flags' names one size, the largest at which the widest of them (as drawn) leaves a
// gap to its neighbours. It is worked out when the list first shows, not while the scene is
// built: measuring the names then would open the fallback faces of their scripts (the large
// Japanese one among them) in every run, though the list is seldom seen.
class FlagNameSize : public engine::Component {
 public:
  float cell = 0;
  std::vector<engine::Ref<engine::Label>> names;

  void Awake() override {
    float size = 16;
    for (const Flag& flag : kFlags)
      size = std::min(
          size, 16 * (cell - 8) /
                    engine::TextWidth(platform::ArabicShaper::ShapeForDisplay(flag.native), 16));
    for (auto& name : names)
      if (auto* label = name.Get()) label->fontSize = size;
  }
};

// Settings: a sheet rising from the bottom edge. It reaches past the bottom edge so that only
// its top corners show rounded.
void BuildSettingPanel(engine::SceneObject& canvas, UIManager& ui, SettingsManager& manager) {
  const float sheetHeight = 1270;
  auto& settings = Modal(canvas, "SettingPanel",
                         RectTransform::At({0.5f, 0}, {0, -theme::kCardRadius},
                                           {750, sheetHeight + theme::kCardRadius}, {0.5f, 0}),
                         {0, -sheetHeight});
  auto& sheet = *settings.Child(1);
  Name(settings, "Settings", "SettingsTitle");
  Panel(sheet, "Grabber", RectTransform::At({0.5f, 1}, {0, -theme::kGap}, {64, 8}, {0.5f, 1}),
        theme::kSurfaceRaised, 4);
  auto& heading = Text(sheet, "Title", RectTransform::At({0, 1}, {48, -40}, {560, 48}, {0, 1}),
                       theme::kTitleSize, theme::kText, TextAlign::MiddleLeft);
  heading.bold = true;
  heading.SetText("Settings");
  Localise(heading, "SettingsTitle");

  // The sound switch: the whole row toggles; its caption says which way it stands.
  auto& sound = Panel(sheet, "OnClickSoundOnOff", SheetRow(112, 80), theme::kSurfaceRaised,
                      theme::kEntryRadius);
  sound.AddComponent<engine::Button>().onClick.AddListener(
      [&manager] { manager.OnClickSoundOnOff(); });
  // Named by its caption, which says which way it stands.
  AccessibleOf(sound).checked = [&manager] { return manager.soundEnabled; };
  manager.SoundText =
      Text(sound, "SoundText", RectTransform::Fill(theme::kPadding, theme::kPadding, 0, 0),
           theme::kBodySize, theme::kText, TextAlign::MiddleLeft);
  manager.SoundText->SetText("Sound : On");

  // Reading speed: a row with its label, the slider and the ends of its range.
  auto& speedRow =
      Panel(sheet, "SpeedRow", SheetRow(208, 152), theme::kSurfaceRaised, theme::kEntryRadius);
  Localise(Text(speedRow, "SpeedLabel",
                RectTransform::At({0, 1}, {theme::kPadding, -16}, {560, 40}, {0, 1}),
                theme::kBodySize, theme::kText, TextAlign::MiddleLeft),
           "ReadingSpeed")
      .SetText("Reading speed");
  auto& slider =
      Panel(speedRow, "SpeechSpeedSlider",
            RectTransform::At({0.5f, 0}, {0, 60}, {526, 12}, {0.5f, 0}), theme::kSurface, 6);
  auto& speed = slider.AddComponent<engine::Slider>();
  speed.minValue = SettingsManager::kMinReadSpeed;
  speed.maxValue = SettingsManager::kMaxReadSpeed;
  speed.SetValue(1);
  speed.onValueChanged.AddListener([&manager](float) { manager.OnSpeechSpeedSliderChanged(); });
  ui.SpeechSpeedSlider = speed;
  Name(speed, "Reading speed", "ReadingSpeed");
  // A taller, unseen area around the thin track takes the finger.
  Panel(slider, "TouchArea", RectTransform::At({0.5f, 0.5f}, {0, 0}, {566, theme::kTouchTarget}),
        engine::Color::Rgb(0, 0));
  Text(speedRow, "Slow", RectTransform::At({0, 0}, {theme::kPadding, 12}, {160, 32}, {0, 0}),
       theme::kSmallSize, theme::kTextMuted, TextAlign::MiddleLeft)
      .SetText("Slow");
  Localise(*speedRow.FindChild("Slow")->GetComponent<engine::Label>(), "SpeedSlow");
  Text(speedRow, "Fast", RectTransform::At({1, 0}, {-theme::kPadding, 12}, {160, 32}, {1, 0}),
       theme::kSmallSize, theme::kTextMuted, TextAlign::MiddleRight)
      .SetText("Fast");
  Localise(*speedRow.FindChild("Fast")->GetComponent<engine::Label>(), "SpeedFast");

  // The speech recognition language: one flag a language (its picture on child 0, its own
  // name under it), and the device's language.
  auto& speechTitle = Text(sheet, "SpeechLanguageTitle", SheetRow(376, 40), theme::kSmallSize,
                           theme::kTextMuted, TextAlign::MiddleLeft);
  speechTitle.SetText("Speech recognition language");
  Localise(speechTitle, "SpeechLanguageTitle");
  auto& flags = sheet.AddChild("languagesParent");
  flags.transform = SheetRow(424, 112);
  const float cell = 654.f / std::size(kFlags);
  auto& nameSize = flags.AddComponent<FlagNameSize>();
  nameSize.cell = cell;
  for (size_t i = 0; i < std::size(kFlags); ++i) {
    const Flag& flag = kFlags[i];
    auto& button = flags.AddChild(std::string("Flag_") + flag.code);
    button.transform =
        RectTransform::At({0, 1}, {cell * static_cast<float>(i), 0}, {cell, 112}, {0, 1});
    auto& tap = button.AddComponent<engine::Button>();
    tap.spriteState.selectedSprite = std::string("pictures/flag_") + flag.code + "_selected.png";
    auto& picture = button.AddChild("Flag");
    picture.transform = RectTransform::At({0.5f, 1}, {0, 0}, {68, 68}, {0.5f, 1});
    auto& image = picture.AddComponent<engine::Image>();
    image.picture = std::string("pictures/flag_") + flag.code + ".png";
    image.preserveAspect = true;
    image.raycastTarget = false;
    // Named in its own language, as written (the Arabic caption is drawn shaped).
    engine::Ref<engine::Image> picked(image);
    Name(button, flag.native, "").selected = [&manager, picked] {
      return picked && manager.SelectedFlagImage == picked;
    };
    // Top-aligned, so that the names share their first line: the Arabic one is laid out by
    // TextFixer, whose text ends with a line break.
    auto& name = Text(button, "Name", RectTransform::At({0.5f, 0}, {0, 4}, {cell, 32}, {0.5f, 0}),
                      16, theme::kTextMuted, TextAlign::TopCenter);
    nameSize.names.emplace_back(name);
    name.wrap = false;
    FitText(name);
    if (std::string(flag.code) == "ar")
      name.gameObject().AddComponent<TextFixer>().EnterText = flag.native;
    else
      name.SetText(flag.native);
    const int index = static_cast<int>(i);
    const std::string culture = flag.culture;
    tap.onClick.AddListener([&manager, index, culture] {
      manager.SetLanguageIndex(index);
      manager.OnFlagClicked(culture);
    });
  }
  manager.languagesParent = flags;
  Entry(sheet, "OnClickDeviceLanguage", SheetRow(552, 64), "Device language",
        "DeviceLanguageButton")
      .onClick.AddListener([&manager] { manager.OnClickDeviceLanguage(); });

  // The theme: its heading over System, Light and Dark.
  auto& themeTitle = Text(sheet, "ThemeTitle", SheetRow(632, 32), theme::kSmallSize,
                          theme::kTextMuted, TextAlign::MiddleLeft);
  themeTitle.SetText("Theme");
  Localise(themeTitle, "ThemeTitle");
  BuildThemeChips(sheet, ui, SheetRow(672, 64));

  // The links: support mail, sharing the app, the privacy policy and the terms of use.
  Entry(sheet, "OnClickContactUs", SheetRow(752, 64, 0), "Contact us", "ContactUs")
      .onClick.AddListener([&manager] { manager.OnClickContactUs(); });
  Entry(sheet, "OnClickShareApp", SheetRow(752, 64, 1), "Share the app", "ShareApp")
      .onClick.AddListener([&manager] { manager.OnClickShareApp(); });
  Entry(sheet, "OnClickPrivacyPolicy", SheetRow(832, 64, 0), "Privacy policy", "PrivacyPolicy")
      .onClick.AddListener([&manager] { manager.OnClickPrivacyPolicy(); });
  Entry(sheet, "OnClickTerms", SheetRow(832, 64, 1), "Terms of use", "TermsOfUse")
      .onClick.AddListener([&manager] { manager.OnClickTerms(); });

  // The legal line: the privacy policy and the terms of use as links in the sentence.
  auto& legal = Text(sheet, "LegalLine", SheetRow(904, 80), theme::kSmallSize - 2,
                     theme::kTextMuted, TextAlign::MiddleCenter);
  legal.SetText(
      "By using Tulvor AI you agree to our <link=privacy>Privacy Policy</link> and "
      "<link=terms>Terms of Use</link>.");
  Localise(legal, "LegalLine");
  auto& legalLinks = legal.gameObject().AddComponent<LinkController>();
  legalLinks.AddLink("privacy").onClick.AddListener([&manager] { manager.OnClickPrivacyPolicy(); });
  legalLinks.AddLink("terms").onClick.AddListener([&manager] { manager.OnClickTerms(); });

  // Connection: the backend and model in use (never the key), and the way to the form.
  auto& connectionTitle = Text(sheet, "ConnectionTitle", SheetRow(984, 30), theme::kSmallSize,
                               theme::kTextMuted, TextAlign::MiddleLeft);
  connectionTitle.SetText("Connection");
  Localise(connectionTitle, "ConnectionTitle");
  auto& connection = Text(sheet, "connectionText", SheetRow(1014, 64), 20, theme::kText);
  FitText(connection);
  connection.kind = engine::TextKind::Literal;
  ui.connectionText = connection;
  Entry(sheet, "OnClickConnection", SheetRow(1082, 54), "Connect a model\u2026", "ConnectionOpen")
      .onClick.AddListener([&ui] { ui.OnClickConnection(); });

  auto& close = ButtonWithLabel(sheet, "OnClickCloseSetting",
                                RectTransform::At({0.5f, 0}, {0, theme::kCardRadius + 40},
                                                  {654, theme::kRoundButton}, {0.5f, 0}),
                                "Close", theme::kAccent);
  Localise(close, "CloseButton");
  close.onClick.AddListener([&ui] { ui.OnClickCloseSetting(); });
  ui.SettingPanel = settings;
}

// A one-line text field of the connection form: its visible text and its placeholder.
engine::InputField& FormField(engine::SceneObject& sheet, const std::string& name,
                              RectTransform rect, const std::string& hint,
                              const std::string& hintTag) {
  auto& box = Panel(sheet, name, rect, theme::kSurfaceRaised, theme::kEntryRadius);
  auto& field = box.AddComponent<engine::InputField>();
  field.multiLine = false;
  auto& visible = Text(box, "Text", RectTransform::Fill(theme::kPadding, theme::kPadding, 4, 4),
                       theme::kSmallSize, theme::kText, TextAlign::MiddleLeft);
  visible.kind = engine::TextKind::Literal;
  visible.wrap = false;
  auto& placeholder =
      Text(box, "Placeholder", RectTransform::Fill(theme::kPadding, theme::kPadding, 4, 4),
           theme::kSmallSize, theme::kTextMuted, TextAlign::MiddleLeft);
  placeholder.wrap = false;
  placeholder.SetText(hint);
  Localise(placeholder, hintTag);
  field.textComponent = visible;
  field.placeholder = placeholder;
  Name(field, hint, hintTag);
  return field;
}

// A caption over a field of the connection form.
void FormCaption(engine::SceneObject& sheet, const std::string& name, RectTransform rect,
                 const std::string& caption, const std::string& tag) {
  auto& label =
      Text(sheet, name, rect, theme::kSmallSize, theme::kTextMuted, TextAlign::MiddleLeft);
  label.SetText(caption);
  Localise(label, tag);
}

// The Connection form: a sheet over the settings with the server's address, the key, the
// model and its list, Test and Save, what happened, where the key is kept, and the servers
// found on this machine.
void BuildConnectionPanel(engine::SceneObject& canvas, UIManager& ui) {
  const float sheetHeight = 1270;
  auto& panel = Modal(canvas, "ConnectionPanel",
                      RectTransform::At({0.5f, 0}, {0, -theme::kCardRadius},
                                        {750, sheetHeight + theme::kCardRadius}, {0.5f, 0}),
                      {0, -sheetHeight});
  auto& sheet = *panel.Child(1);
  Name(panel, "Connection", "ConnectionTitle");
  auto& heading = Text(sheet, "Title", RectTransform::At({0, 1}, {48, -32}, {520, 56}, {0, 1}),
                       theme::kTitleSize, theme::kText, TextAlign::MiddleLeft);
  heading.bold = true;
  heading.SetText("Connection");
  Localise(heading, "ConnectionTitle");
  auto& close = IconButton(
      sheet, "OnClickCloseConnection",
      RectTransform::At({1, 1}, {-48, -20}, {theme::kTouchTarget, theme::kTouchTarget}, {1, 1}),
      "pictures/close.png", theme::kSurfaceRaised);
  close.onClick.AddListener([&ui] { ui.OnClickCloseConnection(); });
  Name(close, "Close", "CloseButton");

  FormCaption(sheet, "AddressCaption", SheetRow(112, 32), "Server address",
              "ConnectionAddressCaption");
  ui.connectionAddress = FormField(sheet, "connectionAddress", SheetRow(148, 72),
                                   "https://api.openai.com", "ConnectionAddressHint");
  FormCaption(sheet, "KeyCaption", SheetRow(232, 32), "API key", "ConnectionKeyCaption");
  // The key field, then Show and Remove (a bin) at the row's end.
  auto& key = FormField(sheet, "connectionKey",
                        RectTransform::At({0.5f, 1}, {-114, -268}, {426, 72}, {0.5f, 1}),
                        "Key (none for a local server)", "ConnectionKeyHint");
  key.SetMasked(true);
  ui.connectionKey = key;
  auto& show = ButtonWithLabel(sheet, "OnClickShowKey",
                               RectTransform::At({0.5f, 1}, {177, -268}, {124, 72}, {0.5f, 1}),
                               "Show", theme::kSurfaceRaised);
  show.onClick.AddListener([&ui] { ui.OnClickShowKey(); });
  if (auto* caption = show.gameObject().FindChild("Caption"))
    ui.showKeyCaption = *caption->GetComponent<engine::RichTextLabel>();
  if (auto* caption = ui.showKeyCaption.Get()) {
    caption->fontSize = theme::kSmallSize;
    Localise(*caption, "ConnectionShowKey");
  }
  auto& remove = IconButton(sheet, "OnClickRemoveKey",
                            RectTransform::At({0.5f, 1}, {291, -268}, {72, 72}, {0.5f, 1}),
                            "pictures/trash.png", theme::kSurfaceRaised);
  remove.onClick.AddListener([&ui] { ui.OnClickRemoveKey(); });
  Name(remove, "Remove the saved key", "A11yRemoveKey");
  FormCaption(sheet, "ModelCaption", SheetRow(352, 32), "Model", "ConnectionModelCaption");
  auto& model = FormField(sheet, "connectionModel", SheetRow(388, 72), "Type or choose a model",
                          "ConnectionModelHint");
  model.onValueChanged.AddListener([&ui](const std::string&) { ui.OnModelTyped(); });
  ui.connectionModel = model;

  // The model picker: two columns of rows, filled from the server's list.
  auto& models = sheet.AddChild("ModelList");
  models.transform = SheetRow(504, 3 * 60);
  Role(models, platform::a11y::Role::List);
  for (int i = 0; i < ui::ConnectionForm::kModelRows; ++i) {
    const float width = (654 - theme::kGap) / 2;
    auto& row = ButtonWithLabel(
        models, "ModelRow" + std::to_string(i),
        RectTransform::At({0, 1}, {(i % 2) * (width + theme::kGap), -(i / 2) * 60.f}, {width, 52},
                          {0, 1}),
        "", theme::kSurfaceRaised);
    if (auto* caption = row.gameObject().FindChild("Caption")) {
      auto* label = caption->GetComponent<engine::RichTextLabel>();
      label->fontSize = 20;
      label->wrap = false;
      AddPresets(*label);
    }
    row.onClick.AddListener([&ui, i] { ui.OnClickModelRow(i); });
    row.gameObject().SetActive(false);
    ui.modelRows.emplace_back(row);
  }
  auto& note =
      Text(sheet, "modelListNote", SheetRow(468, 32), 20, theme::kTextMuted, TextAlign::MiddleLeft);
  note.kind = engine::TextKind::Literal;
  ui.modelListNote = note;

  auto& test = ButtonWithLabel(sheet, "OnClickTestConnection", SheetRow(700, 80, 0),
                               "Test connection", theme::kSurfaceRaised);
  Localise(test, "ConnectionTest");
  test.onClick.AddListener([&ui] { ui.OnClickTestConnection(); });
  auto& save =
      ButtonWithLabel(sheet, "OnClickSaveConnection", SheetRow(700, 80, 1), "Save", theme::kAccent);
  Localise(save, "ConnectionSave");
  save.onClick.AddListener([&ui] { ui.OnClickSaveConnection(); });
  auto& message = Text(sheet, "connectionMessage", SheetRow(788, 72), theme::kSmallSize - 2,
                       theme::kText, TextAlign::TopLeft);
  message.kind = engine::TextKind::Literal;
  ui.connectionMessage = message;
  auto& place =
      Text(sheet, "keyPlaceText", SheetRow(864, 48), 20, theme::kTextMuted, TextAlign::TopLeft);
  place.kind = engine::TextKind::Literal;
  ui.keyPlaceText = place;

  Entry(sheet, "OnClickLookForLocalServers", SheetRow(924, 64), "Look for local servers",
        "ConnectionLookForServers")
      .onClick.AddListener([&ui] { ui.OnClickLookForLocalServers(); });
  auto& servers =
      Text(sheet, "serversNote", SheetRow(992, 32), 20, theme::kTextMuted, TextAlign::MiddleLeft);
  servers.kind = engine::TextKind::Literal;
  ui.serversNote = servers;
  auto& serverList = sheet.AddChild("LocalServerList");
  serverList.transform = SheetRow(1028, 4 * 56);
  Role(serverList, platform::a11y::Role::List);
  for (int i = 0; i < ui::ConnectionForm::kServerRows; ++i) {
    // One a row across the sheet: the address and the count fit on one line.
    auto& row = ButtonWithLabel(serverList, "LocalServer" + std::to_string(i),
                                RectTransform::At({0, 1}, {0, -i * 56.f}, {654, 50}, {0, 1}), "",
                                theme::kSurfaceRaised);
    if (auto* caption = row.gameObject().FindChild("Caption")) {
      auto* label = caption->GetComponent<engine::RichTextLabel>();
      label->fontSize = 20;
      label->kind = engine::TextKind::Literal;
    }
    row.onClick.AddListener([&ui, i] { ui.OnClickServerRow(i); });
    row.gameObject().SetActive(false);
    ui.serverRows.emplace_back(row);
  }
  ui.ConnectionPanel = panel;
  ui.AddEscapeClose(panel, [&ui] { ui.OnClickCloseConnection(); });

  // Over the form: whether to remove the saved key, Cancel beside Remove.
  auto& confirm =
      Dialog(canvas, "RemoveKeyPanel", "Remove the saved key?", "", "ConnectionRemoveKeyTitle");
  auto& card = *confirm.Child(1);
  ui.removeKeyMessage = card.FindChild("Message")->GetComponent<engine::Label>();
  const float width = 256;
  Localise(ButtonWithLabel(card, "OnClickCancelRemoveKey",
                           RectTransform::At({0.5f, 0}, {-(width + theme::kGap) / 2, 40},
                                             {width, theme::kRoundButton}, {0.5f, 0}),
                           "Cancel", theme::kSurfaceRaised),
           "CancelButton")
      .onClick.AddListener([&ui] { ui.OnClickCancelRemoveKey(); });
  Localise(ButtonWithLabel(card, "OnClickConfirmRemoveKey",
                           RectTransform::At({0.5f, 0}, {(width + theme::kGap) / 2, 40},
                                             {width, theme::kRoundButton}, {0.5f, 0}),
                           "Remove", theme::kAccent),
           "ConnectionRemoveKey")
      .onClick.AddListener([&ui] { ui.OnClickConfirmRemoveKey(); });
  ui.RemoveKeyPanel = confirm;
  ui.AddEscapeClose(confirm, [&ui] { ui.OnClickCancelRemoveKey(); });
}

}  // namespace

void BuildPanels(engine::SceneObject& canvas, UIManager& ui) {
  engine::SceneObject& managers = *ui.gameObject().Parent();
  BuildSettingPanel(canvas, ui,
                    *managers.FindChild("SettingsManager")->GetComponent<SettingsManager>());
  BuildConnectionPanel(canvas, ui);

  // No connection: shown by the watchdog while the device is offline. Its card is child 1.
  auto& offline = Dialog(canvas, "NoConnectionPanel", "No connection",
                         "Tulvor needs the internet to answer. Check your connection.",
                         "NoConnectionTitle", "NoConnectionMessage");
  auto& reconnect = ButtonWithLabel(*offline.Child(1), "OnClickReconnect", DialogButton(), "Retry",
                                    theme::kAccent);
  Localise(reconnect, "RetryButton");
  reconnect.onClick.AddListener([&ui] { ui.OnClickReconnect(); });
  ui.NoConnectionPanel = offline;

  // Update: shown when a newer version is published.
  auto& update =
      Dialog(canvas, "forceUpdatePanel", "Update available",
             "A new version of Tulvor AI is ready for you.", "UpdateTitle", "UpdateMessage");
  auto& go =
      ButtonWithLabel(*update.Child(1), "OnClickUpdate", DialogButton(), "Update", theme::kAccent);
  Localise(go, "UpdateButton");
  go.onClick.AddListener([&ui] { ui.OnClickUpdate(); });
  ui.forceUpdatePanel = update;

  BuildHelpOverlay(canvas, ui);
}

// The desktop's review dialog: asked after every third answer, at most once a day.
void BuildReviewCard(engine::SceneObject& canvas, ReviewCard& review) {
  auto& panel = Dialog(canvas, "ReviewPanel", "Enjoying Tulvor AI?",
                       "A rating in the store helps others find Tulvor AI. It takes a moment.",
                       "ReviewTitle", "ReviewMessage");
  auto& card = *panel.Child(1);
  const float width = 256;
  auto& later = ButtonWithLabel(card, "OnClickNotNow",
                                RectTransform::At({0.5f, 0}, {-(width + theme::kGap) / 2, 40},
                                                  {width, theme::kRoundButton}, {0.5f, 0}),
                                "Not now", theme::kSurfaceRaised);
  Localise(later, "ReviewNotNow");
  later.onClick.AddListener([&review] { review.OnClickNotNow(); });
  auto& rate = ButtonWithLabel(card, "OnClickRate",
                               RectTransform::At({0.5f, 0}, {(width + theme::kGap) / 2, 40},
                                                 {width, theme::kRoundButton}, {0.5f, 0}),
                               "Rate", theme::kAccent);
  Localise(rate, "ReviewRate");
  rate.onClick.AddListener([&review] { review.OnClickRate(); });
  review.ReviewPanel = panel;
}

// The share sheet: a card rising from the bottom with what is shared (and the attached picture,
// when there is one) over "Copy link", "E-mail" and "Cancel". A tap on the scrim cancels.
void BuildShareSheet(engine::SceneObject& canvas, ShareSheet& share) {
  const float height = 560;
  auto& panel = Modal(canvas, "SharePanel",
                      RectTransform::At({0.5f, 0}, {0, -theme::kCardRadius},
                                        {750, height + theme::kCardRadius}, {0.5f, 0}),
                      {0, -height});
  auto& scrim = *panel.Child(0);
  scrim.AddComponent<engine::Button>().onClick.AddListener([&share] { share.OnClickCancel(); });
  auto& card = *panel.Child(1);
  Decoration(scrim);
  Name(panel, "Share", "ShareTitle");
  auto& title = Text(card, "Title", RectTransform::At({0, 1}, {48, -40}, {560, 48}, {0, 1}),
                     theme::kTitleSize, theme::kText, TextAlign::MiddleLeft);
  title.bold = true;
  title.SetText("Share");
  Localise(title, "ShareTitle");
  // The subject from the card's start; it narrows beside the picture (ShareSheet).
  share.subjectText =
      Text(card, "Subject", RectTransform::At({0, 1}, {48, -104}, {654, 96}, {0, 1}),
           theme::kSmallSize, theme::kTextMuted, TextAlign::MiddleLeft);
  auto& attachment =
      Panel(card, "Attachment", RectTransform::At({1, 1}, {-48, -104}, {96, 96}, {1, 1}),
            {1, 1, 1, 1}, theme::kEntryRadius);
  attachment.GetComponent<engine::Image>()->preserveAspect = true;
  attachment.SetActive(false);
  share.attachmentImage = attachment.GetComponent<engine::Image>();
  Localise(ButtonWithLabel(card, "OnClickCopyLink", SheetRow(224, 80), "Copy link",
                           theme::kSurfaceRaised, "pictures/copy.png"),
           "ShareCopyLink")
      .onClick.AddListener([&share] { share.OnClickCopyLink(); });
  Localise(
      ButtonWithLabel(card, "OnClickEmail", SheetRow(320, 80), "E-mail", theme::kSurfaceRaised),
      "ShareEmail")
      .onClick.AddListener([&share] { share.OnClickEmail(); });
  Localise(ButtonWithLabel(card, "OnClickCancelShare",
                           RectTransform::At({0.5f, 0}, {0, theme::kCardRadius + 40},
                                             {654, theme::kRoundButton}, {0.5f, 0}),
                           "Cancel", theme::kAccent),
           "ShareCancel")
      .onClick.AddListener([&share] { share.OnClickCancel(); });
  share.SharePanel = panel;
}

}  // namespace scene
