/*
 * Builds the application's settings from a key=value text file and the environment, with one table
 * of known keys behind both sources. Load starts from a default-constructed config and passes each
 * file entry, then each environment value, to Set, which picks the field by key. Environment
 * values are applied last and so replace those from the file. A new setting needs both a table
 * entry and a branch in Set, because the table decides which keys are accepted and which variables
 * are looked up.
 */
#include "app/core/AppConfig.h"

#include <cstdlib>
#include <fstream>

namespace {
// Carriage return is in the set so that files with Windows line ends read the same. Text made only
// of these characters gives an empty string; without that test, substr would throw on npos.
std::string Trim(const std::string& s) {
  size_t a = s.find_first_not_of(" \t\r");
  size_t b = s.find_last_not_of(" \t\r");
  return a == std::string::npos ? std::string() : s.substr(a, b - a + 1);
}
}  // namespace

const std::vector<AppConfig::Key>& AppConfig::Keys() {
  // Built on the first call and kept until the program ends, so callers may hold the returned
  // reference.
  static const std::vector<Key> keys = {
      {"TULVOR_TITLE_ID",
       "a hosted backend title (five hexadecimal characters); unset: the embedded backend"},
      {"TULVOR_BACKEND_URL", "the address of a backend speaking the Client API"},
      {"TULVOR_EMAIL_DOMAIN", "the e-mail domain of generated backend accounts"},
      {"OPENAI_BASE_URL", "the language-model service when the title data names none"},
      {"TULVOR_STORE_PAGE", "the app's store page, opened by the update button"},
      {"TULVOR_SUPPORT_ADDRESS", "the support mail address"},
      {"TULVOR_PRIVACY_PAGE", "the privacy policy page"},
      {"TULVOR_TERMS_PAGE", "the terms page"},
      {"TULVOR_DEVICE_LANGUAGE",
       "the device language as a culture name such as de-DE or ar-SA (default: the one the "
       "locale variables give)"},
      {"TULVOR_LOGIN_WAIT",
       "seconds the loading screen waits for a login before it offers Try again (default 20)"},
      {"TULVOR_MICROPHONE_WAV",
       "a WAV file that stands in for the microphone (default: the system's microphone)"},
      {"TULVOR_VISION_ENDPOINT",
       "the text detection service (Vision API) address; unset: the backend in use"},
      {"TULVOR_VISION_KEY",
       "the text detection service's key; unset with the embedded backend: "
       "a key made for each run"},
      {"TULVOR_CAMERAS",
       "built-in cameras instead of the machine's: NAME,front|back,WxH ...,pattern|file:PATH "
       "entries separated by ;"},
      {"TULVOR_FRONT_CAMERAS",
       "V4L2 devices (path or card name, comma-separated) that face the user"},
      {"TULVOR_LOCAL_SERVERS",
       "more OpenAI-compatible servers on this machine to look for, host:port entries separated "
       "by commas (the ports 11434, 8080, 1234 and 8000 are always tried)"},
      {"TULVOR_NOTIFICATIONS",
       "how reminders are shown: dbus, through the desktop's notification service (default), "
       "or log, as debug-log lines"},
      {"TULVOR_FILE_CHOOSER",
       "how files are chosen: portal, the desktop's file chooser where one answers (the "
       "default in a window), or own, the app's own picker (the default headless)"},
  };
  return keys;
}

// Returns false and leaves the config unchanged for an unlisted key or an unusable login wait. The
// value is stored as passed; trimming is left to the caller.
bool AppConfig::Set(const std::string& key, const std::string& value) {
  // Only a listed key is taken, so that --help and the manual page name every setting.
  bool listed = false;
  for (const Key& known : Keys()) listed = listed || key == known.name;
  if (!listed) return false;
  if (key == "TULVOR_TITLE_ID") {
    titleId = value;
    // Recomputed on every call, so a later empty value takes the mark back.
    titleIdConfigured = !value.empty();
  } else if (key == "TULVOR_BACKEND_URL") {
    backendUrl = value;
  } else if (key == "TULVOR_EMAIL_DOMAIN") {
    emailDomain = value;
  } else if (key == "OPENAI_BASE_URL") {
    languageModelBaseUrl = value;
    languageModelBaseUrlConfigured = !value.empty();
  } else if (key == "TULVOR_STORE_PAGE") {
    storePage = value;
  } else if (key == "TULVOR_SUPPORT_ADDRESS") {
    supportAddress = value;
  } else if (key == "TULVOR_PRIVACY_PAGE") {
    privacyPolicyPage = value;
  } else if (key == "TULVOR_TERMS_PAGE") {
    termsPage = value;
  } else if (key == "TULVOR_DEVICE_LANGUAGE") {
    deviceLanguage = value;
  } else if (key == "TULVOR_VISION_ENDPOINT") {
    visionEndpoint = value;
  } else if (key == "TULVOR_VISION_KEY") {
    visionKey = value;
  } else if (key == "TULVOR_CAMERAS") {
    cameras = value;
  } else if (key == "TULVOR_FRONT_CAMERAS") {
    frontCameras = value;
  } else if (key == "TULVOR_LOGIN_WAIT") {
    char* end = nullptr;
    double seconds = std::strtod(value.c_str(), &end);
    // strtod leaves end at the start when it finds no number. "abc", "0" and "-5" are refused and
    // keep the earlier wait, while "2.5" sets two and a half seconds.
    if (end == value.c_str() || seconds <= 0) return false;
    loginWaitSeconds = seconds;
  } else if (key == "TULVOR_MICROPHONE_WAV") {
    microphoneWav = value;
  } else if (key == "TULVOR_LOCAL_SERVERS") {
    localServers = value;
  } else if (key == "TULVOR_FILE_CHOOSER") {
    // An unknown word still counts as set and clears an earlier choice: "portal" followed by "Own"
    // leaves an empty string.
    fileChooser = value == "portal" || value == "own" ? value : "";
  } else if (key == "TULVOR_NOTIFICATIONS") {
    // Anything but "log" is the desktop's notification service.
    notifications = value == "log" ? "log" : "dbus";
  } else {
    return false;
  }
  return true;
}

// A settings file that can't be opened yields no lines, so defaults and environment remain.
// Results of Set are ignored, so one bad entry doesn't stop the rest.
AppConfig AppConfig::Load(const std::string& settingsFile,
                          const std::function<const char*(const char*)>& getEnv) {
  AppConfig config;
  std::ifstream in(settingsFile);
  std::string line;
  while (std::getline(in, line)) {
    line = Trim(line);
    // A # starts a comment only at the beginning of a line; later in the line it belongs to the
    // value.
    if (line.empty() || line[0] == '#') continue;
    // Splitting at the first = lets a value contain more of them: "K = a=b" gives key "K" and
    // value "a=b".
    size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    config.Set(Trim(line.substr(0, eq)), Trim(line.substr(eq + 1)));
  }
  auto env = getEnv ? getEnv : [](const char* name) -> const char* { return std::getenv(name); };
  // An empty variable counts as unset, so it can't blank a value from the file.
  for (const Key& key : Keys())
    if (const char* value = env(key.name); value && *value) config.Set(key.name, value);
  return config;
}
