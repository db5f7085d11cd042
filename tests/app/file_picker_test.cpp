/*
 * Checks how the file picker completes a typed path, which places it offers, and what Enter does
 * in its path field. The completion cases call FilePicker::CompletePath directly, while the other
 * tests run the whole app and steer it with console lines. Both work on a temporary home folder
 * filled with Make, so the results do not depend on the files or settings of whoever runs them.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "AppFixture.h"
#include "app/chat/UIManager.h"
#include "app/core/FilePicker.h"

namespace {

namespace fs = std::filesystem;

// A home folder of its own (HOME and XDG_CONFIG_HOME point into it while the test runs).
class OwnHome {
 public:
  // The process id and the counter keep homes apart, between test programs running at once and
  // within one: tulvor-home-4711-2 is the second home of process 4711. The old values are read
  // before setenv replaces them. The environment belongs to the whole process, so homes that
  // overlap must be destroyed in reverse order.
  OwnHome() {
    static int serial = 0;
    root = (fs::temp_directory_path() /
            ("tulvor-home-" + std::to_string(::getpid()) + "-" + std::to_string(++serial)))
               .string();
    fs::create_directories(root + "/.config");
    for (const char* name : {"HOME", "XDG_CONFIG_HOME"})
      if (const char* value = std::getenv(name)) saved_.emplace_back(name, value);
    ::setenv("HOME", root.c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (root + "/.config").c_str(), 1);
  }
  // Both variables are unset first, so one that was not set before ends up unset again and not
  // empty or pointing at the deleted folder.
  ~OwnHome() {
    ::unsetenv("HOME");
    ::unsetenv("XDG_CONFIG_HOME");
    for (const auto& [name, value] : saved_) ::setenv(name.c_str(), value.c_str(), 1);
    // With an error code remove_all reports a failed removal there; an exception leaving a
    // destructor would end the process.
    std::error_code ec;
    fs::remove_all(root, ec);
  }
  // A trailing slash asks for a folder, anything else for a file, whose parent folders are made as
  // needed. The stream is a temporary and closes at the end of its statement, so the bytes are
  // written before the path is returned.
  std::string Make(const std::string& relative, const std::string& bytes = {}) const {
    const std::string path = root + "/" + relative;
    if (!relative.empty() && relative.back() == '/') {
      fs::create_directories(path);
    } else {
      fs::create_directories(fs::path(path).parent_path());
      std::ofstream(path, std::ios::binary) << bytes;
    }
    return path;
  }
  std::string root;

 private:
  // Holds just the variables that were set when the home was made.
  std::vector<std::pair<std::string, std::string>> saved_;
};

FilePickerSettings PdfSettings() {
  FilePickerSettings settings;
  settings.filters = {{"Text Files", {".pdf"}}};
  settings.defaultFilter = ".pdf";
  settings.excludedExtensions = {".zip"};
  return settings;
}

struct Completion {
  const char* name;
  std::string typed;
  // "$ROOT" in either text stands for the home folder, whose path is known only at run time.
  std::string expected;  // "=" for unchanged
};

class PathCompletion : public ::testing::TestWithParam<Completion> {};

TEST_P(PathCompletion, CompletesAsFarAsTheNamesAgree) {
  OwnHome home;
  for (const char* entry : {"Documents/", "Downloads/", "Music/", "notes.pdf", "notes-2.PDF",
                            "nothing.txt", "archive.zip", "Documents/report.pdf", ".hidden.pdf"})
    home.Make(entry);
  std::string typed = GetParam().typed, expected = GetParam().expected;
  for (std::string* text : {&typed, &expected}) {
    const size_t at = text->find("$ROOT");
    if (at != std::string::npos) text->replace(at, 5, home.root);
  }
  // Done after the replacement, so that "=" means the typed text with its real path.
  if (expected == "=") expected = typed;
  EXPECT_EQ(FilePicker::CompletePath(typed, home.root, PdfSettings()), expected);
}

// "no" fits notes.pdf, notes-2.PDF and nothing.txt; the filter drops the last, so the shared part
// is "notes" and not "not". "Do" fits Documents and Downloads, which agree no further, so it
// stays. A folder that is the only match gets its slash, ready for the next name.
INSTANTIATE_TEST_SUITE_P(Cases, PathCompletion,
                         ::testing::Values(Completion{"AFolderWhole", "Doc", "Documents/"},
                                           Completion{"NamesThatPartStayAsTyped", "Do", "="},
                                           Completion{"TheSharedPart", "no", "notes"},
                                           Completion{"TheOneFile", "notes-", "notes-2.PDF"},
                                           Completion{"OnlyWhatTheFilterLetsThrough", "noth", "="},
                                           Completion{"NeverAnExcludedFile", "arch", "="},
                                           Completion{"NotHiddenNames", ".hid", "="},
                                           Completion{"NothingMatches", "zz", "="},
                                           Completion{"InsideAFolder", "Documents/re",
                                                      "Documents/report.pdf"},
                                           Completion{"AnAbsolutePath", "$ROOT/Mu", "$ROOT/Music/"},
                                           Completion{"FromHome", "~/Down", "~/Downloads/"}),
                         [](const auto& info) { return std::string(info.param.name); });

class PickerPlaces : public AppFixture {
 protected:
  void SetUp() override {
    AppFixture::SetUp();
    Run("wait 5");
  }
  FilePicker& Picker() { return *SceneComponent<FilePicker>(); }
  std::vector<std::string> Names() {
    std::vector<std::string> names;
    for (const auto& place : Picker().Places()) names.push_back(place.name);
    return names;
  }
  // Built before SetUp and destroyed after TearDown, so the app sees this home for its whole run.
  OwnHome home;
};

// The desktop's own folders (user-dirs.dirs) win over the usual names; a folder that is not
// there is left out, and one set to the home folder means there is none.
TEST_F(PickerPlaces, OfferTheUsersFoldersThenTheFoldersOfTheLastPicks) {
  home.Make("Bilder/");
  home.Make("Documents/");
  home.Make("Downloads/");
  // Pictures comes from this file, under the name Bilder. Documents is not mentioned and is found
  // by its usual name. The download entry is the home folder itself, so it is passed over and the
  // usual Downloads is offered.
  home.Make(".config/user-dirs.dirs",
            "XDG_PICTURES_DIR=\"$HOME/Bilder\"\nXDG_DOWNLOAD_DIR=\"$HOME/\"\n");
  EXPECT_EQ(Names(), (std::vector<std::string>{"Home", "Pictures", "Documents", "Downloads"}));
  EXPECT_EQ(Picker().Places()[1].folder, home.root + "/Bilder");
  EXPECT_EQ(Picker().Places()[3].folder, home.root + "/Downloads");

  // Each pick puts its folder first; a folder that is gone is left out.
  const std::string a = home.Make("a/one.pdf"), b = home.Make("b/two.pdf"),
                    c = home.Make("c/three.pdf"), d = home.Make("d/four.pdf");
  // After a, b, a, c, d the order is d, c, a, b, and the list shows the first three. Picking a
  // again moves it forward and does not list it twice.
  for (const std::string& pdf : {a, b, a, c, d}) {
    Run("click UploadButton\nset pickerPath " + pdf + "\nclick OnClickPickerSelect");
    ASSERT_TRUE(RunUntil([this] { return Run("active uploadPanel\n") == "0\n"; }));
  }
  EXPECT_EQ(Names(), (std::vector<std::string>{"Home", "Pictures", "Documents", "Downloads", "d",
                                               "c", "a"}));
  // With c gone, b does not move up into the freed place.
  fs::remove_all(home.root + "/c");
  EXPECT_EQ(Names(),
            (std::vector<std::string>{"Home", "Pictures", "Documents", "Downloads", "d", "a"}));
}

TEST_F(PickerPlaces, APlaceOpensItsFolderAndEnterCompletesThePath) {
  home.Make("Documents/");
  home.Make("Documents/Quarterly report.pdf");
  Run("click UploadButton");
  ASSERT_EQ(Run("active FilePickerPanel\n"), "1\n");
  Run("click Place Documents");
  EXPECT_EQ(Picker().CurrentFolder(), home.root + "/Documents");

  // Enter completes "Doc" to the folder Documents/, which is opened at once and the field emptied.
  // "Qu" completes to a file, whose name is only filled in; it takes another Enter on the full
  // name to pick it.
  Run("click Place Home\nset pickerPath Doc\nsubmit pickerPath");
  EXPECT_EQ(Run("text pickerPath\n"), "\n");
  EXPECT_EQ(Picker().CurrentFolder(), home.root + "/Documents");
  Run("set pickerPath Qu\nsubmit pickerPath");
  EXPECT_EQ(Run("text pickerPath\n"), "Quarterly report.pdf\n");
  Run("submit pickerPath");
  ASSERT_TRUE(RunUntil([this] { return Run("active uploadPanel\n") == "0\n"; }));
  EXPECT_FALSE(Picker().IsOpen());
}

}  // namespace
