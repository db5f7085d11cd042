/*
 * Tests the debug log through captures held in memory, the formatted line and the log file. The
 * file and the echo to standard error are set through static calls and outlast a capture, so the
 * last test turns the echo on again once its threads are done.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "engine/log/DebugLog.h"
#include "platform/fs/AtomicFile.h"

namespace engine {
namespace {

TEST(DebugLogTest, CaptureCollectsLevelsAndMessagesWhileItLives) {
  DebugLog::Capture outer;
  DebugLog::Log("first");
  {
    // Captures nest: both collect what is logged while inner lives, but inner does not see what
    // came before it.
    DebugLog::Capture inner;
    DebugLog::Warning("second");
    DebugLog::Error("Network Error - title data failed.");
    ASSERT_EQ(inner.Count(), 2u);
    EXPECT_EQ(inner.Entries()[0].level, DebugLog::Level::Warning);
    EXPECT_EQ(inner.Entries()[1].level, DebugLog::Level::Error);
    EXPECT_TRUE(inner.Contains(" - title data failed."));
    EXPECT_FALSE(inner.Contains("first"));
  }
  DebugLog::Log("multi\nline");
  EXPECT_EQ(outer.Messages(),
            (std::vector<std::string>{"first", "second", "Network Error - title data failed.",
                                      "multi\nline"}));
  outer.Clear();
  EXPECT_EQ(outer.Count(), 0u);
}

TEST(DebugLogTest, LinesCarryTheLevelAndStayOneLine) {
  // Line breaks in the message become a backslash and a letter, so the closing newline is the only
  // real one.
  EXPECT_EQ(DebugLog::FormatLine(DebugLog::Level::Info, "a\nb\r"), "Log: a\\nb\\r\n");
  EXPECT_EQ(DebugLog::FormatLine(DebugLog::Level::Warning, "w"), "Warning: w\n");
  EXPECT_EQ(DebugLog::FormatLine(DebugLog::Level::Error, ""), "Error: \n");
}

TEST(DebugLogTest, LogFileReceivesEveryLineFromEveryThread) {
  // The process id keeps test processes running at the same time out of each other's file.
  std::string path =
      (std::filesystem::temp_directory_path() / ("tulvor-log-" + std::to_string(::getpid())))
          .string();
  std::filesystem::remove(path);
  ASSERT_TRUE(DebugLog::SetLogFile(path));
  DebugLog::SetEchoToStandardError(false);
  DebugLog::Capture capture;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([t] {
      for (int i = 0; i < 100; ++i) DebugLog::Log("thread " + std::to_string(t));
    });
  }
  for (auto& thread : threads) thread.join();
  DebugLog::Warning("done");
  DebugLog::SetEchoToStandardError(true);
  ASSERT_TRUE(DebugLog::SetLogFile(""));

  // 4 threads times 100 messages plus the final warning make 401.
  EXPECT_EQ(capture.Count(), 401u);
  std::string text;
  ASSERT_TRUE(platform::ReadWholeFile(path, text));
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 401);
  // Any thread may come first, so the check stops after 12 characters, just before the thread's
  // number.
  EXPECT_EQ(text.substr(0, 12), "Log: thread ");
  EXPECT_NE(text.find("Warning: done\n"), std::string::npos);
  std::filesystem::remove(path);
  EXPECT_FALSE(DebugLog::SetLogFile("/nonexistent-folder/log.txt"));
}

}  // namespace
}  // namespace engine
