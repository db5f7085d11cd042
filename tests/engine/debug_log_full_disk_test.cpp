#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "engine/log/DebugLog.h"
#include "tests/support/SmallFileSystem.h"

namespace engine {
namespace {

// The log file on a disk that is full: lines from several threads neither crash nor block
// the callers, and the file takes lines again once space is back.
TEST(DebugLogOnAFullDisk, NeitherCrashesNorBlocksAndGoesOnOnceSpaceIsBack) {
  SmallFileSystem disk;
  if (!disk.Ok()) GTEST_SKIP() << disk.Why();
  const std::string path = disk.Root() + "/tulvor.log";
  ASSERT_TRUE(DebugLog::SetLogFile(path));
  DebugLog::Log("before the disk filled up");
  disk.Fill();
  DebugLog::SetEchoToStandardError(false);
  std::vector<std::thread> writers;
  for (int t = 0; t < 4; ++t)
    writers.emplace_back([t] {
      for (int i = 0; i < 2000; ++i)
        DebugLog::Warning("line " + std::to_string(i) + " of writer " + std::to_string(t) +
                          std::string(100, 'x'));
    });
  for (auto& w : writers) w.join();
  disk.Free();
  DebugLog::Log("space is back");
  DebugLog::SetEchoToStandardError(true);
  DebugLog::SetLogFile("");
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_NE(text.str().find("Log: before the disk filled up\n"), std::string::npos);
  EXPECT_NE(text.str().find("Log: space is back\n"), std::string::npos);
}

}  // namespace
}  // namespace engine
