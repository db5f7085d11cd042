#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "AppFixture.h"
#include "app/chat/StreamResponse.h"
#include "app/chat/UIManager.h"
#include "app/core/Services.h"
#include "app/history/HistoryManager.h"
#include "app/prompts/AIModel.h"
#include "app/prompts/Suggestion.h"
#include "app/prompts/SuggestionButton.h"
#include "app/settings/SettingsManager.h"
#include "engine/console/Console.h"
#include "engine/log/DebugLog.h"
#include "engine/widgets/Animator.h"
#include "platform/fs/AtomicFile.h"
#include "platform/json/ConversationJson.h"
#include "platform/text/ArabicShaper.h"
#include "platform/xml/XmlDocument.h"

namespace {

using server::ChatReply;

const std::string kLanguages = std::string(TULVOR_SOURCE_DIR) + "/resources/languages/";
const std::string kPages = "Canvas/ChatPanel/CategoriesPanel/SuggestionBaseParent/";
// The order is that of the pages under SuggestionBaseParent, and each name also ends the
// document's element names: "Games" belongs to SuggestionsGames and RolesGames.
const char* const kNames[] = {"General", "Games",  "Education",  "Astrology", "Health", "Food",
                              "Career",  "Beauty", "Technology", "Sport",     "Travel", "Finance"};

// Uses EXPECT because a function that returns a value cannot contain ASSERT. A missing element
// gives an empty list.
std::vector<std::string> Entries(const std::string& code, const std::string& element) {
  std::string text;
  EXPECT_TRUE(platform::ReadWholeFile(kLanguages + "Language_" + code + ".xml", text));
  platform::XmlDocument doc;
  EXPECT_TRUE(doc.Parse(text));
  return doc.ChildElementTexts(element).value_or(std::vector<std::string>{});
}

// The app with a device language, after the login and the start-up routine, so that the
// category panel is open and taps reach the screen.
class Prompts : public AppFixture {
 protected:
  // The language has to be in the settings file before the app starts. Culture is virtual, so a
  // derived fixture changes the language by overriding that alone.
  void SeedDataFolder() override {
    std::filesystem::create_directories(dataDir);
    std::ofstream(dataDir + "/settings.conf") << "TULVOR_DEVICE_LANGUAGE=" << Culture() << "\n";
  }
  virtual std::string Culture() { return "en-US"; }
  void SetUp() override {
    AppFixture::SetUp();
    ConnectClient();
    Run("wait 5");
  }

  StreamResponse& Engine() { return *StreamResponse::Instance(); }
  UIManager& Ui() { return *UIManager::Instance(); }
  engine::SceneObject* Page(const std::string& name) { return host->runtime().Find(kPages + name); }
  // "#i" addresses a child by its position, counted from 0, because suggestion buttons are told
  // apart by order rather than by name.
  engine::SceneObject* SuggestionAt(const std::string& page, int i) {
    return host->runtime().Find(kPages + page + "/Scroll/Buttons/#" + std::to_string(i));
  }
  // Cuts the newline that ends a command's output. For an empty output size() - 1 wraps around to
  // the largest value, and substr then returns an empty string.
  std::string Line(const std::string& command) {
    std::string line = Run(command + "\n");
    return line.substr(0, line.size() - 1);
  }
  // The result of Tap is asserted too, so a button that refuses the tap fails here rather than in
  // some later check.
  void Tap(engine::SceneObject* object) {
    ASSERT_NE(object, nullptr);
    ASSERT_TRUE(object->GetComponent<engine::Button>()->Tap());
  }
  // Reads the log afresh on each call, so a test can look at its last line after each step. No log
  // yet gives an empty list.
  std::vector<std::string> AnalyticsLines() {
    std::ifstream in(dataDir + "/analytics.log");
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
  // Every stored conversation, by file name.
  std::map<std::string, std::vector<ChatMessage>> Files() {
    std::map<std::string, std::vector<ChatMessage>> files;
    const auto folder = std::filesystem::path(dataDir) / "ChatSessions";
    // directory_iterator throws on a missing folder, so a data folder without conversations is
    // answered with an empty map.
    if (!std::filesystem::exists(folder)) return files;
    for (const auto& file : std::filesystem::directory_iterator(folder)) {
      std::string text;
      platform::ReadWholeFile(file.path().string(), text);
      // A file that cannot be decoded stays in the map with an empty list, so it still counts and
      // shows up as a difference.
      files[file.path().filename().string()] =
          platform::DecodeConversation(text).value_or(std::vector<ChatMessage>{});
    }
    return files;
  }
  // There is no check here: i has to be the position of an existing child that carries an AIModel.
  AIModel& Card(int i) { return *Ui().ModelParent->Child(i)->GetComponent<AIModel>(); }
};

TEST_F(Prompts, TwelvePagesFromTheDocumentWithOnlyGeneralShownAlsoAfterAReload) {
  for (int load = 0; load < 2; ++load) {
    SCOPED_TRACE(load);
    // Looked up again in each round, because pointers taken before ReloadScene must not be used
    // after it.
    auto* pages = Ui().SuggestionBaseParent.Get();
    ASSERT_EQ(pages->ChildCount(), 12);
    for (int i = 0; i < 12; ++i) {
      engine::SceneObject& page = *pages->Child(i);
      EXPECT_EQ(page.name, kNames[i]);
      EXPECT_EQ(page.ActiveSelf(), i == 0) << page.name;
      auto suggestions = Entries("en", std::string("Suggestions") + kNames[i]);
      auto roles = Entries("en", std::string("Roles") + kNames[i]);
      // The first child of the page's first child, which is the Scroll/Buttons node that
      // SuggestionAt reaches by path.
      engine::SceneObject& buttons = *page.Child(0)->Child(0);
      // Asserted because the count bounds the index into suggestions below. Suggestions and roles
      // are paired purely by position.
      ASSERT_EQ(buttons.ChildCount(), static_cast<int>(suggestions.size())) << page.name;
      for (int b = 0; b < buttons.ChildCount(); ++b) {
        auto* button = buttons.Child(b)->GetComponent<SuggestionButton>();
        EXPECT_EQ(button->suggestion->Text(), suggestions[b]);
        EXPECT_EQ(button->Role, roles[b]);
      }
    }
    EXPECT_EQ(Ui().lastSuggestionBase.Get(), pages->Child(0));
    host->runtime().ReloadScene();
    // A reloaded scene goes through login and start-up again, so the waits of the set-up are
    // repeated before the next round looks at the pages.
    ASSERT_TRUE(RunUntil([] { return PlayfabController::Instance()->isLoggedIn; }));
    Run("wait 5");
  }
}

TEST_F(Prompts, AnIdleSuggestionBeginsANewConversationWithItsRoleAlone) {
  Reply("First answer");
  Ask("Hello there");
  // Taken before the tap, so that the earlier conversation can be compared message by message
  // afterwards.
  const auto before = Files();
  ASSERT_EQ(before.size(), 1u);
  auto* button = SuggestionAt("General", 2)->GetComponent<SuggestionButton>();
  const std::string suggestion = button->suggestion->Text();
  const std::string role = button->Role;
  // The answer has to be set before the tap, because an idle suggestion sends at once.
  Reply("Suggested answer");
  // Sending the question above closed the panel, so it is opened again for the tap.
  Run("click OnClickCategory");
  Tap(SuggestionAt("General", 2));
  EXPECT_EQ(Line("active CategoriesPanel"), "0");
  ASSERT_TRUE(RunUntil([&] { return SendReady(); }));

  auto calls = standIn.Endpoint().Calls();
  ASSERT_EQ(calls.size(), 2u);
  // The request carries the role alone, with neither the suggestion's text nor anything of the
  // earlier conversation.
  EXPECT_EQ(calls[1].messages, (std::vector<ChatMessage>{{"system", role}}));
  // The suggestion's text serves as the title of the first history entry, although no stored
  // message contains it.
  EXPECT_EQ(Ui().HistoryParent->Child(0)->Child(0)->GetComponent<engine::RichTextLabel>()->Text(),
            "<c=Copy>" + suggestion);
  auto after = Files();
  ASSERT_EQ(after.size(), 2u);
  for (const auto& [name, messages] : after) {
    if (before.count(name)) {
      EXPECT_EQ(messages, before.at(name)) << "the earlier conversation is left as it was";
    } else {
      EXPECT_EQ(messages,
                (std::vector<ChatMessage>{{"system", role}, {"assistant", "Suggested answer"}}));
    }
  }
  // The tap's two events, then the send's own event naming the persona.
  auto lines = AnalyticsLines();
  ASSERT_GE(lines.size(), 3u);
  // Only the end of a line is compared, since the event name stands last. The size check keeps the
  // start position from wrapping below zero on a short line.
  auto ends = [](const std::string& line, const std::string& name) {
    return line.size() >= name.size() &&
           line.compare(line.size() - name.size(), name.size(), name) == 0;
  };
  EXPECT_TRUE(ends(lines[lines.size() - 3], " General")) << lines[lines.size() - 3];
  // The event name is the page, a "q", the page again and the button's position, so button 2 of
  // General gives "GeneralqGeneral2".
  EXPECT_TRUE(ends(lines[lines.size() - 2], " GeneralqGeneral2")) << lines[lines.size() - 2];
  EXPECT_TRUE(ends(lines.back(), " TulvorAssistant")) << lines.back();
}

TEST_F(Prompts, ASuggestionWhileAnAnswerStreamsOnlyPreparesTheNextQuestion) {
  Reply("a long streaming answer that takes its time", 8, 40);
  Run("set inputText Tell me a story\nclick sendMessageButton\n");
  // Waiting for the first visible text makes sure the tap falls inside the running answer.
  ASSERT_TRUE(RunUntil([&] { return !Ui().responseText->Text().empty(); }));
  auto* button = SuggestionAt("General", 1)->GetComponent<SuggestionButton>();
  Run("click OnClickCategory");
  Tap(SuggestionAt("General", 1));
  EXPECT_EQ(Line("text inputText"), button->suggestion->Text());
  EXPECT_EQ(Line("active CategoriesPanel"), "0");
  ASSERT_TRUE(RunUntil([&] { return SendReady(); }));
  // Still the one call of the story: the suggestion filled the field without sending, and the
  // answer below arrived whole.
  EXPECT_EQ(standIn.Endpoint().Calls().size(), 1u);
  EXPECT_EQ(Engine().messages->back().Content, "a long streaming answer that takes its time");
  // The next new conversation begins with the suggestion's role.
  Run("click OnClickNewChat");
  Reply("ok");
  Ask("Next one");
  EXPECT_EQ(standIn.Endpoint().Calls().back().messages.front(),
            (ChatMessage{"system", button->Role}));
}

TEST_F(Prompts, ThePickerOpensOnceClosesAfterHalfASecondAndSwitchesPages) {
  auto* animator = Ui().CategoriesPanel->GetComponent<engine::Animator>();
  ASSERT_EQ(Line("active CategoriesPanel"), "1");
  // The open panel may have played already, so later counts are taken relative to this one.
  const int plays = animator->PlayCount();
  Ui().OnClickCategory();
  EXPECT_EQ(animator->PlayCount(), plays) << "an open panel is left as it is";

  Tap(host->runtime().Find("Canvas/ChatPanel/CategoriesPanel/CategoryRow/CategoryButtons/Games"));
  EXPECT_FALSE(Page("General")->ActiveSelf());
  EXPECT_TRUE(Page("Games")->ActiveSelf());
  EXPECT_EQ(Ui().lastSuggestionBase.Get(), Page("Games"));
  // The page shown, tapped again, stays shown.
  Tap(host->runtime().Find("Canvas/ChatPanel/CategoriesPanel/CategoryRow/CategoryButtons/Games"));
  EXPECT_TRUE(Page("Games")->ActiveSelf());
  // A selected object that is no category button changes nothing.
  host->runtime().selectedObject = engine::Ref<engine::SceneObject>(*Ui().ChatPanel);
  // The handler takes its category from the runtime's selected object, so it is called directly
  // with a selection that is no category, then with none at all.
  Ui().OnClickCategoryButton();
  host->runtime().selectedObject.Reset();
  Ui().OnClickCategoryButton();
  EXPECT_TRUE(Page("Games")->ActiveSelf());

  // The waits of 0.45 and then 0.1 check both sides of the half second: the panel is still open at
  // 0.45 and closed by 0.55.
  Run("click OnClickCloseCategories\nwait 0.45");
  EXPECT_EQ(Line("active CategoriesPanel"), "1");
  Run("wait 0.1");
  EXPECT_EQ(Line("active CategoriesPanel"), "0");
  Run("click OnClickCategory");
  EXPECT_EQ(Line("active CategoriesPanel"), "1");
  // Closing and reopening together add exactly one play.
  EXPECT_EQ(animator->PlayCount(), plays + 1);
  EXPECT_TRUE(Page("Games")->ActiveSelf()) << "the choice survives closing and reopening";
}

// The picker lies over the answer card, whatever the window's layout does with the card.
TEST_F(Prompts, ThePickerCoversTheAnswerCard) {
  // The layout gets two frames to settle before the rectangles are compared.
  Run("frames 2");
  const engine::RectTransform& panel = Ui().CategoriesPanel->transform;
  const engine::RectTransform& card = Ui().ChatPanel->FindChild("AnswerArea")->transform;
  // Both objects lie under ChatPanel, so their anchors, size and position can be compared directly
  // instead of screen coordinates.
  EXPECT_EQ(panel.anchorMin, card.anchorMin);
  EXPECT_EQ(panel.anchorMax, card.anchorMax);
  EXPECT_EQ(panel.sizeDelta, card.sizeDelta);
  EXPECT_EQ(panel.anchoredPosition, card.anchoredPosition);
}

TEST_F(Prompts, ASuggestionButtonOutsideAPageDoesNothing) {
  // Two levels below the scene root: there is no page three levels up.
  auto& loose = host->runtime()
                    .SceneRoot()
                    .AddChild("Outer")
                    .AddChild("Loose")
                    .AddComponent<SuggestionButton>();
  // In a real page the chain is page, Scroll, Buttons, button. Here it is Outer, then the scene
  // root, then nothing.
  loose.Role = "unused";
  loose.ClickSuggestion();
  Run("frames 2");
  EXPECT_TRUE(standIn.Endpoint().Calls().empty());
  EXPECT_EQ(Line("active CategoriesPanel"), "1");
}

TEST_F(Prompts, ACategoryOutsideTheTwelveBuildsNothing) {
  auto& odd = Ui().ChatPanel->AddChild("Odd");
  // The categories run from 0 to 11, so 12 is the first value past the end. It is set before any
  // frame runs, so it is in place when the page is built.
  odd.AddComponent<Suggestion>().category = static_cast<Suggestion::SuggestionCategory>(12);
  Run("frames 2");
  // The page itself is still added as a thirteenth child; only its list of buttons stays empty.
  ASSERT_EQ(Ui().SuggestionBaseParent->ChildCount(), 13);
  EXPECT_EQ(Ui().SuggestionBaseParent->Child(12)->Child(0)->Child(0)->ChildCount(), 0);
}

// An English document whose catalogue has the faults a hand-edited document can have.
class FaultyCatalogue : public Prompts {
 protected:
  // Edits a copy of the real English document, so everything but the chosen faults stays as
  // shipped, and points the app at that copy before it starts.
  void TuneOptions(AppOptions& options) override {
    resources = dataDir + "-resources";
    std::filesystem::create_directories(resources + "/languages");
    std::string text;
    ASSERT_TRUE(platform::ReadWholeFile(kLanguages + "Language_en.xml", text));
    auto cut = [&](const std::string& element) {
      size_t from = text.find("<" + element + ">");
      size_t to = text.find("</" + element + ">");
      ASSERT_NE(from, std::string::npos);
      // Removes the element with both tags. The closing tag is the name plus three characters,
      // "</" and ">": for RolesGames that is 13 characters from where it begins.
      text.erase(from, to + element.size() + 3 - from);
    };
    // The two General elements are cut to be replaced below; RolesGames and SuggestionsEducation
    // stay missing, so each half of a pair is missing once.
    cut("SuggestionsGeneral");
    cut("RolesGeneral");
    cut("RolesGames");
    cut("SuggestionsEducation");
    // A replacement of length zero is an insertion. The new General has three suggestions but two
    // roles. If the comment or the stray text counted as an entry, the pairing would shift.
    text.replace(text.find("<RolesEducation>"), 0,
                 "<SuggestionsGeneral>\n  <item>one</item>\n  <!-- a note -->\n  stray text\n"
                 "  <item>t<b>w</b>o</item>\n  <item>three</item>\n</SuggestionsGeneral>\n"
                 "<RolesGeneral><item>role one</item><item>role two</item></RolesGeneral>\n");
    std::ofstream(resources + "/languages/Language_en.xml") << text;
    options.resourceDir = resources;
    // Capturing starts before the app does, because the faults are logged while the pages are
    // built.
    capture = std::make_unique<engine::DebugLog::Capture>();
  }
  void TearDown() override {
    // The app is taken down before the folder it reads its resources from is removed.
    Prompts::TearDown();
    std::filesystem::remove_all(resources);
  }
  // Counts messages that contain the fragment; a message with the fragment twice still adds one.
  int LinesAbout(const std::string& fragment) {
    int n = 0;
    for (const auto& message : capture->Messages())
      n += message.find(fragment) != std::string::npos;
    return n;
  }
  std::string resources;
  std::unique_ptr<engine::DebugLog::Capture> capture;
};

TEST_F(FaultyCatalogue, OnlySuggestionsWithARoleBecomeButtonsAndEachFaultLogsOneLine) {
  engine::SceneObject& general = *Page("General")->Child(0)->Child(0);
  // "three" has no role, so only the first two suggestions become buttons. The second also shows
  // that the text around and inside inline markup is joined: "t<b>w</b>o" reads "two".
  ASSERT_EQ(general.ChildCount(), 2);
  EXPECT_EQ(general.Child(1)->GetComponent<SuggestionButton>()->suggestion->Text(), "two");
  EXPECT_EQ(general.Child(1)->GetComponent<SuggestionButton>()->Role, "role two");
  EXPECT_EQ(LinesAbout("RolesGeneral"), 1);
  // A missing element: an empty page and one line.
  EXPECT_EQ(Page("Games")->Child(0)->Child(0)->ChildCount(), 0);
  EXPECT_EQ(LinesAbout("RolesGames"), 1);
  EXPECT_EQ(Page("Education")->Child(0)->Child(0)->ChildCount(), 0);
  EXPECT_EQ(LinesAbout("SuggestionsEducation"), 1);
  // Health was not touched, which shows that a fault stays within its own page.
  EXPECT_GT(Page("Health")->Child(0)->Child(0)->ChildCount(), 0);
}

class ArabicPrompts : public Prompts {
 protected:
  std::string Culture() override { return "ar-SA"; }
};

TEST_F(ArabicPrompts, LabelsAreShapedWhileRolesAndTheFieldKeepTheTextAsWritten) {
  auto suggestions = Entries("ar", "SuggestionsGeneral");
  auto roles = Entries("ar", "RolesGeneral");
  auto* button = SuggestionAt("General", 0)->GetComponent<SuggestionButton>();
  const std::string shown = button->suggestion->Text();
  // Presentation forms are the joined letter shapes used for drawing. They belong in the label
  // only; a field or request holding them would no longer match the text as written.
  EXPECT_TRUE(platform::ArabicShaper::HasPresentationForms(std::string_view(shown)));
  EXPECT_EQ(button->text, suggestions[0]);
  EXPECT_EQ(button->Role, roles[0]);
  // While an answer streams, the field gets the suggestion as written.
  Reply("جواب طويل يأتي ببطء شديد", 8, 40);
  Run("set inputText مرحبا\nclick sendMessageButton\n");
  ASSERT_TRUE(RunUntil([&] { return !Ui().responseText->Text().empty(); }));
  EXPECT_EQ(Line("active CategoriesPanel"), "0") << "a question sent makes way for its answer";
  Run("click OnClickCategory");
  Tap(SuggestionAt("General", 0));
  EXPECT_EQ(Ui().inputText->Text(), suggestions[0]);
  ASSERT_TRUE(RunUntil([&] { return SendReady(); }));
  // Idle, the role reaches the server exactly as the document has it.
  Reply("تم");
  // The tap during the answer closed the panel, so it is opened again, this time directly.
  Ui().CategoriesPanel->SetActive(true);
  Tap(SuggestionAt("General", 0));
  ASSERT_TRUE(RunUntil([&] { return SendReady(); }));
  // The tap begins a new conversation, so the question and answer streamed before are absent from
  // the request.
  EXPECT_EQ(standIn.Endpoint().Calls().back().messages,
            (std::vector<ChatMessage>{{"system", roles[0]}}));
  EXPECT_EQ(SuggestionButton::lastClickedSuggestion, suggestions[0]);
}

class GermanPrompts : public Prompts {
 protected:
  std::string Culture() override { return "de-DE"; }
};

TEST_F(GermanPrompts, PagesShowTheGermanSuggestions) {
  auto suggestions = Entries("de", "SuggestionsSport");
  // Pages keep their English names in the other languages; only the texts inside them change.
  auto* button = SuggestionAt("Sport", 0)->GetComponent<SuggestionButton>();
  EXPECT_EQ(button->suggestion->Text(), suggestions[0]);
  EXPECT_EQ(button->Role, Entries("de", "RolesSport")[0]);
}

TEST_F(Prompts, CardsAreBuiltInOrderWithoutTheCopySuffixAndLandInPlace) {
  ASSERT_EQ(Ui().ModelParent->ChildCount(), static_cast<int>(Ui().ModelList.size()));
  // Other tests tap cards by fixed position, the highest being 3, so a shorter list would break
  // them.
  ASSERT_GE(Ui().ModelList.size(), 6u);
  for (int i = 0; i < Ui().ModelParent->ChildCount(); ++i)
    EXPECT_EQ(Ui().ModelParent->Child(i)->name, Ui().ModelList[i].name);
  EXPECT_EQ(Ui().ModelParent->transform.anchoredPosition.y, 0);
  AIModel& first = Card(0);
  EXPECT_EQ(first.gameObject().name, "Tulvor Assistant");
  EXPECT_EQ(first.Role,
            "You are Tulvor, a friendly and helpful assistant. Answer in the language the user "
            "writes in.");
  EXPECT_FLOAT_EQ(first.Temperature, 0.7f);
  // The chosen card cannot be tapped again and wears the selected frame; the loop below expects
  // the reverse of the others.
  EXPECT_FALSE(first.selectButton->interactable);
  EXPECT_EQ(first.TopFrame->picture, first.SelectedSprite);
  for (int i = 1; i < Ui().ModelParent->ChildCount(); ++i) {
    EXPECT_TRUE(Card(i).selectButton->interactable);
    EXPECT_EQ(Card(i).TopFrame->picture, Card(i).UnSelectedSprite);
    // The chat API accepts temperatures from 0 to 2.
    EXPECT_GE(Card(i).Temperature, 0);
    EXPECT_LE(Card(i).Temperature, 2);
    EXPECT_NE(Card(i).Role, first.Role);
  }
}

TEST_F(Prompts, ChoosingAPersonaPreparesTheNextConversationWithIt) {
  // An earlier conversation has to exist, so that the test can show that choosing a persona leaves
  // it alone.
  Reply("Earlier answer");
  Ask("Earlier question");
  const auto before = Files();
  Run("click ModelsButton");
  EXPECT_EQ(Line("active ModelPanel"), "1");
  EXPECT_NE(AnalyticsLines().back().find("question_page_models_clicked"), std::string::npos);
  AIModel& chosen = Card(1);
  AIModel& first = Card(0);
  Tap(&chosen.selectButton->gameObject());
  EXPECT_EQ(Line("text currentModelText"), "<c=Title>Model: " + chosen.gameObject().name);
  EXPECT_EQ(Ui().responseText->Text(), chosen.InitialText);
  EXPECT_EQ(Line("active RegeneradeCopyButtons"), "0");
  EXPECT_FALSE(chosen.selectButton->interactable);
  EXPECT_EQ(chosen.TopFrame->picture, chosen.SelectedSprite);
  // Both frames of the card chosen before return to the unselected look, and its button becomes
  // usable again.
  EXPECT_EQ(first.TopFrame->picture, chosen.UnSelectedSprite);
  EXPECT_EQ(first.BottomFrame->picture, chosen.UnSelectedSprite);
  EXPECT_TRUE(first.selectButton->interactable);
  EXPECT_EQ(AIModel::lastSelectedAI, 1);
  // The console prints spoken text escaped, so the expected description is escaped in the same way
  // before the search.
  EXPECT_NE(Line("spoken").find(engine::Console::Escape(chosen.ShortDescription)),
            std::string::npos);
  // The new conversation gets its file only when the first question is asked.
  EXPECT_EQ(Files(), before) << "choosing writes no file";

  Run("click OnClickCloseModels\nwait 0.45");
  EXPECT_EQ(Line("active ModelPanel"), "1");
  Run("wait 0.1");
  EXPECT_EQ(Line("active ModelPanel"), "0");

  Reply("Persona answer");
  Ask("A question");
  auto call = standIn.Endpoint().Calls().back();
  // The role and the question only: nothing of the earlier conversation goes along.
  ASSERT_EQ(call.messages.size(), 2u);
  EXPECT_EQ(call.messages[0], (ChatMessage{"system", chosen.Role}));
  // Asserted before the optional is dereferenced. The tolerance absorbs the precision of a float,
  // which holds 0.7 as about 0.69999999.
  ASSERT_TRUE(call.temperature.has_value());
  EXPECT_NEAR(*call.temperature, chosen.Temperature, 1e-6);
  auto after = Files();
  EXPECT_EQ(after.size(), 2u);
  for (const auto& [name, messages] : before) EXPECT_EQ(after.at(name), messages);
}

TEST_F(Prompts, ChoosingAPersonaWhileAnAnswerStreamsStopsItIntoItsOwnConversation) {
  Reply("a streaming answer that is still arriving when the persona changes", 12, 40);
  Run("set inputText Keep going\nclick sendMessageButton\n");
  // Waits until part of the answer has arrived, so that there is something to keep when it is
  // stopped.
  ASSERT_TRUE(RunUntil([&] { return !Engine().AIMessage.empty(); }));
  Ui().ModelPanel->SetActive(true);
  Tap(&Card(2).selectButton->gameObject());
  // Checked without waiting: the choice itself ends the request, before another frame runs.
  EXPECT_TRUE(SendReady());
  EXPECT_EQ(Line("active sendMessageButton"), "1");
  EXPECT_EQ(Ui().responseText->Text(), Card(2).InitialText);
  EXPECT_TRUE(Engine().messages->empty());
  // Leaves time for the rest of the answer, which would overwrite the persona's greeting if the
  // stream were still connected.
  Run("wait 1");
  EXPECT_EQ(Ui().responseText->Text(), Card(2).InitialText) << "nothing of the old stream arrives";
  auto files = Files();
  ASSERT_EQ(files.size(), 1u);
  const auto& kept = files.begin()->second;
  ASSERT_EQ(kept.size(), 3u);
  EXPECT_EQ(kept[1], (ChatMessage{"user", "Keep going"}));
  EXPECT_EQ(kept[2].Role, "assistant");
  // How much arrived depends on timing, so the kept part is only required not to be empty.
  EXPECT_FALSE(kept[2].Content.value_or("").empty());
}

TEST_F(Prompts, ANewSceneStartsWithItsFirstCardChosen) {
  Ui().ModelPanel->SetActive(true);
  // Choosing card 2 leaves a position other than 0 in the static field, which the new scene has to
  // reset.
  Tap(&Card(2).selectButton->gameObject());
  host->runtime().ReloadScene();
  ASSERT_TRUE(RunUntil([] { return PlayfabController::Instance()->isLoggedIn; }));
  Run("wait 5");
  ASSERT_GT(Ui().ModelParent->ChildCount(), 2);
  EXPECT_EQ(AIModel::lastSelectedAI, 0);
  Ui().ModelPanel->SetActive(true);
  Tap(&Card(1).selectButton->gameObject());
  // With the old 2 left in place, choosing card 1 would reset card 2 and leave card 0 looking
  // chosen as well.
  EXPECT_EQ(Card(0).TopFrame->picture, Card(1).UnSelectedSprite);
  EXPECT_TRUE(Card(0).selectButton->interactable);
}

TEST_F(Prompts, AChosenPositionWithoutACardLeavesTheOthersAlone) {
  Ui().ModelPanel->SetActive(true);
  // No card has this position, so there is no earlier card to reset, and the tap still has to
  // choose card 3.
  AIModel::lastSelectedAI = 99;
  Tap(&Card(3).selectButton->gameObject());
  EXPECT_EQ(Card(3).TopFrame->picture, Card(3).SelectedSprite);
  EXPECT_EQ(AIModel::lastSelectedAI, 3);
  // Chosen again (its button made usable by hand): it keeps its chosen look.
  Card(3).selectButton->interactable = true;
  // The earlier and the new position are both 3 here, so the old card has to be reset before the
  // new one is marked; the other order would end with an unselected look.
  Tap(&Card(3).selectButton->gameObject());
  EXPECT_EQ(Card(3).TopFrame->picture, Card(3).SelectedSprite);
  EXPECT_FALSE(Card(3).selectButton->interactable);
}

}  // namespace
