#include <gtest/gtest.h>
#include <httplib.h>

#include <fstream>
#include <thread>

#include "AppFixture.h"
#include "app/chat/UIManager.h"
#include "app/imagegen/DallE.h"
#include "engine/log/DebugLog.h"
#include "platform/image/ImageCodec.h"
#include "server/backend/LocalBackend.h"
#include "server/images/ImageGenerator.h"

namespace {

UIManager& Ui() { return *UIManager::Instance(); }

// A picture of `w` × `h`, `corner` in its lower left kPictureSide square and `rest` elsewhere,
// encoded as PNG.
std::string Png(int w, int h, std::array<uint8_t, 4> corner, std::array<uint8_t, 4> rest) {
  std::vector<uint8_t> rgba(static_cast<size_t>(w) * h * 4);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      bool inCorner = x < DallE::kPictureSide && y >= h - DallE::kPictureSide;
      auto c = inCorner ? corner : rest;
      std::copy(c.begin(), c.end(), rgba.begin() + (static_cast<size_t>(y) * w + x) * 4);
    }
  std::string png;
  EXPECT_TRUE(platform::EncodePng(platform::Texture(w, h, std::move(rgba)),
                                  platform::PngChannels::Rgba, png));
  return png;
}

TEST(DallEPicture, TheLowerLeftSquareOfAPictureAtLeastThatLarge) {
  const std::array<uint8_t, 4> red{255, 0, 0, 255}, blue{0, 0, 255, 255};
  platform::Texture out;
  std::string error;
  ASSERT_TRUE(DallE::MakePicture(Png(300, 280, red, blue), out, &error)) << error;
  ASSERT_EQ(out.Width(), 256);
  ASSERT_EQ(out.Height(), 256);
  for (auto [x, y] : {std::pair{0, 0}, {255, 0}, {0, 255}, {255, 255}, {128, 128}})
    EXPECT_EQ(out.At(x, y), red) << x << "," << y;
  ASSERT_TRUE(DallE::MakePicture(Png(256, 256, blue, blue), out, &error));
  EXPECT_EQ(out.At(255, 255), blue);

  struct Case {
    std::string name, bytes;
  };
  for (const Case& c :
       {Case{"too narrow", Png(255, 300, red, red)}, Case{"too low", Png(300, 255, red, red)},
        Case{"not a picture", "<html>404</html>"}, Case{"empty", ""}}) {
    platform::Texture kept(1, 1);
    error.clear();
    EXPECT_FALSE(DallE::MakePicture(c.bytes, kept, &error)) << c.name;
    EXPECT_FALSE(error.empty()) << c.name;
    EXPECT_EQ(kept.Width(), 1) << c.name;
  }
}

// The app with its language-model client on the embedded backend, which makes the pictures
// offline; its offline answers stream slowly enough to be caught in the middle.
class ImageGeneration : public AppFixture {
 protected:
  void SetUp() override {
    AppFixture::SetUp();
    UseImageService(host->embeddedBackend()->BaseUrl());
    Run("wait 5");
  }
  void TuneBackend(server::BackendSettings& settings) override {
    settings.offlineDelay = std::chrono::milliseconds(40);
  }
  void UseImageService(const std::string& baseUrl) {
    platform::OpenAIOptions options;
    options.baseUrl = baseUrl;
    StreamResponse::Instance()->openai = std::make_unique<platform::OpenAIClient>("", options);
  }
  // Taps the image control and waits until the request has ended.
  void RequestImage(const std::string& prompt) {
    Run("set inputText " + prompt + "\nclick imageRequestButton\n");
    ASSERT_TRUE(RunUntil([] { return Ui().imageRequestButton->ActiveSelf(); }));
  }
  std::string LastEvent() {
    std::ifstream in(dataDir + "/analytics.log");
    std::string line, last;
    while (std::getline(in, line)) last = line;
    return last.substr(last.find(' ') + 1);
  }
};

TEST_F(ImageGeneration, APromptGivesItsPictureAndAFailureNeverShowsTheOldOne) {
  Run("set inputText lighthouse at dusk\nclick imageRequestButton");
  EXPECT_EQ(Run("active DallEPanel\nactive imageLoadingLabel\ntext imageLoadingLabel\nactive "
                "imageRequestButton\ninteractable sendMessageButton\n"),
            "1\n1\nCreating your picture\xE2\x80\xA6\n0\n0\n");
  EXPECT_EQ(LastEvent(), "question_page_clicked_dall_e");
  ASSERT_TRUE(RunUntil([] { return Ui().imageRequestButton->ActiveSelf(); }));
  EXPECT_EQ(Run("picture responseImage\nactive imageLoadingLabel\ntext inputText\ninteractable "
                "sendMessageButton\n"),
            "256x256\n0\nlighthouse at dusk\n1\n");
  EXPECT_EQ(Ui().responseImage->texture->Bytes(),
            server::GenerateOfflinePicture("lighthouse at dusk", 256).Bytes());

  // The service refuses an empty prompt: the safety text, and no picture from before.
  engine::DebugLog::Capture log;
  RequestImage("");
  EXPECT_EQ(Run("picture responseImage\nactive imageLoadingLabel\ntext imageLoadingLabel\n"),
            "none\n1\n" + std::string(DallE::kSafetyText) + "\n");
  EXPECT_TRUE(log.Contains(DallE::kNoImageWarning));
  EXPECT_EQ(Run("interactable sendMessageButton\n"), "1\n");

  // Sending a question hides the panel.
  Run("set inputText hi\nclick sendMessageButton");
  EXPECT_EQ(Run("active DallEPanel\n"), "0\n");
}

TEST_F(ImageGeneration, OneRequestAtATime) {
  // While an answer streams the image control cannot be used.
  Run("set inputText tell me something\nclick sendMessageButton\nframes 2");
  ASSERT_TRUE(StreamResponse::Instance()->RequestRunning());
  EXPECT_EQ(Run("interactable imageRequestButton\n"), "0\n");
  Run("set inputText fox\nclick imageRequestButton");
  EXPECT_EQ(Run("active DallEPanel\n"), "0\n");
  ASSERT_TRUE(RunUntil([] { return !StreamResponse::Instance()->RequestRunning(); }));
  Run("frames 1");
  EXPECT_EQ(Run("interactable imageRequestButton\n"), "1\n");

  // A regeneration started while a picture is being made: the picture's end leaves the send
  // button off until the answer is complete.
  Run("set inputText fox\nclick imageRequestButton\nclick RegenerateResponse\nframes 1");
  ASSERT_TRUE(StreamResponse::Instance()->RequestRunning());
  ASSERT_TRUE(RunUntil([] { return Ui().imageRequestButton->ActiveSelf(); }));
  ASSERT_TRUE(StreamResponse::Instance()->RequestRunning())
      << "the answer was quicker than the picture";
  EXPECT_EQ(Run("interactable sendMessageButton\n"), "0\n");
  ASSERT_TRUE(RunUntil([] { return !StreamResponse::Instance()->RequestRunning(); }));
  EXPECT_EQ(Run("interactable sendMessageButton\n"), "1\n");
}

// An image service that answers with an address of its own choosing, served by this test.
class BrokenDownloads : public ImageGeneration {
 protected:
  void SetUp() override {
    ImageGeneration::SetUp();
    service.Post("/v1/images/generations", [this](const httplib::Request&, httplib::Response& res) {
      res.set_content(R"({"created":1,"data":[{"url":")" + base + path + R"("}]})",
                      "application/json");
    });
    service.Get("/small.png", [this](const httplib::Request& req, httplib::Response& res) {
      corsHeader = req.get_header_value("Access-Control-Allow-Origin");
      res.set_content(Png(100, 100, {1, 2, 3, 255}, {1, 2, 3, 255}), "image/png");
    });
    service.Get("/page.png", [](const httplib::Request&, httplib::Response& res) {
      res.set_content("<html>not a picture</html>", "text/html");
    });
    service.set_keep_alive_timeout(1);
    port = service.bind_to_any_port("127.0.0.1");
    base = "http://127.0.0.1:" + std::to_string(port);
    thread = std::thread([this] { service.listen_after_bind(); });
    while (!service.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  void TearDown() override {
    service.stop();
    thread.join();
    ImageGeneration::TearDown();
  }
  httplib::Server service;
  std::thread thread;
  int port = 0;
  std::string base;
  std::string path;
  std::string corsHeader;
};

TEST_F(BrokenDownloads, EveryFailureEndsInTheSafetyText) {
  for (const std::string p : {"/missing.png", "/small.png", "/page.png", "refused"}) {
    // A picture first, so that each failure has an old one it must not show.
    RequestImage("fox");
    ASSERT_EQ(Run("picture responseImage\n"), "256x256\n");
    UseImageService(base);
    path = p == "refused" ? "" : p;
    if (p == "refused") base = "http://127.0.0.1:1";
    RequestImage("fox");
    EXPECT_EQ(Run("picture responseImage\ntext imageLoadingLabel\n"),
              "none\n" + std::string(DallE::kSafetyText) + "\n")
        << p;
    base = "http://127.0.0.1:" + std::to_string(port);
    UseImageService(host->embeddedBackend()->BaseUrl());
  }
  // The download carries the header the service's pictures are fetched with.
  EXPECT_EQ(corsHeader, "*");
  // No client at all.
  StreamResponse::Instance()->openai.reset();
  RequestImage("fox");
  EXPECT_EQ(Run("text imageLoadingLabel\ninteractable sendMessageButton\n"),
            std::string(DallE::kSafetyText) + "\n1\n");
}

}  // namespace
