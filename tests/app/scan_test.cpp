/*
 * Runs the app's scan screen with script commands and checks what the user would see, from
 * choosing a capture size to the text or message a reading leaves behind. ScanScreen writes
 * pictures and a camera list into the data folder, and its readings go to the app's own backend.
 * ScanReplies builds on it and points GoogleCloudVision at a small local HTTP server whose answer
 * each test scripts. That server works on threads of its own, so its answer and the requests it
 * records are shared under a mutex. An answer has to be set before the capture that should get it,
 * and results are polled with RunUntil because a reading ends some frames later.
 */
#include <gtest/gtest.h>
#include <httplib.h>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include "AppFixture.h"
#include "app/chat/UIManager.h"
#include "app/core/AppServices.h"
#include "app/core/FilePicker.h"
#include "app/core/SoundManager.h"
#include "app/scan/GoogleCloudVision.h"
#include "engine/log/DebugLog.h"
#include "engine/prefs/PreferenceStore.h"
#include "engine/widgets/AudioSource.h"
#include "platform/encoding/Base64.h"
#include "platform/image/ImageCodec.h"
#include "tests/support/TextPage.h"

namespace {

// Looked up on each call, so no test keeps a reference across Restart or ReloadScene.
UIManager& Ui() { return *UIManager::Instance(); }
// What a reading of page.png must give: the two rendered lines, each ended by a newline, the last
// one too.
const std::string kPageText = "Scan this page\nand read it back\n";

// The capture-size choice on one device's resolutions.
struct SizeCase {
  // Becomes the end of the test's name, so it must be unique in its table and hold no spaces or
  // punctuation.
  const char* name;
  std::vector<platform::CameraResolution> resolutions;
  // {0, 0} stands for "no listed size is suitable".
  platform::CameraResolution chosen;
};
// GoogleTest finds this by argument-dependent lookup; without it a failure would print the struct
// as raw bytes.
void PrintTo(const SizeCase& c, std::ostream* os) { *os << c.name; }

// Not built on AppFixture: the choice is a static function of the list, so these cases run without
// starting the app.
class CaptureSizeTest : public ::testing::TestWithParam<SizeCase> {};

TEST_P(CaptureSizeTest, ChoosesThePortraitSizeClosestToSquare) {
  EXPECT_EQ(UIManager::ChooseCaptureSize(GetParam().resolutions), GetParam().chosen);
}

// The height divided by the width decides, and the smallest ratio wins: 1440/1080 is 1.33 and
// beats 1920/1080 at 1.78, while a square has 1. The limits come first: 1921x1921 is square and
// still loses to 1080x1920. Sides of exactly 720 and 1920 are accepted. With equal ratios, as
// 1200/900 and 1440/1080, the size listed first stays.
INSTANTIATE_TEST_SUITE_P(
    Table, CaptureSizeTest,
    ::testing::Values(
        SizeCase{"LandscapeOnlyGivesNothing", {{1920, 1080}, {1280, 720}}, {0, 0}},
        SizeCase{"Empty", {}, {0, 0}},
        SizeCase{"ShorterPortraitWins", {{1080, 1920}, {1080, 1440}}, {1080, 1440}},
        SizeCase{"ShorterPortraitWinsInEitherOrder", {{1080, 1440}, {1080, 1920}}, {1080, 1440}},
        SizeCase{"SquareBeatsPortrait", {{1080, 1440}, {720, 720}, {1080, 1920}}, {720, 720}},
        SizeCase{"SideAbove1920", {{1921, 1921}, {1080, 1920}}, {1080, 1920}},
        SizeCase{"SideBelow720", {{719, 1000}, {720, 1000}}, {720, 1000}},
        SizeCase{"FirstOfEqualRatios", {{900, 1200}, {1080, 1440}}, {900, 1200}},
        SizeCase{"MixedWithLandscape", {{1920, 1080}, {1080, 1920}, {1280, 720}}, {1080, 1920}}),
    [](const auto& info) { return std::string(info.param.name); });

// A Vision stand-in that answers every call with a scripted reply and keeps the bodies.
class VisionStandIn {
 public:
  // The order matters: the handler is registered before requests can arrive, the port is known
  // before Url() can be asked, and the constructor returns once the server runs, so that stop() in
  // the destructor finds a running server to end.
  VisionStandIn() {
    server_.Post("/v1/images:annotate",
                 [this](const httplib::Request& req, httplib::Response& res) {
                   // The handler runs on a server thread while the test thread scripts answers and
                   // reads the records.
                   std::lock_guard lock(mutex_);
                   // Recorded before the answer goes out, so a grown count means that a request
                   // has arrived, not that the app has dealt with the answer.
                   bodies_.push_back(req.body);
                   keys_.push_back(req.get_param_value("key"));
                   res.status = status_;
                   res.set_content(reply_, "application/json");
                 });
    // The system picks a free port, so test programs running side by side do not collide.
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // stop() must come first: it makes listen_after_bind return, and join() would otherwise wait
  // forever. The join is needed because destroying a joinable std::thread terminates the program.
  ~VisionStandIn() {
    server_.stop();
    thread_.join();
  }
  std::string Url() const {
    return "http://127.0.0.1:" + std::to_string(port_) + "/v1/images:annotate?key=test-key";
  }
  // Stays in force for later calls until replaced. Status and body change under one lock, so a
  // request cannot get the status of one answer with the body of another.
  void Reply(int status, std::string body) {
    std::lock_guard lock(mutex_);
    status_ = status;
    reply_ = std::move(body);
  }
  // Returns a copy, which the test can look through without the lock while further requests come
  // in.
  std::vector<std::string> Bodies() {
    std::lock_guard lock(mutex_);
    return bodies_;
  }
  std::vector<std::string> Keys() {
    std::lock_guard lock(mutex_);
    return keys_;
  }

 private:
  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;
  std::mutex mutex_;
  int status_ = 200;
  // One entry without any text, which the app reports as "No text detected."
  std::string reply_ = "{\"responses\":[{}]}";
  std::vector<std::string> bodies_;
  // Filled together with bodies_, so the same index in both belongs to the same request.
  std::vector<std::string> keys_;
};

// The app with two built-in cameras: a printed page behind, a test pattern in front.
class ScanScreen : public AppFixture {
 protected:
  void SeedDataFolder() override {
    // The folder must exist first, since std::ofstream creates files but no folders.
    std::filesystem::create_directories(dataDir);
    WritePng(testsupport::RenderTextPage({"Scan this page", "and read it back"}, 720, 960, 44, 60),
             dataDir + "/page.png");
    WritePng(testsupport::RenderTextPage({}, 600, 800), dataDir + "/blank.png");
    // A device is written as name, facing, sizes and source, with a semicolon between devices.
    // Page offers two portrait sizes, and 720x960 (ratio 1.33) wins over 720x1280 (1.78). Selfie
    // offers just the landscape 1280x720, so no size is chosen for it and the switching test
    // covers that path.
    std::ofstream(dataDir + "/settings.conf")
        << "TULVOR_CAMERAS=Page,back,1920x1080 720x1280 720x960,file:" << dataDir
        << "/page.png;Selfie,front,1280x720,pattern\n";
  }
  void SetUp() override {
    AppFixture::SetUp();
    Run("wait 5");
  }
  // A loaded test machine must not turn a clean page into a deadline.
  void TuneBackend(server::BackendSettings& settings) override {
    settings.visionDeadline = std::chrono::milliseconds(60000);
  }
  // Opened in binary mode because a text stream would alter newline bytes inside the PNG on
  // Windows.
  static void WritePng(const platform::Texture& t, const std::string& path) {
    std::string png;
    platform::EncodePng(t, platform::PngChannels::Rgb, png);
    std::ofstream(path, std::ios::binary) << png;
  }
  // Opens the scan screen past its tutorial and waits for the first preview frame.
  void OpenWithPreview() {
    // The same value the tutorial's continue button leaves behind, so the screen opens without the
    // tutorial.
    host->runtime().services.prefs->SetInt("ScanTutorial", 1);
    Run("click cameraButtonObj");
    // The stream object can be there before its first frame, so both are checked.
    ASSERT_TRUE(
        RunUntil([] { return Ui().webcamTexture && !Ui().webcamTexture->Texture()->Empty(); }));
  }
  std::string Field() { return Ui().inputText->Text(); }
  bool Active(const char* name) { return Run(std::string("active ") + name + "\n") == "1\n"; }
  // Looks at one channel. A sound started while that channel is busy goes to another and is not
  // seen here, which is why tests wait before a sound they check.
  std::string LastSound() { return SoundManager::Instance()->EffectSource->LastOneShot(); }
};

TEST_F(ScanScreen, TheTutorialShowsUntilAcknowledgedAlsoAcrossRestarts) {
  Run("click cameraButtonObj");
  EXPECT_TRUE(Active("ScanPanel"));
  EXPECT_TRUE(Active("ScanTutorial"));
  EXPECT_FALSE(Active("ScanTutorialContinueButton"));
  // The background effect is off while the scan screen is open; the switching test checks that
  // leaving turns it on again.
  EXPECT_FALSE(Ui().WarpDrive->rendererEnabled);
  // The continue button appears once the description has finished appearing.
  Run("wait 1");
  EXPECT_TRUE(Active("ScanTutorialContinueButton"));
  Run("click ScanTutorialContinueButton");
  EXPECT_FALSE(Active("ScanTutorial"));
  EXPECT_EQ(Run("pref ScanTutorial\n"), "1\n");
  // Leaves and opens again within the same run; the restart below then shows that the stored value
  // works as well.
  Run("click OnClickBacktoChatScene\nclick cameraButtonObj");
  EXPECT_FALSE(Active("ScanTutorial"));

  Restart();
  Run("wait 5\nclick cameraButtonObj");
  EXPECT_TRUE(Active("ScanPanel"));
  EXPECT_FALSE(Active("ScanTutorial"));
}

// A scene that goes away with the preview still running (a reload) closes the camera: the
// device is free for the next scene's screen.
TEST_F(ScanScreen, ASceneReloadedWithThePreviewRunningClosesTheStream) {
  OpenWithPreview();
  // Makes sure a stream is open before the reload, so that the 0 afterwards means it was closed.
  ASSERT_EQ(Run("streams\n"), "1\n");
  host->runtime().ReloadScene();
  Run("frames 2");
  EXPECT_EQ(Run("streams\n"), "0\n");
  // The reloaded scene has to be ready before it can take the clicks of OpenWithPreview.
  ASSERT_EQ(Run("ready 30\n"), "ok\n");
  OpenWithPreview();
  EXPECT_EQ(Run("streams\n"), "1\n");
}

TEST_F(ScanScreen, EscapeClosesThePickerThenTheScreen) {
  // Calls the key handler directly; its result tells whether the key was used, which both presses
  // expect.
  auto escape = [&] {
    return host->runtime().keyHandler(engine::Key::Escape, engine::KeyModifiers{});
  };
  Run("click cameraButtonObj\nclick OnClickGallery");
  EXPECT_TRUE(escape());
  EXPECT_FALSE(Active("FilePickerPanel"));
  EXPECT_TRUE(Active("ScanPanel"));
  EXPECT_TRUE(escape());
  EXPECT_FALSE(Active("ScanPanel"));
  EXPECT_EQ(Run("streams\n"), "0\n");
}

TEST_F(ScanScreen, TheTutorialIsPlacedAfreshOnlyOnAScreen750PixelsWide) {
  // The neighbours 749 and 751 would catch a comparison by range in place of an exact one.
  for (int width : {749, 750, 751}) {
    SCOPED_TRACE(width);
    host->runtime().screenWidth = width;
    // A position the app would not choose itself: it is still there afterwards unless the opening
    // placed the tutorial.
    Ui().ScanTutorial->transform.anchoredPosition = {5, 7};
    Run("click cameraButtonObj");
    EXPECT_EQ(Run("transform ScanTutorial\n"), width == 750 ? "0 0 1 1 0\n" : "5 7 1 1 0\n");
    // The screen must be closed again, or the next pass would not go through an opening.
    Run("click OnClickBacktoChatScene");
  }
}

TEST_F(ScanScreen, ThePreviewRunsAtTheChosenSizeAndSwitchingAlternatesWithALock) {
  OpenWithPreview();
  // The transform reads x, y, the two scales and the turn in degrees: the back camera's view has
  // the size of the picture and no turn.
  EXPECT_EQ(Run("camera\nstreams\ntransform CameraViewRenderer\npicture CameraViewRenderer\n"),
            "Page 720x960 playing back\n1\n0 0 720 960 0\n720x960\n");

  // Sounds go to the first idle channel; a pause lets the earlier ones end.
  Run("wait 0.5\nclick ChangeCameraButton");
  EXPECT_EQ(LastSound(), "switch");
  // The button is locked, and there is still one stream: switching closes the old one instead of
  // adding to it.
  EXPECT_EQ(Run("interactable ChangeCameraButton\nstreams\n"), "0\n1\n");
  // A second tap within the second does nothing. (Asked at once: waiting for the front
  // stream's first frame below lets app time pass, by as much as its capture thread takes.)
  Run("click ChangeCameraButton\nframes 2");
  // Had the second tap counted, the camera would be Page again.
  EXPECT_EQ(Run("camera\n").substr(0, 6), "Selfie");
  // The front camera offers no portrait size: its default is used and the preview takes the
  // size of its first frame. It is turned, since the stream started.
  ASSERT_TRUE(RunUntil([] { return Ui().CameraViewRenderer->gameObject().transform.scale.x > 0; }));
  EXPECT_EQ(Run("camera\ntransform CameraViewRenderer\n"),
            "Selfie 1280x720 playing front\n0 0 1280 720 180\n");
  Run("wait 1");
  EXPECT_EQ(Run("interactable ChangeCameraButton\n"), "1\n");
  Run("click ChangeCameraButton");
  EXPECT_EQ(Run("transform CameraViewRenderer\nstreams\n"), "0 0 720 960 0\n1\n");

  // Front, then leave: the turn is undone and no stream stays open.
  Run("wait 1.1\nclick ChangeCameraButton\nwait 0.5\nclick OnClickBacktoChatScene");
  EXPECT_EQ(LastSound(), "back");
  // Whether the front stream's first frame came within that half second depends on its
  // capture thread; either way the turn is undone and the stream is stopped.
  const std::string turned = Run("transform CameraViewRenderer\n");
  EXPECT_TRUE(turned == "0 0 0 0 0\n" || turned == "0 0 1280 720 0\n") << turned;
  EXPECT_EQ(Run("streams\n"), "0\n");
  const std::string camera = Run("camera\n");
  // The facing reads "back" although the device is still Selfie, in line with isUsingFrontCamera
  // being false again below.
  EXPECT_TRUE(camera == "Selfie 0x0 stopped back\n" || camera == "Selfie 1280x720 stopped back\n")
      << camera;
  EXPECT_FALSE(Active("ScanPanel"));
  EXPECT_TRUE(Ui().WarpDrive->rendererEnabled);
  EXPECT_FALSE(Ui().isUsingFrontCamera);
  // The next opening starts on the first device again.
  Run("click cameraButtonObj");
  EXPECT_EQ(Run("camera\n").substr(0, 4), "Page");
}

TEST_F(ScanScreen, ACapturedPageFillsTheFieldThroughTheLocalEndpoint) {
  OpenWithPreview();
  // Text that differs from the page's, so a change of the field marks the end of the reading.
  Run("set inputText typed before\nwait 0.5");
  Run("click OnClickCapture");
  EXPECT_EQ(LastSound(), "capture");
  Run("frames 1");
  EXPECT_TRUE(Active("ScanWaitPanel"));
  EXPECT_TRUE(Ui().ScanWaitAnimator->GetBool("isScaning"));
  ASSERT_TRUE(RunUntil([this] { return Field() != "typed before"; }, 90));
  // Taken when the text arrives, to measure how long the screen stays: at least one second of app
  // time, in which the user can see the result.
  const double replied = host->runtime().Time();
  EXPECT_EQ(Field(), kPageText);
  EXPECT_FALSE(Ui().ScanWaitAnimator->GetBool("isScaning"));
  EXPECT_TRUE(Active("ScanPanel"));
  ASSERT_TRUE(RunUntil([this] { return !Active("ScanPanel"); }));
  EXPECT_GE(host->runtime().Time() - replied, 1.0);
  EXPECT_FALSE(Active("ScanWaitPanel"));
  EXPECT_EQ(Run("streams\n"), "0\n");
  EXPECT_EQ(LastSound(), "back");
}

TEST_F(ScanScreen, PickedPicturesAreReadAndABlankOneSaysSo) {
  std::string jpeg;
  platform::EncodeJpeg(
      testsupport::RenderTextPage({"Scan this page", "and read it back"}, 720, 960, 44, 60), 90,
      jpeg);
  std::ofstream(dataDir + "/page.jpg", std::ios::binary) << jpeg;
  for (const char* file : {"page.png", "page.jpg"}) {
    SCOPED_TRACE(file);
    // "set inputText" with nothing after it empties the field. That matters on the second pass,
    // where the first picture's text would otherwise end the wait below at once.
    Run("set inputText \nclick cameraButtonObj\nclick OnClickGallery");
    EXPECT_TRUE(Active("FilePickerPanel"));
    Run("set pickerPath " + dataDir + "/" + file + "\nclick OnClickPickerSelect");
    EXPECT_FALSE(Active("FilePickerPanel"));
    EXPECT_TRUE(Active("ScanWaitPanel"));
    ASSERT_TRUE(RunUntil([this] { return !Field().empty(); }, 90));
    EXPECT_EQ(Field(), kPageText);
    ASSERT_TRUE(RunUntil([this] { return !Active("ScanPanel"); }));
  }
  Run("set inputText \nclick cameraButtonObj\nclick OnClickGallery");
  Run("set pickerPath " + dataDir + "/blank.png\nclick OnClickPickerSelect");
  ASSERT_TRUE(RunUntil([this] { return !Field().empty(); }, 90));
  // The notice lands in the field because the field was empty; typed words would have stayed, as
  // NoTextKeepsWhatWasTyped shows.
  EXPECT_EQ(Field(), "No text detected.");
  // The overlay closes and the screen stays for another try.
  EXPECT_FALSE(Active("ScanWaitPanel"));
  EXPECT_TRUE(Active("ScanPanel"));
}

TEST_F(ScanScreen, GalleryFilesAreCheckedBeforeTheyAreRead) {
  Run("click cameraButtonObj");
  { std::ofstream big(dataDir + "/huge.png", std::ios::binary); }
  // Grows the empty file to one byte over the limit without writing a picture, so the size has to
  // be judged before the content for the expected message to appear.
  std::filesystem::resize_file(dataDir + "/huge.png", UIManager::kGalleryFileLimit + 1);
  // Called directly, past the picker, so that the checks of this method itself are tested.
  Ui().ImagePickedFromGallery(dataDir + "/huge.png");
  EXPECT_EQ(Ui().scanMessage->Text(), "The picture is larger than 20 MB.");
  EXPECT_FALSE(Active("ScanWaitPanel"));
  Ui().ImagePickedFromGallery(dataDir);
  EXPECT_EQ(Ui().scanMessage->Text(), "That is not a picture file.");
  // A cancelled pick changes nothing.
  Run("click OnClickGallery\nclick OnClickPickerCancel");
  EXPECT_FALSE(Active("FilePickerPanel"));
  EXPECT_FALSE(Active("ScanWaitPanel"));
  EXPECT_TRUE(Active("ScanPanel"));
  // The picker offers pictures only.
  Run("click OnClickGallery");
  EXPECT_EQ(SceneComponent<FilePicker>()->filterLabel->Text(), "Images (.png, .jpg, .jpeg)");
  // A file of another type is not accepted and the picker stays open.
  Run("set pickerPath " + dataDir + "/settings.conf\nclick OnClickPickerSelect");
  EXPECT_TRUE(Active("FilePickerPanel"));
}

TEST_F(ScanScreen, ACaptureWithoutAFrameOnlySounds) {
  host->runtime().services.prefs->SetInt("ScanTutorial", 1);
  Run("click cameraButtonObj\nwait 0.2");
  // No stream, as on a machine without a camera.
  Ui().webcamTexture.reset();
  // Two frames give the wait overlay time to appear if the capture had wrongly started a reading.
  Run("click OnClickCapture\nframes 2");
  EXPECT_EQ(LastSound(), "capture");
  EXPECT_FALSE(Active("ScanWaitPanel"));
  EXPECT_FALSE(Ui().ScanWaitAnimator->GetBool("isScaning"));
}

// Readings against a scripted service.
class ScanReplies : public ScanScreen {
 protected:
  void SetUp() override {
    ScanScreen::SetUp();
    // Set after the base SetUp, which starts the app and with it the instance. The server is a
    // member, so it is already listening by then.
    GoogleCloudVision::Instance()->url = vision.Url();
    OpenWithPreview();
  }
  // Captures and waits until the reading has ended (the wait overlay is down).
  void Capture() {
    // The count is taken before the click, and the arrival of a request is awaited before the
    // animation flag. Looking at the flag alone could end the wait before the reading had begun.
    size_t calls = vision.Bodies().size();
    Run("click OnClickCapture\nframes 1");
    ASSERT_TRUE(RunUntil([&] { return vision.Bodies().size() > calls; }));
    ASSERT_TRUE(RunUntil([] { return !Ui().ScanWaitAnimator->GetBool("isScaning"); }));
  }
  VisionStandIn vision;
};

TEST_F(ScanReplies, TheRequestIsTheServiceBodyByteForByte) {
  Capture();
  ASSERT_EQ(vision.Bodies().size(), 1u);
  EXPECT_EQ(vision.Keys()[0], "test-key");
  const std::string body = vision.Bodies()[0];
  // Line ends and indentation are part of the comparison; what lies between this and the tail is
  // the picture as base64.
  const std::string head =
      "\r\n"
      "        {\r\n"
      "            \"requests\": [\r\n"
      "            {\r\n"
      "                \"image\": {\r\n"
      "                    \"content\": \"";
  const std::string tail =
      "\"\r\n"
      "                },\r\n"
      "                \"features\": [\r\n"
      "                {\r\n"
      "                    \"type\": \"TEXT_DETECTION\"\r\n"
      "                }\r\n"
      "                ]\r\n"
      "            }\r\n"
      "            ]\r\n"
      "        }";
  // Also keeps the subtractions below from wrapping around, since sizes are unsigned.
  ASSERT_GT(body.size(), head.size() + tail.size());
  EXPECT_EQ(body.substr(0, head.size()), head);
  EXPECT_EQ(body.substr(body.size() - tail.size()), tail);
  const std::string base64 = body.substr(head.size(), body.size() - head.size() - tail.size());
  EXPECT_EQ(base64.size() % 4, 0u);
  EXPECT_EQ(
      base64.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/="),
      std::string::npos);
  // The bytes are a JPEG of the frame as delivered.
  auto jpeg = platform::DecodeBase64(base64);
  ASSERT_TRUE(jpeg);
  platform::Texture frame;
  ASSERT_TRUE(platform::DecodeImage(*jpeg, frame));
  // The size chosen for the back camera, so the frame was neither scaled nor turned on its way.
  EXPECT_EQ(frame.Width(), 720);
  EXPECT_EQ(frame.Height(), 960);
}

struct ReplyCase {
  const char* name;
  int status;
  std::string body;
  std::string typed;
  // Equal to typed in the cases where a reading must not touch what the user wrote.
  std::string field;    // the field afterwards
  bool closes;          // the scan screen closes
  std::string message;  // on the scan screen, when it stays
};
void PrintTo(const ReplyCase& c, std::ostream* os) { *os << c.name; }

// The parameter comes in through WithParamInterface because the fixture already has a test base;
// TestWithParam would add a second one.
class ReplyCases : public ScanReplies, public ::testing::WithParamInterface<ReplyCase> {};

TEST_P(ReplyCases, EndAsTheServiceAnswered) {
  const ReplyCase& c = GetParam();
  vision.Reply(c.status, c.body);
  Run("set inputText " + c.typed);
  Capture();
  EXPECT_EQ(Field(), c.field);
  // Demands a closed overlay just for the cases where the screen stays; where it closes, the
  // overlay may still be up at this moment.
  EXPECT_FALSE(Active("ScanWaitPanel") && !c.closes);
  if (c.closes) {
    ASSERT_TRUE(RunUntil([this] { return !Active("ScanPanel"); }));
  } else {
    // Longer than the one second after which a successful reading closes the screen, so a wrong
    // close would have happened by now.
    Run("wait 1.5");
    EXPECT_TRUE(Active("ScanPanel"));
    EXPECT_FALSE(Active("ScanWaitPanel"));
    EXPECT_EQ(Ui().scanMessage->Text(), c.message);
  }
}

// Without text, the notice goes into an empty field, or onto the scan screen when something was
// typed, so no words are lost. An error inside a 200 answer leaves the field alone even when it is
// empty, and its code selects the message: 3 blames the picture, 4 the time taken, and 13 asks for
// another try.
INSTANTIATE_TEST_SUITE_P(
    Replies, ReplyCases,
    ::testing::Values(
        ReplyCase{"FirstOfSeveralEntries", 200,
                  R"({"responses":[{"fullTextAnnotation":{"text":"first"}},)"
                  R"({"fullTextAnnotation":{"text":"second"}}]})",
                  "typed", "first", true, ""},
        ReplyCase{"EmptyTextEmptiesTheField", 200,
                  R"({"responses":[{"fullTextAnnotation":{"text":""}}]})", "typed", "", true, ""},
        ReplyCase{"NoTextIntoAnEmptyField", 200, R"({"responses":[{}]})", "", "No text detected.",
                  false, ""},
        ReplyCase{"NoTextKeepsWhatWasTyped", 200, R"({"responses":[]})", "my question",
                  "my question", false, "No text detected."},
        ReplyCase{"InvalidJsonIsNoText", 200, "{\"responses\": [", "", "No text detected.", false,
                  ""},
        ReplyCase{"BadImageKeepsTheFieldAndSaysSo", 200,
                  R"({"responses":[{"error":{"code":3,"message":"Bad image data."}}]})", "", "",
                  false, "That file is not a picture that can be read."},
        ReplyCase{"DeadlineIsTheServicesNotThePictures", 200,
                  R"({"responses":[{"error":{"code":4,"message":"Deadline exceeded."}}]})", "typed",
                  "typed", false, "Text recognition took too long. Please try again."},
        ReplyCase{"ServiceErrorCanBeTriedAgain", 200,
                  R"({"responses":[{"error":{"code":13,"message":"Internal error."}}]})", "typed",
                  "typed", false, "Text recognition failed. Please try again."},
        ReplyCase{"HttpErrorKeepsTheField", 403, R"({"error":{"code":403}})", "typed", "typed",
                  false, "The text could not be read. Please try again."}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ScanReplies, OnlyTextsLongerThan90UnitsScroll) {
  // The resting height, measured before any reading, against which both lengths are compared.
  const float rest = Ui().inputTextRT->transform.anchoredPosition.y;
  for (int length : {90, 91}) {
    SCOPED_TRACE(length);
    // Each x is one unit, so the two texts lie exactly on either side of the limit.
    vision.Reply(200, R"({"responses":[{"fullTextAnnotation":{"text":")" +
                          std::string(static_cast<size_t>(length), 'x') + "\"}}]}");
    // SetUp has opened the screen for the first pass; the reading closed it, so the second pass
    // opens it again.
    if (!Active("ScanPanel")) OpenWithPreview();
    Capture();
    Run("frames 1");
    const float raised = Ui().inputTextRT->transform.anchoredPosition.y;
    if (length == 90)
      EXPECT_EQ(raised, rest);
    else
      EXPECT_GT(raised, rest);
    // Up 77 steps and back 77: where it started.
    Run("frames 160");
    // Both ways take 154 steps, which 160 frames cover at one step a frame.
    EXPECT_EQ(Ui().inputTextRT->transform.anchoredPosition.y, rest);
    ASSERT_TRUE(RunUntil([this] { return !Active("ScanPanel"); }));
  }
}

TEST_F(ScanReplies, WithoutANetworkTheOverlayClosesAndTheScreenStaysUsable) {
  // Capture() cannot be used here, as it waits for a request to arrive and none does while the
  // network is off.
  Run("network off\nset inputText \nclick OnClickCapture\nframes 2");
  ASSERT_TRUE(RunUntil([] { return !Ui().ScanWaitAnimator->GetBool("isScaning"); }));
  EXPECT_FALSE(Active("ScanWaitPanel"));
  EXPECT_TRUE(Active("ScanPanel"));
  EXPECT_EQ(Field(), "");
  EXPECT_EQ(Ui().scanMessage->Text(), "Text recognition is not reachable. Please try again.");
  EXPECT_TRUE(vision.Bodies().empty());
  Run("network on");
  vision.Reply(200, R"({"responses":[{"fullTextAnnotation":{"text":"again"}}]})");
  Capture();
  EXPECT_EQ(Field(), "again");
}

TEST_F(ScanReplies, AReadingThatEndsAfterLeavingDoesNotLeaveAgain) {
  vision.Reply(200, R"({"responses":[{"fullTextAnnotation":{"text":"late"}}]})");
  // Leaves while the reading is still under way; its text must reach the field all the same.
  Run("click OnClickCapture\nframes 1\nclick OnClickBacktoChatScene");
  EXPECT_FALSE(Active("ScanPanel"));
  ASSERT_TRUE(RunUntil([this] { return Field() == "late"; }));
  // Once every channel is idle, a click marks the sounds so far; a second back sound would
  // follow it on the same channel.
  Run("wait 0.5");
  SoundManager::Instance()->PlayClickSound();
  // Well past the one-second delay before a finished reading closes the screen, so a second leave
  // would have sounded by now.
  Run("wait 3.5");
  EXPECT_FALSE(Active("ScanPanel"));
  EXPECT_EQ(LastSound(), "click");
}

// `png` with a private ancillary chunk of `bytes` bytes before its end, which readers skip:
// a picture file of any size around a small picture.
std::string PaddedPng(const std::string& png, size_t bytes) {
  auto crc32 = [](const std::string& data) {
    uint32_t crc = 0xFFFFFFFFu;
    for (unsigned char c : data) {
      crc ^= c;
      // 0u - (crc & 1u) is all ones when the lowest bit is set and zero otherwise, so the
      // polynomial is mixed in exactly when a one bit is shifted out.
      for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return crc ^ 0xFFFFFFFFu;
  };
  // PNG stores its numbers with the highest byte first: 15,000,000 is 0x00E4E1C0 and becomes the
  // bytes 00 E4 E1 C0.
  auto be32 = [](uint32_t v) {
    return std::string{static_cast<char>(v >> 24), static_cast<char>(v >> 16),
                       static_cast<char>(v >> 8), static_cast<char>(v)};
  };
  // The case of the letters carries meaning: a small first letter tells decoders that they may
  // skip the chunk.
  const std::string typeAndData = "prVt" + std::string(bytes, '\0');
  // The length counts the data alone, without the four letters of the type, while the checksum
  // covers both. A wrong value in either could make a decoder reject the file.
  const std::string chunk =
      be32(static_cast<uint32_t>(bytes)) + typeAndData + be32(crc32(typeAndData));
  // The last twelve bytes are the IEND chunk.
  return png.substr(0, png.size() - 12) + chunk + png.substr(png.size() - 12);
}

// A 15 MB photo is over what the service takes in one request: the app scales it down and
// encodes it again before sending, and it is read.
TEST_F(ScanScreen, ALargePhotoFromTheGalleryIsScaledDownAndRead) {
  std::string png;
  ASSERT_TRUE(platform::EncodePng(
      testsupport::RenderTextPage({"Scan this page", "and read it back"}, 4000, 3000, 180, 300),
      platform::PngChannels::Rgb, png));
  // Below the 20 MB gallery limit, so the file is accepted, yet base64 adds a third and would
  // bring it to 20,000,000 characters in a request.
  const std::string photo = PaddedPng(png, 15'000'000);
  std::ofstream(dataDir + "/photo.png", std::ios::binary) << photo;
  platform::Texture check;
  // Shows that the padded file is still a readable picture, so a failure further down comes from
  // the app's handling.
  ASSERT_TRUE(platform::DecodeImage(photo, check));
  ASSERT_EQ(check.Width(), 4000);

  Run("set inputText \nclick cameraButtonObj\nclick OnClickGallery");
  Run("set pickerPath " + dataDir + "/photo.png\nclick OnClickPickerSelect");
  EXPECT_TRUE(Active("ScanWaitPanel"));
  // A message ends the wait as well, so a failed reading is reported with its reason and not as a
  // timeout.
  ASSERT_TRUE(
      RunUntil([this] { return !Field().empty() || !Ui().scanMessage->Text().empty(); }, 120));
  EXPECT_EQ(Field(), kPageText) << Ui().scanMessage->Text();
}

TEST_F(ScanReplies, TheServicesReasonForAFailedImageGoesToTheLog) {
  // Created before the reading, so that the line it logs falls within the capture.
  engine::DebugLog::Capture log;
  vision.Reply(200, R"({"responses":[{"error":{"code":4,"message":"Deadline exceeded."}}]})");
  Capture();
  EXPECT_TRUE(log.Contains("code 4: Deadline exceeded."));
}

TEST(GoogleCloudVisionResponseTest, ReadsOnlyTheRecordsItKnows) {
  // In the raw string, \n is a JSON escape, which the parser turns into a real newline. Unknown
  // names such as "pages" and "x" are passed over, and the empty second entry still counts as one.
  auto reply = GoogleCloudVisionResponse::Parse(
      R"({"responses":[{"textAnnotations":[],"fullTextAnnotation":{"text":"a\nb","pages":[]}},{}],"x":1})");
  ASSERT_EQ(reply.responses.size(), 2u);
  ASSERT_TRUE(reply.responses[0].fullTextAnnotation);
  EXPECT_EQ(reply.responses[0].fullTextAnnotation->text, "a\nb");
  EXPECT_FALSE(reply.responses[1].fullTextAnnotation);
  EXPECT_TRUE(GoogleCloudVisionResponse::Parse("not json").responses.empty());
  // An object where the list belongs gives no entries, the same as a reply without any.
  EXPECT_TRUE(GoogleCloudVisionResponse::Parse(R"({"responses":{}})").responses.empty());
  // A hundred thousand open brackets would exhaust the stack of a parser that recurses without a
  // limit; here they must end as an empty reply.
  EXPECT_TRUE(GoogleCloudVisionResponse::Parse(std::string(100000, '[')).responses.empty());
}

}  // namespace
