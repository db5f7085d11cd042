/*
 * Gathers the backend's settings from environment variables, from a file of name=value lines and
 * from single name and value pairs. FromEnvironment fills a fresh object; ApplyFile and Set then
 * change an existing one, a later value replacing an earlier one. ApplyFile passes each of its
 * lines to Set, where names are checked against Keys and values against their ranges, so a file
 * and a direct call follow the same rules. Failures come back as false with a reason in the
 * optional error string.
 */
#include "server/backend/BackendSettings.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdlib>
#include <fstream>

#include "platform/encoding/Base64.h"

namespace server {
namespace {

// Strips spaces, tabs and line ends from both ends and keeps those inside. The carriage return is
// in the set so that files with CR LF line breaks read the same. Text of nothing but white space
// must return early, because substr would throw for a start of npos.
std::string Trim(const std::string& text) {
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return {};
  const auto last = text.find_last_not_of(" \t\r\n");
  return text.substr(first, last - first + 1);
}

// Accepts a decimal number only when it fills the whole text: "45ms" stops at the "m" and is
// refused, as are an empty text, a leading space or plus sign, and a number too large for an int.
// `out` is written only on success, so a refused value leaves the setting as it was.
bool ParseInt(const std::string& text, int low, int high, int& out) {
  int value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || value < low || value > high) {
    return false;
  }
  out = value;
  return true;
}

// Returns false so that a caller can report and leave in one statement; a null `error` drops the
// reason.
bool Fail(std::string* error, std::string reason) {
  if (error) *error = std::move(reason);
  return false;
}

}  // namespace

BackendSettings BackendSettings::FromEnvironment(
    const std::function<const char*(const char*)>& getEnv) {
  // An unset variable and a blank one both read as empty, so the code below need not tell them
  // apart. An empty `getEnv` means the process environment.
  const auto get = [&](const char* name) -> std::string {
    const char* value = getEnv ? getEnv(name) : std::getenv(name);
    return value ? Trim(value) : std::string();
  };
  BackendSettings settings;
  const std::string key = get("OPENAI_API_KEY");
  // The model variable counts only together with a key; without a key, both `ktext` and `model`
  // keep their defaults.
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

// The names Set accepts, each with its help text. A new setting needs an entry here and a branch
// in Set; with just one of the two it is refused as unknown. The list is built on the first call
// and lives until the program ends, so references to it stay valid.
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
      {"database",
       "postgresql://USER@HOST:PORT/DATABASE: keep the accounts on that PostgreSQL server, "
       "shared by every instance (default: backend.sqlite in the data folder)"},
      {"database-connections",
       "connections one instance keeps to the PostgreSQL server, 1 to 1000 (default 16)"},
      {"trusted-proxy",
       "the balancer's address: its requests count against the client address their "
       "X-Forwarded-For ends with"},
      {"media-dir",
       "folder that keeps the generated pictures for every instance (default: the accounts "
       "store)"},
      {"picture-lifetime-s",
       "seconds a generated picture can be fetched, 1 to 604800 (default 3600)"},
      {"bind", "address to listen on (default 127.0.0.1)"},
      {"allowed-hosts",
       "more Host names to serve, separated by commas, such as chat.example.org (default: "
       "only 127.0.0.1 and localhost with the port, and the host of public-url)"},
      {"public-url",
       "the address clients reach this backend at, such as https://chat.example.org; named "
       "by \"llmBaseUrl\" and picture addresses (default: the listening address)"},
      {"heavy-workers",
       "threads for each kind of heavy work (text detection, transcription, pictures), 0 to "
       "1024; 0 is one per core (default)"},
      {"heavy-waiting",
       "heavy jobs of one kind that may wait for a thread before more are refused with 503, 0 "
       "to 100000; 0 is twice the threads (default)"},
      {"max-streams",
       "chat streams served at once before more are refused with 503, 0 to 100000; 0 is eight "
       "per core, at least 32 (default)"},
      {"title.KEY", "one more title data entry KEY"},
  };
  return keys;
}

// Checks and stores one setting. A refused value changes nothing, since each branch tests before
// it stores.
bool BackendSettings::Set(const std::string& name, const std::string& value, std::string* error) {
  // Only a listed name is taken, so that --help and the manual page name every setting.
  bool listed = false;
  // The "title.KEY" entry stands for a whole family of names: "title.motd" passes, while a bare
  // "title." has just 6 characters and is refused.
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
    // Parsed into a local first, because the field is a duration and not an int.
    int ms = 0;
    if (!ParseInt(value, 0, 10000, ms)) return Fail(error, "offline-delay-ms must be 0 to 10000");
    offlineDelay = std::chrono::milliseconds(ms);
  } else if (name == "api-key") {
    if (value.empty()) return Fail(error, "api-key must not be empty");
    apiKey = value;
  } else if (name == "vision-key") {
    visionKey = value;
  } else if (name == "vision-languages") {
    // Upper-case letters, dots, slashes and spaces are refused, so "chi_sim+eng" passes and "eng,
    // tur" does not. Whether the data for a language exists is not checked here.
    if (value.empty() ||
        value.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789_+") != std::string::npos)
      return Fail(error, "vision-languages must be tesseract languages such as eng+tur");
    visionLanguages = value;
  } else if (name == "vision-deadline-ms") {
    int ms = 0;
    if (!ParseInt(value, 0, 120000, ms))
      return Fail(error, "vision-deadline-ms must be 0 (none) to 120000");
    visionDeadline = std::chrono::milliseconds(ms);
  } else if (name == "database") {
    // An empty value is allowed and takes back an address set earlier, which leads
    // OpenAccountStore to SQLite. The prefixes must stay in step with IsPostgresUrl.
    if (!value.empty() && value.rfind("postgresql://", 0) != 0 &&
        value.rfind("postgres://", 0) != 0)
      return Fail(error, "database must be a postgresql:// address");
    database = value;
  } else if (name == "database-connections") {
    if (!ParseInt(value, 1, 1000, databaseConnections))
      return Fail(error, "database-connections must be 1 to 1000");
  } else if (name == "trusted-proxy") {
    trustedProxy = value;
  } else if (name == "media-dir") {
    mediaDir = value;
  } else if (name == "picture-lifetime-s") {
    int seconds = 0;
    if (!ParseInt(value, 1, 604800, seconds))
      return Fail(error, "picture-lifetime-s must be 1 to 604800");
    pictureLifetime = std::chrono::seconds(seconds);
  } else if (name == "bind") {
    if (value.empty()) return Fail(error, "bind must name an address");
    bindAddress = value;
  } else if (name == "allowed-hosts") {
    // The new list replaces the old one, so an empty value clears it.
    allowedHosts.clear();
    size_t from = 0;
    while (from <= value.size()) {
      // Without a further comma the piece runs to the end of the value, and `from` then lands one
      // past the size, which ends the loop. For "a, B" the pieces are [0, 1) and [2, 4), stored as
      // "a" and "b"; empty pieces, as after a trailing comma, are skipped.
      const size_t comma = std::min(value.find(',', from), value.size());
      std::string host = Trim(value.substr(from, comma - from));
      for (char& c : host) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      if (!host.empty()) allowedHosts.push_back(host);
      from = comma + 1;
    }
  } else if (name == "public-url") {
    std::string url = value;
    while (!url.empty() && url.back() == '/') url.pop_back();
    if (!url.empty() && url.rfind("http://", 0) != 0 && url.rfind("https://", 0) != 0)
      return Fail(error, "public-url must start with http:// or https://");
    publicUrl = url;
  } else if (name == "heavy-workers") {
    // A 0 is stored as it is, here and in the next two settings; it is not turned into a number of
    // threads, jobs or streams at this point.
    if (!ParseInt(value, 0, 1024, heavyWorkers))
      return Fail(error, "heavy-workers must be 0 to 1024");
  } else if (name == "heavy-waiting") {
    if (!ParseInt(value, 0, 100000, heavyWaiting))
      return Fail(error, "heavy-waiting must be 0 to 100000");
  } else if (name == "max-streams") {
    if (!ParseInt(value, 0, 100000, maxStreams))
      return Fail(error, "max-streams must be 0 to 100000");
  } else if (name.starts_with("title.") && name.size() > 6) {
    // Position 6 is just past "title.", so "title.motd" sets the entry "motd". Setting the same
    // entry again overwrites it.
    extraTitleData[name.substr(6)] = value;
  } else {
    // Reached only by a name that Keys lists but no branch above handles.
    return Fail(error, "unknown setting \"" + name + "\"");
  }
  return true;
}

// Applies the lines from top to bottom and stops at the first bad one; the settings from the lines
// before it stay in force. A caller that needs all or nothing must work on a copy.
bool BackendSettings::ApplyFile(const std::string& path, std::string* error) {
  std::ifstream file(path);
  if (!file) return Fail(error, "cannot read " + path);
  std::string line;
  int number = 0;
  while (std::getline(file, line)) {
    // Blank and comment lines are counted too, so the number in a message matches what an editor
    // shows.
    ++number;
    const std::string trimmed = Trim(line);
    // A "#" starts a comment only at the beginning of a line. In "port=80 # web" it belongs to the
    // value, which ParseInt then refuses.
    if (trimmed.empty() || trimmed[0] == '#') continue;
    // Splitting at the first "=" lets values contain more of them, as Base64 padding does:
    // "ktext=QQ==" gives the value "QQ==".
    const auto equals = trimmed.find('=');
    if (equals == std::string::npos) {
      return Fail(error, path + ":" + std::to_string(number) + ": expected name=value");
    }
    // Set reports into a separate string so that the path and line number can be put in front, as
    // in "backend.conf:3: port must be 0 to 65535".
    std::string reason;
    if (!Set(Trim(trimmed.substr(0, equals)), Trim(trimmed.substr(equals + 1)), &reason)) {
      return Fail(error, path + ":" + std::to_string(number) + ": " + reason);
    }
  }
  return true;
}

}  // namespace server
