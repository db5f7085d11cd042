#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "server/backend/ConnectionLimits.h"

namespace server {

// The model name the title data carries when no language-model key is configured; the local
// backend's own chat endpoint answers it with its offline responder.
inline constexpr const char* kOfflineModel = "tulvor-offline";
// The model the title data names when a key is configured without a model.
inline constexpr const char* kDefaultOnlineModel = "gpt-4o-mini";
inline constexpr const char* kOpenAIServiceUrl = "https://api.openai.com";

// How the local backend title is set up. Filled from the environment, then a settings file,
// then command-line flags, each overriding what came before.
struct BackendSettings {
  // 0 takes a free loopback port.
  int port = 0;
  // The title identifier every login must name ("TitleId"). The default is the app's own, so
  // that an app pointed at a standalone backend finds its title; the embedded backend gets a
  // random one per run that only the app knows.
  std::string titleId = "7A1C3";
  // The folder that holds "backend.sqlite". Empty: the accounts live in memory only.
  std::string dataDir;

  // Title data.
  std::string version = "7";
  // The Base64 of the language-model key; absent from the title data when empty.
  std::string ktext;
  std::string model = kOfflineModel;
  // More title data entries; an entry here replaces one of the three above of the same name.
  std::map<std::string, std::string> extraTitleData;

  // The language-model address handed to the app (title data "llmBaseUrl"). Empty: the real
  // service when `ktext` is set, else this backend's own address.
  std::string modelBaseUrl;

  // Pause between the pieces of the offline responder's answer.
  std::chrono::milliseconds offlineDelay{45};
  // Keeps the recent chat requests for a test to read (LocalBackend::Chat().Calls()); never
  // set by a settings file or flag.
  bool recordChatCalls = false;

  // Text detection ("/v1/images:annotate"): the key its "key" parameter or "x-goog-api-key"
  // header must carry (empty: apiKey's, and with neither every request is refused;
  // TULVOR_VISION_KEY), the tesseract languages used without language hints, and how long one
  // image may take.
  std::string visionKey;
  // The key the OpenAI-compatible endpoints require ("Authorization: Bearer KEY"); text
  // detection takes it too when visionKey is empty. Empty: no key is asked (the embedded
  // backend, whose title only its app knows); the standalone backend makes one at start.
  // With no language-model key, the title data hands it to the app as "ktext".
  std::string apiKey;
  std::string visionLanguages = "eng";
  std::chrono::milliseconds visionDeadline{8000};
  // Deadlines for reading a request and caps on the connections held open.
  ConnectionLimits connectionLimits;

  // Takes OPENAI_API_KEY (its Base64 becomes `ktext`, and `model` becomes OPENAI_MODEL or
  // kDefaultOnlineModel) and OPENAI_BASE_URL (without a trailing "/v1"). `getEnv` returns
  // nullptr for an unset variable.
  static BackendSettings FromEnvironment(
      const std::function<const char*(const char*)>& getEnv = nullptr);

  // One setting as the settings file names it.
  struct Key {
    const char* name;     // "port"; "title.KEY" stands for every "title.<Key>"
    const char* summary;  // one line for --help and the manual page
  };
  // Every name Set takes (it refuses any other).
  static const std::vector<Key>& Keys();

  // Sets one setting by its name: "port", "data-dir", "version", "ktext", "model",
  // "model-base-url", "offline-delay-ms", "vision-key", "vision-languages",
  // "vision-deadline-ms", or "title.<Key>" for an extra title data entry.
  // Returns false with a reason in `error` for an unknown name or a bad value.
  bool Set(const std::string& name, const std::string& value, std::string* error = nullptr);
  // Reads "name=value" lines (blank lines and lines starting with '#' are skipped) into Set.
  bool ApplyFile(const std::string& path, std::string* error = nullptr);
};

}  // namespace server
