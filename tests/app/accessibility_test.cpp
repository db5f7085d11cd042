#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "AppFixture.h"
#include "app/chat/UIManager.h"
#include "app/settings/SettingsManager.h"
#include "engine/console/Console.h"
#include "platform/fs/AtomicFile.h"
#include "platform/xml/XmlDocument.h"
#include "tests/support/SmallFileSystem.h"

namespace {

// One line of the console's a11y output.
struct AccessibleLine {
  int depth = 0;
  std::string role;
  std::string name;
  std::string states;
};

// Reads tab-separated lines up to the first empty one. A line "2", "push button", "Send", "" with
// tabs between becomes depth 2, that role and name, and no states. The name is unescaped after the
// split, so nothing that unescaping yields can shift the fields.
std::vector<AccessibleLine> ParseTree(const std::string& printed) {
  std::vector<AccessibleLine> lines;
  std::istringstream in(printed);
  std::string line;
  while (std::getline(in, line) && !line.empty()) {
    std::vector<std::string> fields;
    size_t start = 0;
    for (size_t tab; (tab = line.find('\t', start)) != std::string::npos; start = tab + 1)
      fields.push_back(line.substr(start, tab - start));
    fields.push_back(line.substr(start));
    EXPECT_EQ(fields.size(), 4u) << line;
    // A malformed line has already failed the test above; skipping it keeps the indexing below
    // within bounds. ASSERT cannot be used here, as the function returns a value.
    if (fields.size() != 4) continue;
    lines.push_back(
        {std::stoi(fields[0]), fields[1], engine::Console::Unescape(fields[2]), fields[3]});
  }
  return lines;
}

bool Interactive(const std::string& role) {
  static const std::set<std::string> kControls = {"push button", "toggle button", "check box",
                                                  "entry",       "slider",        "list item"};
  return kControls.count(role) > 0;
}

// Every panel the app shows, opened one at a time over the chat screen.
const char* const kPanels[] = {
    "Canvas/ChatPanel/RegeneradeCopyButtons",
    "Canvas/ChatPanel/DallEPanel",
    "Canvas/chatHistoryPanel",
    "Canvas/SettingPanel",
    "Canvas/ModelPanel",
    "Canvas/ReviewPanel",
    "Canvas/SharePanel",
    "Canvas/ListeningPanel",
    "Canvas/MicrophoneConsentPanel",
    "Canvas/ScanPanel",
    "Canvas/uploadPanel",
    "Canvas/FilePickerPanel",
    "Canvas/NoConnectionPanel",
    "Canvas/forceUpdatePanel",
};

struct Language {
  std::string code;
  std::string culture;
};
// GoogleTest finds this by its argument type and prints the code instead of the object's bytes
// when a test fails.
void PrintTo(const Language& l, std::ostream* os) { *os << l.code; }

class AccessibleNames : public AppFixture, public ::testing::WithParamInterface<Language> {
 protected:
  void SeedDataFolder() override {
    // The base SetUp has just removed the folder, and opening the file would not create it.
    std::filesystem::create_directories(dataDir);
    std::ofstream(dataDir + "/settings.conf")
        << "TULVOR_DEVICE_LANGUAGE=" << GetParam().culture << "\n";
  }
  void SetUp() override {
    AppFixture::SetUp();
    Run("wait 5");
  }
  std::vector<AccessibleLine> Tree() { return ParseTree(Run("a11y\n")); }
};

TEST_P(AccessibleNames, EveryControlOnEveryPanelHasANameInTheInterfaceLanguage) {
  // Shows that the device culture seeded before launch led to the expected interface language;
  // without that the name checks below would test the wrong one.
  ASSERT_EQ(Run("pref AppTextLanguage\n"), GetParam().code + "\n");
  // Gathers names across the panels, so a word looked up at the end may come from any of them.
  std::multiset<std::string> names;
  for (const char* panel : kPanels) {
    SCOPED_TRACE(panel);
    engine::SceneObject* object = host->runtime().Find(panel);
    ASSERT_NE(object, nullptr);
    // The panel's former state is put back after the check, so that one opened here does not add
    // its controls to the next panel's tree.
    const bool wasActive = object->ActiveSelf();
    object->SetActive(true);
    Run("frames 2\n");
    int controls = 0;
    for (const AccessibleLine& line : Tree()) {
      names.insert(line.name);
      if (!Interactive(line.role)) continue;
      ++controls;
      EXPECT_FALSE(line.name.empty()) << "a " << line.role << " at depth " << line.depth;
    }
    // An empty or nearly empty tree would pass the name check without testing anything.
    EXPECT_GT(controls, 5);
    object->SetActive(wasActive);
    Run("frames 1\n");
  }
  // The icon-only controls say the interface language's words, as its document has them.
  std::string text;
  ASSERT_TRUE(platform::ReadWholeFile(
      std::string(TULVOR_SOURCE_DIR) + "/resources/languages/Language_" + GetParam().code + ".xml",
      text));
  platform::XmlDocument doc;
  ASSERT_TRUE(doc.Parse(text, nullptr));
  for (const char* tag : {"A11ySend", "A11yMicrophone", "A11yScan", "A11yReadAloud",
                          "A11ySuggestions", "A11yCreatePicture", "SettingsTitle", "A11yBack",
                          "A11ySwitchCamera", "A11yTakePicture", "A11yFolderUp"}) {
    // A missing tag reads as empty and fails the next check, so a gap in the language document is
    // told apart from a control with the wrong name.
    const std::string words = doc.InnerText(tag).value_or("");
    EXPECT_FALSE(words.empty()) << tag;
    EXPECT_TRUE(names.count(words)) << tag << " (" << words << ") names no object";
  }
}

// The language code becomes the end of each test's name, so codes must be unique and hold only
// letters or digits.
INSTANTIATE_TEST_SUITE_P(AllNine, AccessibleNames,
                         ::testing::Values(Language{"en", "en-US"}, Language{"tr", "tr-TR"},
                                           Language{"fr", "fr-FR"}, Language{"de", "de-DE"},
                                           Language{"es", "es-ES"}, Language{"ja", "ja-JP"},
                                           Language{"it", "it-IT"}, Language{"pt", "pt-PT"},
                                           Language{"ar", "ar-SA"}),
                         [](const auto& info) { return info.param.code; });

class Announcements : public AppFixture {
 protected:
  void SetUp() override {
    AppFixture::SetUp();
    ConnectClient();
    Run("wait 5");
  }
  // Hides the fixture's Ask to run two more frames once the send button is back, before the test
  // reads the announcements.
  void Ask(const std::string& question) {
    Run("set inputText " + question + "\nclick sendMessageButton\n");
    ASSERT_TRUE(RunUntil([] { return UIManager::Instance()->sendMessageButton->interactable; }));
    Run("frames 2\n");
  }
};

TEST_F(Announcements, AnAnswerCompleteAndAFailureAreEachSaidOnce) {
  EXPECT_EQ(Run("announced\n"), "\n");
  server::ChatReply reply;
  reply.text = "Fine, thanks.";
  standIn.Endpoint().SetReply(reply);
  Ask("How are you?");
  EXPECT_EQ(Run("announced\n"), "Answer complete\n");

  server::ChatReply failing;
  failing.text = "partial answer words here";
  failing.chunkCount = 4;
  failing.failure = server::ChatReply::Failure::Status;
  failing.status = 500;
  // The reply is cut off after two of its four pieces, so the failure comes in the middle of an
  // answer.
  failing.failAfter = 2;
  standIn.Endpoint().SetReply(failing);
  Ask("Will it fail?");
  Run("frames 5\n");
  const std::string notice = UIManager::Instance()->failureText->LogicalText();
  ASSERT_FALSE(notice.empty());
  // The console still lists the earlier announcement, so this one comparison also shows that the
  // failed answer was not called complete. The notice is read from the screen, which keeps its
  // wording out of the test.
  EXPECT_EQ(Run("announced\n"), "Answer complete | " + engine::Console::Escape(notice) + "\n");
}

// The data folder on a small file system that fills up, so that a save fails for real.
class SaveAnnouncement : public Announcements {
 protected:
  void SeedDataFolder() override {
    // Moves the data folder before StartApp reads it. Without the small disk the app starts in the
    // usual folder and SetUp then skips the test.
    if (disk.Ok()) dataDir = disk.Root() + "/data";
  }
  void SetUp() override {
    Announcements::SetUp();
    if (!disk.Ok()) GTEST_SKIP() << disk.Why();
  }
  void TearDown() override {
    disk.Free();
    Announcements::TearDown();
  }
  // Goes before the base fixture's members do, but TearDown has closed the app by then.
  SmallFileSystem disk{4096};
};

TEST_F(SaveAnnouncement, AFailedSaveIsSaidAsItsNoticeAppears) {
  server::ChatReply reply;
  reply.text = "Noted.";
  standIn.Endpoint().SetReply(reply);
  // Filled only after the launch, so the app starts with room to write and runs out while handling
  // this question.
  disk.Fill();
  Ask("Can you keep this?");
  const std::string said = Run("announced\n");
  EXPECT_NE(said.find("could not be saved"), std::string::npos) << said;
  // Said once: the notice stays up without being said again.
  Run("frames 10\n");
  EXPECT_EQ(Run("announced\n"), said);
}

}  // namespace
