#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>

#include "AppFixture.h"
#include "app/chat/UIManager.h"
#include "app/core/AppServices.h"
#include "app/history/HistoryManager.h"
#include "app/richtext/LinkController.h"
#include "app/settings/LanguageController.h"
#include "app/settings/SettingsManager.h"
#include "engine/console/Console.h"
#include "engine/log/DebugLog.h"
#include "engine/text/TextLayout.h"
#include "engine/widgets/Label.h"
#include "engine/widgets/LabelLayout.h"
#include "platform/fs/AtomicFile.h"
#include "platform/text/ArabicShaper.h"
#include "platform/xml/XmlDocument.h"

namespace {

// Ends in a slash because callers append the file name directly. It names the source tree's own
// documents, so the catalogue test reads those and not the folder a fixture may have given the
// app.
const std::string kLanguages = std::string(TULVOR_SOURCE_DIR) + "/resources/languages/";

// Pairs in a fixed order: a suggestion element at each even index, the role element of the same
// category right after it. The catalogue test walks the array in steps of two, so a new category
// has to be added as such a pair.
const char* const kCatalogue[] = {
    "SuggestionsGeneral",    "RolesGeneral",    "SuggestionsGames",     "RolesGames",
    "SuggestionsEducation",  "RolesEducation",  "SuggestionsAstrology", "RolesAstrology",
    "SuggestionsHealth",     "RolesHealth",     "SuggestionsFood",      "RolesFood",
    "SuggestionsCareer",     "RolesCareer",     "SuggestionsBeauty",    "RolesBeauty",
    "SuggestionsTechnology", "RolesTechnology", "SuggestionsSport",     "RolesSport",
    "SuggestionsTravel",     "RolesTravel",     "SuggestionsFinance",   "RolesFinance"};

// Walks the object and its descendants depth first and adds to whatever the caller's set already
// holds. A tag used by several labels ends up in the set once.
void CollectTags(const engine::SceneObject& object, std::set<std::string>& tags) {
  for (const auto& component : object.Components())
    if (auto* c = dynamic_cast<const LanguageController*>(component.get()))
      tags.insert(c->languageTag);
  for (const auto& child : object.Children()) CollectTags(*child, tags);
}

// The app started with a device language given in settings.conf.
class Localisation : public AppFixture {
 protected:
  void SeedDataFolder() override { WriteDeviceLanguage(deviceLanguage); }
  // Labels write their texts in their scene-start steps, which run when their screen is first
  // shown: the chat screen appears after the login.
  void SetUp() override {
    AppFixture::SetUp();
    Run("wait 4");
  }
  // Repeats the wait from SetUp, because a restarted app goes through its login again before the
  // chat screen's labels have their texts.
  void Restart() {
    AppFixture::Restart();
    Run("wait 4");
  }
  // Replaces the whole settings.conf, so a setting written there earlier is gone. The temporary
  // stream closes at the end of its statement, which means the file is complete before a following
  // Restart reads it.
  void WriteDeviceLanguage(const std::string& culture) {
    std::filesystem::create_directories(dataDir);
    std::ofstream(dataDir + "/settings.conf") << "TULVOR_DEVICE_LANGUAGE=" << culture << "\n";
  }
  // Cuts off the newline that ends the command's output. A line break inside the label's text
  // arrives escaped, so a test that looks for one has to unescape the result first.
  std::string Text(const std::string& name) {
    std::string line = Run("text " + name + "\n");
    return line.substr(0, line.size() - 1);
  }
  std::string deviceLanguage = "de-DE";
};

TEST_F(Localisation, AGermanDeviceGetsTheGermanInterfaceAndSettingsTextsWhenThePanelOpens) {
  EXPECT_EQ(Run("pref AppTextLanguage\n"), "de\n");
  EXPECT_EQ(Text("PlaceholderInputField"), "Frag mich, was du willst ...");
  EXPECT_EQ(Text("Canvas/LoadingPanel/Tagline"), "Dein freundlicher Assistent");
  UIManager::Instance()->SettingPanel->SetActive(true);
  // The panel's labels get their texts only after it has become active, so a frame has to run
  // before they are read.
  Run("frames 1");
  EXPECT_EQ(Text("Canvas/SettingPanel/Card/Title"), "Einstellungen");
  EXPECT_EQ(Text("Canvas/SettingPanel/Card/OnClickCloseSetting/Caption"), "Schließen");
}

// A button's icon sits before its caption as the caption reads in the interface language:
// a German caption longer than the English one never runs under the icon.
TEST_F(Localisation, AButtonsIconStaysBesideItsTranslatedCaption) {
  engine::SceneObject* button = host->runtime().Find("Canvas/SharePanel/Card/OnClickCopyLink");
  ASSERT_NE(button, nullptr);
  host->runtime().Find("Canvas/SharePanel")->SetActive(true);
  Run("frames 2");
  auto* caption = button->FindChild("Caption")->GetComponent<engine::Label>();
  engine::SceneObject* icon = nullptr;
  // Takes the child that is not the caption as the icon. With several such children the last one
  // would win, so the test relies on the button having just these two.
  for (auto& child : button->Children())
    if (child.get() != &caption->gameObject()) icon = child.get();
  ASSERT_NE(icon, nullptr);
  ASSERT_EQ(caption->Text(), "Link kopieren");
  // Both measured from the button's centre: the icon's right edge and the centred text's left.
  const engine::Rect captionRect = caption->gameObject().WorldRect();
  const engine::Rect buttonRect = button->WorldRect();
  // The caption's rectangle can be wider than its text, so the text's edge is found from the
  // rectangle's middle and the measured width. With button and caption both centred at 200 and a
  // text 100 wide, the result is 200 - 50 - 200 = -50, and an icon ending at -54 passes.
  const float textLeft = captionRect.x + captionRect.width / 2 -
                         engine::TextWidth(caption->Text(), caption->fontSize, caption->bold) / 2 -
                         (buttonRect.x + buttonRect.width / 2);
  const engine::Rect iconRect = icon->WorldRect();
  const float iconRight = iconRect.x + iconRect.width - (buttonRect.x + buttonRect.width / 2);
  EXPECT_LE(iconRight, textLeft) << "icon ends at " << iconRight << ", text starts at " << textLeft;
}

// SetUp has already started the app in German, so the stored preference is "de" when the first
// restart happens. The test shows that the device's language replaces it each time, and that zh-CN
// falls back to English.
TEST_F(Localisation, TheInterfaceLanguageFollowsTheDeviceAtEveryStart) {
  WriteDeviceLanguage("zh-CN");
  Restart();
  EXPECT_EQ(Run("pref AppTextLanguage\n"), "en\n");
  EXPECT_EQ(Text("PlaceholderInputField"), "Ask me anything...");
  WriteDeviceLanguage("fr-FR");
  Restart();
  EXPECT_EQ(Run("pref AppTextLanguage\n"), "fr\n");
  WriteDeviceLanguage("de-DE");
  Restart();
  EXPECT_EQ(Run("pref AppTextLanguage\n"), "de\n");
  // The preference and the parsed document are separate state; this checks that the document was
  // reloaded along with the preference.
  EXPECT_EQ(SettingsManager::languageDocument->InnerText("SettingsTitle"), "Einstellungen");
}

TEST_F(Localisation, EverySceneTagAndCatalogueElementIsInAllNineDocuments) {
  std::set<std::string> tags;
  CollectTags(host->runtime().SceneRoot(), tags);
  // Guards the loops below: if the walk found no tags, the check for lacking ones would pass
  // without testing anything.
  ASSERT_GE(tags.size(), 15u);
  // English comes first in LANGUAGES; the others are held to its counts.
  std::map<std::string, std::pair<size_t, size_t>> englishCounts;
  for (const char* code : SettingsManager::LANGUAGES) {
    std::string text;
    ASSERT_TRUE(platform::ReadWholeFile(kLanguages + "Language_" + code + ".xml", text)) << code;
    platform::XmlDocument doc;
    std::string error;
    ASSERT_TRUE(doc.Parse(text, &error)) << code << ": " << error;
    for (const auto& tag : tags)
      EXPECT_FALSE(doc.InnerText(tag).value_or("").empty()) << code << " lacks " << tag;
    // Handles one category per round: e = 0 compares SuggestionsGeneral with RolesGeneral, e = 2
    // SuggestionsGames with RolesGames.
    for (size_t e = 0; e < std::size(kCatalogue); e += 2) {
      auto suggestions = doc.ChildElementTexts(kCatalogue[e]);
      auto roles = doc.ChildElementTexts(kCatalogue[e + 1]);
      ASSERT_TRUE(suggestions.has_value()) << code << " lacks " << kCatalogue[e];
      ASSERT_TRUE(roles.has_value()) << code << " lacks " << kCatalogue[e + 1];
      EXPECT_GE(suggestions->size(), 6u) << code << " " << kCatalogue[e];
      // There may be more roles than suggestions but not fewer: with 6 suggestions, 5 roles fail
      // while 6 or 7 pass. The exact number is then held to the English one.
      EXPECT_GE(roles->size(), suggestions->size()) << code << " " << kCatalogue[e + 1];
      // Every language offers the same suggestions: as many in each category as English.
      auto& counts = englishCounts[kCatalogue[e]];
      // The lookup above creates {0, 0} for a new category. A language that ran before English
      // would be compared with that and fail.
      if (std::string(code) == "en")
        counts = {suggestions->size(), roles->size()};
      else
        EXPECT_EQ(std::make_pair(suggestions->size(), roles->size()), counts)
            << code << " " << kCatalogue[e];
      // Every child node is an entry: nothing but elements, none empty or padded.
      EXPECT_EQ(doc.ChildTexts(kCatalogue[e])->size(), suggestions->size()) << code;
      EXPECT_EQ(doc.ChildTexts(kCatalogue[e + 1])->size(), roles->size()) << code;
      for (const auto* list : {&*suggestions, &*roles})
        for (const auto& entry : *list) {
          EXPECT_FALSE(entry.empty()) << code << " " << kCatalogue[e];
          // Whitespace inside an entry is allowed, at either end it is not. "Hi there" has its
          // only blank at 2, which is neither 0 nor the last index 7; " Hi" fails because its
          // first blank is at 0. An entry without blanks gives npos twice and passes.
          EXPECT_TRUE(entry.find_first_of(" \t\n\r") != 0 &&
                      entry.find_last_of(" \t\n\r") != entry.size() - 1)
              << code << " pads '" << entry << "'";
        }
    }
    // Equal counts would not reveal an entry left untranslated, so each Arabic one must contain at
    // least one Arabic letter.
    if (std::string(code) == "ar") {
      for (const char* element : kCatalogue)
        for (const auto& entry :
             doc.ChildElementTexts(element).value_or(std::vector<std::string>{}))
          EXPECT_TRUE(platform::ArabicShaper::HasArabicLetters(std::string_view(entry))) << entry;
    }
  }
}

// A resource folder whose German document is missing, empty or malformed.
struct BrokenDocument {
  // Also becomes the last part of the test's name, where GoogleTest accepts only letters, digits
  // and underscores.
  std::string name;
  // No value means the German file is not written at all, whereas an empty string writes a file of
  // zero bytes.
  std::optional<std::string> content;
};
// GoogleTest finds this by argument lookup and prints the case's name in its messages instead of
// the struct's raw bytes.
void PrintTo(const BrokenDocument& b, std::ostream* os) { *os << b.name; }

class BrokenLanguageDocument : public Localisation,
                               public ::testing::WithParamInterface<BrokenDocument> {
 protected:
  // Gives the app a resource folder of its own beside the data folder. English is copied in
  // because it is the language to fall back on; German is written only if the case has content for
  // it.
  void TuneOptions(AppOptions& options) override {
    resources = dataDir + "-resources";
    std::filesystem::create_directories(resources + "/languages");
    std::filesystem::copy_file(kLanguages + "Language_en.xml",
                               resources + "/languages/Language_en.xml",
                               std::filesystem::copy_options::overwrite_existing);
    if (GetParam().content)
      std::ofstream(resources + "/languages/Language_de.xml") << *GetParam().content;
    options.resourceDir = resources;
    // Capturing begins here, while the options are still being set, so that messages logged as the
    // app loads its language are among those counted.
    capture = std::make_unique<engine::DebugLog::Capture>();
  }
  // The base teardown comes first, so the folder the app was pointed at is deleted last.
  void TearDown() override {
    Localisation::TearDown();
    std::filesystem::remove_all(resources);
  }
  std::string resources;
  std::unique_ptr<engine::DebugLog::Capture> capture;
};

TEST_P(BrokenLanguageDocument, StartsInEnglishWithOneLogLine) {
  EXPECT_EQ(Text("PlaceholderInputField"), "Ask me anything...");
  EXPECT_EQ(Text("Canvas/LoadingPanel/Tagline"), "Your friendly assistant");
  int lines = 0;
  // Counts the messages that name any language document. Exactly one may appear and it must be
  // about German: a second report of the same failure, or a complaint about the English document,
  // fails the test.
  for (const auto& message : capture->Messages())
    if (message.find("Language_") != std::string::npos) {
      ++lines;
      EXPECT_NE(message.find("Language_de"), std::string::npos) << message;
    }
  EXPECT_EQ(lines, 1);
}

INSTANTIATE_TEST_SUITE_P(
    Documents, BrokenLanguageDocument,
    ::testing::Values(BrokenDocument{"Missing", std::nullopt}, BrokenDocument{"Empty", ""},
                      BrokenDocument{"Malformed", "<Language><AskPlaceholder>x</Language>"}),
    [](const auto& info) { return info.param.name; });

// Overrides the seeding hook itself, so the deviceLanguage member keeps its German value and plays
// no part here.
class ArabicInterface : public Localisation {
 protected:
  void SeedDataFolder() override { WriteDeviceLanguage("ar-SA"); }
};

TEST_F(ArabicInterface, LabelsAreShapedAndLongOnesReadFromTheTopRight) {
  EXPECT_EQ(Run("pref AppTextLanguage\n"), "ar\n");
  std::string placeholder = Text("PlaceholderInputField");
  EXPECT_TRUE(platform::ArabicShaper::HasPresentationForms(std::string_view(placeholder)));
  // The expected value comes from the shaper itself, so this proves that the label was shaped in
  // this way, not that the shaping is correct.
  EXPECT_EQ(placeholder,
            platform::ArabicShaper::Shape(std::string("اسألني عن أي شيء..."), false, true));
  // The no-connection message takes two lines; the first holds the beginning of the text.
  UIManager::Instance()->NoConnectionPanel->SetActive(true);
  Run("frames 1");
  std::string message = engine::Console::Unescape(Text("Canvas/NoConnectionPanel/Card/Message"));
  ASSERT_NE(message.find('\n'), std::string::npos) << message;
  std::string first = message.substr(0, message.find('\n'));
  // Shaped text is held in visual order, left to right, so a line's first word stands at the end
  // of its string: words 1 2 3 are held as 3 2 1. The message's opening word is therefore looked
  // for as the suffix of the first line.
  std::string opening = platform::ArabicShaper::Shape(std::string("يحتاج"), false, true);
  EXPECT_EQ(first.substr(first.size() - opening.size()), opening);
}

}  // namespace

namespace {

TEST_F(ArabicInterface, TheShapedLegalLineKeepsItsTwoLinks) {
  UIManager::Instance()->SettingPanel->SetActive(true);
  Run("frames 2");
  auto* legal = host->runtime().Find("Canvas/SettingPanel/Card/LegalLine");
  ASSERT_NE(legal, nullptr);
  const std::string text = legal->GetComponent<engine::RichTextLabel>()->Text();
  EXPECT_TRUE(platform::ArabicShaper::HasPresentationForms(std::string_view(text)));
  EXPECT_NE(text.find("<link=privacy>"), std::string::npos);
  // Both links have areas (a link broken over two lines has one on each).
  auto* links = legal->GetComponent<LinkController>();
  // Collects link numbers rather than counting areas, so a link that is broken over two lines
  // still counts once.
  std::set<int> linked;
  for (auto& area : links->linkObjects) linked.insert(area->linkIndex);
  EXPECT_EQ(linked, (std::set<int>{0, 1}));
  for (auto& area : links->linkObjects)
    if (area->linkIndex == 0) {
      // One area is enough, since each area with this index belongs to the same link.
      Run("click " + area->gameObject().name);
      break;
    }
  EXPECT_EQ(Run("opened\n"), AppServices::Current().config.privacyPolicyPage + "\n");
}

TEST_F(ArabicInterface, TheInputFieldKeepsWhatWasTypedThroughEndEdits) {
  const std::string typed = "سؤال عن 2024 (مثال)";
  Run("set inputText " + typed);
  // Ended twice because a step that altered the text might do so only when run on its own result.
  UIManager::Instance()->OnInpuTextEndEdit();
  UIManager::Instance()->OnInpuTextEndEdit();
  EXPECT_EQ(UIManager::Instance()->inputText->Text(), typed);
  // The counter counts characters, not bytes: the text has 10 Arabic letters and 9 others, which
  // makes 19, while its UTF-8 form takes 29 bytes.
  EXPECT_EQ(Run("text CharCounter\n"), "19/940\n");
}

class ArabicAnswer : public ArabicInterface {
 protected:
  // The client is connected after the base SetUp, once the app is running.
  void SetUp() override {
    ArabicInterface::SetUp();
    ConnectClient();
    Run("wait 2");
  }
  // Asks a question that `reply` answers and waits until the answer has ended.
  bool Ask(const server::ChatReply& reply) {
    standIn.Endpoint().SetReply(reply);
    Run("set inputText \u0633\u0624\u0627\u0644\nclick sendMessageButton\n");
    // Sending turns the button off and the end of the request turns it on again. That also happens
    // after a failed stream, so true means the request has ended, not that it succeeded.
    return RunUntil([] { return UIManager::Instance()->sendMessageButton->interactable; });
  }
};

TEST_F(ArabicAnswer, TheLabelShowsItShapedWhileFilesRequestsAndClipboardKeepTheLogicalText) {
  const std::string answer =
      "مرحبا بك في تطبيق المساعد الذكي، رقم الطلب 2024 (جاهز) الآن.\nسطر ثان";
  server::ChatReply reply;
  reply.text = answer;
  reply.chunkCount = 6;
  standIn.Endpoint().SetReply(reply);
  Run("set inputText سؤال\nclick sendMessageButton\n");
  ASSERT_TRUE(RunUntil([] { return UIManager::Instance()->sendMessageButton->interactable; }));

  const std::string shown = UIManager::Instance()->responseText->Text();
  EXPECT_TRUE(platform::ArabicShaper::HasPresentationForms(std::string_view(shown)));
  EXPECT_NE(shown.find(" \n "), std::string::npos) << "wrapped into lines";
  // The label holds 2024 in Arabic-Indic digits, still in the order 2, 0, 2, 4; simply reversing
  // the line would have given 4202.
  EXPECT_NE(shown.find("\u0662\u0660\u0662\u0664"), std::string::npos) << "digits in order";
  // The conversation, its file and the clipboard hold the answer as it was written.
  EXPECT_EQ(StreamResponse::Instance()->messages->back().Content, answer);
  std::string stored;
  ASSERT_TRUE(platform::ReadWholeFile(HistoryManager::Instance()->sessionFilePath, stored));
  EXPECT_NE(stored.find("2024 (جاهز)"), std::string::npos);
  // EF BB begins the UTF-8 form of U+FEC0 to U+FEFF, where the shaped forms of letters such as lam
  // and meem lie. The answer contains both letters, so a shaped copy in the file would be noticed.
  EXPECT_EQ(stored.find("\xEF\xBB"), std::string::npos) << "no presentation forms stored";
  Run("click OnClickCopy");
  EXPECT_EQ(host->runtime().services.clipboard->GetText(), answer);
  // The next request carries it back as it was written.
  Run("set inputText شكرا\nclick sendMessageButton\n");
  ASSERT_TRUE(RunUntil([] { return UIManager::Instance()->sendMessageButton->interactable; }));
  auto calls = standIn.Endpoint().Calls();
  ASSERT_GE(calls.size(), 2u);
  bool carried = false;
  // Looks through all messages of the last request, so the test does not depend on where in the
  // list the earlier answer stands.
  for (const auto& m : calls.back().messages) carried |= m.Content == answer;
  EXPECT_TRUE(carried);
}

// The answer label holds the shaped lines and draws the answer's Markdown, as the English
// interface does; a new width packs the held lines again, beginning with the answer's start.
TEST_F(ArabicAnswer, TheAnswerIsDrawnAsMarkdownAndPackedAgainForANewWidth) {
  const std::string answer =
      "## \u0639\u0646\u0648\u0627\u0646 \u0627\u0644\u062c\u0648\u0627\u0628\n\n"
      "- **\u0627\u0644\u0623\u0648\u0644** \u0647\u0646\u0627 \u0648\u0647\u0646\u0627\u0643\n"
      "- \u0627\u0644\u062b\u0627\u0646\u064a\n\n"
      "| \u0627\u0644\u0627\u0633\u0645 | \u0627\u0644\u0639\u0645\u0631 |\n|---|---|\n"
      "| \u0623\u062d\u0645\u062f | 30 |\n\n"
      "```\nprint(1)\n```\n\n"
      "\u0627\u0642\u0631\u0623 [\u0627\u0644\u0631\u0627\u0628\u0637](https://example.org) "
      "\u062b\u0645 \u0627\u0643\u062a\u0628 \u0644\u0646\u0627 \u0631\u0623\u064a\u0643 "
      "\u0641\u064a \u0647\u0630\u0627 \u0627\u0644\u062a\u0637\u0628\u064a\u0642 "
      "\u0627\u0644\u062c\u062f\u064a\u062f \u0627\u0644\u0630\u064a \u064a\u0633\u0627\u0639\u062f"
      " \u0627\u0644\u0646\u0627\u0633 \u0643\u0644 \u064a\u0648\u0645 2024";
  server::ChatReply reply;
  reply.text = answer;
  reply.chunkCount = 5;
  ASSERT_TRUE(Ask(reply));
  auto* label = UIManager::Instance()->responseText.Get();
  ASSERT_TRUE(label->RendersMarkdown());
  EXPECT_EQ(label->LogicalText(), answer);
  // Kept for comparison with the text after the canvas has been widened.
  const std::string held = label->Text();
  EXPECT_TRUE(platform::ArabicShaper::HasPresentationForms(std::string_view(held)));

  auto drawn = engine::RenderLabel(*label);
  ASSERT_TRUE(drawn);
  std::string pieces;
  bool linked = false, code = false;
  for (const auto& piece : drawn->pieces) {
    // The bar after each piece keeps neighbours from joining into a false match: "20" and "24"
    // become "20|24|", so the search for 2024 below succeeds only if one piece holds all four
    // digits.
    pieces += piece.text + "|";
    linked |= piece.link >= 0;
    code |= piece.text == "print(1)";
  }
  for (const char* raw : {"**", "##", "```", "|---"})
    EXPECT_EQ(pieces.find(raw), std::string::npos) << raw << " drawn in " << pieces;
  EXPECT_TRUE(linked);
  EXPECT_TRUE(code) << "code left to right, as written";
  // Digits as the model wrote them where the answer is drawn, and the same in the conversation
  // view of the stored conversation.
  EXPECT_NE(pieces.find("2024"), std::string::npos);
  Run("click HistoryEntry(Clone)\nframes 2");
  std::string viewPieces;
  // Picks out the bubble by its logical text, since its held text is shaped. If none matches,
  // viewPieces stays empty and the search for 2024 fails, so the check for absent Arabic-Indic
  // digits cannot pass on its own.
  for (auto& bubble : UIManager::Instance()->HistoryMessageParent->Children())
    if (auto* text = bubble->GetComponentInChildren<engine::RichTextLabel>();
        text && text->RendersMarkdown() && text->LogicalText() == answer)
      if (auto view = engine::RenderLabel(*text))
        for (const auto& piece : view->pieces) viewPieces += piece.text + "|";
  EXPECT_NE(viewPieces.find("2024"), std::string::npos) << viewPieces;
  EXPECT_EQ(viewPieces.find("\u0662\u0660\u0662\u0664"), std::string::npos);
  Run("click OnClickCloseHistory\nframes 2");

  // A wider window: the held lines are packed again for the new width, the first of them
  // still the answer's beginning.
  const engine::Vec2 canvas = host->runtime().CanvasSize();
  host->runtime().SetCanvasSize({canvas.x * 2.5f, canvas.y});
  Run("frames 2");
  const std::string wider = label->Text();
  EXPECT_NE(wider, held);
  EXPECT_EQ(label->LogicalText(), answer);
  // Packs the same answer directly at the current width. An unchanged text shows that the app had
  // already packed it for the new width by itself.
  StreamResponse::SetAndWrapArabicText(*label, answer, true);
  EXPECT_EQ(label->Text(), wider) << "packed for the width the label has now";
  // Without a line break find gives npos, and the whole text is returned.
  auto firstLine = [](const std::string& text) { return text.substr(0, text.find('\n')); };
  EXPECT_EQ(firstLine(wider), firstLine(held)) << "the heading stays first";
  host->runtime().SetCanvasSize(canvas);
}

// What arrived of a stream that was cut stays on screen shaped; Copy takes it as written.
TEST_F(ArabicAnswer, CopyAfterACutAnswerGivesTheTextAsWritten) {
  server::ChatReply reply;
  reply.chunks = {"\u0645\u0631\u062d\u0628\u0627 ", "\u0628\u0643 (2024) ",
                  "\u0641\u064a \u0627\u0644\u062a\u0637\u0628\u064a\u0642", " never"};
  reply.failure = server::ChatReply::Failure::CutStream;
  // The first three chunks arrive and the fourth, " never", does not, so the clipboard is expected
  // to hold exactly those three joined.
  reply.failAfter = 3;
  ASSERT_TRUE(Ask(reply));
  ASSERT_TRUE(UIManager::Instance()->failureNotice->ActiveSelf());
  const std::string shown = UIManager::Instance()->responseText->Text();
  ASSERT_TRUE(platform::ArabicShaper::HasPresentationForms(std::string_view(shown)));
  Run("click OnClickCopy");
  EXPECT_EQ(host->runtime().services.clipboard->GetText(),
            "\u0645\u0631\u062d\u0628\u0627 \u0628\u0643 (2024) \u0641\u064a "
            "\u0627\u0644\u062a\u0637\u0628\u064a\u0642");
}

// Shaping depends on the answer's own text and not on the interface language alone: without Arabic
// letters the label holds the reply unchanged, neither reordered nor wrapped.
TEST_F(ArabicAnswer, AnEnglishAnswerInTheArabicInterfaceIsLeftAsWritten) {
  server::ChatReply reply;
  reply.text = "Plain English answer, with code: x = 1;";
  standIn.Endpoint().SetReply(reply);
  Run("set inputText hi\nclick sendMessageButton\n");
  ASSERT_TRUE(RunUntil([] { return UIManager::Instance()->sendMessageButton->interactable; }));
  EXPECT_EQ(UIManager::Instance()->responseText->Text(), reply.text);
}

}  // namespace
