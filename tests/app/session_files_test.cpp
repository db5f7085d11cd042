#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "app/history/SessionFiles.h"
#include "platform/fs/AtomicFile.h"
#include "platform/json/ConversationJson.h"
#include "tests/support/LocalTime.h"
#include "tests/support/TempFolder.h"

namespace {

namespace fs = std::filesystem;
using app::SessionFiles;

// Three messages in fixed order, so index 1 is the question and index 2 the answer.
ChatList Exchange(const std::string& question, const std::string& answer) {
  return {{"system", "You are a helpful assistant."}, {"user", question}, {"assistant", answer}};
}

class SessionFilesTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(temp_.Ok());
    dataFolder_ = temp_.Path();
    folders_ = app::EnsureFolders(dataFolder_.string());
    files_ = std::make_unique<SessionFiles>(
        folders_.sessionFolderPath, [this](std::string_view line) { log_.emplace_back(line); });
  }

  std::string PathOf(const std::string& name) const {
    return (fs::path(folders_.sessionFolderPath) / name).string();
  }

  void WriteRaw(const std::string& name, const std::string& bytes) const {
    // The stream is a temporary that closes at the end of the statement, so the bytes are in the
    // file before the next step reads it.
    std::ofstream(PathOf(name), std::ios::binary) << bytes;
  }
  std::string ReadRaw(const std::string& path) const {
    std::string bytes;
    EXPECT_TRUE(platform::ReadWholeFile(path, bytes)) << path;
    return bytes;
  }
  void WriteConversation(const std::string& name, const ChatList& conversation) const {
    WriteRaw(name, platform::EncodeConversation(conversation));
  }
  // Refills both lists and the figures. all_[i] was read from paths_[i], and the lists of the
  // previous load stay alive only where a test keeps a copy of the pointer.
  void Load() { stats_ = files_->Load(all_, paths_); }

  // Removed last, after the files that use it.
  TempFolder temp_{"session-files-"};
  fs::path dataFolder_;
  app::DataFolders folders_;
  std::unique_ptr<SessionFiles> files_;
  std::vector<std::string> log_;
  std::vector<Conversation> all_;
  std::vector<std::string> paths_;
  app::LoadStats stats_;
};

TEST_F(SessionFilesTest, EnsureFoldersCreatesBothInsideTheDataFolder) {
  // Neither level exists yet, so the missing parents have to be created too.
  const fs::path data = dataFolder_ / "fresh" / "tulvor";
  const app::DataFolders folders = app::EnsureFolders(data.string());
  EXPECT_EQ(folders.sessionFolderPath, (data / "ChatSessions").string());
  EXPECT_EQ(folders.pdfFolderPath, (data / "PDF").string());
  EXPECT_TRUE(fs::is_directory(folders.sessionFolderPath));
  EXPECT_TRUE(fs::is_directory(folders.pdfFolderPath));
  // Again, with the folders present: nothing changes, nothing is reported.
  std::vector<std::string> lines;
  app::EnsureFolders(data.string(), [&](std::string_view line) { lines.emplace_back(line); });
  EXPECT_TRUE(lines.empty());
}

TEST_F(SessionFilesTest, EmptyFolderLoadsNothing) {
  Load();
  EXPECT_TRUE(all_.empty());
  EXPECT_TRUE(paths_.empty());
  EXPECT_EQ(stats_.listedFiles, 0u);
}

TEST_F(SessionFilesTest, LoadsJsonFilesNewestFirstAndIgnoresTheRest) {
  WriteConversation("2023-12-31_23-59-59.json", Exchange("old", "a1"));
  WriteConversation("2024-01-02_10-00-00.json", Exchange("new", "a2"));
  WriteConversation("2024-01-01_08-30-00.json", Exchange("middle", "a3"));
  WriteConversation("notes.txt", Exchange("not a conversation", "x"));
  WriteConversation("2024-06-01_00-00-00.json.tmp-42-7", Exchange("stray temporary", "x"));
  fs::create_directory(PathOf("2025-01-01_00-00-00.json"));  // a folder, not a file
  fs::create_directory(PathOf("sub"));
  WriteConversation("sub/2025-02-02_00-00-00.json", Exchange("nested", "x"));

  Load();
  EXPECT_EQ(paths_, (std::vector<std::string>{PathOf("2024-01-02_10-00-00.json"),
                                              PathOf("2024-01-01_08-30-00.json"),
                                              PathOf("2023-12-31_23-59-59.json")}));
  ASSERT_EQ(all_.size(), 3u);
  EXPECT_EQ(*all_[0], Exchange("new", "a2"));
  EXPECT_EQ(*all_[1], Exchange("middle", "a3"));
  EXPECT_EQ(*all_[2], Exchange("old", "a1"));
  EXPECT_EQ(stats_.listedFiles, 3u);
  EXPECT_TRUE(log_.empty());
}

TEST_F(SessionFilesTest, BrokenFileIsSkippedOnceLoggedAndLeftUntouched) {
  const std::string truncated = R"([{"Role":"system","Content":"p"},{"Role":"user","Cont)";
  const std::string notConversation = R"({"Role":"user"})";
  WriteConversation("2024-01-03_00-00-00.json", Exchange("q3", "a3"));
  WriteRaw("2024-01-02_00-00-00.json", truncated);
  WriteRaw("2024-01-01_12-00-00.json", notConversation);
  WriteConversation("2024-01-01_00-00-00.json", Exchange("q1", "a1"));

  Load();
  EXPECT_EQ(paths_, (std::vector<std::string>{PathOf("2024-01-03_00-00-00.json"),
                                              PathOf("2024-01-01_00-00-00.json")}));
  ASSERT_EQ(all_.size(), 2u);
  EXPECT_EQ(*all_[1], Exchange("q1", "a1"));
  EXPECT_EQ(stats_.listedFiles, 4u);
  EXPECT_EQ(stats_.skippedFiles, 2u);
  ASSERT_EQ(log_.size(), 2u);
  EXPECT_NE(log_[0].find("2024-01-02_00-00-00.json"), std::string::npos) << log_[0];
  EXPECT_NE(log_[1].find("2024-01-01_12-00-00.json"), std::string::npos) << log_[1];
  EXPECT_EQ(ReadRaw(PathOf("2024-01-02_00-00-00.json")), truncated);
  EXPECT_EQ(ReadRaw(PathOf("2024-01-01_12-00-00.json")), notConversation);

  // Unchanged broken files are neither read nor reported again.
  const size_t parses = files_->ParseCount();
  Load();
  EXPECT_EQ(log_.size(), 2u);
  EXPECT_EQ(files_->ParseCount(), parses);
  EXPECT_EQ(stats_.skippedFiles, 2u);

  // Once mended, the file loads in its place.
  WriteConversation("2024-01-02_00-00-00.json", Exchange("q2", "a2"));
  Load();
  ASSERT_EQ(all_.size(), 3u);
  EXPECT_EQ(*all_[1], Exchange("q2", "a2"));
}

TEST_F(SessionFilesTest, ReadsEveryAcceptedEncoding) {
  // UTF-16 LE with a byte-order mark, beside an ordinary file.
  std::string utf16 = "\xFF\xFE";
  for (char c :
       std::string(R"([{"role":"user","content":"hi"},{"role":"assistant","content":"yo"}])")) {
    utf16 += c;
    utf16 += '\0';
  }
  WriteRaw("2024-01-02_00-00-00.json", utf16);
  WriteConversation("2024-01-01_00-00-00.json", Exchange("q", "a"));
  Load();
  ASSERT_EQ(all_.size(), 2u);
  EXPECT_EQ(*all_[0], (ChatList{{"user", "hi"}, {"assistant", "yo"}}));
  EXPECT_EQ(ReadRaw(PathOf("2024-01-02_00-00-00.json")), utf16);
}

TEST_F(SessionFilesTest, UnchangedFilesAreNotParsedAgain) {
  for (int i = 0; i < 5; ++i) {
    std::string name = "2024-01-0";
    name += std::to_string(i + 1) + "_00-00-00.json";
    std::string question = "q";  // appended, not "q" + ...: g++ 12 -O2 warns falsely (-Wrestrict)
    question += std::to_string(i);
    WriteConversation(name, Exchange(question, "a"));
  }
  Load();
  EXPECT_EQ(files_->ParseCount(), 5u);
  Load();
  EXPECT_EQ(files_->ParseCount(), 5u);
  ASSERT_EQ(all_.size(), 5u);
  EXPECT_EQ(*all_[4], Exchange("q0", "a"));

  // A save changes one file; the load takes its list from what the save wrote.
  ASSERT_TRUE(files_->Save(paths_[2], Exchange("q2", "longer answer"), {}).Ok());
  Load();
  EXPECT_EQ(files_->ParseCount(), 5u);
  EXPECT_EQ(*all_[2], Exchange("q2", "longer answer"));

  // Rewritten in place by another program (size and time change): parsed again.
  WriteConversation(fs::path(paths_[2]).filename().string(), Exchange("q2", "other's answer"));
  fs::last_write_time(paths_[2], fs::last_write_time(paths_[2]) + std::chrono::seconds(5));
  fs::last_write_time(folders_.sessionFolderPath,
                      fs::last_write_time(folders_.sessionFolderPath) + std::chrono::seconds(5));
  Load();
  EXPECT_EQ(files_->ParseCount(), 6u);
  EXPECT_EQ(*all_[2], Exchange("q2", "other's answer"));

  // A file that disappears is gone from both lists.
  fs::remove(paths_[0]);
  Load();
  EXPECT_EQ(all_.size(), 4u);
  EXPECT_EQ(paths_.size(), 4u);
  EXPECT_EQ(files_->ParseCount(), 6u);
}

TEST_F(SessionFilesTest, SavesKeepTheListingAndOnlyOthersChangesListTheFolderAgain) {
  WriteConversation("2024-01-02_00-00-00.json", Exchange("b", "a"));
  WriteConversation("2024-01-01_00-00-00.json", Exchange("a", "a"));
  Load();
  Load();
  EXPECT_EQ(files_->ListCount(), 1u);

  // Our own saves, a new file among them, update the listing without listing the folder.
  const app::SaveResult fresh =
      files_->Save("", Exchange("c", "a"), LocalTime(2030, 1, 1, 0, 0, 0));
  ASSERT_TRUE(fresh.Ok());
  ASSERT_TRUE(files_->Save(PathOf("2024-01-01_00-00-00.json"), Exchange("a", "longer"), {}).Ok());
  Load();
  EXPECT_EQ(files_->ListCount(), 1u);
  // The new file has been put in its sorted place, ahead of the older names, although the folder
  // was not listed again.
  EXPECT_EQ(paths_, (std::vector<std::string>{fresh.path, PathOf("2024-01-02_00-00-00.json"),
                                              PathOf("2024-01-01_00-00-00.json")}));
  EXPECT_EQ(*all_[2], Exchange("a", "longer"));

  // Another program adds, renames and removes files: the folder's time tells.
  WriteConversation("2031-01-01_00-00-00.json", Exchange("d", "a"));
  Load();
  EXPECT_EQ(files_->ListCount(), 2u);
  ASSERT_EQ(all_.size(), 4u);
  EXPECT_EQ(*all_[0], Exchange("d", "a"));
  fs::rename(PathOf("2024-01-02_00-00-00.json"), PathOf("2032-01-01_00-00-00.json"));
  fs::remove(fresh.path);
  // A rename and a removal between two loads cost one listing together, taking the count from 2 to
  // 3.
  Load();
  EXPECT_EQ(files_->ListCount(), 3u);
  EXPECT_EQ(paths_, (std::vector<std::string>{PathOf("2032-01-01_00-00-00.json"),
                                              PathOf("2031-01-01_00-00-00.json"),
                                              PathOf("2024-01-01_00-00-00.json")}));
}

// The load after this object's own saves is made from what they wrote: it lists nothing,
// parses nothing, and hands out what a full load would.
TEST_F(SessionFilesTest, LoadAfterOwnSavesMatchesAFullLoad) {
  WriteConversation("2024-01-03_00-00-00.json", Exchange("c", "a"));
  WriteConversation("2024-01-02_00-00-00.json", Exchange("b", "a"));
  WriteConversation("2024-01-01_00-00-00.json", Exchange("a", "a"));
  Load();
  const size_t parses = files_->ParseCount();
  // A history entry holds the middle list; the live conversation is continued into the last
  // file, and a new conversation gets a file that sorts between the others.
  Conversation held = all_[1];
  ChatList live = Exchange("a", "a");
  live.push_back({"user", "and then?"});
  ASSERT_TRUE(files_->Save(paths_[2], live, {}).Ok());
  const app::SaveResult fresh =
      files_->Save("", Exchange("new", "a"), LocalTime(2024, 1, 2, 12, 0, 0));
  ASSERT_TRUE(fresh.Ok());
  Load();
  EXPECT_EQ(files_->ParseCount(), parses);
  EXPECT_EQ(files_->ListCount(), 1u);
  const std::vector<std::string> expectedPaths{PathOf("2024-01-03_00-00-00.json"), fresh.path,
                                               PathOf("2024-01-02_00-00-00.json"),
                                               PathOf("2024-01-01_00-00-00.json")};
  EXPECT_EQ(paths_, expectedPaths);
  ASSERT_EQ(all_.size(), 4u);
  EXPECT_EQ(*all_[1], Exchange("new", "a"));
  EXPECT_EQ(*all_[3], live);
  // The held list is handed out as a copy, as every load does.
  EXPECT_NE(all_[2], held);
  EXPECT_EQ(*all_[2], *held);

  // What was handed out equals what a fresh reader of the folder finds.
  SessionFiles reader(folders_.sessionFolderPath);
  std::vector<Conversation> readAll;
  std::vector<std::string> readPaths;
  reader.Load(readAll, readPaths);
  EXPECT_EQ(readPaths, expectedPaths);
  ASSERT_EQ(readAll.size(), all_.size());
  for (size_t i = 0; i < all_.size(); ++i) EXPECT_EQ(*readAll[i], *all_[i]) << i;

  // A list changed through the handed-out lists without a save is read from its file again.
  all_[0]->push_back({"user", "unsaved"});
  Load();
  EXPECT_EQ(*all_[0], Exchange("c", "a"));
  EXPECT_EQ(files_->ParseCount(), parses + 1);
}

TEST_F(SessionFilesTest, EachLoadHandsOutListsOfItsOwn) {
  WriteConversation("2024-01-02_00-00-00.json", Exchange("kept", "a"));
  WriteConversation("2024-01-01_00-00-00.json", Exchange("emptied", "a"));
  Load();
  // A history entry keeps the first list and continues it without saving yet; the second list
  // is emptied by a holder that then lets it go.
  Conversation held = all_[0];
  held->push_back({"user", "unsaved question"});
  Conversation dropped = all_[1];
  dropped->clear();
  dropped.reset();

  Load();
  ASSERT_EQ(all_.size(), 2u);
  // The next load must not give back a list that someone else still holds, nor one that was
  // changed and released. Both files come back with their stored content, while held keeps its 3
  // messages plus the unsaved one.
  EXPECT_NE(all_[0], held);
  EXPECT_EQ(*all_[0], Exchange("kept", "a"));
  EXPECT_EQ(*all_[1], Exchange("emptied", "a"));
  EXPECT_EQ(held->size(), 4u);

  // Lists nobody touched are handed out again without parsing.
  const size_t parses = files_->ParseCount();
  // A raw pointer does not count as a holder, so the list may be reused; finding the same address
  // afterwards proves that it was.
  const ChatList* firstList = all_[0].get();
  Load();
  EXPECT_EQ(files_->ParseCount(), parses);
  EXPECT_EQ(all_[0].get(), firstList);
}

TEST_F(SessionFilesTest, SaveWritesTheFormatUnderALocalTimeName) {
  const ChatList conversation{{"system", "p"}, {"user", "سؤال\n2"}};
  const app::SaveResult result = files_->Save(
      "", conversation, LocalTime(2024, 1, 2, 10, 0, 0) + std::chrono::milliseconds(999));
  ASSERT_TRUE(result.Ok()) << result.error;
  EXPECT_EQ(result.path, PathOf("2024-01-02_10-00-00.json"));
  EXPECT_EQ(
      ReadRaw(result.path),
      "[{\"Role\":\"system\",\"Content\":\"p\"},{\"Role\":\"user\",\"Content\":\"سؤال\\n2\"}]");

  // Saving again to that path replaces the content and keeps the name.
  const ChatList longer{{"system", "p"}, {"user", "q"}, {"assistant", "a"}};
  const app::SaveResult again = files_->Save(result.path, longer, LocalTime(2030, 1, 1, 0, 0, 0));
  ASSERT_TRUE(again.Ok()) << again.error;
  EXPECT_EQ(again.path, result.path);
  EXPECT_EQ(ReadRaw(result.path), platform::EncodeConversation(longer));
  EXPECT_EQ(std::distance(fs::directory_iterator(folders_.sessionFolderPath), {}), 1);
  // Nor does anything stay beside the folder once the store is gone.
  const auto besideFolder = [this] {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dataFolder_))
      if (entry.path().filename().string().find(".tmp-") != std::string::npos)
        names.push_back(entry.path().filename().string());
    return names;
  };
  files_.reset();
  EXPECT_EQ(besideFolder(), std::vector<std::string>{});
}

TEST_F(SessionFilesTest, TakenNameMovesToTheNextFreeSecond) {
  const auto now = LocalTime(2023, 12, 31, 23, 59, 58);
  const std::string leftByAnotherRun = platform::EncodeConversation(Exchange("other run", "a"));
  WriteRaw("2023-12-31_23-59-59.json", leftByAnotherRun);

  const app::SaveResult first = files_->Save("", Exchange("first", "a"), now);
  // Second 58 now belongs to the first save and 59 to the other run, so the search carries over
  // into the new year and lands on 00-00-00. The third save finds that taken as well and gets
  // 00-00-01.
  const app::SaveResult second = files_->Save("", Exchange("second", "a"), now);  // same second
  const app::SaveResult third = files_->Save("", Exchange("third", "a"), now);
  ASSERT_TRUE(first.Ok() && second.Ok() && third.Ok());
  EXPECT_EQ(first.path, PathOf("2023-12-31_23-59-58.json"));
  EXPECT_EQ(second.path, PathOf("2024-01-01_00-00-00.json"));
  EXPECT_EQ(third.path, PathOf("2024-01-01_00-00-01.json"));
  EXPECT_EQ(ReadRaw(PathOf("2023-12-31_23-59-59.json")), leftByAnotherRun);

  Load();
  ASSERT_EQ(all_.size(), 4u);
  // The order follows the names, not the moments of saving: third, second, the other run's file,
  // then first.
  EXPECT_EQ((*all_[0])[1].Content, "third");
  EXPECT_EQ((*all_[3])[1].Content, "first");
}

TEST_F(SessionFilesTest, InterruptedSaveLeavesOldContentAndNoConversation) {
  const std::string path = PathOf("2024-01-01_00-00-00.json");
  WriteConversation("2024-01-01_00-00-00.json", Exchange("q", "a"));
  const std::string old = ReadRaw(path);
  // A crash after the temporary file was written and before the rename leaves this behind.
  WriteRaw("2024-01-01_00-00-00.json.tmp-4242-17",
           R"([{"Role":"system","Content":"p"},{"Role":"us)");

  Load();
  EXPECT_EQ(paths_, std::vector<std::string>{path});
  ASSERT_EQ(all_.size(), 1u);
  EXPECT_EQ(*all_[0], Exchange("q", "a"));
  EXPECT_EQ(ReadRaw(path), old);
  EXPECT_TRUE(log_.empty());
}

TEST_F(SessionFilesTest, FailedSaveReportsAndKeepsTheOldContent) {
  const std::string path = PathOf("2024-01-01_00-00-00.json");
  WriteConversation("2024-01-01_00-00-00.json", Exchange("q", "a"));
  const std::string old = ReadRaw(path);

  // Let no file grow beyond 64 bytes, so that writing the new content fails.
  std::signal(SIGXFSZ, SIG_IGN);
  rlimit saved{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  rlimit small = saved;
  small.rlim_cur = 64;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  const app::SaveResult overwrite = files_->Save(path, Exchange("q", std::string(1000, 'x')), {});
  const app::SaveResult fresh =
      files_->Save("", Exchange("q", std::string(1000, 'x')), LocalTime(2024, 2, 2, 0, 0, 0));
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &saved), 0);
  std::signal(SIGXFSZ, SIG_DFL);

  EXPECT_FALSE(overwrite.Ok());
  EXPECT_TRUE(overwrite.path.empty());
  EXPECT_FALSE(overwrite.error.empty());
  EXPECT_FALSE(fresh.Ok());
  EXPECT_TRUE(fresh.path.empty());
  EXPECT_EQ(ReadRaw(path), old);
  EXPECT_EQ(std::distance(fs::directory_iterator(folders_.sessionFolderPath), {}),
            1);  // no stray file
}

// Whatever a holder does to a handed-out list without saving it, the next load hands out the
// file's content again, parsed anew; the other lists are not parsed. Each change is made with
// no save since the last load (the full load), after a save of another file (the load made
// from what the save wrote), and to the copy such a load handed out.
struct UnsavedChange {
  const char* name;
  void (*change)(ChatList& list);
};
void PrintTo(const UnsavedChange& c, std::ostream* os) { *os << c.name; }

class UnsavedChanges : public SessionFilesTest,
                       public testing::WithParamInterface<UnsavedChange> {};

TEST_P(UnsavedChanges, MakeTheFileBeParsedAgain) {
  WriteConversation("2024-01-02_00-00-00.json", Exchange("kept", "answer"));
  WriteConversation("2024-01-01_00-00-00.json", Exchange("other", "answer"));
  enum class When { WithoutASave, AfterASave, ToTheCopyALoadAfterASaveHandedOut };
  for (const When when :
       {When::WithoutASave, When::AfterASave, When::ToTheCopyALoadAfterASaveHandedOut}) {
    SCOPED_TRACE(static_cast<int>(when));
    Load();
    if (when == When::ToTheCopyALoadAfterASaveHandedOut) {
      // An entry keeps the list through a save: the load after it hands out a copy, which is
      // the one changed below.
      const Conversation entry = all_[0];
      ASSERT_TRUE(files_->Save(paths_[1], Exchange("other", "answer"), {}).Ok());
      Load();
      ASSERT_NE(all_[0], entry);
    }
    const size_t parses = files_->ParseCount();
    // Held by an entry, as the lists on screen are, or let go of after the change.
    Conversation held = all_[0];
    GetParam().change(*held);
    if (when != When::WithoutASave) {
      ASSERT_TRUE(files_->Save(paths_[1], Exchange("other", "answer"), {}).Ok());
      held.reset();
    }
    Load();
    ASSERT_EQ(all_.size(), 2u);
    EXPECT_EQ(*all_[0], Exchange("kept", "answer"));
    EXPECT_EQ(*all_[1], Exchange("other", "answer"));
    EXPECT_EQ(files_->ParseCount(), parses + 1);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UnsavedChanges,
    testing::Values(
        UnsavedChange{"Appended",
                      [](ChatList& l) {
                        l.push_back({"user", "unsaved"});
                      }},
        UnsavedChange{"Emptied", [](ChatList& l) { l.clear(); }},
        UnsavedChange{"LastDropped", [](ChatList& l) { l.pop_back(); }},
        // Neither the count of messages nor the length of any text changes.
        UnsavedChange{"SameLengthText", [](ChatList& l) { l.Edit(2).Content = "ANSWER"; }},
        UnsavedChange{"RoleSwapped", [](ChatList& l) { l.Edit(1).Role = "tool"; }},
        UnsavedChange{"Titled", [](ChatList& l) { l.Edit(0).Title = "Named"; }},
        UnsavedChange{"QuestionEdited",
                      [](ChatList& l) {
                        l.erase(l.begin() + 1, l.end());
                        l.push_back({"user", "kepT"});
                        l.push_back({"assistant", "answer"});
                      }},
        UnsavedChange{"AssignedOver", [](ChatList& l) { l = Exchange("over", "written"); }},
        UnsavedChange{"MovedAway", [](ChatList& l) { ChatList taken = std::move(l); }}),
    [](const testing::TestParamInfo<UnsavedChange>& info) { return std::string(info.param.name); });

// A list an entry keeps, unchanged, is not a reason to parse its file again: the load hands
// out a copy, shared with no holder.
TEST_F(SessionFilesTest, HeldButUnchangedListsAreNotParsedAgain) {
  WriteConversation("2024-01-01_00-00-00.json", Exchange("q", "a"));
  Load();
  // Holding the list forces each load below to hand out another one, which has to come from a kept
  // copy because the parse count may not rise.
  const Conversation held = all_[0];
  const size_t parses = files_->ParseCount();
  for (int i = 0; i < 3; ++i) {
    Load();
    ASSERT_EQ(all_.size(), 1u);
    EXPECT_NE(all_[0], held);
    EXPECT_EQ(*all_[0], *held);
  }
  EXPECT_EQ(files_->ParseCount(), parses);
}

// Files too large or of too many messages are skipped with one log line and left as they
// are; a file just within both limits loads.
TEST_F(SessionFilesTest, OversizedFilesAreSkippedWithOneLine) {
  // A valid empty list padded to two bytes over the limit, so its size is the only reason to
  // refuse it.
  const std::string huge = "[" + std::string(SessionFiles::kMaxFileBytes, ' ') + "]";
  WriteRaw("2024-01-03_00-00-00.json", huge);
  std::string many = "[";
  // One message over the limit. Empty objects count as messages and keep the file at about 300 KB,
  // far from the size limit.
  for (int i = 0; i < 100001; ++i) many += i ? ",{}" : "{}";
  many += "]";
  WriteRaw("2024-01-02_00-00-00.json", many);
  std::string enough = "[";
  for (int i = 0; i < 100000; ++i) enough += i ? ",{}" : "{}";
  enough += "]";
  WriteRaw("2024-01-01_00-00-00.json", enough);
  Load();
  // The second load repeats neither log line, though it counts both files as skipped again.
  Load();
  ASSERT_EQ(all_.size(), 1u);
  EXPECT_EQ(all_[0]->size(), 100000u);
  EXPECT_EQ(stats_.skippedFiles, 2u);
  ASSERT_EQ(log_.size(), 2u);
  EXPECT_NE(log_[0].find("larger than 64 MB"), std::string::npos) << log_[0];
  EXPECT_NE(log_[1].find("more than 100000 messages"), std::string::npos) << log_[1];
  EXPECT_EQ(fs::file_size(PathOf("2024-01-03_00-00-00.json")), huge.size());
}

// Temporary files of saves cut short by a crash go at start once their process is gone; a
// running process's file (a save in progress) and other names stay.
TEST_F(SessionFilesTest, StaleTemporaryFilesOfDeadProcessesAreRemoved) {
  pid_t dead = ::fork();
  if (dead == 0) ::_exit(0);
  ASSERT_GT(dead, 0);
  ::waitpid(dead, nullptr, 0);
  const std::string stale = "2024-01-01_00-00-00.json.tmp-" + std::to_string(dead) + "-123";
  const std::string live = "2024-01-01_00-00-00.json.tmp-" + std::to_string(::getpid()) + "-9";
  WriteRaw(stale, "[");
  WriteRaw(live, "[");
  WriteRaw("notes.tmp-1-2", "keep");
  // The spares that replacing saves write through live beside the folder.
  const fs::path beside =
      dataFolder_ / ("ChatSessions.json.tmp-" + std::to_string(dead) + "-spare0");
  const fs::path other = dataFolder_ / ("Other.json.tmp-" + std::to_string(dead) + "-spare0");
  std::ofstream(beside) << "[";
  std::ofstream(other) << "[";
  EXPECT_EQ(files_->RemoveStaleTemporaryFiles(), 2u);
  EXPECT_FALSE(fs::exists(PathOf(stale)));
  EXPECT_FALSE(fs::exists(beside));
  EXPECT_TRUE(fs::exists(other));
  EXPECT_TRUE(fs::exists(PathOf(live)));
  EXPECT_TRUE(fs::exists(PathOf("notes.tmp-1-2")));
  ASSERT_EQ(log_.size(), 1u);
  EXPECT_EQ(files_->RemoveStaleTemporaryFiles(), 0u);
  EXPECT_EQ(log_.size(), 1u);
}

}  // namespace
