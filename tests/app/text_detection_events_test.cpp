// The text detection on a bare runtime: GoogleCloudVision and the backend session beside it,
// no scene and no screen. A scripted service answers each request as the test says, and the
// events are recorded in the order they are raised.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "app/backend/PlayfabController.h"
#include "app/core/AppServices.h"
#include "app/scan/GoogleCloudVision.h"
#include "engine/prefs/PreferenceStore.h"
#include "engine/runtime/Runtime.h"
#include "engine/time/Clock.h"
#include "platform/http/HttpClient.h"
#include "platform/vision/TextDetection.h"

namespace {

// Keeps every request; each is answered when the test says so.
class ScriptedVision : public platform::HttpClient {
 public:
  struct Transfer {
    platform::HttpRequest request;
    DoneCallback onDone;
    bool cancelled = false;
  };
  // The data callback is dropped, so a reply reaches the caller whole, through onDone. The id is
  // the size after the push: the request at index 0 gets id 1, which is why Cancel subtracts one.
  platform::TransferId Start(platform::HttpRequest request, DataCallback,
                             DoneCallback onDone) override {
    transfers.push_back({std::move(request), std::move(onDone)});
    return transfers.size();
  }
  void Cancel(platform::TransferId id) override { transfers.at(id - 1).cancelled = true; }
  // Pumping delivers nothing, so however many frames run, a reply comes only from Answer.
  void Pump() override {}
  int Running() const override { return 0; }

  // Calls the stored callback straight away, on the caller's stack. An index with no request makes
  // at() throw instead of passing quietly. The tests run a frame afterwards before they look at
  // the journal.
  void Answer(size_t index, int status, std::string body, std::string error = {}) {
    platform::HttpResponse response;
    response.status = status;
    response.body = std::move(body);
    response.error = std::move(error);
    transfers.at(index).onDone(response);
  }

  std::vector<Transfer> transfers;
};

class BareTextDetection : public ::testing::Test {
 protected:
  // The services are set before the scene is built, so the components have them from the start.
  // The listeners are added before the first frame, and each writes a short word plus its
  // argument, which lets a test compare the whole sequence of events as one list.
  void SetUp() override {
    rt.services.prefs = &prefs;
    rt.services.http = &service;
    rt.LoadScene([](engine::SceneObject& root) {
      auto& managers = root.AddChild("Managers");
      managers.AddChild("PlayfabController").AddComponent<PlayfabController>();
      managers.AddChild("GoogleCloudVision").AddComponent<GoogleCloudVision>().url =
          "http://vision.invalid/v1/images:annotate?key=k";
    });
    GoogleCloudVision& vision = Vision();
    vision.onReadingStarted.AddListener([this] { journal.push_back("started"); });
    vision.onTextRecognised.AddListener(
        [this](const std::string& text) { journal.push_back("text " + text); });
    vision.onNoText.AddListener([this] { journal.push_back("no text"); });
    vision.onReadingFailed.AddListener(
        [this](const std::string& message) { journal.push_back("failed " + message); });
    Step();
  }

  GoogleCloudVision& Vision() { return *GoogleCloudVision::Instance(); }
  // Starts a reading and returns without running a frame. The tests look for the request directly
  // afterwards, so they rely on the routine getting as far as sending it within StartRoutine.
  void Read(std::string bytes) {
    Vision().StartRoutine(
        Vision().StartReading(GoogleCloudVision::ImageBytes(bytes.begin(), bytes.end())));
  }
  void Step(int frames = 1) {
    for (int i = 0; i < frames; ++i) {
      clock.Advance(1.0 / 60);
      rt.Frame();
    }
  }
  // No screen part was looked up: nothing made a stand-in for one.
  bool NoScreenMade() {
    // These are the names a lookup would give to fallback objects under the survivor root, so
    // finding either one means the text detection reached for a screen part.
    for (const char* name : {"(singleton) UIManager", "(singleton) StreamResponse"})
      if (rt.SurvivorRoot().FindChild(name)) return false;
    return true;
  }

  // The service outlives the runtime: the component cancels its transfers when it goes.
  ScriptedVision service;
  // The clock and the preferences also stand before the runtime, which is handed both: members are
  // destroyed in reverse order, so the runtime goes first.
  engine::ManualClock clock;
  engine::PreferenceStore prefs{""};
  engine::Runtime rt{clock};
  std::vector<std::string> journal;
};

TEST_F(BareTextDetection, SendsTheBodyToTheAddressUnchanged) {
  // The length is given because the bytes contain a zero, where a plain C string would end: four
  // escaped bytes and four letters make 8.
  const std::string jpeg("\xff\xd8\xff\x00jpeg", 8);
  Read(jpeg);
  ASSERT_EQ(service.transfers.size(), 1u);
  const platform::HttpRequest& request = service.transfers[0].request;
  EXPECT_EQ(request.method, "POST");
  EXPECT_EQ(request.url, "http://vision.invalid/v1/images:annotate?key=k");
  EXPECT_EQ(request.headers, (platform::HttpHeaders{{"Content-Type", "application/json"}}));
  EXPECT_EQ(request.body, platform::TextDetectionRequestBody(jpeg));
  EXPECT_EQ(journal, (std::vector<std::string>{"started"}));
}

// How each reply ends a reading, as events.
struct ReplyCase {
  const char* name;
  int status;
  std::string body;
  std::string transportError;
  std::string ending;  // the event after "started"
};
// Makes a failing case print its name instead of a dump of the struct, whose body can be thousands
// of characters long.
void PrintTo(const ReplyCase& c, std::ostream* os) { *os << c.name; }

class BareReplies : public BareTextDetection, public ::testing::WithParamInterface<ReplyCase> {};

// The frames before the answer show that waiting raises nothing; those after it would expose a
// second, late event.
TEST_P(BareReplies, EndWithExactlyOneEvent) {
  const ReplyCase& c = GetParam();
  Read("picture");
  Step(3);
  EXPECT_EQ(journal, (std::vector<std::string>{"started"}));  // nothing until the reply
  service.Answer(0, c.status, c.body, c.transportError);
  Step(3);
  EXPECT_EQ(journal, (std::vector<std::string>{"started", c.ending}));
  EXPECT_TRUE(NoScreenMade());
}

// Only the first entry of responses counts, so text in the second alone still ends as no text. An
// empty string that is present is reported as text, unlike a missing one. The status is judged
// before the body: 400 fails although its body holds valid text, while 399 is read as a reply.
// TooDeep opens 5000 arrays and closes none, which must end like other unreadable JSON. The lambda
// turns each case's name into the test's suffix, so names must be unique and made of letters and
// digits.
INSTANTIATE_TEST_SUITE_P(
    Replies, BareReplies,
    ::testing::Values(
        ReplyCase{"Text", 200, R"({"responses":[{"fullTextAnnotation":{"text":"a\nb"}}]})", "",
                  "text a\nb"},
        ReplyCase{"EmptyText", 200, R"({"responses":[{"fullTextAnnotation":{"text":""}}]})", "",
                  "text "},
        ReplyCase{"FirstOfSeveral", 200,
                  R"({"responses":[{"fullTextAnnotation":{"text":"one"}},)"
                  R"({"fullTextAnnotation":{"text":"two"}}]})",
                  "", "text one"},
        ReplyCase{"FirstWithoutTextSecondWith", 200,
                  R"({"responses":[{},{"fullTextAnnotation":{"text":"two"}}]})", "", "no text"},
        ReplyCase{"NoEntries", 200, R"({"responses":[]})", "", "no text"},
        ReplyCase{"NotJson", 200, "<html>", "", "no text"},
        ReplyCase{"TooDeep", 200, std::string(5000, '['), "", "no text"},
        ReplyCase{"RefusedImage", 200, R"({"responses":[{"error":{"code":3}}]})", "",
                  "failed That file is not a picture that can be read."},
        ReplyCase{"Status400", 400, R"({"responses":[{"fullTextAnnotation":{"text":"x"}}]})", "",
                  "failed The text could not be read. Please try again."},
        ReplyCase{"Status399IsAReply", 399,
                  R"({"responses":[{"fullTextAnnotation":{"text":"x"}}]})", "", "text x"},
        ReplyCase{"TransportError", 0, "", "connection refused",
                  "failed Text recognition is not reachable. Please try again."}),
    [](const auto& info) { return std::string(info.param.name); });

// Both requests are out before either is answered, and the second is answered first. Its text
// therefore comes first in the journal, which a queue of readings would not allow.
TEST_F(BareTextDetection, ReadingsAreNotSerialisedAndReportInTheOrderOfTheirReplies) {
  Read("first");
  Read("second");
  ASSERT_EQ(service.transfers.size(), 2u);
  service.Answer(1, 200, R"({"responses":[{"fullTextAnnotation":{"text":"second"}}]})");
  Step();
  service.Answer(0, 200, R"({"responses":[{"fullTextAnnotation":{"text":"first"}}]})");
  Step();
  EXPECT_EQ(journal, (std::vector<std::string>{"started", "started", "text second", "text first"}));
}

// The started event still comes before the failure, so a listener that shows progress gets both a
// beginning and an end.
TEST_F(BareTextDetection, AFileThatCannotBeReadFailsWithoutARequest) {
  Vision().StartRoutine(Vision().StartReading(std::string("/nonexistent/picture.png")));
  Step(2);
  EXPECT_TRUE(service.transfers.empty());
  EXPECT_EQ(journal, (std::vector<std::string>{
                         "started", "failed The text could not be read. Please try again."}));
}

TEST_F(BareTextDetection, APickedFileIsSentAsItsBytes) {
  // The process id keeps test runs going on at the same time from sharing one file.
  const std::string path = (std::filesystem::temp_directory_path() /
                            ("tulvor-vision-" + std::to_string(::getpid()) + ".gif"))
                               .string();
  const std::string bytes("GIF89a\x00\x01", 8);
  std::ofstream(path, std::ios::binary) << bytes;
  Vision().StartRoutine(Vision().StartReading(path));
  // The file is removed before any frame runs, so its bytes must have been read during
  // StartRoutine; a read put off to a later frame would find nothing.
  std::filesystem::remove(path);
  ASSERT_EQ(service.transfers.size(), 1u);
  EXPECT_EQ(service.transfers[0].request.body, platform::TextDetectionRequestBody(bytes));
}

TEST_F(BareTextDetection, APendingRequestIsCancelledWithTheComponent) {
  Read("picture");
  ASSERT_EQ(service.transfers.size(), 1u);
  // The request is never answered, so the component still has it open when its object is
  // destroyed. The flag is checked after a frame has run.
  rt.Destroy(Vision().gameObject());
  Step();
  EXPECT_TRUE(service.transfers[0].cancelled);
}

// A backend that starts only on a later scene's retry serves the text detection from then on.
TEST_F(BareTextDetection, TheAddressFollowsABackendStartedLate) {
  // AppServices is reached through a static accessor and not owned by the fixture, so the old
  // address is put back at the end. The check before that is an EXPECT, which carries on after a
  // failure and lets the restore run.
  AppServices& app = AppServices::Current();
  const std::string saved = app.visionUrl;
  app.visionUrl = "http://127.0.0.1:1/v1/images:annotate?key=late";
  // The event is raised by hand, with no backend running; the component must then replace the
  // address SetUp gave it with the one in AppServices.
  PlayfabController::Instance()->onBackendStarted.Invoke();
  EXPECT_EQ(Vision().url, "http://127.0.0.1:1/v1/images:annotate?key=late");
  app.visionUrl = saved;
}

}  // namespace
