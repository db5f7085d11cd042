/*
 * Drives the app's PDF and gallery picks through the desktop portal and checks both the request
 * the portal receives and what the app does with its reply. A test queues the reply with
 * bus.Answer before the click that causes the request, waits with RunUntil for the app to settle,
 * and then reads the request from bus.Logged. The last fixture leaves the portal out and follows
 * the fallback to the app's own picker.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "AppFixture.h"
#include "app/chat/UIManager.h"
#include "app/core/AppServices.h"
#include "app/core/FilePicker.h"
#include "engine/prefs/PreferenceStore.h"
#include "platform/portal_bus_fixture.h"
#include "tests/support/PdfFile.h"

namespace {

namespace fs = std::filesystem;

UIManager& Ui() { return *UIManager::Instance(); }

// The app set to use the desktop's file chooser, on a private session bus with the portal's
// stand-in on it, or with no portal there (WithPortal false).
class FileChooser : public AppFixture {
 protected:
  // The bus is a member, so it is up before SetUp starts the app.
  explicit FileChooser(bool withPortal = true) : bus(withPortal) {}
  void SeedDataFolder() override {
    fs::create_directories(dataDir);
    std::ofstream(dataDir + "/settings.conf") << "TULVOR_FILE_CHOOSER=portal\n";
  }
  // GTEST_SKIP returns from SetUp before the app is started. googletest leaves out the test body
  // but still calls TearDown, which therefore repeats the check and does not take down an app that
  // never ran.
  void SetUp() override {
    if (!bus.Ok()) GTEST_SKIP() << bus.Why();
    AppFixture::SetUp();
    Run("wait 5");
    outside = MakeOutsideFolder();
  }
  void TearDown() override {
    if (bus.Ok()) AppFixture::TearDown();
  }
  bool Active(const std::string& name) { return Run("active " + name + "\n") == "1\n"; }
  std::string Field() { return Ui().inputText->Text(); }
  PortalBus bus;
  std::string outside;
};

TEST_F(FileChooser, ThePdfImportAsksThePortalWithItsFilterAndFolder) {
  const std::string pdf = outside + "/My Notes.pdf";
  std::ofstream(pdf, std::ios::binary) << testsupport::MakePdf({"Chosen", "Elsewhere"});
  // The reply is a file URI, with the space in the name written as %20. The app has to decode it,
  // or the copy looked for below as "My Notes.pdf" would not be there.
  bus.Answer({"choose file://" + outside + "/My%20Notes.pdf"});
  Run("set inputText typed\nclick UploadButton");
  EXPECT_TRUE(Active("uploadPanel"));
  EXPECT_FALSE(Active("FilePickerPanel")) << "the desktop's dialog stands in for it";
  ASSERT_TRUE(RunUntil([this] { return !Active("uploadPanel"); }));
  EXPECT_EQ(Field(), "ChosenElsewhere");
  EXPECT_TRUE(fs::exists(dataDir + "/My Notes.pdf"));
  EXPECT_EQ(Run("attachment\n"), "My Notes.pdf, 2 pages\n");

  auto calls = bus.Logged();
  ASSERT_EQ(calls.size(), 1u);
  // The brackets let the pattern match in any case, so *.[pP][dD][fF] takes both a.pdf and a.PDF.
  for (const std::string& part :
       {std::string("\"title\": \"Select PDF\""),
        std::string("\"filters\": [[\"Text Files\", [[0, \"*.[pP][dD][fF]\"]]]]"),
        "\"current_folder\": \"" + dataDir + "/PDF\""})
    EXPECT_NE(calls[0].find(part), std::string::npos) << part << " not in " << calls[0];
}

TEST_F(FileChooser, TheGalleryAsksThePortalAndACancelChangesNothing) {
  host->runtime().services.prefs->SetInt("ScanTutorial", 1);
  bus.Answer({"cancel"});
  Run("set inputText typed\nclick cameraButtonObj\nclick OnClickGallery");
  // Waiting for the call first ties the next wait to a picker that has already asked, as one that
  // has not opened yet is not open either. It also makes at(0) below valid.
  ASSERT_TRUE(bus.WaitForCalls(1));
  ASSERT_TRUE(RunUntil([] { return !SceneComponent<FilePicker>()->IsOpen(); }));
  EXPECT_FALSE(Active("FilePickerPanel"));
  EXPECT_FALSE(Active("ScanWaitPanel"));
  EXPECT_EQ(Field(), "typed");
  const std::string call = bus.Logged().at(0);
  for (const char* part : {"\"title\": \"Select Image\"",
                           "\"filters\": [[\"Images\", [[0, \"*.[pP][nN][gG]\"], [0, "
                           "\"*.[jJ][pP][gG]\"], [0, \"*.[jJ][pP][eE][gG]\"]]]]"})
    EXPECT_NE(call.find(part), std::string::npos) << part << " not in " << call;
}

// TEST_F default-constructs its fixture, so the constructor's argument has to be fixed in a
// subclass.
class NoPortal : public FileChooser {
 protected:
  NoPortal() : FileChooser(false) {}
};

// Where no portal answers, the app's own picker opens, and the portal is not asked again.
TEST_F(NoPortal, TheOwnPickerOpensInstead) {
  // This first click needs RunUntil, because the own picker appears only after the portal has been
  // tried. The second click below is checked straight after Run.
  Run("click UploadButton");
  ASSERT_TRUE(RunUntil([this] { return Active("FilePickerPanel"); }));
  EXPECT_EQ(AppServices::Current().fileChooser, nullptr);
  const std::string pdf = outside + "/own.pdf";
  std::ofstream(pdf, std::ios::binary) << testsupport::MakePdf({"Own picker"});
  Run("set pickerPath " + pdf + "\nclick OnClickPickerSelect");
  ASSERT_TRUE(RunUntil([this] { return !Active("uploadPanel"); }));
  EXPECT_EQ(Field(), "Own picker");

  Run("click UploadButton");
  EXPECT_TRUE(Active("FilePickerPanel")) << "at once, without asking the bus";
}

}  // namespace
