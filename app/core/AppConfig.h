#pragma once

#include <functional>
#include <string>
#include <vector>

// The build-time settings of the app, with defaults, overridable from the environment and from
// a settings file ("settings.conf" in the data folder: one KEY=VALUE a line, # comments). The
// environment wins over the file. No key or password is written here.
struct AppConfig {
  // The backend title. The real service is used only when one is configured explicitly
  // (TULVOR_TITLE_ID); otherwise the app runs on its embedded local backend.
  std::string titleId = "7A1C3";
  bool titleIdConfigured = false;
  // Any backend speaking the Client API (TULVOR_BACKEND_URL, or --backend-url).
  std::string backendUrl;
  // The e-mail domain of generated backend accounts.
  std::string emailDomain = "players.tulvor.ai";
  // The language-model service when the title data names none.
  std::string languageModelBaseUrl = "https://api.openai.com";
  // OPENAI_BASE_URL was given (file or environment); the embedded backend then hands it out.
  bool languageModelBaseUrlConfigured = false;
  std::string storePage = "https://play.google.com/store/apps/details?id=ai.tulvor.app";
  std::string supportAddress = "support@tulvor.ai";
  std::string privacyPolicyPage = "https://tulvor.ai/privacypolicytulvor.html";
  std::string termsPage = "https://tulvor.ai/termstulvor.html";
  // The device language as a culture name ("de-DE"), instead of the one the system's locale
  // settings give (TULVOR_DEVICE_LANGUAGE). Empty: the system's.
  std::string deviceLanguage;
  // Text detection: the Vision API's address and key. Empty: the backend in use (the embedded
  // one, with a key of its own made for each run; the one named by TULVOR_BACKEND_URL; or the
  // real service for a configured title).
  std::string visionEndpoint;
  std::string visionKey;
  // Built-in cameras instead of the machine's (see platform::MakeBuiltInCameras), and the
  // V4L2 devices (path or card name, comma-separated) that count as front-facing.
  std::string cameras;
  std::string frontCameras;
  // Seconds the loading panel waits for the login with the network up before it offers a retry.
  double loginWaitSeconds = 20;
  // How reminders are shown: "dbus" through the desktop's notification service, "log" as
  // debug-log lines only (TULVOR_NOTIFICATIONS).
  std::string notifications = "dbus";
  // How files are chosen (TULVOR_FILE_CHOOSER): "portal" through the desktop's file chooser
  // where one answers, "own" with the app's own picker; empty: the portal in a window, the own
  // picker headless.
  std::string fileChooser;
  // A WAV file that stands in for the microphone (TULVOR_MICROPHONE_WAV). Empty: the system's
  // microphone.
  std::string microphoneWav;
  // More OpenAI-compatible servers on this machine to look for, "host:port" entries separated
  // by commas (TULVOR_LOCAL_SERVERS), beside the usual ports.
  std::string localServers;

  // One setting as the file and the environment name it.
  struct Key {
    const char* name;     // "TULVOR_TITLE_ID"
    const char* summary;  // one line for --help and the manual page
  };
  // Every key Set takes (it refuses any other); Load reads these from the environment.
  static const std::vector<Key>& Keys();

  // Defaults, then `settingsFile` (when it exists), then the environment.
  static AppConfig Load(const std::string& settingsFile,
                        const std::function<const char*(const char*)>& getEnv = nullptr);
  // Sets one setting by its KEY (as in the file). Returns false for an unknown key.
  bool Set(const std::string& key, const std::string& value);
};
