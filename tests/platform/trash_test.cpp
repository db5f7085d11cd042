/*
 * Moves files to a trash folder and back, inside a temporary folder so that the user's own trash
 * is not touched. MoveToTrash puts the content under "files" and a description of the same name
 * under "info", and returns a record of the paths. RestoreFromTrash works from that record. The
 * last test moves nothing: it checks which folder is the default by changing XDG_DATA_HOME, and
 * puts the variable back afterwards.
 */
#include "platform/fs/Trash.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/fs/AtomicFile.h"
#include "tests/support/LocalTime.h"
#include "tests/support/TempFolder.h"

namespace {

namespace fs = std::filesystem;

// Uses EXPECT because gtest's ASSERT macros can only return from functions without a value.
std::string Read(const std::string& path) {
  std::string bytes;
  EXPECT_TRUE(platform::ReadWholeFile(path, bytes)) << path;
  return bytes;
}

class TrashTest : public testing::Test {
 protected:
  // The trash folder is only named here, not created, so the first move has to make it along with
  // its parent.
  void SetUp() override {
    ASSERT_TRUE(temp_.Ok());
    root_ = temp_.Path();
    fs::create_directories(root_ / "data");
    trash_ = (root_ / "share" / "Trash").string();
  }

  std::string Make(const std::string& name, const std::string& bytes) const {
    const std::string path = (root_ / "data" / name).string();
    // The unnamed stream closes at the end of the statement, so the bytes are in the file before
    // the path is returned.
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }

  TempFolder temp_{"trash-"};
  fs::path root_;
  std::string trash_;
};

TEST_F(TrashTest, MovesTheFileAndDescribesWhereItCameFrom) {
  const std::string bytes = "[{\"Role\":\"user\",\"Content\":\"\xC3\xA9\"}]\n";
  const std::string path = Make("2024-01-02_10-00-00 é.json", bytes);
  std::string error;
  // A fixed local time makes the deletion date predictable; it is written without a time zone.
  auto trashed = platform::MoveToTrash(path, LocalTime(2024, 3, 4, 5, 6, 7), &error, trash_);
  ASSERT_TRUE(trashed) << error;

  EXPECT_FALSE(fs::exists(path));
  EXPECT_EQ(trashed->originalPath, path);
  EXPECT_EQ(trashed->trashedPath, trash_ + "/files/2024-01-02_10-00-00 é.json");
  EXPECT_EQ(trashed->infoPath, trash_ + "/info/2024-01-02_10-00-00 é.json.trashinfo");
  EXPECT_EQ(Read(trashed->trashedPath), bytes);
  EXPECT_EQ(Read(trashed->infoPath), "[Trash Info]\nPath=" + platform::EscapeTrashPath(path) +
                                         "\nDeletionDate=2024-03-04T05:06:07\n");
  // Checks the escaping by its literal result, as the comparison above uses the same function on
  // both sides. The names inside the trash keep the space and the é unescaped.
  EXPECT_NE(platform::EscapeTrashPath(path).find("%20%C3%A9.json"), std::string::npos);
  // The trash is the user's alone.
  struct stat info {};
  ASSERT_EQ(::stat(trash_.c_str(), &info), 0);
  // The mask leaves out the file type, which st_mode also holds.
  EXPECT_EQ(info.st_mode & 0777, 0700u);
}

TEST_F(TrashTest, ClashingNamesGetNumbersAndRestoreNeverOverwrites) {
  const auto now = std::chrono::system_clock::now();
  // The error pointer may be null. The number goes before the extension and starts at 2: a.json,
  // a.2.json, and then a.4.json, as the stray file below holds 3.
  auto first = platform::MoveToTrash(Make("a.json", "one"), now, nullptr, trash_);
  auto second = platform::MoveToTrash(Make("a.json", "two"), now, nullptr, trash_);
  // A file left in "files" without its description keeps its name too.
  std::ofstream(trash_ + "/files/a.3.json") << "stray";
  auto third = platform::MoveToTrash(Make("a.json", "three"), now, nullptr, trash_);
  ASSERT_TRUE(first && second && third);
  EXPECT_EQ(fs::path(second->trashedPath).filename(), "a.2.json");
  EXPECT_EQ(fs::path(third->trashedPath).filename(), "a.4.json");
  EXPECT_EQ(fs::path(third->infoPath).filename(), "a.4.json.trashinfo");
  // Trying 3 and giving it up must not leave a description behind for a file that was never
  // trashed there.
  EXPECT_FALSE(fs::exists(trash_ + "/info/a.3.json.trashinfo"));
  EXPECT_EQ(Read(third->trashedPath), "three");

  // Something new stands where the second came from: it stays, and so does the trashed file.
  const std::string path = Make("a.json", "newer");
  std::string error;
  EXPECT_FALSE(platform::RestoreFromTrash(*second, &error));
  EXPECT_FALSE(error.empty());
  EXPECT_EQ(Read(path), "newer");
  EXPECT_EQ(Read(second->trashedPath), "two");
  EXPECT_TRUE(fs::exists(second->infoPath));

  // With the place free again, the same record works: the refused attempt did not use it up.
  fs::remove(path);
  ASSERT_TRUE(platform::RestoreFromTrash(*second, &error)) << error;
  EXPECT_EQ(Read(path), "two");
  EXPECT_FALSE(fs::exists(second->trashedPath));
  EXPECT_FALSE(fs::exists(second->infoPath));
  // Gone from the trash: nothing to put back.
  EXPECT_FALSE(platform::RestoreFromTrash(*second, &error));
}

TEST_F(TrashTest, RefusesWhatIsNotAFileAndLeavesNoDescription) {
  std::string error;
  EXPECT_FALSE(platform::MoveToTrash((root_ / "data" / "missing.json").string(),
                                     std::chrono::system_clock::now(), &error, trash_));
  EXPECT_FALSE(error.empty());
  // A folder is refused as well and has to stay where it is.
  fs::create_directory(root_ / "data" / "folder.json");
  EXPECT_FALSE(platform::MoveToTrash((root_ / "data" / "folder.json").string(),
                                     std::chrono::system_clock::now(), &error, trash_));
  EXPECT_TRUE(fs::exists(root_ / "data" / "folder.json"));
  // The refusal may come before "info" is made, and is_empty throws for a path that does not
  // exist.
  if (fs::exists(trash_ + "/info")) {
    EXPECT_TRUE(fs::is_empty(trash_ + "/info"));
  }
}

TEST(TrashFolder, FollowsXdgDataHome) {
  const char* saved = std::getenv("XDG_DATA_HOME");
  // Copied before the first setenv, which may invalidate the pointer; from then on the pointer
  // only tells whether the variable was set.
  const std::string restore = saved ? saved : "";
  ::setenv("XDG_DATA_HOME", "/somewhere/share", 1);
  EXPECT_EQ(platform::HomeTrashFolder(), "/somewhere/share/Trash");
  // A relative value is not to be used, as the base-directory rules say.
  ::setenv("XDG_DATA_HOME", "relative", 1);
  // With HOME unset the expected path simply starts at "/.local".
  EXPECT_EQ(platform::HomeTrashFolder(),
            std::string(std::getenv("HOME") ? std::getenv("HOME") : "") + "/.local/share/Trash");
  // A variable that was not set is removed again, since set but empty is a different state for
  // later tests.
  if (saved)
    ::setenv("XDG_DATA_HOME", restore.c_str(), 1);
  else
    ::unsetenv("XDG_DATA_HOME");
}

}  // namespace
