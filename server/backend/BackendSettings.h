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

  // Where the accounts are kept: empty for SQLite in `dataDir`, or a "postgresql://" address
  // for a server that several instances share; and how many connections one instance keeps
  // to that server.
  std::string database;
  int databaseConnections = 16;
  // A balancer in front of this backend: requests from this address are counted against the
  // client address their X-Forwarded-For ends with. Empty: the connection's address counts.
  std::string trustedProxy;
  // A folder for the generated pictures that every instance shares; empty: they are kept in
  // the accounts store. Either way they expire after `pictureLifetime`.
  std::string mediaDir;
  std::chrono::milliseconds pictureLifetime{60 * 60 * 1000};

  // The address to listen on (default loopback only), more Host names to serve besides this
  // backend's own loopback ones, and the address clients reach this backend at (what
  // "llmBaseUrl" and picture addresses name; empty: the listening address).
  std::string bindAddress = "127.0.0.1";
  std::vector<std::string> allowedHosts;
  std::string publicUrl;

  // Heavy work: threads for each kind (text detection, transcription, pictures; 0: one per
  // core), the jobs that may wait for them (0: twice the threads), and the chat streams
  // served at once (0: eight per core, at least 32).
  int heavyWorkers = 0;
  int heavyWaiting = 0;
  int maxStreams = 0;

  // Takes a line about a failure the server met (an exception's reason); none: standard error.
  std::function<void(const std::string&)> log;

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
  // "vision-deadline-ms", "database", "database-connections", "trusted-proxy", "media-dir",
  // "picture-lifetime-s", "bind", "allowed-hosts", "public-url", "heavy-workers",
  // "heavy-waiting", "max-streams", or "title.<Key>" for an extra title data entry.
  // Returns false with a reason in `error` for an unknown name or a bad value.
  bool Set(const std::string& name, const std::string& value, std::string* error = nullptr);
  // Reads "name=value" lines (blank lines and lines starting with '#' are skipped) into Set.
  bool ApplyFile(const std::string& path, std::string* error = nullptr);
};

}  // namespace server
