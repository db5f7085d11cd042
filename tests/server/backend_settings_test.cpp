/*
 * Checks how the backend's settings are read from the environment, a file and single names, and
 * which title data follow from them; it also covers the password and random helpers and starting
 * and stopping a backend. Environment values come from a map, so the real environment plays no
 * part. ApplyFile and Set report failure by returning false, with the reason in an error string.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>

#include "server/backend/BackendSettings.h"
#include "server/backend/LocalBackend.h"
#include "server/backend/Secrets.h"

namespace {

using server::BackendSettings;

BackendSettings FromEnv(std::map<std::string, std::string> env) {
  // The closure owns the map, so the returned pointers stay valid as long as it does. A missing
  // name gives nullptr, as getenv would.
  return BackendSettings::FromEnvironment([env = std::move(env)](const char* name) -> const char* {
    const auto it = env.find(name);
    return it == env.end() ? nullptr : it->second.c_str();
  });
}

TEST(BackendSettings, EnvironmentKeyBecomesKtextWithModelAndAddress) {
  const auto none = FromEnv({});
  EXPECT_TRUE(none.ktext.empty());
  EXPECT_EQ(none.model, "tulvor-offline");
  const auto none_data = server::LocalBackend::BuildTitleData(none, "http://127.0.0.1:9");
  // Without a key the entry is absent, not empty, and the address is the backend's own, passed as
  // the second argument.
  EXPECT_EQ(none_data.count("ktext"), 0u);
  EXPECT_EQ(none_data.at("llmBaseUrl"), "http://127.0.0.1:9");

  const auto keyed = FromEnv({{"OPENAI_API_KEY", "sk-test-1234"}});
  EXPECT_EQ(keyed.ktext, "c2stdGVzdC0xMjM0");
  EXPECT_EQ(keyed.model, "gpt-4o-mini");
  // With a key the backend's own address gives way to the service's, and the default model changes
  // too.
  const auto keyed_data = server::LocalBackend::BuildTitleData(keyed, "http://127.0.0.1:9");
  EXPECT_EQ(keyed_data.at("ktext"), "c2stdGVzdC0xMjM0");
  EXPECT_EQ(keyed_data.at("llmBaseUrl"), "https://api.openai.com");

  const auto custom = FromEnv({{"OPENAI_API_KEY", "k"},
                               {"OPENAI_MODEL", "gpt-4.1"},
                               {"OPENAI_BASE_URL", "http://10.0.0.5:8000/v1/"}});
  // The trailing "/v1/" of the configured address must be dropped in the title data. The own
  // address is empty here because it is not used.
  EXPECT_EQ(custom.model, "gpt-4.1");
  EXPECT_EQ(server::LocalBackend::BuildTitleData(custom, "").at("llmBaseUrl"),
            "http://10.0.0.5:8000");
}

TEST(BackendSettings, FileAndNamesOverrideAndBadLinesAreReported) {
  const auto path = std::filesystem::temp_directory_path() /
                    ("tulvor-settings-" + std::to_string(::getpid()) + ".conf");
  {
    std::ofstream file(path);
    file << "# title\n\nversion = 9\nmodel=local-model\nport=0\ntitle.motd = hi there\n";
  }
  BackendSettings settings;
  std::string error;
  // The comment and the blank line are skipped, spaces around "=" are trimmed, and "title.motd" is
  // stored under "motd" with the space inside its value kept.
  ASSERT_TRUE(settings.ApplyFile(path.string(), &error)) << error;
  EXPECT_EQ(settings.version, "9");
  EXPECT_EQ(settings.model, "local-model");
  EXPECT_EQ(settings.extraTitleData.at("motd"), "hi there");

  {
    std::ofstream file(path);
    file << "version=1\nnot a setting line\n";
  }
  EXPECT_FALSE(settings.ApplyFile(path.string(), &error));
  // The bad line is the second one, and the error must give its number between colons.
  EXPECT_NE(error.find(":2:"), std::string::npos) << error;
  std::filesystem::remove(path);

  // A port must fit in 16 bits, at most 65535, and be a number to its last character; a name that
  // is not known is refused, not ignored.
  EXPECT_FALSE(settings.Set("port", "70000", &error));
  EXPECT_FALSE(settings.Set("port", "12x", &error));
  EXPECT_FALSE(settings.Set("colour", "blue", &error));
  EXPECT_FALSE(settings.ApplyFile("/nonexistent/tulvor.conf", &error));
}

// The listed names are what --help and the manual page print; Set takes each of them.
TEST(BackendSettings, EveryListedNameIsTaken) {
  // Settings that take a value of their own form; every other one takes "0".
  const std::map<std::string, std::string> samples = {
      {"database", "postgresql://tulvor@127.0.0.1:5432/tulvor"},
      {"database-connections", "8"},
      {"picture-lifetime-s", "60"},
      {"public-url", "https://chat.example.org"},
  };
  for (const auto& key : BackendSettings::Keys()) {
    // "title.KEY" stands for a family of names, so a concrete one is tried in its place. Each name
    // gets fresh settings, so none depends on another.
    std::string name = key.name == std::string("title.KEY") ? "title.motd" : key.name;
    const auto sample = samples.find(name);
    BackendSettings settings;
    std::string error;
    EXPECT_TRUE(settings.Set(name, sample == samples.end() ? "0" : sample->second, &error))
        << name << ": " << error;
  }
  // The prefix alone names no title entry and is refused.
  EXPECT_FALSE(BackendSettings().Set("title.", "0"));
}

TEST(Secrets, PasswordHashVerifiesOnlyTheRightPassword) {
  const std::string hash = server::HashPassword("pa55word");
  EXPECT_TRUE(server::VerifyPassword("pa55word", hash));
  EXPECT_FALSE(server::VerifyPassword("pa55wore", hash));
  // A stored value that is malformed or in another form must fail to verify, not match or throw.
  EXPECT_FALSE(server::VerifyPassword("pa55word", "pbkdf2-sha256$1$zz$00"));
  EXPECT_FALSE(server::VerifyPassword("pa55word", "plain"));
  EXPECT_NE(server::RandomHex(32), server::RandomHex(32));
  // Each of the 32 random bytes becomes two hex digits, hence 64.
  EXPECT_EQ(server::RandomHex(32).size(), 64u);
}

TEST(LocalBackend, RefusesAPortInUseAndStartsOnAFreeOne) {
  server::LocalBackend first;
  ASSERT_TRUE(first.Start({}));
  EXPECT_GT(first.Port(), 0);
  BackendSettings taken;
  // The first backend must still be running here, as its listening socket is what makes the port
  // taken.
  taken.port = first.Port();
  server::LocalBackend second;
  std::string error;
  EXPECT_FALSE(second.Start(taken, &error));
  EXPECT_FALSE(error.empty());
  first.Stop();
  // Stopping twice is allowed and leaves the backend stopped.
  first.Stop();
  EXPECT_FALSE(first.IsRunning());
}

}  // namespace
