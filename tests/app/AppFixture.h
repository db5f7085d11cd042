#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>

#include "app/backend/PlayfabController.h"
#include "app/chat/StreamResponse.h"
#include "app/chat/UIManager.h"
#include "app/core/AppConsole.h"
#include "app/core/AppHost.h"
#include "engine/console/Console.h"
#include "engine/runtime/Runtime.h"
#include "platform/device/DeviceServices.h"
#include "server/backend/BackendSettings.h"
#include "server/chat/ChatStandIn.h"

// The scene's component of class T: for the app's own components that are not scene
// singletons (the speech output, the recogniser, the share sheet, the file picker).
template <class T>
T* SceneComponent() {
  auto* runtime = engine::Runtime::Current();
  return runtime ? runtime->FindFirstActive<T>() : nullptr;
}

// The whole app on a manual clock in a fresh data folder, talking to a loopback stand-in of
// the language-model service, driven through the automation console.
class AppFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    static int serial = 0;
    dataDir = (std::filesystem::temp_directory_path() /
               ("tulvor-app-" + std::to_string(::getpid()) + "-" + std::to_string(++serial)))
                  .string();
    std::filesystem::remove_all(dataDir);
    SeedDataFolder();
    StartApp();
  }

  // Starts the app on `dataDir` (what a launch does) and, unless WaitsForLogin says otherwise,
  // waits for the backend session.
  void StartApp() {
    AppOptions options;
    options.dataDir = dataDir;
    options.manualClock = true;
    // The embedded backend hands out the stand-in as the language-model service.
    options.tuneBackend = [this](server::BackendSettings& settings) {
      settings.ktext = "c2stdGVzdC1zZWNyZXQ=";  // "sk-test-secret"
      settings.model = "test-model";
      settings.modelBaseUrl = standIn.BaseUrl();
      settings.offlineDelay = std::chrono::milliseconds(1);
      TuneBackend(settings);
    };
    // Reminders that fall due go to the debug log, not to the desktop of whoever runs the tests.
    options.notifications = "log";
    TuneOptions(options);
    host = std::make_unique<AppHost>(options);
    host->services().network->Force(true);
    console = std::make_unique<engine::Console>(host->runtime(), out, host->manualClock());
    AddAppCommands(*console, *host);
    BeforeStart();
    host->Start();
    if (WaitsForLogin()) {
      EXPECT_TRUE(RunUntil([] {
        return PlayfabController::Instance()->isLoggedIn && StreamResponse::Instance()->openai;
      }));
    }
  }

  // Whether SetUp waits until the backend session is ready.
  virtual bool WaitsForLogin() { return true; }
  // Per-test changes to the embedded backend's settings and to the launch options.
  virtual void TuneBackend(server::BackendSettings&) {}
  virtual void TuneOptions(AppOptions&) {}
  // Runs after the app is made and its console exists, before the main scene loads.
  virtual void BeforeStart() {}

  void TearDown() override {
    StopApp();
    std::filesystem::remove_all(dataDir);
    std::filesystem::remove_all(OutsidePath());
  }

  // A folder beside the data folder, for files the user picks or drops from elsewhere; removed
  // with the data folder.
  std::string MakeOutsideFolder() {
    std::filesystem::create_directories(OutsidePath());
    return OutsidePath();
  }

  // Ends the app as closing it would; the data folder stays.
  void StopApp() {
    console.reset();
    host.reset();
  }

  // A new launch on the same data folder.
  void Restart() {
    StopApp();
    StartApp();
  }

  // Files to place in the data folder before the app starts.
  virtual void SeedDataFolder() {}

  // Points the conversation engine at the stand-in, with a short idle timeout.
  void ConnectClient() {
    platform::OpenAIOptions options;
    options.baseUrl = standIn.BaseUrl();
    options.idleTimeoutSeconds = 2;
    StreamResponse::Instance()->openai =
        std::make_unique<platform::OpenAIClient>("sk-test-secret", options);
  }

  // Runs console lines and returns what they printed.
  std::string Run(const std::string& lines) {
    out.str("");
    std::istringstream in(lines);
    console->Run(in);
    return out.str();
  }

  // Runs frames (1/60 s of app time each) until the condition holds, pacing them in real time
  // so that loopback transfers can progress. Fails the test after `seconds` of real time.
  bool RunUntil(const std::function<bool()>& condition, double seconds = 10) {
    auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!condition()) {
      if (std::chrono::steady_clock::now() > end) return false;
      console->RunFrames(1);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
  }

  // Whether the send button is back: no answer is streaming.
  bool SendReady() { return UIManager::Instance()->sendMessageButton->interactable; }

  // The stand-in's next answer: `text` in `chunks` pieces, `delayMs` apart.
  void Reply(const std::string& text, int chunks = 4, int delayMs = 0) {
    server::ChatReply reply;
    reply.text = text;
    reply.chunkCount = chunks;
    reply.delay = std::chrono::milliseconds(delayMs);
    standIn.Endpoint().SetReply(reply);
  }

  // Types a question, taps send and waits until the answer is complete.
  void Ask(const std::string& question) {
    Run("set inputText " + question + "\nclick sendMessageButton\n");
    ASSERT_TRUE(RunUntil([&] { return SendReady(); }));
  }

  std::string OutsidePath() const { return dataDir + "-outside"; }

  server::ChatStandIn standIn;
  std::string dataDir;
  std::unique_ptr<AppHost> host;
  std::ostringstream out;
  std::unique_ptr<engine::Console> console;
};
