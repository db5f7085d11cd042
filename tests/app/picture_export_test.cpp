/*
 * Makes a picture in the running app, then saves it as PNG or copies it, and compares the result
 * with the texture on the image panel. The fixture points the app's OpenAI client at the host's
 * embedded backend, so pictures are made locally. MakePicture has to come before saving or
 * copying, because the controls for both appear only with a picture. The last test needs no app
 * and checks the offered file name directly.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "AppFixture.h"
#include "app/chat/StreamResponse.h"
#include "app/chat/UIManager.h"
#include "platform/image/ImageCodec.h"
#include "platform/openai/OpenAIClient.h"
#include "server/backend/LocalBackend.h"

namespace {

namespace fs = std::filesystem;

UIManager& Ui() { return *UIManager::Instance(); }

// The app with a picture made by the embedded backend's offline generator on its image panel.
class PictureExport : public AppFixture {
 protected:
  void SetUp() override {
    AppFixture::SetUp();
    platform::OpenAIOptions options;
    options.baseUrl = host->embeddedBackend()->BaseUrl();
    // The client is replaced after the base set-up, because the backend's address comes from the
    // running host, and before the first picture request.
    StreamResponse::Instance()->openai = std::make_unique<platform::OpenAIClient>("", options);
    Run("wait 5");
    // A sibling of the data folder, so saved pictures do not mix with the app's own files;
    // TearDown has to remove it separately.
    folder = dataDir + "-pictures";
    fs::create_directories(folder);
  }
  void TearDown() override {
    fs::remove_all(folder);
    AppFixture::TearDown();
  }
  void MakePicture(const std::string& prompt) {
    Run("set inputText " + prompt + "\nclick imageRequestButton\n");
    // The request button being active again marks the end of the request. The extra frame below
    // lets the save and copy controls follow the new picture.
    ASSERT_TRUE(RunUntil([] { return Ui().imageRequestButton->ActiveSelf(); }));
    ASSERT_EQ(Run("picture responseImage\n"), "256x256\n");
    Run("frames 1");
  }
  bool Active(const std::string& name) { return Run("active " + name + "\n") == "1\n"; }
  std::string folder;
};

TEST_F(PictureExport, TheControlsShowOnlyWithAPicture) {
  Run("frames 1");
  EXPECT_FALSE(Active("savePictureButton"));
  EXPECT_FALSE(Active("copyPictureButton"));
  MakePicture("a red fox");
  EXPECT_TRUE(Active("savePictureButton"));
  EXPECT_TRUE(Active("copyPictureButton"));
}

TEST_F(PictureExport, SaveAsPngWritesThePictureShown) {
  MakePicture("a lighthouse at dusk, with gulls");
  Run("click savePictureButton");
  ASSERT_TRUE(Active("FilePickerPanel"));
  EXPECT_EQ(Run("text pickerPath\n"), "a lighthouse at dusk, with gulls.png\n");
  // A name without the ending gets it.
  Run("set pickerPath " + folder + "/lighthouse\nclick OnClickPickerSelect");
  EXPECT_FALSE(Active("FilePickerPanel"));
  platform::Texture saved;
  // Decoding shows that the file is a real picture. PNG is lossless, so its bytes can be compared
  // exactly with the texture on screen.
  ASSERT_TRUE(platform::DecodeImageFile(folder + "/lighthouse.png", saved));
  EXPECT_EQ(saved.Width(), 256);
  EXPECT_EQ(saved.Bytes().size(), Ui().responseImage->texture->Bytes().size());
  EXPECT_TRUE(std::equal(saved.Bytes().begin(), saved.Bytes().end(),
                         Ui().responseImage->texture->Bytes().begin()));
  EXPECT_EQ(Run("text importMessage\n"), "Saved as lighthouse.png\n");

  // An existing file is replaced only when confirmed.
  const auto before = fs::last_write_time(folder + "/lighthouse.png");
  // The first select only asks, which the unchanged write time confirms; the second, with the same
  // path, replaces the file and closes the picker.
  Run("click savePictureButton\nset pickerPath " + folder +
      "/lighthouse.png\nclick OnClickPickerSelect");
  EXPECT_TRUE(Active("FilePickerPanel"));
  EXPECT_EQ(Run("text PickerMessage\n"),
            "lighthouse.png is there already. Select again to replace it.\n");
  EXPECT_EQ(fs::last_write_time(folder + "/lighthouse.png"), before);
  Run("click OnClickPickerSelect");
  EXPECT_FALSE(Active("FilePickerPanel"));

  // A folder that is not there is said so; nothing is written.
  Run("click savePictureButton\nset pickerPath " + folder +
      "/missing/x.png\nclick OnClickPickerSelect");
  EXPECT_EQ(Run("text PickerMessage\n"), "There is no such folder.\n");
  // The refusal left the picker open, so it is cancelled before checking that the folder was not
  // created on demand.
  Run("click OnClickPickerCancel");
  EXPECT_FALSE(fs::exists(folder + "/missing"));
}

TEST_F(PictureExport, CopyPutsThePictureOnTheClipboard) {
  MakePicture("a red fox");
  Run("click copyPictureButton");
  EXPECT_EQ(Run("clipboard\n"), "image/png 256x256\n");
  EXPECT_EQ(Run("text importMessage\n"), "Picture copied\n");
}

TEST(OfferedPictureName, IsThePromptsFirstWordsAsAFileName) {
  // At most six words are kept. In the fourth case the marks go and the letters stay, so
  // "<b>bold</b>" becomes "bboldb", and the lone "|" leaves no double space. A prompt with nothing
  // usable, such as "///", gets the same default as an empty one.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"a red fox", "a red fox.png"},
      {"  ../../etc/passwd  ", "etcpasswd.png"},
      {"one two three four five six seven", "one two three four five six.png"},
      {"what: a <b>bold</b> | idea?", "what a bboldb idea.png"},
      {"", "Tulvor picture.png"},
      {"///", "Tulvor picture.png"},
  };
  for (const auto& [prompt, name] : cases)
    EXPECT_EQ(ui::PictureExport::OfferedName(prompt), name) << prompt;
}

}  // namespace
