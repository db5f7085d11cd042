#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/core/AppConfig.h"
#include "platform/a11y/AccessibleTree.h"

namespace platform {
class PlayFabClient;
class OpenAIClient;
class SwitchableReachability;
class RecordingUrlOpener;
class ReviewManager;
class SpeechSynthesizer;
class Microphone;
class Camera;
class FileChooser;
class PortalAppearance;
class PortalMotion;
enum class ColorScheme;
}  // namespace platform

// The app's own services beside the engine's: the backend client, the device identity, the
// settings, and how a language-model client is made. AppHost fills them; tests may change them.
struct AppServices {
  AppConfig config;
  std::string deviceId;
  // The device's culture name ("de-DE"), its model and its operating system, as the support
  // mail and the language choice read them.
  std::string deviceCulture = "en-US";
  std::string deviceModel;
  std::string osDescription;
  platform::PlayFabClient* playfab = nullptr;
  // Why the embedded backend could not start, or empty; the login then fails with it.
  std::string backendProblem;
  // Tries to start the embedded backend again after it failed (the login's retry calls it);
  // on success the backend client is pointed at it and backendProblem emptied.
  std::function<bool()> retryBackend;
  // The backend the app logs in to, and whether it is the one embedded in the app.
  std::string backendAddress;
  bool backendEmbedded = false;
  platform::SwitchableReachability* network = nullptr;
  // Set in headless runs, where addresses are recorded instead of opened.
  platform::RecordingUrlOpener* recordedUrls = nullptr;
  // Makes the system's microphone; unset where the build has none. A configured WAV file
  // (config.microphoneWav) stands in for it.
  std::function<std::unique_ptr<platform::Microphone>()> makeSystemMicrophone;
  // The speech synthesiser; nullptr when it could not start (speech then takes no time).
  platform::SpeechSynthesizer* speech = nullptr;
  // The texts handed to the synthesiser since the start, oldest first (the newest few
  // thousand).
  std::vector<std::string> spokenTexts;
  // The capture devices (real, or built-in ones from TULVOR_CAMERAS); may be null.
  platform::Camera* camera = nullptr;
  // The text detection request address with its key (".../v1/images:annotate?key=...").
  std::string visionUrl;
  // A language-model connection named outside the app: on the command line (--model-url,
  // --model) or in the environment (OPENAI_API_KEY, OPENAI_BASE_URL, OPENAI_MODEL). Either
  // wins over what the user saved in the app. The key is never logged.
  struct ModelOverride {
    bool set = false;
    std::string address;
    std::string model;
    std::string key;
  };
  ModelOverride commandLineModel;
  ModelOverride environmentModel;
  // Makes the language-model client for a key and base address.
  std::function<std::unique_ptr<platform::OpenAIClient>(const std::string& key,
                                                        const std::string& baseUrl)>
      makeLanguageModel;
  // Makes a store review client (the review card on the desktop).
  std::function<std::unique_ptr<platform::ReviewManager>()> makeReviewManager;
  // The desktop's file chooser (the portal); null where the app's own picker is the only one.
  platform::FileChooser* fileChooser = nullptr;
  // Follows the desktop's colour preference, calling back (on any thread) at the start and at
  // every change; unset: the desktop states no preference.
  std::function<std::unique_ptr<platform::PortalAppearance>(
      std::function<void(platform::ColorScheme)>)>
      watchColorScheme;
  // Follows whether the desktop asks for less motion, in the same way; unset: it never does.
  std::function<std::unique_ptr<platform::PortalMotion>(std::function<void(bool)>)>
      watchReducedMotion;
  // Review flows launched in this run, whatever the store then showed.
  int reviewFlowsLaunched = 0;

  // What the screen announced to assistive technology, oldest first, handed on to `next`
  // (the accessibility bridge, while one runs).
  struct Announcements : platform::a11y::Announcer {
    std::vector<std::string> said;
    platform::a11y::Announcer* next = nullptr;
    void Announce(const std::string& text) override {
      said.push_back(text);
      if (next) next->Announce(text);
    }
  };
  Announcements announcements;

  static AppServices& Current();
};
