#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "AppFixture.h"
#include "app/chat/UIManager.h"
#include "app/settings/ConnectionManager.h"
#include "support/SecretServiceBus.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* kKey = "sk-connection-secret-4f9a";

// The embedded backend names no model, so whatever answers was connected in the app. No
// keyring answers (the session bus address leads nowhere) unless a test starts one.
class Connection : public AppFixture {
 protected:
  void SetUp() override {
    ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/tulvor-test-bus", 1);
    AppFixture::SetUp();
    // The splash hands over and the start-up routine turns touch input on after their waits.
    Run("wait 5\n");
  }

  // A new launch on the same data folder, ready for taps.
  void Relaunch() {
    Restart();
    Run("wait 5\n");
  }
  void TuneBackend(server::BackendSettings& settings) override {
    settings.ktext.clear();
    settings.modelBaseUrl.clear();
  }

  // Runs console lines, keeping everything the console printed in this test.
  std::string Say(const std::string& lines) {
    std::string printed = Run(lines);
    allOutput += printed;
    return printed;
  }

  // Asks a question and waits for the answer to end; returns the call the server got.
  server::ChatCall Ask(server::ChatStandIn& server, const std::string& question) {
    const size_t before = server.Endpoint().CallCount();
    Say("set inputText " + question + "\nclick sendMessageButton\n");
    EXPECT_TRUE(RunUntil([&] {
      return server.Endpoint().CallCount() > before &&
             UIManager::Instance()->sendMessageButton->interactable;
    }));
    auto calls = server.Endpoint().Calls();
    return calls.empty() ? server::ChatCall{} : calls.back();
  }

  // Every file under the data folder whose bytes hold `needle`, relative to it.
  std::vector<std::string> FilesHolding(const std::string& needle) const {
    std::vector<std::string> holding;
    for (const auto& entry : fs::recursive_directory_iterator(dataDir)) {
      if (!entry.is_regular_file()) continue;
      std::ifstream in(entry.path(), std::ios::binary);
      std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      if (bytes.find(needle) != std::string::npos)
        holding.push_back(fs::relative(entry.path(), dataDir).string());
    }
    return holding;
  }

  // What a row of the form shows (its caption without markup).
  static std::string RowText(const engine::Ref<engine::Button>& row) {
    auto* caption = row ? row->gameObject().FindChild("Caption") : nullptr;
    auto* label = caption ? caption->GetComponent<engine::RichTextLabel>() : nullptr;
    return label ? label->PlainText() : std::string("(no row)");
  }

  std::string allOutput;
};

TEST_F(Connection, ConnectsWithoutRestartAndKeepsTheKeyInItsPrivateFileAlone) {
  EXPECT_EQ(Say("connection\n").find("\toffline\n") != std::string::npos, true);
  EXPECT_EQ(Say("connect " + standIn.BaseUrl() + " test-model " + kKey + "\n"), "ok\n");
  EXPECT_EQ(Say("connection\n"), standIn.BaseUrl() + "\ttest-model\tfile\tsaved\n");
  EXPECT_NE(Say("text connectionStatus\n").find("test-model"), std::string::npos);

  const auto call = Ask(standIn, "hello");
  EXPECT_EQ(call.model, "test-model");
  EXPECT_EQ(call.authorization, std::string("Bearer ") + kKey);

  // A new launch uses the saved connection, its key read back.
  Relaunch();
  EXPECT_EQ(Say("connection\n"), standIn.BaseUrl() + "\ttest-model\tfile\tsaved\n");
  EXPECT_EQ(Ask(standIn, "again").authorization, std::string("Bearer ") + kKey);

  struct stat st;
  ASSERT_EQ(::stat((fs::path(dataDir) / "connection-keys").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600);
  // The settings say in one line where the key is.
  Say("click OnClickSetting\nframes 40\n");
  EXPECT_NE(
      UIManager::Instance()->connectionText->Text().find("\nKey: in a private file (no keyring)"),
      std::string::npos);
  // The conversations, the preferences, the logs, the analytics: none but the key file.
  EXPECT_EQ(FilesHolding(kKey), (std::vector<std::string>{"connection-keys"}));
  EXPECT_EQ(allOutput.find(kKey), std::string::npos);
  EXPECT_EQ(Say("tree\n").find(kKey), std::string::npos);
}

TEST_F(Connection, KeepsTheKeyInTheDesktopsSecretServiceAndInNoFile) {
  SecretServiceBus keyring;
  ASSERT_TRUE(keyring.Ok()) << keyring.Why();
  keyring.Join();
  // The app looks for the keyring at start, as a desktop session's app does.
  Relaunch();
  EXPECT_EQ(Say("connect " + standIn.BaseUrl() + " test-model " + kKey + "\n"), "ok\n");
  EXPECT_EQ(Say("connection\n"), standIn.BaseUrl() + "\ttest-model\tkeyring\tsaved\n");
  Relaunch();
  EXPECT_EQ(Say("connection\n"), standIn.BaseUrl() + "\ttest-model\tkeyring\tsaved\n");
  EXPECT_EQ(Ask(standIn, "hello").authorization, std::string("Bearer ") + kKey);
  EXPECT_TRUE(FilesHolding(kKey).empty());
  EXPECT_FALSE(fs::exists(fs::path(dataDir) / "connection-keys"));
  EXPECT_EQ(allOutput.find(kKey), std::string::npos);
}

// The saved key can be removed, from the keyring or from the private file: the form asks first,
// Cancel keeps it, Remove deletes it, and the connection goes on without a key, after a
// relaunch too. The console's forget does the same.
class RemoveKey : public Connection, public ::testing::WithParamInterface<bool> {};

TEST_P(RemoveKey, TheFormAsksThenDeletesTheSavedKey) {
  std::unique_ptr<SecretServiceBus> keyring;
  if (GetParam()) {
    keyring = std::make_unique<SecretServiceBus>();
    ASSERT_TRUE(keyring->Ok()) << keyring->Why();
    keyring->Join();
    Relaunch();
  }
  const std::string place = GetParam() ? "keyring" : "file";
  ASSERT_EQ(Say("connect " + standIn.BaseUrl() + " test-model " + kKey + "\n"), "ok\n");
  const std::string saved = standIn.BaseUrl() + "\ttest-model\t" + place + "\tsaved\n";
  ASSERT_EQ(Say("connection\n"), saved);

  Say("click OnClickSetting\nframes 40\nclick OnClickConnection\nframes 40\n");
  Say("click OnClickRemoveKey\nframes 40\n");
  ASSERT_EQ(Say("active RemoveKeyPanel\n"), "1\n");
  EXPECT_NE(Say("text Canvas/RemoveKeyPanel/Card/Message\n").find(standIn.BaseUrl()),
            std::string::npos);
  Say("click OnClickCancelRemoveKey\nframes 40\n");
  EXPECT_EQ(Say("active RemoveKeyPanel\n"), "0\n");
  EXPECT_EQ(Say("connection\n"), saved) << "Cancel keeps the key";

  Say("click OnClickRemoveKey\nframes 40\nclick OnClickConfirmRemoveKey\n");
  auto message = [] { return UIManager::Instance()->connectionMessage->Text(); };
  ASSERT_TRUE(RunUntil([&] { return !message().empty(); }));
  EXPECT_EQ(message(), "The saved key was removed.");
  EXPECT_EQ(Say("text keyPlaceText\n"), "No key is saved.\n");
  EXPECT_EQ(Say("connection\n"), standIn.BaseUrl() + "\ttest-model\tnone\tsaved\n");
  Say("click OnClickCloseConnection\nframes 40\nclick OnClickCloseSetting\nframes 40\n");
  EXPECT_EQ(Ask(standIn, "hello").authorization.find(kKey), std::string::npos);
  EXPECT_TRUE(FilesHolding(kKey).empty());

  Relaunch();
  EXPECT_EQ(Say("connection\n"), standIn.BaseUrl() + "\ttest-model\tnone\tsaved\n");
  EXPECT_EQ(Say("forget " + standIn.BaseUrl() + "\n"), "No key is saved for this server.\n");
  // Saved again, and removed from the console.
  ASSERT_EQ(Say("connect " + standIn.BaseUrl() + " test-model " + kKey + "\n"), "ok\n");
  EXPECT_EQ(Say("forget " + standIn.BaseUrl() + "/\n"), "The saved key was removed.\n");
  EXPECT_EQ(Say("connection\n"), standIn.BaseUrl() + "\ttest-model\tnone\tsaved\n");
  EXPECT_TRUE(FilesHolding(kKey).empty());
  EXPECT_EQ(allOutput.find(kKey), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Stores, RemoveKey, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? "Keyring" : "PrivateFile";
                         });

// A test that fails names what happened and leaves the connection in use as it was.
struct FailedCase {
  const char* name;
  // Which server: "closed" (nothing listens), "nolist" (no /v1/models) or "other".
  const char* server;
  const char* model;
  const char* message;
};

class FailedConnect : public Connection, public ::testing::WithParamInterface<FailedCase> {};

TEST_P(FailedConnect, SaysWhyAndKeepsTheWorkingConnection) {
  ASSERT_EQ(Say("connect " + standIn.BaseUrl() + " test-model\n"), "ok\n");
  const std::string before = Say("connection\n");
  server::ChatStandIn noList({}, false);
  int closedPort = 0;
  { closedPort = server::ChatStandIn().Port(); }
  const std::string which = GetParam().server;
  const std::string url =
      which == "closed" ? "http://127.0.0.1:" + std::to_string(closedPort) : noList.BaseUrl();
  const std::string printed = Say("connect " + url + " " + GetParam().model + " " + kKey + "\n");
  EXPECT_NE(printed.find(GetParam().message), std::string::npos) << printed;
  EXPECT_EQ(Say("connection\n"), before);
  EXPECT_EQ(Ask(standIn, "still here").model, "test-model");
  EXPECT_TRUE(FilesHolding(kKey).empty());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FailedConnect,
    ::testing::Values(FailedCase{"NoServer", "closed", "test-model", "No server answers"},
                      FailedCase{"NoListAndNoModel", "nolist", "-", "Type the model's name"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Connection, AServerWithoutAModelListWorksWithATypedName) {
  server::ChatStandIn noList({}, false);
  EXPECT_EQ(Say("connect " + noList.BaseUrl() + " my-typed-model\n"), "ok\n");
  EXPECT_EQ(Ask(noList, "hi").model, "my-typed-model");
  EXPECT_NE(Say("models\n").find("lists no models"), std::string::npos);
}

TEST_F(Connection, ModelsAreListedSortedOneALine) {
  server::ChatStandIn three({"qwen", "llama3", "mistral"});
  ASSERT_EQ(Say("connect " + three.BaseUrl() + " -\n"), "ok\n");
  // No model named: the first the server lists.
  EXPECT_EQ(Say("connection\n"), three.BaseUrl() + "\tllama3\tnone\tsaved\n");
  EXPECT_EQ(Say("models\n"), "llama3\nmistral\nqwen\n\n");
  // Each server remembers its own model.
  ASSERT_EQ(Say("connect " + three.BaseUrl() + " qwen\n"), "ok\n");
  ASSERT_EQ(Say("connect " + standIn.BaseUrl() + " test-model\n"), "ok\n");
  ASSERT_EQ(Say("connect " + three.BaseUrl() + " -\n"), "ok\n");
  EXPECT_EQ(Say("connection\n"), three.BaseUrl() + "\tqwen\tnone\tsaved\n");
}

// A server on a port named in TULVOR_LOCAL_SERVERS is found and used without a key.
class LocalServers : public Connection {
 protected:
  void SeedDataFolder() override {
    fs::create_directories(dataDir);
    std::ofstream(fs::path(dataDir) / "settings.conf")
        << "TULVOR_LOCAL_SERVERS=127.0.0.1:" << local.Port() << "\n";
  }
  server::ChatStandIn local{{"qwen", "llama3", "mistral"}};
};

TEST_F(LocalServers, AreFoundAndChosenFromTheFormWithoutAKey) {
  const std::string here = "127.0.0.1:" + std::to_string(local.Port());
  EXPECT_NE(Say("servers\n").find(here + " 3 models\n"), std::string::npos);

  Say("click OnClickSetting\nframes 40\nclick OnClickConnection\nframes 40\n");
  auto& servers = ConnectionManager::Instance()->localServers;
  int row = -1;
  for (size_t i = 0; i < servers.size(); ++i)
    if (servers[i].address == here) row = static_cast<int>(i);
  ASSERT_GE(row, 0);
  const std::string rowName = "LocalServer" + std::to_string(row);
  EXPECT_EQ(RowText(UIManager::Instance()->serverRows[row]),
            "Local server at " + here + ": 3 models");
  Say("click " + rowName + "\n");
  ASSERT_TRUE(RunUntil(
      [&] { return ConnectionManager::Instance()->active.source == ConnectionSource::Saved; }));
  EXPECT_EQ(Say("connection\n"), "http://" + here + "\tllama3\tnone\tsaved\n");
  Say("click OnClickCloseConnection\nframes 40\nclick OnClickCloseSetting\nframes 40\n");
  const auto call = Ask(local, "hi");
  EXPECT_EQ(call.authorization, "");
  EXPECT_EQ(call.model, "llama3");
}

TEST_F(Connection, TheFormTestsFiltersSavesAndNeverShowsTheKey) {
  server::ChatStandIn three({"qwen", "llama3", "mistral"});
  Say("click OnClickSetting\nframes 40\nclick OnClickConnection\nframes 40\n");
  Say("set connectionAddress " + three.BaseUrl() + "\nset connectionKey " + kKey + "\n");
  const std::string shown = Say("text connectionKey\n");
  EXPECT_EQ(shown.find("sk-"), std::string::npos) << shown;
  EXPECT_NE(shown.find("\u2022"), std::string::npos) << shown;
  Say("click OnClickShowKey\n");
  EXPECT_NE(UIManager::Instance()->connectionKey->textComponent->Text().find(kKey),
            std::string::npos);
  Say("click OnClickShowKey\n");

  Say("click OnClickTestConnection\n");
  auto message = [&] { return UIManager::Instance()->connectionMessage->Text(); };
  ASSERT_TRUE(RunUntil([&] { return message().find("answers") != std::string::npos; }));
  EXPECT_EQ(message(), "The server answers: 3 models.");
  auto& rows = UIManager::Instance()->modelRows;
  EXPECT_EQ(RowText(rows[0]) + "," + RowText(rows[1]) + "," + RowText(rows[2]),
            "llama3,mistral,qwen");
  // Typing filters the list.
  Say("set connectionModel mis\n");
  EXPECT_EQ(Say("active ModelRow0\nactive ModelRow1\n"), "1\n0\n");
  Say("click ModelRow0\n");
  EXPECT_EQ(Say("text connectionModel\n"), "mistral\n");

  Say("click OnClickSaveConnection\n");
  ASSERT_TRUE(RunUntil([&] { return message().find("Saved") != std::string::npos; }));
  EXPECT_EQ(message(), "Saved. mistral answers from now on.");
  EXPECT_EQ(Say("text keyPlaceText\n"),
            "No keyring answers: the key is kept in a file of the data folder that only you can "
            "read.\n");
  EXPECT_NE(Say("text connectionStatus\n").find("mistral"), std::string::npos);
  // Opened again: the one in use is marked, and the key field is empty.
  Say("click OnClickCloseConnection\nframes 40\nclick OnClickConnection\nframes 40\n");
  ASSERT_TRUE(
      RunUntil([] { return UIManager::Instance()->modelRows[1]->gameObject().ActiveSelf(); }));
  EXPECT_EQ(RowText(rows[1]), "\u25CF mistral");
  EXPECT_EQ(Say("text connectionKey\n"), "\n");
  // And the next question goes there, with the key, without a restart.
  Say("click OnClickCloseConnection\nframes 40\nclick OnClickCloseSetting\nframes 40\n");
  const auto call = Ask(three, "hello");
  EXPECT_EQ(call.model, "mistral");
  EXPECT_EQ(call.authorization, std::string("Bearer ") + kKey);
  EXPECT_EQ(allOutput.find(kKey), std::string::npos);
}

// A connection named in the environment comes before the one the user saved.
class EnvironmentConnection : public Connection {
 protected:
  void BeforeStart() override {
    auto& env = host->services().environmentModel;
    env.set = true;
    env.address = standIn.BaseUrl();
    env.model = "env-model";
    env.key = "sk-from-environment";
  }
};

TEST_F(EnvironmentConnection, WinsOverTheSavedOneWhichTheFormSays) {
  ASSERT_TRUE(RunUntil([] { return ConnectionManager::Instance()->resolved; }));
  EXPECT_EQ(Say("connection\n"), standIn.BaseUrl() + "\tenv-model\tenvironment\tenvironment\n");
  server::ChatStandIn other({"other-model"});
  EXPECT_NE(Say("connect " + other.BaseUrl() + " other-model\n").find("comes first"),
            std::string::npos);
  EXPECT_EQ(Ask(standIn, "hi").model, "env-model");
}

struct PrecedenceCase {
  const char* name;
  bool commandLine, environment, saved, backend;
  const char* expected;
};

class Precedence : public ::testing::TestWithParam<PrecedenceCase> {};

TEST_P(Precedence, TheFirstLevelSetWins) {
  const auto& c = GetParam();
  auto level = [](bool set, const char* model) -> std::optional<ModelConnection> {
    if (!set) return std::nullopt;
    ModelConnection connection;
    connection.model = model;
    return connection;
  };
  auto chosen =
      ResolveConnection(level(c.commandLine, "command-line"), level(c.environment, "environment"),
                        level(c.saved, "saved"), level(c.backend, "backend"));
  EXPECT_EQ(chosen ? chosen->model : std::string("none"), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Levels, Precedence,
    ::testing::Values(PrecedenceCase{"All", true, true, true, true, "command-line"},
                      PrecedenceCase{"NoCommandLine", false, true, true, true, "environment"},
                      PrecedenceCase{"SavedOverBackend", false, false, true, true, "saved"},
                      PrecedenceCase{"BackendAlone", false, false, false, true, "backend"},
                      PrecedenceCase{"Nothing", false, false, false, false, "none"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace

namespace {

// In the Arabic interface the form speaks Arabic, shaped for the screen, while the addresses
// and model names in its messages keep their digits as written.
class ArabicConnection : public Connection {
 protected:
  void SeedDataFolder() override {
    fs::create_directories(dataDir);
    std::ofstream(fs::path(dataDir) / "settings.conf") << "TULVOR_DEVICE_LANGUAGE=ar-SA\n";
  }
};

TEST_F(ArabicConnection, MessagesAreArabicAndKeepTheModelsDigits) {
  server::ChatStandIn server({"qwen2.5:7b"});
  Say("click OnClickSetting\nframes 40\nclick OnClickConnection\nframes 40\n");
  Say("set connectionAddress " + server.BaseUrl() + "\nset connectionModel qwen2.5:7b\n");
  Say("click OnClickSaveConnection\n");
  auto* message = UIManager::Instance()->connectionMessage.Get();
  ASSERT_TRUE(RunUntil([&] { return message->LogicalText().find("qwen") != std::string::npos; }));
  // "Saved. qwen2.5:7b answers from now on." in the document's words.
  EXPECT_EQ(message->LogicalText(),
            "\u062A\u0645 \u0627\u0644\u062D\u0641\u0638. \u0633\u064A\u062C\u064A\u0628 "
            "qwen2.5:7b \u0645\u0646 \u0627\u0644\u0622\u0646.");
  EXPECT_NE(message->Text(), message->LogicalText());  // shaped for the screen
  EXPECT_NE(message->Text().find("qwen2.5:7b"), std::string::npos) << message->Text();
}

}  // namespace

namespace {

// A server named on the command line comes first, with the environment's key.
class CommandLineConnection : public Connection {
 protected:
  void BeforeStart() override {
    auto& line = host->services().commandLineModel;
    line.set = true;
    line.address = standIn.BaseUrl();
    line.model = "cli-model";
    auto& env = host->services().environmentModel;
    env.set = true;
    env.address = "http://127.0.0.1:9";
    env.model = "env-model";
    env.key = "sk-from-environment";
  }
};

TEST_F(CommandLineConnection, WinsOverTheEnvironmentAndTakesItsKey) {
  ASSERT_TRUE(RunUntil([] { return ConnectionManager::Instance()->resolved; }));
  EXPECT_EQ(Say("connection\n"), standIn.BaseUrl() + "\tcli-model\tenvironment\tcommand-line\n");
  const auto call = Ask(standIn, "hi");
  EXPECT_EQ(call.model, "cli-model");
  EXPECT_EQ(call.authorization, "Bearer sk-from-environment");
}

}  // namespace
