/*
 * Answers questions about the device from environment variables, small system files and uname,
 * reading them afresh on each call. Each lookup tries its sources in order and takes the first
 * usable one, ending in a fixed fallback string. CultureName picks the variable, and
 * CultureFromLocale does the parsing and signals "no language" with an empty string.
 */
#include "platform/device/DeviceInfo.h"

#include <sys/utsname.h>

#include <cctype>
#include <cstdlib>
#include <fstream>
#include <map>

namespace platform {
namespace {

std::string Trim(std::string s) {
  size_t a = s.find_first_not_of(" \t\r\n");
  size_t b = s.find_last_not_of(" \t\r\n");
  // Blank text has no first character to keep, and the end arithmetic would be meaningless for it.
  return a == std::string::npos ? std::string() : s.substr(a, b - a + 1);
}

std::string Lower(std::string_view s) {
  std::string out(s);
  // tolower is undefined for negative values, which a plain char above 127 can have, hence the
  // cast.
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

std::string Upper(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

bool AllAlpha(std::string_view s) {
  for (char c : s)
    if (!std::isalpha(static_cast<unsigned char>(c))) return false;
  return !s.empty();
}

}  // namespace

std::string DeviceInfo::CultureFromLocale(std::string_view locale) {
  std::string_view name = locale.substr(0, locale.find_first_of(".@"));
  if (name.empty() || name == "C" || name == "POSIX") return {};
  size_t sep = name.find_first_of("_-");
  std::string_view language = name.substr(0, sep);
  if (!AllAlpha(language) || language.size() < 2 || language.size() > 3) return {};
  std::string result = Lower(language);
  if (sep != std::string_view::npos) {
    std::string_view region = name.substr(sep + 1);
    // Only the subtag right after the language counts as a region: "en_Latn_GB" yields "Latn",
    // which is not two letters, so the result falls through to the usual region, "en-US".
    region = region.substr(0, region.find_first_of("_-"));
    if (AllAlpha(region) && region.size() == 2) return result + "-" + Upper(region);
  }
  static const std::map<std::string, std::string> kUsualRegion = {
      {"en", "US"}, {"tr", "TR"}, {"fr", "FR"}, {"de", "DE"}, {"es", "ES"},
      {"ja", "JP"}, {"it", "IT"}, {"pt", "PT"}, {"ar", "SA"}};
  auto it = kUsualRegion.find(result);
  return it == kUsualRegion.end() ? result : result + "-" + it->second;
}

std::string DeviceInfo::CultureName(const GetEnv& getEnv) {
  auto env = [&](const char* name) -> std::string {
    const char* value = getEnv ? getEnv(name) : std::getenv(name);
    return value ? value : "";
  };
  std::string locale;
  // A variable set to the empty string counts as unset and the search moves on.
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    locale = env(name);
    if (!locale.empty()) break;
  }
  std::string culture = CultureFromLocale(locale);
  // This must come before LANGUAGE is read, since a locale that names no language overrules it.
  if (culture.empty()) return "en-US";
  std::string languages = env("LANGUAGE");
  std::string first = languages.substr(0, languages.find(':'));
  // Only the first entry is tried: with LANGUAGE "C:fr" it names no language, so the locale's
  // culture stands.
  if (std::string preferred = CultureFromLocale(first); !preferred.empty()) return preferred;
  return culture;
}

std::string DeviceInfo::LanguageOf(std::string_view culture) {
  return Lower(culture.substr(0, culture.find_first_of("_-")));
}

std::string DeviceInfo::Model() {
  std::ifstream in("/sys/class/dmi/id/product_name");
  std::string line;
  std::getline(in, line);
  // A file that cannot be opened leaves the line empty, which leads to uname just as a blank name
  // does.
  line = Trim(line);
  if (!line.empty()) return line;
  utsname names{};
  if (uname(&names) == 0) return names.machine;
  return "unknown";
}

std::string DeviceInfo::OperatingSystem() {
  for (const char* path : {"/etc/os-release", "/usr/lib/os-release"}) {
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
      if (line.rfind("PRETTY_NAME=", 0) != 0) continue;
      // 12 is the length of "PRETTY_NAME=".
      std::string value = Trim(line.substr(12));
      // The size test keeps a lone quote from matching itself as both ends.
      if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
          value.back() == value.front())
        value = value.substr(1, value.size() - 2);
      if (!value.empty()) return value;
    }
  }
  utsname names{};
  if (uname(&names) == 0) return std::string(names.sysname) + " " + names.release;
  return "unknown";
}

}  // namespace platform
