// Managing the history through the console as a user would: renaming (the title kept in the
// file), deleting to the trash with Undo, what happens to an open or live conversation that is
// deleted, the streaming conversation that cannot be, and the search above the list.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "AppFixture.h"
#include "app/chat/StreamResponse.h"
#include "app/chat/UIManager.h"
#include "app/history/HistoryManager.h"
#include "app/history/HistoryMessageList.h"
#include "platform/fs/AtomicFile.h"
#include "platform/fs/Trash.h"
#include "platform/json/ConversationJson.h"

namespace {

namespace fs = std::filesystem;

const std::string kSystem = "You are Tulvor, a friendly and helpful assistant.";

std::string Stored(const std::string& question, const std::string& answer) {
  return platform::EncodeConversation(
      {{"system", kSystem}, {"user", question}, {"assistant", answer}, {"user", "Thanks"}});
}

struct SeededFile {
  std::string name;
  std::string bytes;
};

// Newest first, as the list shows them.
const std::vector<SeededFile>& Seeded() {
  static const std::vector<SeededFile> files = {
      {"2024-05-04_09-00-00.json", Stored("Café recipes", "Try a **tarte tatin** first.")},
      {"2024-05-03_09-00-00.json",
       Stored("Plan a trip to Rome",
              "We begin early. Start at the Colosseum, then a CAFE in Trastevere.")},
      {"2024-05-02_09-00-00.json", Stored("مرحبا، كيف حالك؟", "أهلاً! أنا بخير، شكراً.")},
      {"2024-05-01_09-00-00.json", Stored("東京の天気は？", "トウキョウは晴れです。")},
  };
  return files;
}

class ManagedHistory : public AppFixture {
 protected:
  void SeedDataFolder() override {
    fs::create_directories(SessionFolder());
    for (const SeededFile& file : Seeded())
      ASSERT_TRUE(platform::WriteFileAtomically(SessionFolder() + "/" + file.name, file.bytes));
  }
  void SetUp() override {
    AppFixture::SetUp();
    // Deleted files go to a trash of the test's own, never the desktop's.
    History().trashFolder = TrashFolder();
    Run("wait 5");
  }
  void Restart() {
    AppFixture::Restart();
    History().trashFolder = TrashFolder();
    Run("wait 5");
  }

  std::string SessionFolder() const { return dataDir + "/ChatSessions"; }
  std::string TrashFolder() const { return dataDir + "/Trash"; }
  UIManager& Ui() { return *UIManager::Instance(); }
  HistoryManager& History() { return *HistoryManager::Instance(); }

  // name -> bytes of every file in the folder.
  static std::map<std::string, std::string> FilesIn(const std::string& folder) {
    std::map<std::string, std::string> files;
    if (!fs::exists(folder)) return files;
    for (auto& entry : fs::directory_iterator(folder)) {
      std::string bytes;
      EXPECT_TRUE(platform::ReadWholeFile(entry.path().string(), bytes));
      files[entry.path().filename().string()] = bytes;
    }
    return files;
  }
  std::map<std::string, std::string> Files() const { return FilesIn(SessionFolder()); }
  static std::map<std::string, std::string> SeededFiles() {
    std::map<std::string, std::string> files;
    for (const SeededFile& file : Seeded()) files[file.name] = file.bytes;
    return files;
  }

  // The titles the list shows, from the top.
  std::vector<std::string> Titles() {
    std::vector<std::string> titles;
    for (engine::SceneObject* entry : Ui().ShownEntries())
      titles.push_back(Ui().EntryTitle(*entry));
    return titles;
  }

  void Reply(const std::string& text, int delayMs = 0) {
    server::ChatReply reply;
    reply.text = text;
    reply.chunkCount = 4;
    reply.delay = std::chrono::milliseconds(delayMs);
    standIn.Endpoint().SetReply(reply);
  }
  void Ask(const std::string& question, const std::string& answer) {
    Reply(answer);
    EXPECT_EQ(Run("set inputText " + question + "\nclick sendMessageButton\n"), "");
    ASSERT_TRUE(RunUntil([] { return UIManager::Instance()->sendMessageButton->interactable; }));
    Run("frames 2");
  }
};

TEST_F(ManagedHistory, DeleteMovesOnlyThatFileToTheTrashAndUndoPutsItBack) {
  ASSERT_EQ(Titles(), (std::vector<std::string>{"Café recipes", "Plan a trip to Rome",
                                                "مرحبا، كيف حالك؟", "東京の天気は？"}));
  const std::string gone = Seeded()[1].name;
  EXPECT_EQ(Run("delete 2"), "");
  EXPECT_EQ(Titles(),
            (std::vector<std::string>{"Café recipes", "مرحبا، كيف حالك؟", "東京の天気は？"}));
  EXPECT_EQ(Run("active HistoryNotice\nactive DeletedText\nactive OnClickUndoDelete"), "1\n1\n1\n");

  // Nothing else in ChatSessions changed, byte for byte; the file is in the trash as it was,
  // with a description that names where it came from.
  std::map<std::string, std::string> expected = SeededFiles();
  expected.erase(gone);
  EXPECT_EQ(Files(), expected);
  EXPECT_EQ(FilesIn(TrashFolder() + "/files"),
            (std::map<std::string, std::string>{{gone, Seeded()[1].bytes}}));
  const auto info = FilesIn(TrashFolder() + "/info");
  ASSERT_EQ(info.size(), 1u);
  const std::string& description = info.at(gone + ".trashinfo");
  EXPECT_EQ(description.rfind(
                "[Trash Info]\nPath=" + platform::EscapeTrashPath(SessionFolder() + "/" + gone) +
                    "\nDeletionDate=",
                0),
            0u)
      << description;

  EXPECT_EQ(Run("undo"), "");
  EXPECT_EQ(Files(), SeededFiles());
  EXPECT_TRUE(FilesIn(TrashFolder() + "/files").empty());
  EXPECT_TRUE(FilesIn(TrashFolder() + "/info").empty());
  EXPECT_EQ(Titles()[1], "Plan a trip to Rome");
  EXPECT_EQ(Run("active HistoryNotice"), "0\n");

  // Once the notice is gone, so is the way back; the file stays in the trash.
  EXPECT_EQ(Run("delete 1\nwait 7\nactive HistoryNotice"), "0\n");
  EXPECT_EQ(Run("undo").rfind("error: ", 0), 0u);
  EXPECT_EQ(FilesIn(TrashFolder() + "/files").count(Seeded()[0].name), 1u);
  EXPECT_EQ(Titles().size(), 3u);
  // After a restart the list reads what is stored.
  Restart();
  EXPECT_EQ(Titles(), (std::vector<std::string>{"Plan a trip to Rome", "مرحبا، كيف حالك؟",
                                                "東京の天気は？"}));
}

TEST_F(ManagedHistory, WithoutAFolderOfItsOwnTheTrashIsTheDesktopsUnderXdgDataHome) {
  const char* saved = std::getenv("XDG_DATA_HOME");
  const std::string restore = saved ? saved : "";
  ::setenv("XDG_DATA_HOME", (dataDir + "/xdg").c_str(), 1);
  History().trashFolder.clear();
  EXPECT_EQ(Run("delete 4"), "");
  if (saved)
    ::setenv("XDG_DATA_HOME", restore.c_str(), 1);
  else
    ::unsetenv("XDG_DATA_HOME");
  EXPECT_EQ(FilesIn(dataDir + "/xdg/Trash/files"),
            (std::map<std::string, std::string>{{Seeded()[3].name, Seeded()[3].bytes}}));
  EXPECT_EQ(FilesIn(dataDir + "/xdg/Trash/info").count(Seeded()[3].name + ".trashinfo"), 1u);
  EXPECT_EQ(Run("undo"), "");
  EXPECT_EQ(Files(), SeededFiles());
}

TEST_F(ManagedHistory, DeletedConversationIsLetGoOfWhereverItShows) {
  // Opened in the view: the view closes and the next question starts a file of its own.
  EXPECT_EQ(Run("click " + Ui().HistoryParent->Path() + "/#0\nframes 2\nactive chatHistoryPanel"),
            "1\n");
  EXPECT_EQ(Run("delete 1\nframes 2\nactive chatHistoryPanel"), "0\n");
  Ask("A new question", "A new answer");
  // The live conversation just asked: deleting it ends it, so nothing writes it back.
  auto files = Files();
  EXPECT_EQ(files.size(), Seeded().size());
  EXPECT_EQ(files.count(Seeded()[0].name), 0u);
  EXPECT_EQ(Titles().front(), "A new question");
  EXPECT_EQ(Run("delete 1"), "");
  EXPECT_TRUE(History().sessionFilePath.empty());
  EXPECT_TRUE(StreamResponse::Instance()->messages->empty());
  Ask("Another question", "Another answer");
  files = Files();
  EXPECT_EQ(files.size(), Seeded().size());
  for (const auto& [name, bytes] : files)
    EXPECT_EQ(bytes.find("A new question"), std::string::npos) << name << " came back";
}

TEST_F(ManagedHistory, ConversationBeingAnsweredIsNotDeleted) {
  Reply("A slow answer in four parts", 40);
  EXPECT_EQ(Run("set inputText Slow one\nclick sendMessageButton\nframes 1"), "");
  ASSERT_TRUE(StreamResponse::Instance()->RequestRunning());
  const auto before = Files();
  const std::string refused = Run("delete 1");
  EXPECT_EQ(refused.rfind("error: ", 0), 0u) << refused;
  EXPECT_EQ(Files(), before);
  // The entry's own control says why in the notice.
  engine::SceneObject& entry = *Ui().ShownEntries().front();
  EXPECT_FALSE(Ui().DeleteEntry(entry));
  EXPECT_EQ(Run("active DeleteBusyText\nactive OnClickUndoDelete"), "1\n0\n");
  ASSERT_TRUE(RunUntil([] { return !StreamResponse::Instance()->RequestRunning(); }));
  EXPECT_EQ(Run("frames 2\ndelete 1"), "");
  EXPECT_EQ(Files().size(), Seeded().size());
}

// A stored conversation opened from the list (or from a search's hit) whose first question is
// edited: its own entries take the new question as their title, unless it was given one, and
// no other entry changes, the newest one begun in this run included. After a restart the list
// reads the same from the files.
struct FirstQuestionEdit {
  const char* name;
  bool askFirst;       // a conversation is begun in this run first, the newest entry
  bool renameFirst;    // the stored conversation was given a title
  bool throughSearch;  // opened from a search's hit
};
void PrintTo(const FirstQuestionEdit& c, std::ostream* os) { *os << c.name; }

class FirstQuestionEdited : public ManagedHistory,
                            public testing::WithParamInterface<FirstQuestionEdit> {};

TEST_P(FirstQuestionEdited, RetitlesOnlyThatConversation) {
  const FirstQuestionEdit& c = GetParam();
  std::vector<std::string> expected = {"Café recipes", "Plan a trip to Rome", "مرحبا، كيف حالك؟",
                                       "東京の天気は？"};
  if (c.askFirst) {
    Ask("Volcanoes of Iceland", "Hekla and Katla.");
    expected.insert(expected.begin(), "Volcanoes of Iceland");
  }
  const size_t rome = c.askFirst ? 2 : 1;
  if (c.renameFirst) {
    EXPECT_EQ(Run("rename " + std::to_string(rome + 1) + " Eternal city"), "");
    expected[rome] = "Eternal city";
  }
  if (c.throughSearch) {
    EXPECT_EQ(Run("search Trastevere"), "1 " + expected[rome] + "\n\n");
    EXPECT_EQ(Run("click " + Ui().searchResults->Path() + "/#0\nframes 2"), "");
  } else {
    EXPECT_EQ(
        Run("click " + Ui().HistoryParent->Path() + "/#" + std::to_string(rome) + "\nframes 2"),
        "");
  }
  ASSERT_EQ(Run("active chatHistoryPanel"), "1\n");
  Reply("Snow on the Forum.");
  EXPECT_EQ(Run("edit 1 Rome in winter"), "");
  ASSERT_TRUE(RunUntil([] { return UIManager::Instance()->sendMessageButton->interactable; }));
  Run("frames 2");
  if (!c.renameFirst) expected[rome] = "Rome in winter";
  if (c.throughSearch) {
    EXPECT_EQ(Ui().EntryTitle(*Ui().ShownEntries().front()), expected[rome]);
    EXPECT_EQ(Run("search "), "\n");
  }
  EXPECT_EQ(Titles(), expected);
  EXPECT_EQ(Run("search winter"), "1 " + expected[rome] + "\n\n");
  EXPECT_EQ(Run("search \nclick OnClickCloseHistory\nframes 2"), "\n");
  // Continued in its own file, which keeps its place.
  const auto files = Files();
  ASSERT_EQ(files.count(Seeded()[1].name), 1u);
  EXPECT_NE(files.at(Seeded()[1].name).find("Rome in winter"), std::string::npos);
  EXPECT_EQ(files.at(Seeded()[1].name).find("Plan a trip to Rome"), std::string::npos);
  Restart();
  EXPECT_EQ(Titles(), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FirstQuestionEdited,
    testing::Values(FirstQuestionEdit{"AfterANewConversation", true, false, false},
                    FirstQuestionEdit{"NothingBegunThisRun", false, false, false},
                    FirstQuestionEdit{"GivenTitleStays", true, true, false},
                    FirstQuestionEdit{"OpenedFromASearchHit", true, false, true}),
    [](const testing::TestParamInfo<FirstQuestionEdit>& info) {
      return std::string(info.param.name);
    });

// A search's hit of the live conversation keeps that conversation when New chat ends it:
// opened afterwards, it shows it and continues it in its own file, which the next
// conversation never overwrites.
TEST_F(ManagedHistory, HitOfAnEndedConversationKeepsIt) {
  Ask("Volcanoes of Iceland", "Hekla and Katla.");
  const std::string file = fs::path(History().sessionFilePath).filename().string();
  EXPECT_EQ(Run("search Volcanoes"), "1 Volcanoes of Iceland\n\n");
  EXPECT_EQ(Run("click OnClickNewChat\nframes 2"), "");
  EXPECT_EQ(Run("click " + Ui().searchResults->Path() + "/#0\nframes 2\nactive chatHistoryPanel"),
            "1\n");
  EXPECT_EQ(Run("thread").rfind("1\tuser\tVolcanoes of Iceland\n2\tassistant\tHekla and Katla.", 0),
            0u);
  Ask("And Askja?", "A caldera.");
  const auto files = Files();
  EXPECT_EQ(files.size(), Seeded().size() + 1);
  ASSERT_EQ(files.count(file), 1u);
  EXPECT_NE(files.at(file).find("Volcanoes of Iceland"), std::string::npos);
  EXPECT_NE(files.at(file).find("And Askja?"), std::string::npos);
}

TEST_F(ManagedHistory, TitleIsKeptInTheFileAsAMemberOlderReadersSkip) {
  const std::string path = SessionFolder() + "/" + Seeded()[1].name;
  EXPECT_EQ(Run("rename 2   A trip\\nto Rome ✈  "), "");
  EXPECT_EQ(Titles()[1], "A trip to Rome ✈");
  std::string bytes;
  ASSERT_TRUE(platform::ReadWholeFile(path, bytes));
  // The stored messages are as they were; the first object carries the title after them.
  EXPECT_EQ(bytes,
            "[{\"Role\":\"system\",\"Content\":\"" + kSystem +
                "\",\"Title\":\"A trip to Rome ✈\"}" +
                Seeded()[1].bytes.substr(Seeded()[1].bytes.find("},{\"Role\":\"user\"") + 1));
  auto others = Files();
  others.erase(Seeded()[1].name);
  auto seeded = SeededFiles();
  seeded.erase(Seeded()[1].name);
  EXPECT_EQ(others, seeded);

  Restart();
  EXPECT_EQ(Titles()[1], "A trip to Rome ✈");
  // Continued, the conversation keeps its title.
  EXPECT_EQ(Run("click " + Ui().HistoryParent->Path() + "/#1\nframes 2"), "");
  Ask("One more thing", "Sure");
  EXPECT_EQ(Run("click OnClickCloseHistory\nframes 2"), "");
  ASSERT_TRUE(platform::ReadWholeFile(path, bytes));
  EXPECT_NE(bytes.find("\"Title\":\"A trip to Rome ✈\"},{\"Role\":\"user\""), std::string::npos);
  EXPECT_NE(bytes.find("One more thing"), std::string::npos);
  // An empty title gives the first question back.
  EXPECT_EQ(Run("rename 2 "), "");
  EXPECT_EQ(Titles()[1], "Plan a trip to Rome");
  ASSERT_TRUE(platform::ReadWholeFile(path, bytes));
  EXPECT_EQ(bytes.find("Title"), std::string::npos);

  // The rename sheet does the same from the entry's control.
  engine::SceneObject& first = *Ui().ShownEntries().front();
  Ui().OnClickRenameEntry(first);
  EXPECT_EQ(Run("active RenamePanel\ntext RenameField"), "1\nCafé recipes\n");
  EXPECT_EQ(Run("set RenameField Sweet things\nsubmit RenameField\nactive RenamePanel"), "0\n");
  EXPECT_EQ(Titles().front(), "Sweet things");
}

TEST_F(ManagedHistory, ExportWritesTheFileItselfOrMarkdownThroughTheFileChooser) {
  const std::string out = dataDir + "/out";
  fs::create_directories(out);
  EXPECT_EQ(Run("export 2 " + out + "/rome.json"), "");
  std::string bytes;
  ASSERT_TRUE(platform::ReadWholeFile(out + "/rome.json", bytes));
  EXPECT_EQ(bytes, Seeded()[1].bytes);
  EXPECT_EQ(Run("export 2 " + out + "/rome.md\nactive ExportedText"), "1\n");
  ASSERT_TRUE(platform::ReadWholeFile(out + "/rome.md", bytes));
  EXPECT_EQ(bytes,
            "# Plan a trip to Rome\n\n> ## Plan a trip to Rome\n\nWe begin early. Start at the "
            "Colosseum, then a CAFE in Trastevere.\n\n> ## Thanks\n");
  EXPECT_EQ(Run("export 2 " + out + "/missing/rome.md").rfind("error: ", 0), 0u);
  EXPECT_EQ(Files(), SeededFiles());

  // The entry's control: the chooser saves, proposing the title as the name; an existing file
  // is replaced only when chosen again.
  engine::SceneObject& first = *Ui().ShownEntries().front();
  Ui().OnClickExportEntry(first);
  EXPECT_EQ(Run("active FilePickerPanel\ntext pickerPath"), "1\nCafé recipes.md\n");
  EXPECT_EQ(
      Run("set pickerPath " + out + "/cafe\nclick OnClickPickerSelect\nactive FilePickerPanel"),
      "0\n");
  ASSERT_TRUE(platform::ReadWholeFile(out + "/cafe.md", bytes));
  EXPECT_EQ(bytes.rfind("# Café recipes\n\n> ## Café recipes\n", 0), 0u);
  ASSERT_TRUE(platform::WriteFileAtomically(out + "/cafe.md", "mine"));
  Ui().OnClickExportEntry(first);
  EXPECT_EQ(
      Run("set pickerPath " + out + "/cafe.md\nclick OnClickPickerSelect\nactive FilePickerPanel"),
      "1\n");
  ASSERT_TRUE(platform::ReadWholeFile(out + "/cafe.md", bytes));
  EXPECT_EQ(bytes, "mine");
  EXPECT_EQ(Run("click OnClickPickerSelect\nactive FilePickerPanel"), "0\n");
  ASSERT_TRUE(platform::ReadWholeFile(out + "/cafe.md", bytes));
  EXPECT_NE(bytes, "mine");
}

struct SearchCase {
  std::string name;
  std::string query;
  std::vector<std::string> titles;  // the hits' titles, from the top
  friend void PrintTo(const SearchCase& c, std::ostream* os) { *os << c.name; }
};

class HistorySearchCases : public ManagedHistory, public testing::WithParamInterface<SearchCase> {};

TEST_P(HistorySearchCases, PrintsTheHitsNewestFirst) {
  const SearchCase& c = GetParam();
  std::string expected;
  for (size_t i = 0; i < c.titles.size(); ++i)
    expected += std::to_string(i + 1) + " " + c.titles[i] + "\n";
  EXPECT_EQ(Run("search " + c.query), expected + "\n");
  EXPECT_EQ(Run("active SearchNoMatch"), c.titles.empty() ? "1\n" : "0\n");
}

INSTANTIATE_TEST_SUITE_P(
    Queries, HistorySearchCases,
    testing::Values(
        SearchCase{"AccentAndCaseInsensitive", "cafe", {"Café recipes", "Plan a trip to Rome"}},
        SearchCase{"AnswerText", "TARTE TATIN", {"Café recipes"}},
        SearchCase{"ArabicWithoutHamzaAndTanwin", "اهلا", {"مرحبا، كيف حالك؟"}},
        SearchCase{"ArabicPhrase", "انا بخير", {"مرحبا، كيف حالك؟"}},
        SearchCase{"JapaneseKanaEitherScript", "とうきょう", {"東京の天気は？"}},
        SearchCase{"SystemPromptIsNotSearched", "friendly and helpful", {}},
        SearchCase{"NoMatch", "volcano", {}}),
    [](const testing::TestParamInfo<SearchCase>& info) { return info.param.name; });

TEST_F(ManagedHistory, SearchHighlightsTheMatchAndItsHitsCanBeManaged) {
  EXPECT_EQ(Run("search cafe"), "1 Café recipes\n2 Plan a trip to Rome\n\n");
  std::vector<engine::SceneObject*> hits = Ui().ShownEntries();
  ASSERT_EQ(hits.size(), 2u);
  auto label = [](engine::SceneObject& entry, size_t child) {
    return entry.Child(child)->GetComponent<engine::RichTextLabel>()->Text();
  };
  // In the title; else in the second line, around the words of the answer.
  EXPECT_EQ(label(*hits[0], 0), "<c=Copy><b><c=Title>Café<c=Copy></b> recipes");
  EXPECT_EQ(label(*hits[1], 0), "<c=Copy>Plan a trip to Rome");
  EXPECT_EQ(label(*hits[1], 1),
            "…Start at the Colosseum, then a <b><c=Title>CAFE</c></b> in Trastevere.");

  // A hit is renamed and deleted like an entry: the list under the search follows.
  EXPECT_EQ(Run("rename 2 Rome, at last"), "");
  EXPECT_EQ(Run("search "), "\n");
  EXPECT_EQ(Titles()[1], "Rome, at last");
  EXPECT_EQ(Run("search ROME"), "1 Rome, at last\n\n");
  EXPECT_EQ(Run("delete 1"), "");
  EXPECT_TRUE(Ui().ShownEntries().empty());
  EXPECT_EQ(Run("search "), "\n");
  EXPECT_EQ(Titles().size(), 3u);
  EXPECT_EQ(Run("undo"), "");
  EXPECT_EQ(Titles()[1], "Rome, at last");
  EXPECT_EQ(Files().size(), Seeded().size());

  // A new conversation ends the search, so that it shows at the top of the list; it is found
  // then. One opened from a hit is continued in its own file.
  EXPECT_EQ(Run("search cafe"), "1 Café recipes\n2 Rome, at last\n\n");
  Ask("Volcanoes of Iceland", "Hekla and Katla.");
  EXPECT_EQ(Run("text historySearch"), "\n");
  EXPECT_EQ(Titles().front(), "Volcanoes of Iceland");
  EXPECT_EQ(Run("search katla"), "1 Volcanoes of Iceland\n\n");
  EXPECT_EQ(Run("search tokyo"), "\n");
  EXPECT_EQ(Run("search 東京"), "1 東京の天気は？\n\n");
  engine::SceneObject& hit = *Ui().ShownEntries().front();
  hit.GetComponent<HistoryMessageList>()->Click();
  Run("frames 2");
  Ask("明日は？", "雨です。");
  std::string bytes;
  ASSERT_TRUE(platform::ReadWholeFile(SessionFolder() + "/" + Seeded()[3].name, bytes));
  EXPECT_NE(bytes.find("明日は？\"},{\"Role\":\"assistant\",\"Content\":\"雨です。"),
            std::string::npos);
  // What a save added to a stored file is found at the next search.
  EXPECT_EQ(Run("click OnClickCloseHistory\nframes 2\nsearch 雨です"), "1 東京の天気は？\n\n");
}

// More than the list shows: the search looks at every stored conversation.
class LongHistory : public ManagedHistory {
 protected:
  void SeedDataFolder() override {
    fs::create_directories(SessionFolder());
    for (int i = 0; i < 14; ++i) {
      char name[64];
      std::snprintf(name, sizeof name, "2024-02-%02d_08-00-00.json", i + 1);
      ASSERT_TRUE(platform::WriteFileAtomically(
          SessionFolder() + "/" + name,
          Stored("Question " + std::to_string(i + 1), i == 0 ? "The oldest answer" : "Fine")));
    }
  }
};

TEST_F(LongHistory, SearchFindsConversationsBeyondTheListedTen) {
  EXPECT_EQ(Titles().size(), 10u);
  EXPECT_EQ(Run("search OLDEST"), "1 Question 1\n\n");
  EXPECT_EQ(Run("search question 1"),
            "1 Question 14\n2 Question 13\n3 Question 12\n4 Question 11\n5 Question 10\n"
            "6 Question 1\n\n");
  EXPECT_EQ(Run("search "), "\n");
  EXPECT_EQ(Titles().size(), 10u);
}

}  // namespace
