/*
 * Checks text extraction on small PDF files generated into a temporary directory: how pages are
 * joined, how unreadable files are classified, and where a character limit stops the reading.
 * Extraction is called directly, and once through a job that is polled until it is done.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "platform/pdf/PdfText.h"
#include "tests/support/PdfFile.h"

namespace platform {
namespace {

namespace fs = std::filesystem;

class PdfTextTest : public ::testing::Test {
 protected:
  void SetUp() override { fs::create_directories(dir); }
  void TearDown() override { fs::remove_all(dir); }
  std::string Write(const std::string& name, const std::string& bytes) {
    std::string path = (dir / name).string();
    // The temporary stream is destroyed at the end of this statement, so the file is flushed and
    // closed before its path is handed out.
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }
  // The process id keeps test processes running side by side out of each other's directory.
  fs::path dir = fs::temp_directory_path() / ("tulvor-pdf-" + std::to_string(getpid()));
};

TEST_F(PdfTextTest, PagesJoinWithoutTheirPageEnds) {
  PdfText two = ExtractPdfText(Write("ab.pdf", testsupport::MakePdf({"A", "B"})));
  EXPECT_EQ(two.outcome, PdfText::Outcome::Ok);
  EXPECT_EQ(two.text, "AB");
  EXPECT_EQ(two.pageCount, 2);

  PdfText blank = ExtractPdfText(Write("blank.pdf", testsupport::MakePdf({"", ""})));
  EXPECT_EQ(blank.outcome, PdfText::Outcome::Ok);
  EXPECT_EQ(blank.text, "");
  PdfText none = ExtractPdfText(Write("none.pdf", testsupport::MakePdf({})));
  EXPECT_EQ(none.outcome, PdfText::Outcome::Ok);
  EXPECT_EQ(none.pageCount, 0);
}

TEST_F(PdfTextTest, DamagedAndLockedDocumentsAreReportedNotRead) {
  std::vector<std::string> log;
  SetPdfLog([&log](const std::string& line) { log.push_back(line); });
  EXPECT_EQ(ExtractPdfText(Write("junk.pdf", "this is no PDF")).outcome, PdfText::Outcome::Damaged);
  EXPECT_EQ(ExtractPdfText((dir / "missing.pdf").string()).outcome, PdfText::Outcome::Damaged);
  std::string cut = testsupport::MakePdf({"A"}).substr(0, 40);
  EXPECT_EQ(ExtractPdfText(Write("cut.pdf", cut)).outcome, PdfText::Outcome::Damaged);
  PdfText locked = ExtractPdfText(Write("locked.pdf", testsupport::MakePdf({"secret"}, true)));
  EXPECT_EQ(locked.outcome, PdfText::Outcome::Locked);
  EXPECT_EQ(locked.text, "");
  // Poppler's complaints reached the log instead of standard error.
  EXPECT_FALSE(log.empty());
  // The log callback refers to the local vector, so it must be removed before the vector goes
  // away.
  SetPdfLog(nullptr);
}

TEST_F(PdfTextTest, StopsAtTheCharacterLimitOnAWorkerThread) {
  std::vector<std::string> pages(30, "Twenty characters ab");
  std::string path = Write("long.pdf", testsupport::MakePdf(pages));
  PdfText cut = ExtractPdfText(path, 50);
  // Each page has 20 characters: two pages give 40, the third makes 60, which is cut to 50.
  EXPECT_EQ(cut.text.size(), 50u);
  EXPECT_TRUE(cut.cut);
  EXPECT_EQ(cut.pagesRead, 3);

  // A limit of 0 means no limit: 30 pages of 20 characters give all 600.
  PdfTextJob job(path, 0);
  while (!job.Done()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_EQ(job.Result().text.size(), 600u);
  EXPECT_EQ(job.PagesRead(), 30);
  EXPECT_FALSE(job.Result().cut);
}

}  // namespace
}  // namespace platform
