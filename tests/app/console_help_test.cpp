// The console's help lists, which `tulvor --help` and the manual page print, against the
// commands actually added and against the README.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "app/core/AppConfig.h"
#include "app/core/AppConsole.h"
#include "app/core/AppHost.h"
#include "engine/console/Console.h"

#if TULVOR_HAS_WINDOW
#include "engine/window/WindowCommands.h"
#endif

namespace {

// Checks that three sources agree on the console's commands: the help lists, the commands a real
// console holds once they are added, and the README's table. Each source is reduced to a sorted
// set of first words, so order and arguments don't matter and a mismatch shows up as a set
// difference. The window layer takes part only when TULVOR_HAS_WINDOW is set, both in the lists
// and in the console. A second test holds the settings keys against AppConfig and the README.
std::set<std::string> HelpNames() {
  std::vector<engine::CommandHelp> help = engine::Console::BuiltinHelp();
#if TULVOR_HAS_WINDOW
  const auto& window = engine::window::WindowCommandHelp();
  help.insert(help.end(), window.begin(), window.end());
#endif
  const auto& app = AppCommandHelp();
  help.insert(help.end(), app.begin(), app.end());
  std::set<std::string> names;
  for (const auto& command : help) {
    std::string usage = command.usage;
    EXPECT_NE(std::string(command.summary), "") << usage;
    // A usage such as "tap x y" counts as "tap"; without a space, find gives npos and the whole
    // usage is the name. The set would swallow a duplicate silently, so the insert's result is
    // checked.
    EXPECT_TRUE(names.insert(usage.substr(0, usage.find(' '))).second) << "listed twice: " << usage;
  }
  return names;
}

std::string ReadReadme() {
  std::ifstream in(std::string(TULVOR_SOURCE_DIR) + "/README.md");
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The commands named in the first column of the README's console table: the first word of
// every `quoted` item there.
std::set<std::string> ReadmeCommands() {
  std::istringstream readme(ReadReadme());
  std::string line;
  bool inSection = false, inTable = false;
  std::set<std::string> names;
  const std::regex quoted("`([a-z][a-z0-9]*)[^`]*`");
  while (std::getline(readme, line)) {
    // Every "## " heading re-evaluates this, so the next section ends the reading; deeper headings
    // such as "### " don't.
    if (line.starts_with("## ")) inSection = line == "## The automation console";
    if (!inSection) continue;
    if (line.starts_with("| command |")) inTable = true;
    if (!inTable || !line.starts_with("| `")) continue;
    // The cell between the first two bars: "| `help` | text" gives " `help` ", so quoted words in
    // later columns are not taken for commands.
    std::string first = line.substr(1, line.find('|', 1) - 1);
    for (std::sregex_iterator it(first.begin(), first.end(), quoted), end; it != end; ++it)
      names.insert((*it)[1]);
  }
  return names;
}

const char* const kHowToFix =
    "every console command needs a line in its layer's help list (Console::BuiltinHelp, "
    "WindowCommandHelp or AppCommandHelp: --help and the manual page print them) and a row in "
    "the README's console table";

TEST(ConsoleHelpTest, EveryCommandIsInTheHelpAndInTheReadme) {
  // The process id keeps test processes running at the same time out of each other's folder.
  const std::string dataDir =
      (std::filesystem::temp_directory_path() / ("tulvor-help-" + std::to_string(::getpid())))
          .string();
  std::set<std::string> added;
  {
    AppOptions options;
    options.dataDir = dataDir;
    options.manualClock = true;
    AppHost host(options);
    std::ostringstream out;
    engine::Console console(host.runtime(), out, host.manualClock());
#if TULVOR_HAS_WINDOW
    engine::window::AddWindowCommands(console, host.runtime(), nullptr);
#endif
    AddAppCommands(console, host);
    for (const auto& name : console.CommandNames()) added.insert(name);
  }
  // Runs after the block above has destroyed the console and the host, so neither still uses the
  // folder.
  std::filesystem::remove_all(dataDir);

  // Equality catches both directions: a command without help and help without a command.
  EXPECT_EQ(HelpNames(), added) << kHowToFix;
  const std::set<std::string> readme = ReadmeCommands();
#if TULVOR_HAS_WINDOW
  EXPECT_EQ(readme, added) << kHowToFix;
#else
  // The README lists the window's commands too, which this build does not have.
  for (const auto& name : added) EXPECT_TRUE(readme.count(name)) << name << ": " << kHowToFix;
#endif
}

TEST(ConsoleHelpTest, EverySettingIsTakenAndInTheReadme) {
  const std::string readme = ReadReadme();
  for (const auto& key : AppConfig::Keys()) {
    AppConfig config;
    EXPECT_TRUE(config.Set(key.name, "1")) << key.name;
    // The backticks make the match exact, so a key that is only part of a longer quoted name
    // doesn't pass.
    EXPECT_NE(readme.find(std::string("`") + key.name + "`"), std::string::npos)
        << key.name << " is missing from the README's settings text";
  }
  // Without this, a Set that accepted every name would pass the loop above.
  EXPECT_FALSE(AppConfig().Set("TULVOR_NOT_A_SETTING", "1"));
}

}  // namespace
