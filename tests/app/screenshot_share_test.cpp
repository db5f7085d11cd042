/*
 * Clicks the share button and checks the pixels it captures, the PNG it writes to the cache folder
 * and the request it hands to the share sheet. Two kinds of screen feed it: a recording one that
 * notes which rectangle was asked for, and, in builds with a window, a canvas one that draws the
 * scene, so that colours can be looked for in the picture. A test puts its screen into the
 * runtime's services before the click and lets frames run before it looks at the result. The
 * screen is a local of the test, so the services must let go of it when the test is over.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "AppFixture.h"
#include "app/chat/UIManager.h"
#include "app/core/AppServices.h"
#include "app/core/SoundManager.h"
#include "app/engagement/ShareSheet.h"
#include "app/scan/ImagePixelCoordinates.h"
#include "engine/log/DebugLog.h"
#include "engine/runtime/Screen.h"
#include "engine/widgets/AudioSource.h"
#include "engine/widgets/Image.h"
#include "platform/fs/AtomicFile.h"
#include "platform/image/ImageCodec.h"

#if TULVOR_HAS_WINDOW
#include "engine/window/CanvasScreen.h"
#endif

namespace {

UIManager& Ui() { return *UIManager::Instance(); }

const std::string kShareText =
    "Embrace the future of artificial intelligence with \"Tulvor AI\", the most advanced and free "
    "chatbot available on Google Play. Download the app now and start chatting with the smartest "
    "AI based on the power of ChatGPT and GPT-4! \r\n\r\n";

// The share text as the console prints it.
std::string EscapedShareText() {
  std::string text = engine::Console::Escape(kShareText);
  // The text put in holds a backslash and the letter r, not a carriage return, so each round
  // leaves one fewer to find and the loop ends.
  for (size_t at; (at = text.find('\r')) != std::string::npos;) text.replace(at, 1, "\\r");
  return text;
}

// A screen of a chosen size that records what is read from it.
class RecordingScreen final : public engine::Screen {
 public:
  RecordingScreen(int w, int h) : w_(w), h_(h) {}
  int Width() override { return w_; }
  int Height() override { return h_; }
  // Succeeds for any rectangle, even one larger than the screen, so a test sees exactly what was
  // asked for. The buffer has four bytes a pixel, and the cast makes the product a size_t before
  // it can overflow an int.
  bool ReadPixels(int x, int y, int width, int height, platform::Texture& out) override {
    reads.push_back({x, y, width, height});
    out.Assign(width, height, std::vector<uint8_t>(static_cast<size_t>(width) * height * 4, 200));
    return true;
  }
  std::vector<std::array<int, 4>> reads;

 private:
  int w_, h_;
};

class ScreenshotShare : public AppFixture {
 protected:
  void SetUp() override {
    AppFixture::SetUp();
    ConnectClient();
    Run("wait 5");
  }
  // A failed ASSERT leaves a test before its own last line, so the pointer to the test's local
  // screen is cleared here too, before the base fixture takes the app down.
  void TearDown() override {
    host->runtime().services.screen = nullptr;
    AppFixture::TearDown();
  }
  std::string SharedFile() { return host->runtime().services.cacheFolder + "/shared img.png"; }
};

TEST_F(ScreenshotShare, TheSquareIsWideAsTheScreenAndStaysOnIt) {
  // The answer card's bottom edge, in the runtime's screen pixels (1334 rows).
  ImagePixelCoordinates* tracker = host->runtime().FindFirstActive<ImagePixelCoordinates>();
  ASSERT_NE(tracker, nullptr);
  // Measure() comes first because the edge is read from a static member, which could otherwise
  // hold an older value.
  tracker->Measure();
  const int edge = ImagePixelCoordinates::bottomLeftY;
  ASSERT_GT(edge, 100);
  ASSERT_EQ(host->runtime().screenHeight, 1334);
  struct Case {
    int width, height, bottom;
  };
  // The expected bottom is the edge plus a margin, held to at most height minus width and at least
  // 0. At 750 by 760 that limit is 760 - 750 = 10; at 750 by 600 it would be -150, so 0 is
  // expected.
  for (const Case& c : {Case{750, 1334, 26 + edge},
                        // Too low for the square above the edge: it moves down onto the screen.
                        Case{750, 760, 10}, Case{750, 600, 0},
                        // Twice the pixels: the edge is twice as high.
                        Case{1200, 2668, std::min(53 + 2 * edge, 2668 - 1200)}}) {
    RecordingScreen screen(c.width, c.height);
    host->runtime().services.screen = &screen;
    Run("frames 1");
    Ui().OnClickShare();
    Run("frames 2");
    // Stops the test here if nothing was read, since the next line indexes the first entry.
    ASSERT_EQ(screen.reads.size(), 1u) << c.height;
    EXPECT_EQ(screen.reads[0], (std::array<int, 4>{0, c.bottom, c.width, c.width})) << c.height;
    platform::Texture written;
    ASSERT_TRUE(platform::DecodeImageFile(SharedFile(), written));
    EXPECT_EQ(written.Width(), c.width);
    EXPECT_EQ(written.Height(), c.width);
    // Closes the sheet so that the next size starts without one open.
    SceneComponent<ShareSheet>()->OnClickCancel();
  }
  host->runtime().services.screen = nullptr;
}

TEST_F(ScreenshotShare, WithoutAScreenTheLinkIsSharedWithoutAFile) {
  engine::DebugLog::Capture log;
  Ui().OnClickShare();
  Run("frames 2");
  // The console prints attachment, title, text and link with tabs between them; the leading tab is
  // the empty attachment.
  EXPECT_EQ(Run("shared\n"), "\tTulvor AI!\t" + EscapedShareText() + "\t" +
                                 AppServices::Current().config.storePage + "\n");
  EXPECT_TRUE(log.Contains("Screenshot not shared: no screen to read"));
  EXPECT_EQ(SceneComponent<ShareSheet>()->lastRequest->attachmentPath, "");
}

#if TULVOR_HAS_WINDOW
TEST_F(ScreenshotShare, SharesASquareRgbPngWithoutTheHiddenControls) {
  engine::window::CanvasScreen screen(host->runtime());
  host->runtime().services.screen = &screen;
  // The scene's own persona button, made loud and moved on top inside the captured square, and
  // loud stand-ins for the upload and read-aloud buttons beside it; the read-aloud one is off
  // already and must stay off.
  ASSERT_TRUE(Ui().ModelsButton) << "the scene binds the persona button";
  auto& models = *Ui().ModelsButton;
  models.SetParent(*Ui().ChatPanel);
  models.transform = engine::RectTransform::At({0, 0}, {40, 400}, {120, 120}, {0, 0});
  ASSERT_TRUE(models.GetComponent<engine::Image>());
  models.GetComponent<engine::Image>()->color = engine::Color::Rgb(0xFF00FF);
  Ui().currentModelText->SetText("");
  std::vector<engine::Ref<engine::SceneObject>*> fields = {&Ui().UploadButton, &Ui().ReadButton};
  for (size_t i = 0; i < fields.size(); ++i) {
    auto& o = Ui().ChatPanel->AddChild("Loud" + std::to_string(i + 1));
    o.transform = engine::RectTransform::At({0, 0}, {240.0f + 200 * i, 400}, {120, 120}, {0, 0});
    o.AddComponent<engine::Image>().color = engine::Color::Rgb(0xFF00FF);
    *fields[i] = o;
  }
  Ui().ReadButton->SetActive(false);
  platform::Texture before;
  ASSERT_TRUE(screen.ReadPixels(0, 0, 750, 1334, before));
  // Counts exact, opaque magenta only; a pixel blended with its surroundings at an edge is not
  // counted.
  auto magenta = [](const platform::Texture& t) {
    int n = 0;
    for (int y = 0; y < t.Height(); ++y)
      for (int x = 0; x < t.Width(); ++x)
        if (t.At(x, y) == std::array<uint8_t, 4>{255, 0, 255, 255}) ++n;
    return n;
  };
  // Two visible squares of 120 by 120 give 28800 pixels and one alone 14400, so the limit of 20000
  // needs both and still allows for lost edges.
  ASSERT_GT(magenta(before), 2 * 100 * 100) << "the stand-ins are in the square";

  engine::DebugLog::Capture log;
  // The share waits until the send button takes clicks again, so that it does not overlap with the
  // sending.
  Run("set inputText hello\nclick sendMessageButton");
  ASSERT_TRUE(RunUntil([] { return Ui().sendMessageButton->interactable; }));
  Run("click OnClickShare\nframes 2");
  // The click goes to whichever effect channel is free.
  auto* sound = SoundManager::Instance();
  EXPECT_TRUE(sound->EffectSource->LastOneShot() == "click" ||
              sound->EffectSource1->LastOneShot() == "click" ||
              sound->EffectSource2->LastOneShot() == "click");

  std::string bytes;
  ASSERT_TRUE(platform::ReadWholeFile(SharedFile(), bytes));
  // The header's colour type: 2 is RGB, without alpha.
  ASSERT_GT(bytes.size(), 26u);
  // Offset 25 follows from the PNG layout: 8 bytes of signature, 4 of chunk length, 4 of chunk
  // type, 4 each of width and height, and 1 of bit depth.
  EXPECT_EQ(static_cast<int>(bytes[25]), 2);
  platform::Texture shot;
  ASSERT_TRUE(platform::DecodeImage(bytes, shot));
  EXPECT_EQ(shot.Width(), 750);
  EXPECT_EQ(shot.Height(), 750);
  // Together with the ActiveSelf checks below, this shows that the buttons are gone for the
  // capture only.
  EXPECT_EQ(magenta(shot), 0);
  EXPECT_TRUE(Ui().ModelsButton->ActiveSelf());
  EXPECT_TRUE(Ui().UploadButton->ActiveSelf());
  EXPECT_FALSE(Ui().ReadButton->ActiveSelf());

  EXPECT_EQ(Run("shared\nactive SharePanel\n"),
            SharedFile() + "\tTulvor AI!\t" + EscapedShareText() + "\t" +
                AppServices::Current().config.storePage + "\n1\n");
  EXPECT_EQ(SceneComponent<ShareSheet>()->lastRequest->text, kShareText);
  Run("click OnClickCancelShare");
  EXPECT_TRUE(log.Contains("Share result: NotShared, selected app: "));
  std::ifstream events(dataDir + "/analytics.log");
  std::string line, last;
  while (std::getline(events, line)) last = line;
  // Drops what stands before the first space of the last line. The event must be the newest one,
  // so cancelling the sheet may not log another after it.
  EXPECT_EQ(last.substr(last.find(' ') + 1), "question_page_share_clicked");
}
#endif

}  // namespace
