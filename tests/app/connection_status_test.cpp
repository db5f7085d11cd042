/*
 * Runs one check twice, with a model configured and without, and compares the header's status text
 * and the settings' connection section with what each case should show.
 */
#include <gtest/gtest.h>

#include "AppFixture.h"
#include "app/chat/UIManager.h"

namespace {

// The header says what answers and the Connection section says how; the key never shows.
class ConnectionStatus : public AppFixture, public ::testing::WithParamInterface<bool> {
 protected:
  // Parameter true keeps the fixture's settings; false empties both fields, which is the case the
  // test's else branch expects to be offline.
  void TuneBackend(server::BackendSettings& settings) override {
    if (GetParam()) return;  // the stand-in service with its key
    settings.ktext.clear();
    settings.modelBaseUrl.clear();
  }
};

TEST_P(ConnectionStatus, HeaderAndConnectionSectionSayWhatAnswers) {
  const bool connected = GetParam();
  // Nothing is read until title data has settled; a timeout ends the test here.
  ASSERT_TRUE(RunUntil([] { return PlayfabController::Instance()->titleDataSettled; }));
  Run("frames 1");
  // The header is read before the settings open, so it is judged by itself.
  const std::string status = Run("text connectionStatus\n");
  Run("click OnClickSetting\nframes 2\n");
  const std::string section = UIManager::Instance()->connectionText->Text();
  EXPECT_NE(section.find("Backend: built in"), std::string::npos) << section;
  // The way to connect is the form, never an environment variable.
  EXPECT_EQ(section.find("OPENAI_API_KEY"), std::string::npos) << section;
  EXPECT_EQ(status.find("OPENAI_API_KEY"), std::string::npos) << status;
  EXPECT_EQ(section.find("sk-test-secret"), std::string::npos) << section;
  EXPECT_EQ(status.find("sk-test-secret"), std::string::npos) << status;
  if (connected) {
    EXPECT_NE(status.find("test-model"), std::string::npos) << status;
    EXPECT_NE(section.find("Model: test-model at "), std::string::npos) << section;
  } else {
    // Searching backwards from position 0 can match only there, so 0 means the status starts with
    // the offline text.
    EXPECT_EQ(status.rfind(UIManager::kOfflineStatus, 0), 0u) << status;
    EXPECT_NE(status.find("Settings"), std::string::npos) << status;
    EXPECT_NE(section.find("offline responder"), std::string::npos) << section;
  }
}

// Bool() yields false and true, giving the runs named Offline and Connected.
INSTANTIATE_TEST_SUITE_P(Models, ConnectionStatus, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Connected" : "Offline"; });

}  // namespace
