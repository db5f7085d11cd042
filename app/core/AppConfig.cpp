#include "app/core/AppConfig.h"

#include <cstdlib>
#include <fstream>

namespace {
std::string Trim(const std::string& s) {
  size_t a = s.find_first_not_of(" \t\r");
  size_t b = s.find_last_not_of(" \t\r");
  return a == std::string::npos ? std::string() : s.substr(a, b - a + 1);
}
}  // namespace

bool AppConfig::Set(const std::string& key, const std::string& value) {
  if (key == "TULVOR_TITLE_ID") {
    titleId = value;
    titleIdConfigured = !value.empty();
  } else if (key == "TULVOR_BACKEND_URL") {
    backendUrl = value;
  } else if (key == "TULVOR_EMAIL_DOMAIN") {
    emailDomain = value;
  } else if (key == "OPENAI_BASE_URL") {
    languageModelBaseUrl = value;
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
  } else if (key == "TULVOR_LOGIN_WAIT") {
    char* end = nullptr;
    double seconds = std::strtod(value.c_str(), &end);
    if (end == value.c_str() || seconds <= 0) return false;
    loginWaitSeconds = seconds;
  } else {
    return false;
  }
  return true;
}

AppConfig AppConfig::Load(const std::string& settingsFile,
                          const std::function<const char*(const char*)>& getEnv) {
  AppConfig config;
  std::ifstream in(settingsFile);
  std::string line;
  while (std::getline(in, line)) {
    line = Trim(line);
    if (line.empty() || line[0] == '#') continue;
    size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    config.Set(Trim(line.substr(0, eq)), Trim(line.substr(eq + 1)));
  }
  auto env = getEnv ? getEnv : [](const char* name) -> const char* { return std::getenv(name); };
  for (const char* key :
       {"TULVOR_TITLE_ID", "TULVOR_BACKEND_URL", "TULVOR_EMAIL_DOMAIN", "OPENAI_BASE_URL",
        "TULVOR_STORE_PAGE", "TULVOR_SUPPORT_ADDRESS", "TULVOR_PRIVACY_PAGE", "TULVOR_TERMS_PAGE",
        "TULVOR_DEVICE_LANGUAGE", "TULVOR_LOGIN_WAIT"})
    if (const char* value = env(key); value && *value) config.Set(key, value);
  return config;
}
