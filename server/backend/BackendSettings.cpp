#include "server/backend/BackendSettings.h"

#include <charconv>
#include <cstdlib>
#include <fstream>

#include "platform/encoding/Base64.h"

namespace server {
namespace {

std::string Trim(const std::string& text) {
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return {};
  const auto last = text.find_last_not_of(" \t\r\n");
  return text.substr(first, last - first + 1);
}

bool ParseInt(const std::string& text, int low, int high, int& out) {
  int value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || value < low || value > high) {
    return false;
  }
  out = value;
  return true;
}

bool Fail(std::string* error, std::string reason) {
  if (error) *error = std::move(reason);
  return false;
}

}  // namespace

BackendSettings BackendSettings::FromEnvironment(
    const std::function<const char*(const char*)>& getEnv) {
  const auto get = [&](const char* name) -> std::string {
    const char* value = getEnv ? getEnv(name) : std::getenv(name);
    return value ? Trim(value) : std::string();
  };
  BackendSettings settings;
  const std::string key = get("OPENAI_API_KEY");
  if (!key.empty()) {
    settings.ktext = platform::EncodeBase64(key);
    const std::string model = get("OPENAI_MODEL");
    settings.model = model.empty() ? kDefaultOnlineModel : model;
  }
  std::string baseUrl = get("OPENAI_BASE_URL");
  // The official clients take the address with its "/v1"; ours add it themselves.
  while (!baseUrl.empty() && baseUrl.back() == '/') baseUrl.pop_back();
  if (baseUrl.size() >= 3 && baseUrl.compare(baseUrl.size() - 3, 3, "/v1") == 0) {
    baseUrl.resize(baseUrl.size() - 3);
  }
  settings.modelBaseUrl = baseUrl;
  settings.visionKey = get("TULVOR_VISION_KEY");
  return settings;
}

const std::vector<BackendSettings::Key>& BackendSettings::Keys() {
  static const std::vector<Key> keys = {
      {"port", "port to listen on; 0 takes a free one (default 0)"},
      {"title-id", "the title identifier every login must carry (default 7A1C3, the app's)"},
      {"data-dir", "folder of the accounts database backend.sqlite"},
      {"version", "title data \"version\", the newest app version (default 7)"},
      {"model", "title data \"model\""},
      {"ktext", "title data \"ktext\" (the Base64 of the language-model key)"},
      {"model-base-url", "language-model address handed to the app (title data \"llmBaseUrl\")"},
      {"offline-delay-ms",
       "pause between the pieces of the offline answer, 0 to 10000 (default 45)"},
      {"api-key",
       "the key the OpenAI-compatible endpoints require (Authorization: Bearer KEY) and text "
       "detection too without a vision-key; made and printed at start when none is given"},
      {"vision-key",
       "the key text detection takes in its \"key\" parameter or x-goog-api-key header "
       "(default: the api-key)"},
      {"vision-languages", "tesseract languages for text detection, such as eng+tur (default eng)"},
      {"vision-deadline-ms",
       "how long text detection may take for one image in ms, 0 (no "
       "limit) to 120000 (default 8000)"},
      {"title.KEY", "one more title data entry KEY"},
  };
  return keys;
}

bool BackendSettings::Set(const std::string& name, const std::string& value, std::string* error) {
  // Only a listed name is taken, so that --help and the manual page name every setting.
  bool listed = false;
  for (const Key& known : Keys())
    listed = listed || name == known.name ||
             (std::string_view(known.name) == "title.KEY" && name.starts_with("title.") &&
              name.size() > 6);
  if (!listed) return Fail(error, "unknown setting \"" + name + "\"");
  if (name == "port") {
    if (!ParseInt(value, 0, 65535, port)) return Fail(error, "port must be 0 to 65535");
  } else if (name == "title-id") {
    if (value.empty()) return Fail(error, "title-id must not be empty");
    titleId = value;
  } else if (name == "data-dir") {
    dataDir = value;
  } else if (name == "version") {
    version = value;
  } else if (name == "ktext") {
    ktext = value;
  } else if (name == "model") {
    if (value.empty()) return Fail(error, "model must not be empty");
    model = value;
  } else if (name == "model-base-url") {
    modelBaseUrl = value;
  } else if (name == "offline-delay-ms") {
    int ms = 0;
    if (!ParseInt(value, 0, 10000, ms)) return Fail(error, "offline-delay-ms must be 0 to 10000");
    offlineDelay = std::chrono::milliseconds(ms);
  } else if (name == "api-key") {
    if (value.empty()) return Fail(error, "api-key must not be empty");
    apiKey = value;
  } else if (name == "vision-key") {
    visionKey = value;
  } else if (name == "vision-languages") {
    if (value.empty() ||
        value.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789_+") != std::string::npos)
      return Fail(error, "vision-languages must be tesseract languages such as eng+tur");
    visionLanguages = value;
  } else if (name == "vision-deadline-ms") {
    int ms = 0;
    if (!ParseInt(value, 0, 120000, ms))
      return Fail(error, "vision-deadline-ms must be 0 (none) to 120000");
    visionDeadline = std::chrono::milliseconds(ms);
  } else if (name.starts_with("title.") && name.size() > 6) {
    extraTitleData[name.substr(6)] = value;
  } else {
    return Fail(error, "unknown setting \"" + name + "\"");
  }
  return true;
}

bool BackendSettings::ApplyFile(const std::string& path, std::string* error) {
  std::ifstream file(path);
  if (!file) return Fail(error, "cannot read " + path);
  std::string line;
  int number = 0;
  while (std::getline(file, line)) {
    ++number;
    const std::string trimmed = Trim(line);
    if (trimmed.empty() || trimmed[0] == '#') continue;
    const auto equals = trimmed.find('=');
    if (equals == std::string::npos) {
      return Fail(error, path + ":" + std::to_string(number) + ": expected name=value");
    }
    std::string reason;
    if (!Set(Trim(trimmed.substr(0, equals)), Trim(trimmed.substr(equals + 1)), &reason)) {
      return Fail(error, path + ":" + std::to_string(number) + ": " + reason);
    }
  }
  return true;
}

}  // namespace server
