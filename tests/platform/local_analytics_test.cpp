/*
 * Tests the local event log through real files: events go in by name, and the file is read back as
 * text while the logger still exists, so a line must have reached the file by the time LogEvent
 * returns. The fixture gives each test its own temporary folder and covers line format and the
 * dependency check. A separate test fills a small file system, then frees it, keeping one logger
 * throughout.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <regex>
#include <sstream>

#include "platform/analytics/Analytics.h"
#include "tests/support/SmallFileSystem.h"
#include "tests/support/TempFolder.h"

namespace {

namespace fs = std::filesystem;

class LocalAnalyticsTest : public testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure here makes GoogleTest skip the test body, so no test runs without its
    // folder.
    ASSERT_TRUE(temp_.Ok());
    dir_ = temp_.Path();
  }

  std::string Read(const std::string& path) {
    std::ifstream in(path);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }

  platform::DependencyStatus Check(const std::string& path) {
    auto analytics = platform::MakeLocalAnalytics(path);
    std::promise<platform::DependencyStatus> status;
    analytics->CheckAndFixDependencies([&](platform::DependencyStatus s) { status.set_value(s); });
    // Blocks until the callback has run, which keeps the promise it captures by reference alive
    // long enough.
    return status.get_future().get();
  }

  TempFolder temp_{"analytics-"};
  fs::path dir_;
};

TEST_F(LocalAnalyticsTest, OneLinePerEventWithItsUtcTimeAndControlCharactersReplaced) {
  std::string path = (dir_ / "analytics.log").string();
  auto analytics = platform::MakeLocalAnalytics(path);
  analytics->LogEvent("setting_btn_clicked");
  analytics->LogEvent("Code\nHelper\r2026-01-01T00:00:00Z injected");
  // The explicit length of 10 keeps the bytes from the NUL on. The literal is split because c and
  // d would otherwise be read as further hex digits. The two bytes c2 85 are one control
  // character, U+0085, and give one underscore.
  analytics->LogEvent(
      std::string("a\tb\x7f"
                  "c\xc2\x85"
                  "d\0e",
                  10));
  analytics->LogEvent("Caf\xc3\xa9\xc2\xa0Tutor\xf0\x9f\xa4\x96");
  std::string log = Read(path);
  std::regex line(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ ([^\n]*)\n)");
  std::vector<std::string> names;
  for (auto it = std::sregex_iterator(log.begin(), log.end(), line); it != std::sregex_iterator();
       ++it)
    names.push_back((*it)[1]);
  EXPECT_EQ(names,
            (std::vector<std::string>{"setting_btn_clicked",
                                      "Code_Helper_2026-01-01T00:00:00Z injected", "a_b_c_d_e",
                                      // Other characters beyond ASCII stay as they are.
                                      "Caf\xc3\xa9\xc2\xa0Tutor\xf0\x9f\xa4\x96"}));
  // The regex search skips text that does not match, so counting newlines catches stray lines it
  // would miss.
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 4);
}

TEST_F(LocalAnalyticsTest, DependencyCheckIsWhetherTheLogCanBeWritten) {
  EXPECT_EQ(Check((dir_ / "analytics.log").string()), platform::DependencyStatus::Available);
  EXPECT_EQ(Check((dir_ / "missing" / "analytics.log").string()),
            platform::DependencyStatus::UnavailableMissing);
  // A folder at the log's own path exists but cannot be opened for writing as a file.
  fs::create_directory(dir_ / "folder");
  EXPECT_EQ(Check((dir_ / "folder").string()), platform::DependencyStatus::UnavailableOther);
  EXPECT_EQ(platform::DependencyStatusName(platform::DependencyStatus::UnavailablePermission),
            "UnavailablePermission");
}

}  // namespace

namespace {

// The events file on a disk that is full: events neither crash nor block, and are written
// again once space is back.
TEST(LocalAnalyticsOnAFullDisk, NeitherCrashesNorBlocksAndGoesOnOnceSpaceIsBack) {
  SmallFileSystem disk;
  if (!disk.Ok()) GTEST_SKIP() << disk.Why();
  const std::string path = disk.Root() + "/analytics.log";
  auto analytics = platform::MakeLocalAnalytics(path);
  analytics->LogEvent("before_full");
  disk.Fill();
  for (int i = 0; i < 3000; ++i) analytics->LogEvent("while_full_" + std::to_string(i));
  disk.Free();
  analytics->LogEvent("space_is_back");
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_NE(text.str().find(" before_full\n"), std::string::npos);
  EXPECT_NE(text.str().find(" space_is_back\n"), std::string::npos);
}

}  // namespace
