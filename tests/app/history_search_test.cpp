// The search index over the conversation files: what it finds, and that it follows the folder
// reading only what changed.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/history/HistorySearch.h"
#include "platform/fs/AtomicFile.h"
#include "platform/json/ConversationJson.h"
#include "tests/support/TempFolder.h"

namespace {

namespace fs = std::filesystem;

class HistorySearchTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(temp_.Ok());
    folder_ = temp_.Path().string();
  }

  std::string Path(const std::string& name) const { return folder_ + "/" + name; }
  void Write(const std::string& name, const ChatList& conversation) const {
    ASSERT_TRUE(
        platform::WriteFileAtomically(Path(name), platform::EncodeConversation(conversation)));
  }
  static ChatList Chat(const std::string& question, const std::string& answer) {
    return {{"system", "prompt about penguins"}, {"user", question}, {"assistant", answer}};
  }
  // name:message of each hit.
  std::vector<std::string> Hits(const app::SearchResult& result) const {
    std::vector<std::string> hits;
    for (const auto& hit : result.hits)
      hits.push_back(fs::path(hit.path).filename().string() + ":" + std::to_string(hit.message));
    return hits;
  }

  TempFolder temp_{"history-search-"};
  std::string folder_;
};

TEST_F(HistorySearchTest, FindsWhereEachConversationFirstMatches) {
  ChatList titled = Chat("Penguins?", "They live in the south. Penguins swim.");
  titled.Edit(0).Title = "All about PENGUINS";
  Write("2024-01-03_00-00-00.json", titled);
  Write("2024-01-02_00-00-00.json", Chat("Birds", "Some birds, like penguins, cannot fly."));
  Write("2024-01-01_00-00-00.json", Chat("Fish", "No birds here."));
  // Only a system message: not a conversation the list shows. Not JSON: left out.
  Write("2023-12-31_00-00-00.json", {{"system", "penguins"}});
  std::ofstream(Path("2023-12-30_00-00-00.json")) << "[{\"Role\":";
  std::ofstream(Path("penguins.txt")) << "penguins";

  app::HistorySearch search(folder_);
  app::SearchResult result = search.Search("  penguin ", 10);
  EXPECT_EQ(Hits(result), (std::vector<std::string>{"2024-01-03_00-00-00.json:-1",
                                                    "2024-01-02_00-00-00.json:2"}));
  EXPECT_EQ(result.total, 2u);
  EXPECT_EQ(result.conversations, 3u);
  EXPECT_EQ(result.filesRead, 5u);
  // The limit cuts the hits, not the count.
  result = search.Search("BIRDS", 1);
  EXPECT_EQ(Hits(result), (std::vector<std::string>{"2024-01-02_00-00-00.json:1"}));
  EXPECT_EQ(result.total, 2u);
  EXPECT_EQ(result.filesRead, 0u);
  // Nothing to look for finds nothing; the system prompt is not searched.
  EXPECT_TRUE(search.Search("   ", 10).hits.empty());
  EXPECT_TRUE(search.Search("prompt about", 10).hits.empty());
}

TEST_F(HistorySearchTest, FollowsTheFolderReadingOnlyWhatChanged) {
  Write("2024-01-01_00-00-00.json", Chat("Alpha", "first"));
  Write("2024-01-02_00-00-00.json", Chat("Beta", "second"));
  app::HistorySearch search(folder_);
  EXPECT_EQ(search.Search("alpha", 10).filesRead, 2u);

  // Saved again (as the app saves: a new file renamed over the old), one added, one removed.
  Write("2024-01-02_00-00-00.json", Chat("Beta", "second, and now alpha too"));
  Write("2024-01-03_00-00-00.json", Chat("Gamma", "alpha again"));
  fs::remove(Path("2024-01-01_00-00-00.json"));
  app::SearchResult result = search.Search("alpha", 10);
  EXPECT_EQ(Hits(result),
            (std::vector<std::string>{"2024-01-03_00-00-00.json:2", "2024-01-02_00-00-00.json:2"}));
  EXPECT_EQ(result.filesRead, 2u);
  EXPECT_EQ(search.Search("gamma", 10).filesRead, 0u);

  // A cancelled refresh says so; the next search catches up.
  Write("2024-01-04_00-00-00.json", Chat("Delta", "alpha once more"));
  std::atomic<bool> cancel{true};
  EXPECT_TRUE(search.Search("alpha", 10, &cancel).cancelled);
  result = search.Search("alpha", 10);
  EXPECT_FALSE(result.cancelled);
  EXPECT_EQ(result.hits.size(), 3u);
}

TEST(HistorySearchMatch, MapsTheMatchBackToTheTextAsWritten) {
  const std::string text = "Le CAFÉ de la gare";
  auto [begin, end] = app::HistorySearch::MatchIn(text, " cafe ");
  EXPECT_EQ(text.substr(begin, end - begin), "CAFÉ");
  EXPECT_EQ(app::HistorySearch::MatchIn(text, "thé").first, std::string::npos);
  EXPECT_EQ(app::HistorySearch::MatchIn(text, "  ").first, std::string::npos);
}

}  // namespace
