/*
 * Checks the platform file helpers against a real folder: what reads back, what survives a refused
 * or failed write, and how many entries are left behind. The fixture gives each test its own
 * TempFolder, so counts and file names do not carry over between tests. Results are judged by
 * reading files again and by inode numbers, not by return values alone.
 */
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "platform/fs/AtomicFile.h"
#include "tests/support/TempFolder.h"

namespace {

namespace fs = std::filesystem;

class AtomicFileTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(temp_.Ok());
    dir_ = temp_.Path();
  }

  std::string PathOf(const std::string& name) const { return (dir_ / name).string(); }
  // Counts every direct entry, subfolders included, so a leftover temporary file raises the count
  // whatever its name. The empty braces stand for the end iterator.
  size_t EntryCount() const {
    return static_cast<size_t>(std::distance(fs::directory_iterator(dir_), {}));
  }

  TempFolder temp_{"atomic-file-"};
  fs::path dir_;
};

TEST_F(AtomicFileTest, ReadsExactBytesAndFailsOnWhatIsNotAFile) {
  // The explicit length of 5 keeps the zero byte and what follows it; without it the string would
  // end after "a".
  const std::string bytes("a\0b\xFF\n", 5);
  ASSERT_TRUE(platform::WriteFileAtomically(PathOf("f"), bytes));
  std::string read;
  ASSERT_TRUE(platform::ReadWholeFile(PathOf("f"), read));
  EXPECT_EQ(read, bytes);

  ASSERT_TRUE(platform::WriteFileAtomically(PathOf("empty"), ""));
  // The output string starts non-empty to show that reading an empty file clears it.
  read = "stale";
  ASSERT_TRUE(platform::ReadWholeFile(PathOf("empty"), read));
  EXPECT_EQ(read, "");

  EXPECT_FALSE(platform::ReadWholeFile(PathOf("missing"), read));
  fs::create_directory(PathOf("folder"));
  EXPECT_FALSE(platform::ReadWholeFile(PathOf("folder"), read));
}

TEST_F(AtomicFileTest, ReplacesWholeContentAndLeavesNoTemporaryFile) {
  // The longer content goes first, so an overwrite that did not truncate would leave its tail
  // after "new".
  ASSERT_TRUE(platform::WriteFileAtomically(PathOf("f"), "old content, longer"));
  ASSERT_TRUE(platform::WriteFileAtomically(PathOf("f"), "new"));
  std::string read;
  ASSERT_TRUE(platform::ReadWholeFile(PathOf("f"), read));
  EXPECT_EQ(read, "new");
  EXPECT_EQ(EntryCount(), 1u);
}

TEST_F(AtomicFileTest, CreateNeverReplaces) {
  ASSERT_TRUE(platform::WriteFileAtomically(PathOf("taken"), "first"));
  std::string error;
  bool exists = false;
  EXPECT_FALSE(platform::CreateFileAtomically(PathOf("taken"), "second", &error, &exists));
  EXPECT_TRUE(exists);
  EXPECT_FALSE(error.empty());
  std::string read;
  ASSERT_TRUE(platform::ReadWholeFile(PathOf("taken"), read));
  EXPECT_EQ(read, "first");
  EXPECT_EQ(EntryCount(), 1u);

  // The flag is still true from the refused call, so this also checks that a success sets it back
  // to false.
  EXPECT_TRUE(platform::CreateFileAtomically(PathOf("fresh"), "x", &error, &exists));
  EXPECT_FALSE(exists);
  ASSERT_TRUE(platform::ReadWholeFile(PathOf("fresh"), read));
  EXPECT_EQ(read, "x");
}

// Saves through a spare trade two files' places: the same two inodes serve every save, the
// file always holds the latest bytes, and the spare is left empty.
TEST_F(AtomicFileTest, ReplaceThroughSpareTradesPlacesWithoutMakingFiles) {
  const std::string file = PathOf("f.json"), spare = PathOf("f.spare");
  // No file yet: the spare becomes it.
  ASSERT_TRUE(platform::ReplaceFileThroughSpare(file, "first", spare));
  EXPECT_FALSE(fs::exists(spare));
  // Collected only after the first save, which used up the spare. The next save brings a spare
  // back, and three passes then insert six inode numbers of which only two differ.
  std::set<ino_t> inodes;
  for (const std::string bytes : {"second, longer than the first", "3", "fourth"}) {
    ASSERT_TRUE(platform::ReplaceFileThroughSpare(file, bytes, spare));
    std::string read;
    ASSERT_TRUE(platform::ReadWholeFile(file, read));
    EXPECT_EQ(read, bytes);
    ASSERT_TRUE(platform::ReadWholeFile(spare, read));
    EXPECT_EQ(read, "");
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    inodes.insert(st.st_ino);
    ASSERT_EQ(::stat(spare.c_str(), &st), 0);
    inodes.insert(st.st_ino);
  }
  EXPECT_EQ(inodes.size(), 2u);
  EXPECT_EQ(EntryCount(), 2u);

  // A spare that cannot be written leaves the file as it was.
  std::string error;
  EXPECT_FALSE(platform::ReplaceFileThroughSpare(file, "lost", PathOf("no/such/spare"), &error));
  EXPECT_FALSE(error.empty());
  std::string read;
  ASSERT_TRUE(platform::ReadWholeFile(file, read));
  EXPECT_EQ(read, "fourth");
}

TEST_F(AtomicFileTest, FailedWriteReportsAndCreatesNothing) {
  std::string error;
  EXPECT_FALSE(platform::WriteFileAtomically(PathOf("no/such/folder/f"), "x", &error));
  EXPECT_FALSE(error.empty());
  // Zero entries also shows that the missing parent folders were not created.
  EXPECT_EQ(EntryCount(), 0u);
}

}  // namespace
