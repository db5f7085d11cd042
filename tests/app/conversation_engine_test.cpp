// The conversation engine on a bare runtime: the session store, the speech output, the backend
// session and the review prompt beside it, no scene and no screen. A scripted language-model
// service streams the answers and a recording stands in for the chat screen, so each test runs
// in milliseconds and sees the engine's events in the order they are raised.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "app/backend/PlayfabController.h"
#include "app/chat/StreamResponse.h"
#include "app/core/AppServices.h"
#include "app/engagement/InAppReview.h"
#include "app/history/HistoryManager.h"
#include "app/voice/SpeechOutput.h"
#include "engine/prefs/PreferenceStore.h"
#include "engine/runtime/Runtime.h"
#include "engine/time/Clock.h"
#include "platform/analytics/Analytics.h"
#include "platform/http/HttpClient.h"
#include "platform/json/ConversationJson.h"
#include "platform/review/StoreReview.h"

namespace fs = std::filesystem;

namespace {

using End = StreamResponse::StreamEnd;

// The language-model service behind the engine's client: every request is kept, and its answer
// streams as the test writes it. What is written reaches the client at its next pump, which
// the engine runs at the start of each frame.
class ScriptedService : public platform::HttpClient {
 public:
  struct Transfer {
    platform::HttpRequest request;
    DataCallback onData;
    DoneCallback onDone;
    std::string pending;
    int status = 200;
    bool ending = false;
    std::string error;
    bool cancelled = false;
    bool done = false;
  };

  platform::TransferId Start(platform::HttpRequest request, DataCallback onData,
                             DoneCallback onDone) override {
    auto transfer = std::make_shared<Transfer>();
    transfer->request = std::move(request);
    transfer->onData = std::move(onData);
    transfer->onDone = std::move(onDone);
    transfers.push_back(transfer);
    return transfers.size();
  }
  void Cancel(platform::TransferId id) override { transfers.at(id - 1)->cancelled = true; }
  void Pump() override {
    for (auto transfer : transfers) {
      if (transfer->done) continue;
      platform::HttpResponse response;
      response.status = transfer->status;
      if (transfer->cancelled) {
        response.error = "cancelled";
      } else {
        if (!transfer->pending.empty()) {
          std::string bytes = std::move(transfer->pending);
          transfer->pending.clear();
          transfer->onData(transfer->status, bytes);
        }
        if (!transfer->ending) continue;
        response.error = transfer->error;
      }
      transfer->done = true;
      transfer->onDone(response);
    }
  }
  int Running() const override {
    int running = 0;
    for (auto& transfer : transfers) running += transfer->done ? 0 : 1;
    return running;
  }

  Transfer& Last() { return *transfers.back(); }
  // One piece of the answer, as the service streams it.
  void Write(const std::string& piece) {
    Last().pending += R"(data: {"choices":[{"index":0,"delta":{"content":")" + piece + "\"}}]}\n\n";
  }
  void Finish() {
    Last().pending += "data: [DONE]\n\n";
    Last().ending = true;
  }
  void Refuse(int status) {
    Last().status = status;
    Last().pending = R"({"error":{"message":"refused here"}})";
    Last().ending = true;
  }
  void CutOff() {
    Last().ending = true;
    Last().error = "connection reset";
  }

  std::vector<std::shared_ptr<Transfer>> transfers;
};

class RecordingAnalytics : public platform::Analytics {
 public:
  void LogEvent(const std::string& name) override { events.push_back(name); }
  void CheckAndFixDependencies(std::function<void(platform::DependencyStatus)> done) override {
    done(platform::DependencyStatus::Available);
  }
  std::vector<std::string> events;
};

// Counts the review flows asked for; none is ever granted.
class CountingReview : public platform::ReviewManager {
 public:
  explicit CountingReview(int& asked) : asked_(asked) {}
  std::shared_ptr<platform::ReviewOperation<platform::ReviewInfo>> RequestReviewFlow() override {
    ++asked_;
    auto operation = std::make_shared<platform::ReviewOperation<platform::ReviewInfo>>();
    operation->Complete(platform::ReviewErrorCode::StoreNotFound);
    return operation;
  }
  std::shared_ptr<platform::ReviewOperation<platform::ReviewLaunched>> LaunchReviewFlow(
      const platform::ReviewInfo&) override {
    return nullptr;
  }

 private:
  int& asked_;
};

class BareEngine : public ::testing::Test {
 protected:
  static constexpr const char* kRolePrompt = "Be brief.";

  void SetUp() override {
    static int serial = 0;
    folder = (fs::temp_directory_path() /
              ("tulvor-engine-" + std::to_string(::getpid()) + "-" + std::to_string(++serial)))
                 .string();
    fs::remove_all(folder);
    rt.services.prefs = &prefs;
    rt.services.dataFolder = folder;
    rt.services.analytics = &analytics;
    AppServices& app = AppServices::Current();
    savedReview_ = app.makeReviewManager;
    app.makeReviewManager = [this] { return std::make_unique<CountingReview>(reviews); };
    rt.LoadScene([](engine::SceneObject& root) {
      auto& managers = root.AddChild("Managers");
      managers.AddChild("HistoryManager").AddComponent<HistoryManager>();
      auto& engine = managers.AddChild("StreamResponse").AddComponent<StreamResponse>();
      managers.AddChild("PlayfabController").AddComponent<PlayfabController>();
      managers.AddChild("InAppReview").AddComponent<InAppReview>();
      engine.speech = managers.AddChild("SpeechOutput").AddComponent<SpeechOutput>();
    });
    PlayfabController::Instance()->EngineModel = "test-model";
    auto owned = std::make_unique<ScriptedService>();
    service = owned.get();
    platform::OpenAIOptions options;
    options.baseUrl = "http://scripted.invalid";
    options.idleTimeoutSeconds = 0;
    Engine().openai =
        std::make_unique<platform::OpenAIClient>("sk-test", options, std::move(owned));
    Engine().selectedAIModel = kRolePrompt;
    Engine().inputQuestion = [this] { return input; };
    Engine().currentModelLabel = [this] { return modelLabel; };
    Listen();
    Step();
  }

  void TearDown() override {
    AppServices::Current().makeReviewManager = savedReview_;
    fs::remove_all(folder);
  }

  StreamResponse& Engine() { return *StreamResponse::Instance(); }
  HistoryManager& History() { return *HistoryManager::Instance(); }

  void Step(int frames = 1) {
    for (int i = 0; i < frames; ++i) {
      clock.Advance(1.0 / 60);
      rt.Frame();
    }
  }

  // The chat screen's part, recorded: each event as a line, with what the engine has done by
  // then where the order matters (the conversation's length, what the file holds).
  void Listen() {
    StreamResponse& e = Engine();
    e.onQuestionTaken.AddListener([this](const std::string& q) { Note("taken " + q); });
    e.onConversationBegun.AddListener([this](const Conversation& c) {
      Note("begun size=" + std::to_string(c->size()));
      begun = c;
    });
    e.onFirstQuestion.AddListener([this](const std::string& q) { Note("first " + q); });
    e.onStreamingStarted.AddListener([this] { Note("started"); });
    e.onConversationChanged.AddListener([this](const Conversation& c) {
      Note("changed size=" + std::to_string(c->size()) + " stored=" + Stored());
    });
    e.onQuestionSent.AddListener([this](const std::string& q) {
      Note("sent " + q + " stored=" + Stored());
      input.clear();
    });
    e.onAnswerChanged.AddListener([this](const std::string& a) { Note("answer " + a); });
    e.onStreamingEnded.AddListener([this](End how) {
      const char* name = how == End::Completed ? "Completed"
                         : how == End::Stopped ? "Stopped"
                                               : "Failed";
      Note(std::string("ended ") + name + " running=" + (Engine().RequestRunning() ? "1" : "0"));
    });
    e.onAnswerComplete.AddListener([this](const Conversation& c, const std::string& a, bool first) {
      Note("complete " + a + (first ? " first" : "") + " size=" + std::to_string(c->size()) +
           " stored=" + Stored());
    });
    e.onFailure.AddListener([this](const Conversation& c, const std::string& reason) {
      Note("failure size=" + std::to_string(c ? c->size() : 0));
      failures.push_back(reason);
    });
    e.onConversationEnded.AddListener([this](const Conversation& c) {
      Note("ended conversation size=" + std::to_string(c->size()));
      kept = CopyConversation(c);
    });
  }
  void Note(const std::string& line) { journal.push_back(line); }
  std::vector<std::string> TakeJournal() { return std::exchange(journal, {}); }

  // How many messages the live conversation's file holds ("-" while there is none).
  std::string Stored() {
    auto conversation = StoredConversation(History().sessionFilePath);
    return conversation ? std::to_string(conversation->size()) : "-";
  }
  static std::optional<std::vector<ChatMessage>> StoredConversation(const std::string& path) {
    if (path.empty() || !fs::exists(path)) return std::nullopt;
    return platform::DecodeConversation(Slurp(path));
  }
  static std::string Slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
  }
  std::vector<std::string> Files() {
    std::vector<std::string> names;
    if (fs::exists(History().sessionFolderPath))
      for (auto& entry : fs::directory_iterator(History().sessionFolderPath))
        names.push_back(entry.path().filename().string());
    return names;
  }

  // Sends `question` and runs the frame in which the client starts it.
  void Send(const std::string& question) {
    input = question;
    Engine().SendMessage();
  }
  // Streams `pieces`, one per frame, then ends the answer.
  void Answer(const std::vector<std::string>& pieces) {
    for (const auto& piece : pieces) {
      service->Write(piece);
      Step();
    }
    service->Finish();
    Step();
  }
  std::vector<std::string> Roles() {
    std::vector<std::string> roles;
    for (auto& m : *Engine().messages) roles.push_back(m.Role.value_or("null"));
    return roles;
  }
  // The request the service received `index`-th, as the client would write it for `request`.
  std::string Body(size_t index) { return service->transfers.at(index)->request.body; }
  static std::string Expected(std::vector<ChatMessage> messages, float temperature) {
    platform::ChatRequest request;
    request.Model = "test-model";
    request.Messages = std::move(messages);
    request.Temperature = temperature;
    request.MaxTokens = 1024;
    request.Stream = true;
    request.IncludeUsage = true;
    return platform::OpenAIClient::BuildChatBody(request);
  }

  std::string folder;
  engine::ManualClock clock;
  engine::PreferenceStore prefs{""};
  RecordingAnalytics analytics;
  int reviews = 0;
  engine::Runtime rt{clock};
  ScriptedService* service = nullptr;
  std::string input;
  std::string modelLabel = "<c=Title>Model: Code Helper";
  std::vector<std::string> journal;
  std::vector<std::string> failures;
  Conversation begun;
  Conversation kept;

 private:
  std::function<std::unique_ptr<platform::ReviewManager>()> savedReview_;
};

// The first question of a conversation, step by step: the entry is made before the system
// message, the question is stored before it is sent, the answer grows piece by piece, the send
// button comes back before the answer is stored, and the stored file holds the whole exchange.
TEST_F(BareEngine, FirstQuestionRaisesEveryStepInOrderAndStoresTheExchange) {
  Send("What is up?");
  EXPECT_EQ(TakeJournal(), (std::vector<std::string>{
                               "taken What is up?",
                               "begun size=0",
                               "first What is up?",
                               "started",
                               "changed size=2 stored=-",
                               "sent What is up? stored=2",
                           }));
  EXPECT_EQ(begun, Engine().messages) << "the entry is given the live list itself";
  EXPECT_TRUE(Engine().RequestRunning());
  EXPECT_EQ(analytics.events, (std::vector<std::string>{"CodeHelper"}));
  Step();
  ASSERT_EQ(service->transfers.size(), 1u);
  EXPECT_EQ(Body(0), Expected({{"system", kRolePrompt}, {"user", "What is up?"}}, 0.7f));

  Answer({"Hel", "lo ", "there"});
  EXPECT_EQ(TakeJournal(), (std::vector<std::string>{
                               "answer Hel",
                               "answer Hello ",
                               "answer Hello there",
                               "ended Completed running=0",
                               "complete Hello there first size=3 stored=2",
                               "changed size=3 stored=3",
                           }));
  EXPECT_EQ(Engine().AIMessage, "Hello there");
  EXPECT_EQ(Roles(), (std::vector<std::string>{"system", "user", "assistant"}));
  ASSERT_EQ(Files().size(), 1u);
  // The answer notes the model, when it was complete and how long it took (five frames); this
  // service reports no usage.
  const std::string stored = Slurp(History().sessionFilePath);
  EXPECT_TRUE(std::regex_match(
      stored,
      std::regex(
          R"(\[\{"Role":"system","Content":"Be brief."\},\{"Role":"user","Content":"What is up\?"\},)"
          R"(\{"Role":"assistant","Content":"Hello there","Model":"test-model",)"
          R"("Time":"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d","Duration":0.083\}\])")))
      << stored;
  EXPECT_EQ(History().AllChatHistroy.size(), 1u) << "the store reloads after each save";
  EXPECT_EQ(prefs.GetInt("questionCount"), 1);
}

// A later question continues the conversation in its file: no new entry, no title, no
// subtitle; the request carries the whole conversation.
TEST_F(BareEngine, LaterQuestionContinuesTheConversationInItsFile) {
  Send("One?");
  Answer({"Yes."});
  const std::string file = History().sessionFilePath;
  TakeJournal();
  Engine().selectedTemperature = 0.25f;
  Send("Two?");
  Answer({"Also."});
  EXPECT_EQ(TakeJournal(), (std::vector<std::string>{
                               "taken Two?",
                               "started",
                               "changed size=4 stored=3",
                               "sent Two? stored=4",
                               "answer Also.",
                               "ended Completed running=0",
                               "complete Also. size=5 stored=4",
                               "changed size=5 stored=5",
                           }));
  EXPECT_EQ(
      Body(1),
      Expected({{"system", kRolePrompt}, {"user", "One?"}, {"assistant", "Yes."}, {"user", "Two?"}},
               0.25f));
  EXPECT_EQ(History().sessionFilePath, file);
  EXPECT_EQ(Files().size(), 1u);
  EXPECT_EQ(StoredConversation(file)->size(), 5u);
}

// A suggestion sends a single space: only the system message travels, the question is not
// appended, and the first answer follows the system message directly.
TEST_F(BareEngine, SuggestionSendCarriesOnlyTheSystemMessage) {
  Engine().isSuggestion = true;
  Engine().selectedAIModel = "Write a poem.";
  Send(" ");
  Step();
  EXPECT_EQ(Body(0), Expected({{"system", "Write a poem."}}, 0.7f));
  Answer({"Waves"});
  EXPECT_EQ(Roles(), (std::vector<std::string>{"system", "assistant"}));
  EXPECT_FALSE(Engine().isSuggestion);
  const auto lines = TakeJournal();
  EXPECT_EQ(lines[2], "first  ");
  EXPECT_EQ(lines.back(), "changed size=2 stored=2");
  EXPECT_EQ(lines[lines.size() - 2], "complete Waves first size=2 stored=1");
}

// Regenerating asks the question before the answer again, at 0.7 whatever the persona's
// temperature; it takes no question from the input and stores nothing before the answer.
TEST_F(BareEngine, RegenerateAsksAgainAtTheDefaultTemperature) {
  Engine().selectedTemperature = 0.2f;
  Send("Why?");
  Answer({"First"});
  TakeJournal();
  input = "typed meanwhile";
  Engine().RegenerateResponse();
  Step();
  EXPECT_EQ(
      Body(1),
      Expected(
          {{"system", kRolePrompt}, {"user", "Why?"}, {"assistant", "First"}, {"user", "Why?"}},
          0.7f));
  EXPECT_EQ(Stored(), "3");
  Answer({"Second"});
  EXPECT_EQ(TakeJournal(), (std::vector<std::string>{
                               "started",
                               "answer Second",
                               "ended Completed running=0",
                               "complete Second size=5 stored=3",
                               "changed size=5 stored=5",
                           }));
  EXPECT_EQ(Roles(),
            (std::vector<std::string>{"system", "user", "assistant", "user", "assistant"}));
  EXPECT_EQ(input, "typed meanwhile");
}

// Stop keeps what arrived as the answer and ignores the rest of the stream; Stop before the
// first word leaves the question unanswered for regenerate. Neither counts for the review.
TEST_F(BareEngine, StopKeepsThePartialAnswerAndIgnoresTheRest) {
  Send("Go on forever");
  service->Write("Endless ");
  Step();
  TakeJournal();
  Engine().StopResponse();
  EXPECT_EQ(TakeJournal(), (std::vector<std::string>{
                               "ended Stopped running=0",
                               "complete Endless  first size=3 stored=2",
                               "changed size=3 stored=3",
                           }));
  service->Write("more");
  service->Finish();
  Step(3);
  EXPECT_TRUE(TakeJournal().empty()) << "nothing of the cancelled stream arrives";
  EXPECT_EQ(Engine().messages->back(), (ChatMessage{"assistant", "Endless "}));
  EXPECT_EQ(Engine().openai->Running(), 0);

  Send("Anyone?");
  Step();
  TakeJournal();
  Engine().StopResponse();
  EXPECT_EQ(TakeJournal(), (std::vector<std::string>{"ended Stopped running=0"}));
  EXPECT_EQ(Roles(), (std::vector<std::string>{"system", "user", "assistant", "user"}));
  EXPECT_FALSE(prefs.HasKey("questionCount"));
  Engine().StopResponse();
  EXPECT_TRUE(TakeJournal().empty()) << "Stop with nothing streaming does nothing";
}

// Each way a request can fail leaves the question unanswered, stores nothing of the answer,
// says why without the key, and ends the streaming so that the screen is usable again.
struct FailureCase {
  const char* name;
  std::function<void(ScriptedService&)> fail;
  const char* reason;  // the start of the reason given
};

class EngineFailure : public BareEngine, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(EngineFailure, LeavesTheQuestionUnansweredAndEndsTheStreaming) {
  Send("Will it fail?");
  Step();
  TakeJournal();
  GetParam().fail(*service);
  Step();
  const auto lines = TakeJournal();
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(std::vector<std::string>(lines.end() - 2, lines.end()),
            (std::vector<std::string>{"failure size=2", "ended Failed running=0"}));
  ASSERT_EQ(failures.size(), 1u);
  EXPECT_EQ(failures[0].rfind(GetParam().reason, 0), 0u) << failures[0];
  EXPECT_EQ(failures[0].find("sk-test"), std::string::npos);
  EXPECT_EQ(Roles(), (std::vector<std::string>{"system", "user"}));
  EXPECT_EQ(Stored(), "2");
  EXPECT_TRUE(Engine().AIMessage.empty());
  EXPECT_FALSE(prefs.HasKey("questionCount"));

  // Regenerate sends the unanswered conversation as it stands.
  Engine().RegenerateResponse();
  Step();
  EXPECT_EQ(Body(1), Expected({{"system", kRolePrompt}, {"user", "Will it fail?"}}, 0.7f));
  Answer({"Now it works"});
  EXPECT_EQ(Roles(), (std::vector<std::string>{"system", "user", "assistant"}));
}

INSTANTIATE_TEST_SUITE_P(
    Failures, EngineFailure,
    ::testing::Values(
        FailureCase{"Unauthorized", [](ScriptedService& s) { s.Refuse(401); }, "HTTP 401"},
        FailureCase{"ServerError", [](ScriptedService& s) { s.Refuse(500); }, "HTTP 500"},
        FailureCase{"CutStream",
                    [](ScriptedService& s) {
                      s.Write("partial ");
                      s.CutOff();
                    },
                    "connection reset"}),
    [](const auto& info) { return std::string(info.param.name); });

// Without a client the question is appended and stored, and the failure says so at once.
TEST_F(BareEngine, SendWithoutAClientFailsAtOnceAndKeepsTheQuestion) {
  Engine().openai.reset();
  Send("Anyone there?");
  const auto lines = TakeJournal();
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[lines.size() - 2], "failure size=2");
  EXPECT_EQ(lines.back(), "ended Failed running=0");
  ASSERT_EQ(failures.size(), 1u);
  EXPECT_NE(failures[0].find("not connected"), std::string::npos);
  EXPECT_EQ(Stored(), "2");
  EXPECT_FALSE(Engine().RequestRunning());
}

// An empty input sends nothing and changes nothing; regenerating with nothing asked as well.
TEST_F(BareEngine, NothingToSendOrAskAgainRaisesNothing) {
  Send("");
  Engine().RegenerateResponse();
  Step();
  EXPECT_TRUE(TakeJournal().empty());
  EXPECT_TRUE(Engine().messages->empty());
  EXPECT_TRUE(service->transfers.empty());
  EXPECT_TRUE(Files().empty());
  EXPECT_TRUE(analytics.events.empty());
}

// A new conversation: the finished one is handed over before the list empties, the session
// files are forgotten, and the next question begins a conversation of its own in a new file.
TEST_F(BareEngine, NewConversationHandsOverTheFinishedOneAndStartsANewFile) {
  Send("First question");
  Answer({"First answer"});
  const std::string firstFile = History().sessionFilePath;
  const Conversation first = Engine().messages;
  TakeJournal();
  Engine().BeginNewConversation();
  EXPECT_EQ(TakeJournal(), (std::vector<std::string>{"ended conversation size=3"}));
  ASSERT_NE(kept, nullptr);
  EXPECT_EQ(kept->size(), 3u) << "a listener's copy keeps the finished conversation";
  EXPECT_TRUE(Engine().messages->empty());
  EXPECT_TRUE(History().sessionFilePath.empty());
  EXPECT_TRUE(History().PrevsessionFilePath.empty());

  clock.Advance(1.5);  // a file name of its own second
  Send("Second question");
  EXPECT_EQ(TakeJournal()[1], "begun size=0");
  Answer({"Second answer"});
  EXPECT_NE(History().sessionFilePath, firstFile);
  EXPECT_EQ(Files().size(), 2u);
  EXPECT_EQ(StoredConversation(firstFile)->size(), 3u) << "the finished file is left as it was";
}

// An answer completing after its conversation was emptied (a persona chosen while it streamed)
// goes into no conversation and no file; the streaming still ends.
TEST_F(BareEngine, AnswerAfterTheConversationWasEmptiedIsNotStored) {
  Send("hi");
  service->Write("streaming ");
  Step();
  const std::string file = History().sessionFilePath;
  const std::string before = Slurp(file);
  Engine().messages->clear();
  TakeJournal();
  service->Write("on");
  service->Finish();
  Step();
  EXPECT_EQ(TakeJournal(), (std::vector<std::string>{
                               "answer streaming on",
                               "ended Completed running=0",
                           }));
  EXPECT_TRUE(Engine().messages->empty());
  EXPECT_EQ(Slurp(file), before);
}

// The session store reports each load, and names a conversation's file once, at the save that
// creates it, before it reloads; a save that fails names nothing and the next one tries again.
TEST_F(BareEngine, StoreNamesEachNewFileOnceBeforeItReloads) {
  std::vector<std::string> store;
  History().onLoaded.AddListener(
      [&] { store.push_back("loaded " + std::to_string(History().AllChatHistroy.size())); });
  History().onFileNamed.AddListener([&](const Conversation& c, const std::string& path) {
    EXPECT_EQ(c, Engine().messages);
    EXPECT_EQ(path, History().sessionFilePath);
    store.push_back("named " + std::to_string(StoredConversation(path)->size()) + " listed " +
                    std::to_string(History().AllChatHistroy.size()));
  });
  const std::string sessions = History().sessionFolderPath;
  fs::rename(sessions, sessions + ".away");
  std::ofstream(sessions) << "not a folder";
  Send("Unsaved");
  EXPECT_EQ(store, (std::vector<std::string>{"loaded 0"}));
  EXPECT_TRUE(History().sessionFilePath.empty());
  Answer({"Held"});
  fs::remove(sessions);
  fs::rename(sessions + ".away", sessions);
  store.clear();

  Send("Saved now");
  EXPECT_EQ(store, (std::vector<std::string>{"named 4 listed 0", "loaded 1"}));
  Answer({"Yes"});
  EXPECT_EQ(store, (std::vector<std::string>{"named 4 listed 0", "loaded 1", "loaded 1"}));
  EXPECT_EQ(StoredConversation(History().sessionFilePath)->size(), 5u);
}

// An answer that reads exactly like the question it answers is still appended and stored as
// the answer, and is the conversation's first answer.
TEST_F(BareEngine, AnswerThatRepeatsTheQuestionIsStillTheAnswer) {
  Send("Echo");
  TakeJournal();
  Answer({"Echo"});
  EXPECT_EQ(Roles(), (std::vector<std::string>{"system", "user", "assistant"}));
  EXPECT_EQ(TakeJournal().at(2), "complete Echo first size=3 stored=2");
  EXPECT_EQ(Stored(), "3");
}

// Every third completed answer asks for a store review.
struct ReviewCase {
  const char* name;
  int storedCount;
  int reviews;
};

class EngineReview : public BareEngine, public ::testing::WithParamInterface<ReviewCase> {};

TEST_P(EngineReview, EveryThirdAnswerAsksForAReview) {
  prefs.SetInt("questionCount", GetParam().storedCount);
  Send("one");
  Answer({"ok"});
  Step(2);
  EXPECT_EQ(prefs.GetInt("questionCount"), GetParam().storedCount + 1);
  EXPECT_EQ(reviews, GetParam().reviews);
}

INSTANTIATE_TEST_SUITE_P(Reviews, EngineReview,
                         ::testing::Values(ReviewCase{"ThirdAnswer", 2, 1},
                                           ReviewCase{"FourthAnswer", 3, 0},
                                           ReviewCase{"FirstAnswer", 0, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

// The persona's analytics event: the label's text after its first ':', up to a second one,
// without spaces; a label without ':' gives its text without its tags.
struct PersonaCase {
  const char* name;
  const char* label;
  const char* event;
};

class PersonaEvent : public ::testing::TestWithParam<PersonaCase> {};

TEST_P(PersonaEvent, IsNamedFromTheCurrentModelLabel) {
  EXPECT_EQ(StreamResponse::PersonaEventName(GetParam().label), GetParam().event);
}

INSTANTIATE_TEST_SUITE_P(
    Labels, PersonaEvent,
    ::testing::Values(PersonaCase{"TwoWords", "<c=Title>Model: Code Helper", "CodeHelper"},
                      PersonaCase{"ColonInTheName", "<c=Title>Model: A:B", "A"},
                      PersonaCase{"NoColon", "Plain Label", "PlainLabel"},
                      PersonaCase{"NoColonWithTags", "<c=Title>Code Helper</c>", "CodeHelper"},
                      PersonaCase{"Empty", "", ""}),
    [](const auto& info) { return std::string(info.param.name); });

// Read-aloud follows the answer through the speech output: a long answer's first chunk half a
// second after its eighth piece arrives, less its last word until it is complete; a short
// answer whole once complete.
TEST_F(BareEngine, ReadingFollowsTheAnswerThroughTheSpeechOutput) {
  bool readAloud = true;
  Engine().readAloudOn = [&readAloud] { return readAloud; };
  auto& speech = *Engine().speech;
  Send("Read it");
  service->Write("one two three four five six seven eight");
  Step();
  Step(20);  // a third of a second
  EXPECT_TRUE(speech.readedSentences.empty());
  Step(15);
  ASSERT_EQ(speech.readedSentences.size(), 1u);
  EXPECT_EQ(speech.readedSentences[0], "one two three four five six seven");
  service->Finish();
  Step(5);
  std::string all;
  for (auto& text : speech.readedSentences) all += text;
  EXPECT_EQ(all, "one two three four five six seven eight");

  Send("Short");
  service->Write("just three words");
  Step(60);
  EXPECT_TRUE(speech.readedSentences.empty()) << "the reading was reset and waits";
  service->Finish();
  Step(2);
  EXPECT_EQ(speech.readedSentences, (std::vector<std::string>{"just three words"}));

  readAloud = false;
  Send("Quiet");
  Answer({"one two three four five six seven eight nine"});
  Step(60);
  EXPECT_TRUE(speech.readedSentences.empty());
}

}  // namespace
