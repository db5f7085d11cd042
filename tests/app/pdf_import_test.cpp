/*
 * Drives PDF import through the app's script commands: a test writes a document, picks it with the
 * upload control, then checks the text field, the message shown and the data folder. Most go
 * through Import, which returns once uploadPanel is inactive, so the checks after it see a
 * finished import. Tests that expect a refusal send the commands themselves, because a refused
 * path keeps the picker open and Import would wait for a closing that does not come. One test
 * depends on state shared by the whole process and skips itself once the PDF module has been
 * mapped.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "AppFixture.h"
#include "app/chat/StreamResponse.h"
#include "app/chat/UIManager.h"
#include "app/core/FilePicker.h"
#include "platform/module/ModuleLoader.h"
#include "platform/pdf/PdfTextModule.h"
#include "tests/support/PdfFile.h"

namespace {

namespace fs = std::filesystem;

UIManager& Ui() { return *UIManager::Instance(); }

// A missing or unreadable file gives an empty string instead of an exception, so a check on its
// content fails normally. Binary mode keeps the bytes exact for the comparison with the generated
// PDF.
std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class PdfImport : public AppFixture {
 protected:
  void SetUp() override {
    AppFixture::SetUp();
    Run("wait 5");
    outside = MakeOutsideFolder();
  }
  // The temporary stream closes at the end of its statement, so the bytes are written out before
  // the path is returned and the call can be nested inside Import.
  std::string Write(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }
  // Picks `path` through the upload control and waits until the import has ended.
  void Import(const std::string& path) {
    // An ASSERT in this helper ends only Import, not the calling test, whose later checks still
    // run.
    Run("click UploadButton");
    ASSERT_TRUE(Active("uploadPanel"));
    ASSERT_TRUE(Active("FilePickerPanel"));
    // The path runs unquoted to the end of its script line: spaces as in "Two Pages.PDF" survive,
    // but a newline would start another command.
    Run("set pickerPath " + path + "\nclick OnClickPickerSelect");
    ASSERT_TRUE(RunUntil([this] { return !Active("uploadPanel"); }));
  }
  bool Active(const char* name) { return Run(std::string("active ") + name + "\n") == "1\n"; }
  std::string Field() { return Ui().inputText->Text(); }
  std::string outside;
};

TEST_F(PdfImport, APickedDocumentsTextReplacesTheFieldAndIsCopiedIn) {
  const std::string pdf = testsupport::MakePdf({"A", "B"});
  // Earlier text tells replacing from appending: the result must be "AB", not "typed earlierAB".
  Run("set inputText typed earlier");
  Import(Write(outside + "/Two Pages.PDF", pdf));
  EXPECT_EQ(Field(), "AB");
  EXPECT_EQ(Slurp(dataDir + "/Two Pages.PDF"), pdf);
  EXPECT_FALSE(fs::exists(dataDir + "/Two Pages.PDF.part"));
  EXPECT_FALSE(Active("FilePickerPanel"));
  EXPECT_FALSE(StreamResponse::Instance()->RequestRunning());

  // The copy in the data folder is read in place.
  const auto stamp = fs::last_write_time(dataDir + "/Two Pages.PDF");
  // Changing the field first proves that the second import really ran, since it yields the same
  // "AB" as the first.
  Run("set inputText x");
  Import(dataDir + "/Two Pages.PDF");
  EXPECT_EQ(Field(), "AB");
  EXPECT_EQ(fs::last_write_time(dataDir + "/Two Pages.PDF"), stamp);

  // A document without pages gives an empty text.
  Import(Write(outside + "/empty.pdf", testsupport::MakePdf({})));
  // The field held "AB" until now, so an empty field means the empty text was stored, not that the
  // import was ignored.
  EXPECT_EQ(Field(), "");
}

// Each page read is counted on the panel, and the count reaches the last page before the text
// lands in the field.
TEST_F(PdfImport, TheUploadPanelCountsThePagesRead) {
  // Import is not used here, because the label has to be read between opening the panel and
  // picking a file.
  Run("click UploadButton");
  EXPECT_EQ(Ui().uploadProgress->Text(), "Choose a document");
  Run("set pickerPath " + Write(outside + "/three.pdf", testsupport::MakePdf({"A", "B", "C"})) +
      "\nclick OnClickPickerSelect");
  ASSERT_TRUE(RunUntil([this] { return !Active("uploadPanel"); }));
  EXPECT_EQ(Field(), "ABC");
  // The label keeps its last text after the panel is hidden, so the final count can still be read.
  EXPECT_EQ(Ui().uploadProgress->Text(), "Reading page 3 of 3");
}

TEST_F(PdfImport, DocumentsThatCannotBeReadLeaveTheFieldAndSaySo) {
  struct Case {
    std::string file, bytes, message;
  };
  for (const Case& c : {Case{"locked.pdf", testsupport::MakePdf({"secret"}, true),
                             "This PDF is protected by a password."},
                        Case{"damaged.pdf", "%PDF-1.4 not really", "This PDF cannot be read."}}) {
    SCOPED_TRACE(c.file);
    // Refilled for each case, so that a text lost in one case cannot hide behind the next.
    Run("set inputText my question");
    Import(Write(outside + "/" + c.file, c.bytes));
    EXPECT_EQ(Field(), "my question");
    EXPECT_TRUE(Active("importMessage"));
    EXPECT_EQ(Ui().importMessage->Text(), c.message);
  }
  // Poppler's own complaints went to the debug log.
  EXPECT_NE(Slurp(dataDir + "/debug.log").find("PDF: "), std::string::npos);
  // Cancelling changes nothing but hides the panel.
  Run("click UploadButton\nclick OnClickPickerCancel\nframes 2");
  EXPECT_FALSE(Active("uploadPanel"));
  EXPECT_EQ(Field(), "my question");
}

// Without the PDF module an import says so and leaves the field; the rest of the app goes on:
// the question is asked and answered as ever.
TEST_F(PdfImport, WithoutThePdfModuleAnImportSaysSoAndQuestionsAreStillAnswered) {
  // A mapped module stays usable whatever the module folder is set to, so the missing module can
  // only be staged in a process that has not opened it yet.
  if (platform::ModuleMapped(platform::PdfTextModule::kFile))
    GTEST_SKIP() << "an earlier test of this process opened the PDF module";
  ::setenv("TULVOR_MODULE_DIR", (outside + "/no-modules").c_str(), 1);
  Run("set inputText my question");
  // The variable points at a folder this test never creates. It stays set until Import has
  // returned, then is removed so that later tests find the module again.
  Import(Write(outside + "/notes.pdf", testsupport::MakePdf({"A"})));
  ::unsetenv("TULVOR_MODULE_DIR");
  EXPECT_EQ(Field(), "my question");
  EXPECT_TRUE(Active("importMessage"));
  EXPECT_EQ(Ui().importMessage->Text(),
            "PDF import is not available: a part of the app is missing. Reinstalling the app "
            "brings it back.");
  EXPECT_NE(Slurp(dataDir + "/debug.log").find(platform::PdfTextModule::kFile), std::string::npos);

  Run("click sendMessageButton\n");
  ASSERT_TRUE(RunUntil([] { return Ui().sendMessageButton->interactable; }, 30));
  EXPECT_FALSE(Ui().responseText->Text().empty());
  EXPECT_FALSE(StreamResponse::Instance()->RequestRunning());
}

TEST_F(PdfImport, ThePickerListsOnlyPdfFilesUnderTextFiles) {
  const std::string folder = dataDir + "/PDF";
  fs::create_directories(folder + "/Reports");
  // All eight files hold the same valid PDF bytes, so only their names can decide what is listed.
  for (const char* name : {"b.pdf", "A.PDF", "notes.txt", "archive.zip", "setup.exe", "link.lnk",
                           "x.pdf.tmp", ".hidden.pdf"})
    Write(folder + "/" + name, testsupport::MakePdf({"x"}));
  Run("click UploadButton");
  FilePicker& picker = *SceneComponent<FilePicker>();
  EXPECT_EQ(picker.title->Text(), "Select PDF");
  EXPECT_EQ(picker.filterLabel->Text(), "Text Files (.pdf)");
  EXPECT_EQ(picker.confirmLabel->Text(), "Select");
  // The expected path is resolved like this because the temporary folder may itself be reached
  // through a symbolic link.
  EXPECT_EQ(picker.CurrentFolder(), fs::weakly_canonical(folder).string());
  // b.pdf was written before A.PDF, so this order comes from the listing and not from creation;
  // the folder precedes both files.
  EXPECT_EQ(picker.Entries(),
            (std::vector<PickerEntry>{{"Reports", true}, {"A.PDF", false}, {"b.pdf", false}}));
  EXPECT_EQ(Run("count PickerEntries\n"), "3\n");

  // Typed names outside the filter, and paths that are no file, are refused in the picker.
  for (const char* typed : {"archive.zip", "notes.txt", "missing.pdf"}) {
    // A bare name is looked up in the current folder. archive.zip and notes.txt exist there and
    // fail by their ending, while missing.pdf has the right ending but no file.
    Run(std::string("set pickerPath ") + typed + "\nclick OnClickPickerSelect");
    EXPECT_TRUE(Active("FilePickerPanel")) << typed;
  }
  // A folder opens; an entry's name is taken by tapping it.
  Run("set pickerPath Reports\nclick OnClickPickerSelect");
  EXPECT_EQ(picker.CurrentFolder(), fs::weakly_canonical(folder + "/Reports").string());
  Run("click OnClickPickerUp\nclick b.pdf");
  EXPECT_EQ(Run("text pickerPath\n"), "b.pdf\n");
  Run("click OnClickPickerSelect");
  ASSERT_TRUE(RunUntil([this] { return !Active("uploadPanel"); }));
  EXPECT_EQ(Field(), "x");
  // A document in a subfolder of the data folder is still copied to the top level; only one
  // already at the top is read in place.
  EXPECT_TRUE(fs::exists(dataDir + "/b.pdf"));
}

TEST_F(PdfImport, APathThatIsNoPdfNeverReachesTheDataFolder) {
  const std::string before = Slurp(dataDir + "/preferences.txt");
  // This has the name of a file the app keeps in its data folder, so copying it in would overwrite
  // the app's own settings.
  Write(outside + "/preferences.txt", "evil=1\n");
  // A folder with the ending of a document: the name passes the filter, but there is no file to
  // import.
  fs::create_directories(outside + "/folder.pdf");
  Run("click UploadButton");
  for (const std::string& typed : {outside + "/preferences.txt", outside + "/folder.pdf"}) {
    Run("set pickerPath " + typed + "\nclick OnClickPickerSelect");
    EXPECT_TRUE(SceneComponent<FilePicker>()->IsOpen()) << typed;
  }
  Run("click OnClickPickerCancel\nframes 2");
  EXPECT_EQ(Slurp(dataDir + "/preferences.txt"), before);
  EXPECT_FALSE(fs::exists(dataDir + "/folder.pdf"));
}

TEST_F(PdfImport, ReadPdfFileFillsTheFieldAndReturnsTheText) {
  const std::string path = Write(outside + "/r.pdf", testsupport::MakePdf({"one", "two"}));
  EXPECT_EQ(Ui().ReadPdfFile(path), "onetwo");
  EXPECT_EQ(Field(), "onetwo");
  Run("set inputText kept");
  // A failed read also returns an empty string, but unlike a document without pages it keeps the
  // field.
  EXPECT_EQ(Ui().ReadPdfFile(outside + "/missing.pdf"), "");
  EXPECT_EQ(Field(), "kept");
}

}  // namespace
