// Saves that fail on a real full disk: the chat goes on, a notice says what could not be saved
// and why, "Try again" and the next change write it once space is back, and nothing that was
// kept in memory meanwhile is lost.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "AppFixture.h"
#include "app/backend/PlayfabController.h"
#include "app/chat/StreamResponse.h"
#include "app/chat/UIManager.h"
#include "app/history/HistoryManager.h"
#include "platform/fs/AtomicFile.h"
#include "platform/json/ConversationJson.h"
#include "tests/support/SmallFileSystem.h"

namespace {

namespace fs = std::filesystem;

class SaveFailure : public AppFixture {
 protected:
  void SeedDataFolder() override {
    // The whole data folder (conversations, settings, the embedded backend's accounts) lives
    // on a small file system of its own.
    if (disk.Ok()) dataDir = disk.Root() + "/data";
  }
  void SetUp() override {
    AppFixture::SetUp();
    if (!disk.Ok()) GTEST_SKIP() << disk.Why();
    ConnectClient();
    Run("wait 5");
  }
  void TearDown() override {
    disk.Free();
    AppFixture::TearDown();
  }

  // Every message of the stored conversations, in file order.
  std::vector<std::string> Stored() {
    std::vector<std::string> contents;
    for (const auto& entry : fs::directory_iterator(dataDir + "/ChatSessions")) {
      if (entry.path().extension() != ".json") continue;
      std::string bytes;
      if (!platform::ReadWholeFile(entry.path().string(), bytes)) continue;
      auto messages = platform::DecodeConversation(bytes);
      if (!messages) continue;
      for (const auto& m : *messages)
        if (m.Role != "system") contents.push_back(m.Content.value_or(""));
    }
    return contents;
  }
  std::string Notice() { return Run("active SaveFailureNotice\ntext SaveFailureText\n"); }

  SmallFileSystem disk{4096};
};

TEST_F(SaveFailure, TryAgainWritesTheConversationOnceSpaceIsBack) {
  Reply("First answer", 2);
  Ask("First question");
  EXPECT_EQ(Run("active SaveFailureNotice\n"), "0\n");

  disk.Fill();
  Reply("Second answer", 2);
  Ask("Second question");
  // The chat went on; the notice says what and why, and the conversation is whole in memory.
  EXPECT_EQ(Run("text responseText\n"), "Second answer\n");
  std::string notice = Notice();
  EXPECT_EQ(notice.substr(0, 2), "1\n") << notice;
  // The answer's count in the settings could not be written either.
  EXPECT_NE(
      notice.find("This conversation and your settings could not be saved: the disk is full."),
      std::string::npos)
      << notice;
  EXPECT_EQ(StreamResponse::Instance()->messages->size(), 5u);
  EXPECT_EQ(Stored(), (std::vector<std::string>{"First question", "First answer"}));

  // Still full: trying again keeps the notice.
  Run("click SaveTryAgainButton\n");
  EXPECT_EQ(Run("active SaveFailureNotice\n"), "1\n");

  disk.Free();
  Run("click SaveTryAgainButton\n");
  EXPECT_EQ(Run("active SaveFailureNotice\n"), "0\n");
  EXPECT_EQ(Stored(), (std::vector<std::string>{"First question", "First answer", "Second question",
                                                "Second answer"}));
}

TEST_F(SaveFailure, TheNextChangeWritesWhatTheFailedSaveCouldNot) {
  disk.Fill();
  Reply("An answer", 2);
  Ask("A question");
  EXPECT_EQ(Run("active SaveFailureNotice\n"), "1\n");
  disk.Free();
  Reply("Another answer", 2);
  Ask("Another question");
  EXPECT_EQ(Run("active SaveFailureNotice\n"), "0\n");
  EXPECT_EQ(Stored(), (std::vector<std::string>{"A question", "An answer", "Another question",
                                                "Another answer"}));
}

TEST_F(SaveFailure, ASettingThatCannotBeSavedIsToldAndKept) {
  Run("click OnClickSetting\nwait 1\n");
  const std::string before = Run("pref soundEnabled\n");
  disk.Fill();
  Run("click OnClickSoundOnOff\n");
  const std::string after = Run("pref soundEnabled\n");
  EXPECT_NE(after, before);
  std::string notice = Notice();
  EXPECT_EQ(notice.substr(0, 2), "1\n") << notice;
  EXPECT_NE(notice.find("Your settings could not be saved: the disk is full."), std::string::npos)
      << notice;
  disk.Free();
  Run("click SaveTryAgainButton\n");
  EXPECT_EQ(Run("active SaveFailureNotice\n"), "0\n");
  Restart();
  EXPECT_EQ(Run("pref soundEnabled\n"), after);
}

// A first run on a disk that is already full: the loading screen says so and what to do, and
// the app goes on once there is room and the user tries again.
class FirstRunOnAFullDisk : public AppFixture {
 protected:
  void SeedDataFolder() override {
    if (!disk.Ok()) return;
    dataDir = disk.Root() + "/data";
    disk.Fill();
  }
  bool WaitsForLogin() override { return false; }
  void TearDown() override {
    disk.Free();
    AppFixture::TearDown();
  }
  bool LoggedIn() { return PlayfabController::Instance()->isLoggedIn; }

  SmallFileSystem disk{2048};
};

TEST_F(FirstRunOnAFullDisk, SaysSoOnTheLoadingScreenAndGoesOnOnceThereIsRoom) {
  if (!disk.Ok()) GTEST_SKIP() << disk.Why();
  ASSERT_TRUE(RunUntil([&] { return Run("active LoginProblem\n") == "1\n"; }));
  const std::string problem = Run("text LoginProblem\n");
  EXPECT_NE(problem.find("is full. Free some space on it, then choose Try again"),
            std::string::npos)
      << problem;
  EXPECT_EQ(Run("active OnClickRetryLogin\n"), "1\n");
  EXPECT_FALSE(LoggedIn());

  disk.Free();
  Run("click OnClickRetryLogin\n");
  EXPECT_TRUE(RunUntil([&] { return LoggedIn(); }));
}

}  // namespace
