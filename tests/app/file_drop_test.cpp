#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "AppFixture.h"
#include "app/chat/StreamResponse.h"
#include "app/chat/UIManager.h"
#include "platform/image/ImageCodec.h"
#include "tests/support/PdfFile.h"
#include "tests/support/TextPage.h"

namespace {

namespace fs = std::filesystem;

UIManager& Ui() { return *UIManager::Instance(); }

// The app with a folder of files to drop on it, from outside the data folder.
class FileDrop : public AppFixture {
 protected:
  void SetUp() override {
    AppFixture::SetUp();
    Run("wait 5");
    outside = MakeOutsideFolder();
  }
  // Text detection on a loaded test machine must not meet a deadline.
  void TuneBackend(server::BackendSettings& settings) override {
    settings.visionDeadline = std::chrono::milliseconds(60000);
  }
  std::string Write(const std::string& name, const std::string& bytes) {
    const std::string path = outside + "/" + name;
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }
  bool Active(const std::string& name) { return Run("active " + name + "\n") == "1\n"; }
  std::string Field() { return Ui().inputText->Text(); }
  std::string Chip() { return Run("attachment\n"); }
  std::string Message() { return Active("importMessage") ? Run("text importMessage\n") : "\n"; }
  float FieldHeight() { return Ui().inputText->gameObject().transform.sizeDelta.y; }
  std::string outside;
};

TEST_F(FileDrop, APdfIsImportedAsAPickOfItIs) {
  const std::string pdf = Write("Two Pages.pdf", testsupport::MakePdf({"A", "B"}));
  Run("set inputText typed earlier\ndrop " + pdf);
  EXPECT_TRUE(Active("uploadPanel"));
  ASSERT_TRUE(RunUntil([this] { return !Active("uploadPanel"); }));
  EXPECT_EQ(Field(), "AB");
  EXPECT_TRUE(fs::exists(dataDir + "/Two Pages.pdf"));
  EXPECT_EQ(Chip(), "Two Pages.pdf, 2 pages\n");
  EXPECT_FALSE(Active("FilePickerPanel"));
  EXPECT_FALSE(StreamResponse::Instance()->RequestRunning());
}

TEST_F(FileDrop, APictureIsReadByTheTextDetectionWithoutTheCamera) {
  std::string png;
  platform::EncodePng(
      testsupport::RenderTextPage({"Scan this page", "and read it back"}, 720, 960, 44, 60),
      platform::PngChannels::Rgb, png);
  Run("drop " + Write("page.PNG", png));
  EXPECT_TRUE(Active("ScanPanel"));
  EXPECT_TRUE(Active("ScanWaitPanel"));
  ASSERT_TRUE(RunUntil([this] { return !Field().empty(); }, 90));
  EXPECT_EQ(Field(), "Scan this page\nand read it back\n");
  EXPECT_EQ(Chip(), "Scan, 2 lines\n");
  // As after a gallery pick, a recognised text leaves the scan screen.
  ASSERT_TRUE(RunUntil([this] { return !Active("ScanPanel"); }));
  EXPECT_EQ(Run("camera\nstreams\n"), "none\n0\n");
}

// A text file joins what is typed; the chip's remove control takes exactly it out again.
TEST_F(FileDrop, ATextFileGoesIntoTheQuestionAfterWhatIsTyped) {
  const std::string notes = Write("notes.md", "\xEF\xBB\xBF# Plan\r\n\r\n- one\r\n- two\n\n");
  Run("set inputText Summarise this:\ndrop " + notes);
  EXPECT_EQ(Field(), "Summarise this:\n\n# Plan\n\n- one\n- two");
  EXPECT_EQ(Chip(), "notes.md, 4 lines\n");
  EXPECT_EQ(Message(), "\n");

  Run("click OnClickRemoveAttachment");
  EXPECT_EQ(Field(), "Summarise this:");
  EXPECT_EQ(Chip(), "\n");
  EXPECT_FALSE(Active("attachmentChip"));

  // Into an empty field it is the whole question.
  Run("set inputText \ndrop " + notes);
  EXPECT_EQ(Field(), "# Plan\n\n- one\n- two");
}

const std::string kTakes =
    "Tulvor AI takes a PDF, a picture (PNG or JPEG), or a text or Markdown file (.txt, .md).";

struct Refused {
  const char* name;
  // Names in the outside folder with their bytes; none: the folder itself is dropped.
  std::vector<std::pair<std::string, std::string>> files;
  std::string message;
};

class FileDropRefusal : public FileDrop, public ::testing::WithParamInterface<Refused> {};

// What is refused leaves the question as typed, and the line says why and what is taken.
TEST_P(FileDropRefusal, LeavesTheQuestionAndSaysWhy) {
  const Refused& c = GetParam();
  std::string paths = c.files.empty() ? outside : "";
  for (size_t i = 0; i < c.files.size(); ++i)
    paths += (i ? "\\n" : "") + Write(c.files[i].first, c.files[i].second);
  Run("set inputText my question\ndrop " + paths);
  EXPECT_EQ(Field(), "my question");
  EXPECT_EQ(Chip(), "\n");
  EXPECT_EQ(Message(), c.message + "\n");
  // A screen reader says it as it appears.
  const std::string said = Run("frames 2\nannounced\n");
  EXPECT_NE(said.find(c.message), std::string::npos) << said;
  EXPECT_FALSE(Active("uploadPanel"));
  EXPECT_FALSE(Active("ScanPanel"));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FileDropRefusal,
    ::testing::Values(
        Refused{"Archive", {{"photos.zip", "PK"}}, "photos.zip cannot be used. " + kTakes},
        Refused{"SeveralFiles",
                {{"a.md", "a"}, {"b.pdf", "%PDF"}},
                "Drop one file at a time. " + kTakes},
        Refused{"AFolder", {}, "Only files can be dropped here. " + kTakes},
        Refused{"BinaryWithATextName",
                {{"data.txt", std::string("ab\0cd", 5)}},
                "data.txt is not plain text."},
        Refused{"NotUtf8", {{"latin1.txt", "caf\xE9"}}, "latin1.txt is not plain text."},
        Refused{"OnlyLineBreaks", {{"blank.md", "\r\n\n"}}, "blank.md is empty."}),
    [](const auto& info) { return std::string(info.param.name); });

// Onto the open picker a file is its pick: the picker's own checks apply.
TEST_F(FileDrop, OntoTheOpenPickerAFileIsPickedThere) {
  Run("click UploadButton");
  ASSERT_TRUE(Active("FilePickerPanel"));
  Run("drop " + Write("notes.md", "not a pdf"));
  EXPECT_TRUE(Active("FilePickerPanel"));
  EXPECT_EQ(Run("text PickerMessage\n"), "Choose one of the Text Files.\n");
  Run("drop " + Write("Dropped.pdf", testsupport::MakePdf({"Picked by a drop"})));
  EXPECT_FALSE(Active("FilePickerPanel"));
  ASSERT_TRUE(RunUntil([this] { return !Active("uploadPanel"); }));
  EXPECT_EQ(Field(), "Picked by a drop");
  EXPECT_EQ(Chip(), "Dropped.pdf, 1 page\n");
}

TEST_F(FileDrop, ADropWhileADocumentIsReadIsRefused) {
  Run("drop " + Write("one.pdf", testsupport::MakePdf({"First"})) + "\ndrop " +
      Write("two.md", "second"));
  EXPECT_EQ(Message(), "Wait until the file being read is done.\n");
  ASSERT_TRUE(RunUntil([this] { return !Active("uploadPanel"); }));
  EXPECT_EQ(Field(), "First");
}

// The chip tells where the text came from; what is sent is the question's text alone.
TEST_F(FileDrop, TheChipGoesWhenItsTextIsSentOrDeleted) {
  Run("set inputText Check:\ndrop " + Write("list.txt", "milk\neggs"));
  ASSERT_EQ(Chip(), "list.txt, 2 lines\n");
  Run("set inputText Check:\\n\\nmilk\\neggs and more\nframes 1");
  EXPECT_EQ(Chip(), "list.txt, 2 lines\n") << "an edit around the text keeps it";
  Run("set inputText Check:\\n\\nmilk\nframes 1");
  EXPECT_EQ(Chip(), "\n") << "the text is no longer whole";

  Run("set inputText Check:\ndrop " + outside + "/list.txt");
  Run("click sendMessageButton");
  ASSERT_TRUE(RunUntil([] { return Ui().sendMessageButton->interactable; }));
  EXPECT_EQ(Chip(), "\n");
  auto calls = standIn.Endpoint().Calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].messages.back().Content, "Check:\n\nmilk\neggs");
}

// The field grows a line at a time up to its limit and lifts the answer card with it; the send
// button stays at its bottom edge, where it stands beside one row.
TEST_F(FileDrop, TheFieldGrowsWithItsTextUpToALimit) {
  auto cardBottom = [] { return Ui().ChatPanel->FindChild("AnswerArea")->WorldRect().y; };
  auto sendAboveFieldBottom = [] {
    return Ui().sendMessageButton->gameObject().WorldRect().y -
           Ui().inputText->gameObject().WorldRect().y;
  };
  const float row = FieldHeight();
  const float card = cardBottom();
  const float sendInRow = sendAboveFieldBottom();
  EXPECT_GT(sendInRow, 0);
  EXPECT_NEAR(sendInRow + Ui().sendMessageButton->gameObject().WorldRect().height / 2, row / 2,
              0.5f)
      << "centred beside one row";
  Run("set inputText one line\nframes 2");
  EXPECT_EQ(FieldHeight(), row);

  std::vector<float> heights;
  std::string text = "1";
  for (int lines = 2; lines <= 9; ++lines) {
    text += "\\n" + std::to_string(lines);
    Run("set inputText " + text + "\nframes 2");
    heights.push_back(FieldHeight());
  }
  EXPECT_GT(heights[0], row);
  for (size_t i = 1; i < heights.size(); ++i) {
    if (i < UIManager::kMaxFieldLines - 1)
      EXPECT_GT(heights[i], heights[i - 1]) << i + 2 << " lines";
    else
      EXPECT_EQ(heights[i], heights[i - 1]) << i + 2 << " lines";
  }
  EXPECT_NEAR(cardBottom() - card, heights.back() - row, 0.5f);
  EXPECT_NEAR(sendAboveFieldBottom(), sendInRow, 0.5f) << "at the bottom edge of a tall field";

  Run("set inputText \nframes 2");
  EXPECT_EQ(FieldHeight(), row);
  EXPECT_NEAR(cardBottom(), card, 0.5f);
}

// In the Arabic interface the chip reads from the right: the file's name, first in the
// caption as written, is drawn right of the Arabic words.
class ArabicFileDrop : public FileDrop {
 protected:
  void SeedDataFolder() override {
    fs::create_directories(dataDir);
    std::ofstream(dataDir + "/settings.conf") << "TULVOR_DEVICE_LANGUAGE=ar-SA\n";
  }
};

TEST_F(ArabicFileDrop, TheChipCaptionIsDrawnFromTheRight) {
  Run("drop " + Write("notes.txt", "milk\neggs"));
  const std::string written = Chip();
  ASSERT_EQ(written.rfind("notes.txt", 0), 0u) << written;
  const engine::Label* caption = Ui().attachmentCaption.Get();
  ASSERT_NE(caption, nullptr);
  EXPECT_EQ(caption->LogicalText() + "\n", written);
  const std::string drawn = caption->Text();
  const size_t name = drawn.find("notes.txt");
  ASSERT_NE(name, std::string::npos) << drawn;
  // The Arabic words, drawn as presentation forms (lead byte 0xEF), all lie left of it.
  const size_t firstLetter = drawn.find('\xEF');
  ASSERT_NE(firstLetter, std::string::npos) << drawn;
  EXPECT_LT(firstLetter, name) << drawn;
  EXPECT_EQ(drawn.find('\xEF', name), std::string::npos) << drawn;
}

TEST(FileDropKinds, TheEndingOfTheNameDecidesInAnyCase) {
  using Kind = ui::FileDrop::DroppedKind;
  const std::vector<std::pair<std::string, Kind>> cases = {
      {"/a/Report.PDF", Kind::Pdf},      {"/a/scan.jpeg", Kind::Picture},
      {"/a/scan.JPG", Kind::Picture},    {"/a/p.png", Kind::Picture},
      {"/a/notes.Markdown", Kind::Text}, {"/a/readme.txt", Kind::Text},
      {"/a/pdf", Kind::Other},           {"/a/.md", Kind::Other},
      {"/a/notes.md.zip", Kind::Other},  {"/a/picture.webp", Kind::Other},
  };
  for (const auto& [path, kind] : cases) EXPECT_EQ(ui::FileDrop::KindOf(path), kind) << path;
}

}  // namespace
