/*
 * Checks how locale settings become culture names such as "de-DE", and that the URL opener keeps a
 * record of addresses whether or not it has a desktop opener behind it. The culture cases feed a
 * map in place of the process environment, so results do not depend on the machine running them.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "platform/device/DeviceInfo.h"
#include "platform/device/DeviceServices.h"

namespace platform {
namespace {

struct CultureCase {
  std::string name;
  std::map<std::string, std::string> env;
  std::string culture;
};
// GoogleTest finds this overload by argument type and prints the case name when a test fails.
void PrintTo(const CultureCase& c, std::ostream* os) { *os << c.name; }

class DeviceCultureTest : public ::testing::TestWithParam<CultureCase> {};

TEST_P(DeviceCultureTest, CultureNameFollowsTheLocaleVariables) {
  const auto& env = GetParam().env;
  // Answers like getenv, with null for an unset variable. The returned pointers stay valid because
  // the map belongs to the test parameter.
  auto get = [&env](const char* name) -> const char* {
    auto it = env.find(name);
    return it == env.end() ? nullptr : it->second.c_str();
  };
  EXPECT_EQ(DeviceInfo::CultureName(get), GetParam().culture);
}

// The cases fix the order LC_ALL, LC_MESSAGES, LANG. LANGUAGE goes ahead of LANG, using its first
// entry, except when the locale is C or POSIX. Encoding and modifier are cut off, and a bare
// language gains a region: "ar:fr_FR" gives "ar", then "ar-SA".
INSTANTIATE_TEST_SUITE_P(
    Locales, DeviceCultureTest,
    ::testing::Values(
        CultureCase{"Nothing", {}, "en-US"}, CultureCase{"C", {{"LANG", "C.UTF-8"}}, "en-US"},
        CultureCase{"PosixIgnoresLanguage", {{"LC_ALL", "POSIX"}, {"LANGUAGE", "de"}}, "en-US"},
        CultureCase{"Lang", {{"LANG", "de_DE.UTF-8"}}, "de-DE"},
        CultureCase{"LcAllWins", {{"LC_ALL", "pt_BR.utf8"}, {"LANG", "de_DE.UTF-8"}}, "pt-BR"},
        CultureCase{"LcMessagesBeforeLang",
                    {{"LC_MESSAGES", "ja_JP.UTF-8"}, {"LANG", "en_GB.UTF-8"}},
                    "ja-JP"},
        CultureCase{
            "LanguageFirstEntry", {{"LANG", "en_US.UTF-8"}, {"LANGUAGE", "ar:fr_FR"}}, "ar-SA"},
        CultureCase{"Modifier", {{"LANG", "ca_ES.UTF-8@valencia"}}, "ca-ES"}),
    [](const auto& info) { return info.param.name; });

TEST(DeviceInfoTest, CultureFormAndLanguage) {
  EXPECT_EQ(DeviceInfo::CultureFromLocale("de-de"), "de-DE");
  EXPECT_EQ(DeviceInfo::CultureFromLocale("tr"), "tr-TR");
  EXPECT_EQ(DeviceInfo::CultureFromLocale("zh-CN"), "zh-CN");
  // Text that is no locale gives an empty string here; the en-US fallback belongs to CultureName.
  EXPECT_EQ(DeviceInfo::CultureFromLocale(""), "");
  EXPECT_EQ(DeviceInfo::CultureFromLocale("../x"), "");
  EXPECT_EQ(DeviceInfo::LanguageOf("pt-BR"), "pt");
  // These values differ between machines, so only their presence is checked.
  EXPECT_FALSE(DeviceInfo::Model().empty());
  EXPECT_FALSE(DeviceInfo::OperatingSystem().empty());
}

// A windowed run opens addresses with the desktop and still records them for the console.
TEST(RecordingUrlOpenerTest, RecordsWhatItPassesOn) {
  struct Refusing final : UrlOpener {
    bool Open(const std::string& url) override {
      asked.push_back(url);
      return false;
    }
    std::vector<std::string> asked;
  };
  auto refusing = std::make_unique<Refusing>();
  // Taken before the move. Ownership passes to the recorder but the object stays where it is, so
  // the reference holds while windowed lives.
  Refusing& desktop = *refusing;
  RecordingUrlOpener windowed(std::move(refusing));
  // The inner opener's refusal is passed back, and the address is recorded even so.
  EXPECT_FALSE(windowed.Open("https://example.org/a"));
  EXPECT_EQ(desktop.asked, std::vector<std::string>{"https://example.org/a"});
  EXPECT_EQ(windowed.opened, std::vector<std::string>{"https://example.org/a"});

  // With no inner opener, recording the address counts as success.
  RecordingUrlOpener headless;
  EXPECT_TRUE(headless.Open("mailto:x@example.org"));
  EXPECT_EQ(headless.opened, std::vector<std::string>{"mailto:x@example.org"});
}

}  // namespace
}  // namespace platform
