#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace platform {

// What the device says about itself: its language settings, model and operating system.
class DeviceInfo {
 public:
  using GetEnv = std::function<const char*(const char*)>;

  // The culture name of the device's language ("de-DE"): the first entry of LANGUAGE when
  // set, else LC_ALL, else LC_MESSAGES, else LANG. "C", "POSIX" and nothing at all mean
  // English ("en-US"); LANGUAGE is ignored then, as gettext does.
  static std::string CultureName(const GetEnv& getEnv = nullptr);
  // A locale or culture name in culture form: "pt_BR.UTF-8@euro" and "pt-br" give "pt-BR";
  // a language alone gets its usual region for the app's languages ("de" gives "de-DE").
  // Empty for "C", "POSIX" and text that names no language.
  static std::string CultureFromLocale(std::string_view locale);
  // The language part of a culture name, lower case ("de-DE" gives "de").
  static std::string LanguageOf(std::string_view culture);

  // The DMI product name, else the machine's hardware name from uname.
  static std::string Model();
  // PRETTY_NAME of os-release, else the system name and release from uname.
  static std::string OperatingSystem();
};

}  // namespace platform
