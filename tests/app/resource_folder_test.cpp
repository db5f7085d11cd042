/*
 * Checks where ResourceSearch looks for the resource folder, in what order, and which candidate it
 * accepts. Search builds one from fixed paths and a map that replaces the environment, so the
 * order cases compare plain lists and need no folders on disk. The ResourceFindTest cases create
 * real folders under the temp directory, and the last test looks for the resources of the test
 * program itself.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "app/core/ResourceFolder.h"

namespace {

namespace fs = std::filesystem;

ResourceSearch Search(const std::string& executable, std::map<std::string, std::string> env) {
  ResourceSearch search;
  search.executable = executable;
  search.buildTree = "/src/build";
  search.sourceResources = "/src/resources";
  search.installedResources = "/usr/share/tulvor";
  // getEnv hands out pointers into the map's strings. Sharing the map keeps them valid for as long
  // as any copy of the function exists.
  auto shared = std::make_shared<std::map<std::string, std::string>>(std::move(env));
  search.getEnv = [shared](const char* name) -> const char* {
    auto it = shared->find(name);
    // A name that is not in the map gives null, as getenv does for an unset variable.
    return it == shared->end() ? nullptr : it->second.c_str();
  };
  return search;
}

struct OrderCase {
  const char* name;
  std::string executable;
  std::map<std::string, std::string> env;
  std::vector<std::string> expected;
};

void PrintTo(const OrderCase& c, std::ostream* out) { *out << c.name; }

class ResourceOrderTest : public testing::TestWithParam<OrderCase> {};

TEST_P(ResourceOrderTest, LooksInTheseFoldersInOrder) {
  EXPECT_EQ(Search(GetParam().executable, GetParam().env).Candidates(), GetParam().expected);
}

// In "/a/:relative/dir::/b" the relative and the empty entry are dropped, which leaves /a/tulvor
// and /b/tulvor. Without XDG_DATA_DIRS the two usual system folders count, and /usr/share/tulvor
// is listed once although it is also the installed folder.
INSTANTIATE_TEST_SUITE_P(
    Cases, ResourceOrderTest,
    testing::Values(
        OrderCase{"InBuildTree",
                  "/src/build/app/tulvor",
                  {},
                  {"/src/resources", "/src/build/share/tulvor", "/usr/share/tulvor",
                   "/usr/local/share/tulvor"}},
        OrderCase{"InstalledElsewhere",
                  "/opt/t/bin/tulvor",
                  {{"XDG_DATA_DIRS", "/a/:relative/dir::/b"}},
                  {"/opt/t/share/tulvor", "/usr/share/tulvor", "/a/tulvor", "/b/tulvor"}},
        // A build folder whose name only begins like the build tree's is not inside it.
        OrderCase{"NextToBuildTreeName",
                  "/src/build2/bin/tulvor",
                  {},
                  {"/src/build2/share/tulvor", "/usr/share/tulvor", "/usr/local/share/tulvor"}},
        OrderCase{"OverrideIsTheOnlyCandidate",
                  "/src/build/app/tulvor",
                  {{"TULVOR_RESOURCES", "/mine"}, {"XDG_DATA_DIRS", "/a"}},
                  {"/mine"}}),
    [](const testing::TestParamInfo<OrderCase>& info) { return std::string(info.param.name); });

class ResourceFindTest : public testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test programs that run at the same time apart; remove_all clears what
    // an earlier process with the same id may have left.
    root = fs::temp_directory_path() / ("tulvor-resources-" + std::to_string(::getpid()));
    fs::remove_all(root);
  }
  void TearDown() override { fs::remove_all(root); }
  // A folder counts as complete when it has both sounds and pictures, so the incomplete one gets
  // sounds alone.
  void MakeFolder(const fs::path& folder, bool complete) {
    fs::create_directories(folder / "sounds");
    if (complete) fs::create_directories(folder / "pictures");
  }
  fs::path root;
};

TEST_F(ResourceFindTest, TakesTheFirstCompleteFolderAndNamesEveryPlaceWhenThereIsNone) {
  // The prefix next to the program lacks pictures, so the data dirs' copy is taken.
  MakeFolder(root / "prefix/share/tulvor", false);
  MakeFolder(root / "data/tulvor", true);
  auto search =
      Search((root / "prefix/bin/tulvor").string(), {{"XDG_DATA_DIRS", (root / "data").string()}});
  // Search sets this to /usr/share/tulvor. It is cleared so that a copy installed on the test
  // machine cannot be found.
  search.installedResources.clear();
  EXPECT_EQ(search.Find(), (root / "data/tulvor").string());

  // Now one candidate is incomplete and the other is gone. Find gives nothing, and the message has
  // to name both along with the variable that overrides them.
  fs::remove_all(root / "data");
  EXPECT_EQ(search.Find(), std::nullopt);
  const std::string message = search.NotFoundMessage();
  EXPECT_NE(message.find((root / "prefix/share/tulvor").string()), std::string::npos) << message;
  EXPECT_NE(message.find((root / "data/tulvor").string()), std::string::npos) << message;
  EXPECT_NE(message.find("TULVOR_RESOURCES"), std::string::npos) << message;
}

TEST_F(ResourceFindTest, AnOverrideThatIsNoResourceFolderIsReportedAsSuch) {
  // This complete folder is the bait: a wrong override must fail and not fall back to it.
  MakeFolder(root / "data/tulvor", true);
  auto search = Search("/nowhere/bin/tulvor", {{"TULVOR_RESOURCES", (root / "missing").string()},
                                               {"XDG_DATA_DIRS", (root / "data").string()}});
  EXPECT_EQ(search.Find(), std::nullopt);
  EXPECT_NE(search.NotFoundMessage().find("is not a resource folder"), std::string::npos);
}

TEST(ResourceFolderTest, TheTestsRunOnTheSourceTreesResources) {
  // The paths are compared as text, so the expected one is normalised first.
  EXPECT_EQ(ResourceSearch::ForThisProgram().Find(),
            (fs::path(TULVOR_SOURCE_DIR) / "resources").lexically_normal().string());
}

}  // namespace
