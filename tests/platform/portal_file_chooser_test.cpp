#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/portal/FileChooser.h"
#include "platform/portal/Portal.h"
#include "platform/portal_bus_fixture.h"

namespace {

using platform::FileChooserRequest;
using platform::FileChooserResult;
using Outcome = FileChooserResult::Outcome;

// Waits (in real time) for the chooser's answer.
class Answer {
 public:
  // The callback keeps a plain pointer to this object, so the Answer has to outlive every call of
  // it.
  platform::FileChooser::Done Taker() {
    return [this](FileChooserResult result) {
      std::lock_guard lock(lock_);
      result_ = std::move(result);
      // Counted apart from the result, so that a test can show that no answer came at all.
      ++answers_;
      arrived_.notify_all();
    };
  }
  // Gives nullopt when the time runs out. An answer that came before the wait is returned at once,
  // because the predicate is tested before sleeping.
  std::optional<FileChooserResult> Wait(double seconds = 10) {
    std::unique_lock lock(lock_);
    arrived_.wait_for(lock, std::chrono::duration<double>(seconds),
                      [this] { return answers_ > 0; });
    return result_;
  }
  // Does not wait: 0 means only that nothing has arrived so far.
  int Count() {
    std::lock_guard lock(lock_);
    return answers_;
  }

 private:
  std::mutex lock_;
  std::condition_variable arrived_;
  std::optional<FileChooserResult> result_;
  int answers_ = 0;
};

FileChooserRequest PdfRequest() {
  FileChooserRequest request;
  request.title = "Select PDF";
  request.acceptLabel = "Select";
  // The first filter goes by glob pattern and the second by MIME type. On the bus they are told
  // apart by a number, 0 for a pattern and 1 for a type.
  request.filters = {{"Text Files", {"*.[pP][dD][fF]"}, {}}, {"Pictures", {}, {"image/png"}}};
  // An index into the filters; the portal gets the whole filter it picks, name and patterns, not
  // the number.
  request.currentFilter = 0;
  request.currentFolder = "/tmp";
  return request;
}

TEST(PortalFileChooser, AsksWithTheFiltersAndFolderAndGivesThePathChosen) {
  PortalBus bus;
  if (!bus.Ok()) GTEST_SKIP() << bus.Why();
  // The %20 escapes have to come back as spaces in the path.
  bus.Answer({"choose file:///tmp/notes%20and%20more.pdf"});
  auto chooser = platform::MakePortalFileChooser();
  Answer answer;
  chooser->Choose(PdfRequest(), answer.Taker());
  auto result = answer.Wait();
  ASSERT_TRUE(result);
  EXPECT_EQ(result->outcome, Outcome::Chosen) << result->error;
  EXPECT_EQ(result->path, "/tmp/notes and more.pdf");

  auto calls = bus.Logged();
  ASSERT_EQ(calls.size(), 1u);
  const std::string& call = calls[0];
  // Looks for fragments, so the order of the options and any further ones do not matter. The token
  // is matched by its beginning only.
  for (const char* part :
       {"\"method\": \"OpenFile\"", "\"title\": \"Select PDF\"", "\"accept_label\": \"Select\"",
        "\"modal\": true", "\"multiple\": false",
        "\"filters\": [[\"Text Files\", [[0, \"*.[pP][dD][fF]\"]]], [\"Pictures\", [[1, "
        "\"image/png\"]]]]",
        "\"current_filter\": [\"Text Files\", [[0, \"*.[pP][dD][fF]\"]]]",
        "\"current_folder\": \"/tmp\"", "\"handle_token\": \"tulvor"})
    EXPECT_NE(call.find(part), std::string::npos) << part << " not in " << call;
}

TEST(PortalFileChooser, SavingOffersTheFileName) {
  PortalBus bus;
  if (!bus.Ok()) GTEST_SKIP() << bus.Why();
  bus.Answer({"choose file:///tmp/picture.png"});
  auto chooser = platform::MakePortalFileChooser();
  FileChooserRequest request;
  request.mode = FileChooserRequest::Mode::Save;
  request.title = "Save picture";
  request.currentName = "sunset.png";
  Answer answer;
  chooser->Choose(request, answer.Taker());
  auto result = answer.Wait();
  ASSERT_TRUE(result);
  EXPECT_EQ(result->path, "/tmp/picture.png");
  auto calls = bus.Logged();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_NE(calls[0].find("\"method\": \"SaveFile\""), std::string::npos) << calls[0];
  EXPECT_NE(calls[0].find("\"current_name\": \"sunset.png\""), std::string::npos) << calls[0];
  // The choice of several files belongs to opening, so a save call must not carry that option.
  EXPECT_EQ(calls[0].find("multiple"), std::string::npos) << calls[0];
}

// One scripted reply and the outcome it must lead to; the name becomes part of the test's name.
struct Reply {
  const char* name;
  const char* answer;
  Outcome outcome;
};

class PortalReplies : public ::testing::TestWithParam<Reply> {};

TEST_P(PortalReplies, AreTakenAsTheUserMeantThem) {
  PortalBus bus;
  if (!bus.Ok()) GTEST_SKIP() << bus.Why();
  bus.Answer({GetParam().answer});
  auto chooser = platform::MakePortalFileChooser();
  Answer answer;
  chooser->Choose(PdfRequest(), answer.Taker());
  auto result = answer.Wait();
  ASSERT_TRUE(result);
  EXPECT_EQ(result->outcome, GetParam().outcome) << result->error;
  // Without a choice the path has to be empty, so no caller can pick up a refused one.
  if (result->outcome != Outcome::Chosen) {
    EXPECT_EQ(result->path, "");
  }
}

// A file URI counts as local when its host is empty or "localhost"; with another host it is
// refused, as is another scheme. The %00 would decode to a NUL, at which C file calls would cut
// the path short.
INSTANTIATE_TEST_SUITE_P(
    Cases, PortalReplies,
    ::testing::Values(Reply{"Cancelled", "cancel", Outcome::Cancelled},
                      Reply{"EndedOtherwise", "other", Outcome::Unavailable},
                      Reply{"NotALocalFile", "choose sftp://host/a.pdf", Outcome::Unavailable},
                      Reply{"AnotherHost", "choose file://host/a.pdf", Outcome::Unavailable},
                      Reply{"LocalhostIsLocal", "choose file://localhost/a.pdf", Outcome::Chosen},
                      Reply{"ANulInThePath", "choose file:///a%00b.pdf", Outcome::Unavailable}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PortalFileChooser, WithNoPortalOnTheBusItIsUnavailable) {
  // The bus itself runs, so the failure comes from the portal's name having no answer, not from a
  // missing connection.
  PortalBus bus(false);
  if (!bus.Ok()) GTEST_SKIP() << bus.Why();
  auto chooser = platform::MakePortalFileChooser();
  Answer answer;
  chooser->Choose(PdfRequest(), answer.Taker());
  auto result = answer.Wait();
  ASSERT_TRUE(result);
  EXPECT_EQ(result->outcome, Outcome::Unavailable);
  EXPECT_NE(result->error.find("org.freedesktop.portal.FileChooser did not answer"),
            std::string::npos)
      << result->error;
}

// A second request closes the dialog of the first, which then has no answer; the chooser's end
// closes the one still open.
TEST(PortalFileChooser, ANewRequestClosesTheOpenOne) {
  PortalBus bus;
  if (!bus.Ok()) GTEST_SKIP() << bus.Why();
  // One line for each OpenFile; a Close uses none up. The log then runs OpenFile, Close, OpenFile,
  // OpenFile, Close, which is why the test waits for 1, 4 and 5 calls.
  bus.Answer({"never", "choose file:///tmp/second.pdf", "never"});
  auto chooser = platform::MakePortalFileChooser();
  Answer first, second, third;
  chooser->Choose(PdfRequest(), first.Taker());
  ASSERT_TRUE(bus.WaitForCalls(1));
  chooser->Choose(PdfRequest(), second.Taker());
  auto result = second.Wait();
  ASSERT_TRUE(result);
  EXPECT_EQ(result->path, "/tmp/second.pdf");
  EXPECT_EQ(first.Count(), 0);
  chooser->Choose(PdfRequest(), third.Taker());
  ASSERT_TRUE(bus.WaitForCalls(4));
  chooser.reset();
  ASSERT_TRUE(bus.WaitForCalls(5));
  auto calls = bus.Logged();
  EXPECT_NE(calls[1].find("\"method\": \"Close\""), std::string::npos) << calls[1];
  EXPECT_NE(calls[4].find("\"method\": \"Close\""), std::string::npos) << calls[4];
  EXPECT_EQ(third.Count(), 0);
}

TEST(PortalPaths, FileAddressesBecomeLocalPaths) {
  // An escape cut short, as in "/a%2", stays as it is. What is not an absolute file address gives
  // an empty path.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"file:///home/a/b.pdf", "/home/a/b.pdf"},
      {"file:///home/a/%E2%82%AC%20x.pdf", "/home/a/\xE2\x82\xAC x.pdf"},
      {"file:///a%2", "/a%2"},
      {"file://localhost/a", "/a"},
      {"file:relative", ""},
      {"http:///a", ""},
  };
  for (const auto& [uri, path] : cases)
    EXPECT_EQ(platform::portal::PathFromFileUri(uri), path) << uri;
}

}  // namespace
