#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "AppFixture.h"
#include "app/chat/StreamResponse.h"
#include "app/chat/UIManager.h"
#include "app/engagement/InAppReview.h"
#include "app/history/HistoryManager.h"
#include "app/history/HistoryMessageList.h"
#include "app/prompts/SuggestionButton.h"
#include "engine/input/InputRouter.h"
#include "engine/prefs/PreferenceStore.h"
#include "engine/widgets/Button.h"
#include "engine/widgets/LabelLayout.h"
#include "engine/widgets/ScrollView.h"
#include "platform/device/Device.h"

namespace {

using server::ChatReply;

class ChatSpine : public AppFixture {
 protected:
  void SetUp() override {
    // Has to come first: it creates the app, the console and the StreamResponse instance that
    // ConnectClient writes to. It also waits for the login, whose own client is then replaced by
    // the one with the 2 s timeout.
    AppFixture::SetUp();
    // The stall case needs a short idle timeout.
    ConnectClient();
    // The splash hands over and the start-up routine turns touch input on after their waits.
    Run("wait 5");
  }

  StreamResponse& Engine() { return *StreamResponse::Instance(); }
  UIManager& Ui() { return *UIManager::Instance(); }

  // Reduces the conversation to its order of speakers. A message without a role shows up as
  // "null", so it breaks a comparison instead of vanishing from it.
  std::vector<std::string> Roles() {
    std::vector<std::string> roles;
    for (auto& m : *Engine().messages) roles.push_back(m.Role.value_or("null"));
    return roles;
  }

  // Reads the log from disk at each call, so it sees what has been written so far. A file that
  // cannot be opened gives an empty string.
  std::string AnalyticsLog() {
    std::ifstream in(dataDir + "/analytics.log");
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
};

TEST_F(ChatSpine, StartUpShowsTheChatAfterLoginAndTurnsTouchOnAfterItsWaits) {
  EXPECT_EQ(Run("active eventSystem\nactive ChatPanel\nactive LoadingPanel\ntext poweredByGPT\n"),
            "1\n1\n0\n<c=Copy>Powered By ChatGPT\n");
  // A fresh scene: the chat panel waits for the login and 2.4 s; touch waits 3 s, the login,
  // then 1.25 s more.
  Run("frames 1");
  host->runtime().ReloadScene();
  Run("frames 1");
  double start = host->runtime().Time();
  double login = -1, chat = -1, touch = -1;
  ASSERT_TRUE(RunUntil(
      [&] {
        double t = host->runtime().Time() - start;
        if (login < 0 && PlayfabController::Instance()->isLoggedIn) login = t;
        if (chat < 0 && UIManager::Instance()->ChatPanel->ActiveSelf()) chat = t;
        if (touch < 0 && UIManager::Instance()->eventSystem->ActiveSelf()) touch = t;
        return touch >= 0;
      },
      20));
  EXPECT_GE(chat, 2.4 - 1e-6);
  EXPECT_GE(chat, login);
  EXPECT_GE(touch, std::max(3.0, login) + 1.25 - 1e-6);
}

TEST_F(ChatSpine, QuestionStreamsIntoTheAnswerLabelAndCompletes) {
  Reply("Hello there, how can I help you today?", 6, 30);
  Run("set inputText What is up?\nclick sendMessageButton\n");
  EXPECT_EQ(Run("interactable sendMessageButton\nactive RegeneradeCopyButtons\n"), "0\n0\n");
  // The answer grows: every partial text is a prefix of the final answer, and several differ.
  std::set<std::string> seen;
  ASSERT_TRUE(RunUntil([&] {
    seen.insert(Ui().responseText->Text());
    return SendReady();
  }));
  EXPECT_GE(seen.size(), 3u);
  for (auto& partial : seen)
    EXPECT_EQ(std::string("Hello there, how can I help you today?").rfind(partial, 0), 0u);

  EXPECT_EQ(Run("text responseText\nactive RegeneradeCopyButtons\ntext inputText\n"),
            "Hello there, how can I help you today?\n1\n\n");
  ASSERT_EQ(Roles(), (std::vector<std::string>{"system", "user", "assistant"}));
  EXPECT_EQ((*Engine().messages)[1].Content, "What is up?");

  auto calls = standIn.Endpoint().Calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].messages.size(), 2u);
  EXPECT_EQ(calls[0].temperature, 0.7);
  EXPECT_EQ(calls[0].authorization, "Bearer sk-test-secret");

  // The new history entry leads the list, titled with the question and subtitled with the answer.
  auto* entry = Ui().HistoryParent->Child(0);
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(entry->Child(0)->GetComponent<engine::RichTextLabel>()->Text(), "<c=Copy>What is up?");
  EXPECT_EQ(entry->Child(1)->GetComponent<engine::RichTextLabel>()->Text(),
            "Hello there, how can I help you today?");
  EXPECT_EQ(entry->GetComponent<HistoryMessageList>()->messagesOnHistory, Engine().messages);
  EXPECT_EQ(Run("pref questionCount\n"), "1\n");

  // A later question keeps the entry's title and subtitle.
  Reply("Second answer");
  Ask("And then?");
  EXPECT_EQ(Roles().size(), 5u);
  EXPECT_EQ(entry->Child(0)->GetComponent<engine::RichTextLabel>()->Text(), "<c=Copy>What is up?");
  EXPECT_EQ(entry->Child(1)->GetComponent<engine::RichTextLabel>()->Text(),
            "Hello there, how can I help you today?");
}

TEST_F(ChatSpine, RegenerateAsksTheLastQuestionAgainAtTheDefaultTemperature) {
  Engine().selectedTemperature = 0.2f;
  Reply("First");
  Ask("Why?");
  EXPECT_FLOAT_EQ(*standIn.Endpoint().Calls()[0].temperature, 0.2f);
  Reply("Second");
  Run("click RegenerateResponse\n");
  EXPECT_EQ(Run("interactable sendMessageButton\n"), "0\n");
  ASSERT_TRUE(RunUntil([&] { return SendReady(); }));
  auto calls = standIn.Endpoint().Calls();
  ASSERT_EQ(calls.size(), 2u);
  ASSERT_EQ(calls[1].messages.size(), 4u);
  EXPECT_EQ(calls[1].messages[3], (ChatMessage{"user", "Why?"}));
  EXPECT_EQ(calls[1].temperature, 0.7);
  EXPECT_EQ(Roles(),
            (std::vector<std::string>{"system", "user", "assistant", "user", "assistant"}));
  EXPECT_EQ(Run("text responseText\n"), "Second\n");
}

TEST_F(ChatSpine, EmptyQuestionSendsNothingButStillHidesTheImagePanel) {
  Ui().DallEPanel->SetActive(true);
  Ui().userClickedtext = true;
  // The input field is still empty here. The extra frames give a wrongly started request time to
  // show itself.
  Run("click sendMessageButton\nframes 2\n");
  EXPECT_EQ(Run("active DallEPanel\ninteractable sendMessageButton\n"), "0\n1\n");
  EXPECT_FALSE(Ui().userClickedtext);
  EXPECT_TRUE(Engine().messages->empty());
  EXPECT_EQ(standIn.Endpoint().CallCount(), 0u);
}

TEST_F(ChatSpine, KeyboardSubmitWhileStreamingIsIgnored) {
  Reply("a slow answer that takes a while", 8, 40);
  Run("set inputText First\nsubmit inputText\n");
  ASSERT_TRUE(RunUntil([&] { return standIn.Endpoint().CallCount() == 1; }));
  Run("set inputText Second\nsubmit inputText\n");
  // The edit's end writes the remembered text back: it was not cleared by the ignored submit.
  EXPECT_EQ(Run("text inputText\n"), "Second\n");
  ASSERT_TRUE(RunUntil([&] { return SendReady(); }));
  // Checked after the stream ended, so a second question that was merely queued would be counted
  // as well.
  EXPECT_EQ(standIn.Endpoint().CallCount(), 1u);
  EXPECT_EQ(Roles(), (std::vector<std::string>{"system", "user", "assistant"}));
}

TEST_F(ChatSpine, CopyPutsTheAnswerAsWrittenOnTheClipboardNotWhatTheLabelShows) {
  Reply("answer <b>as written</b>");
  Ask("q");
  // What the label holds for display (shaped, reordered, styled) never reaches the clipboard.
  Ui().responseText->SetText("<c=blue>shown<clear> differently");
  Run("click OnClickCopy\n");
  EXPECT_EQ(host->runtime().services.clipboard->GetText(), "answer <b>as written</b>");
  EXPECT_NE(AnalyticsLog().find("question_page_copy_clicked"), std::string::npos);
}

// The question holds 940 UTF-16 units, as its counter says, and the counter shows once the
// limit is near; a longer text (typed, pasted or set) is cut at the limit, so no longer
// question is ever sent.
TEST_F(ChatSpine, InputFieldHoldsItsLimitAndShowsTheCounterNearIt) {
  Run("set inputText a\xF0\x9F\x98\x80\n");  // one letter and one emoji
  EXPECT_EQ(Run("text CharCounter\nactive CharCounter\n"), "3/940\n0\n");
  Run("set inputText " + std::string(799, 'x') + "\n");
  EXPECT_EQ(Run("active CharCounter\n"), "0\n");
  Run("set inputText " + std::string(800, 'x') + "\n");
  EXPECT_EQ(Run("text CharCounter\nactive CharCounter\n"), "800/940\n1\n");
  Run("set inputText " + std::string(1320, 'x') + "\n");
  EXPECT_EQ(Ui().inputText->Text().size(), 940u);
  EXPECT_EQ(Run("text CharCounter\n"), "940/940\n");
  Run("click sendMessageButton\n");
  ASSERT_TRUE(RunUntil([&] { return SendReady(); }));
  EXPECT_EQ((*Engine().messages)[1].Content->size(), 940u);
}

TEST_F(ChatSpine, PersonaLabelNamesTheAnalyticsEvent) {
  struct Case {
    std::string label, event;
  };
  // The cases expect the style tag and the text before the first colon to go, a second colon to
  // end the name, and spaces to be dropped. A label without a colon is used whole.
  for (const Case& c : {Case{"<c=Title>Model: Code Helper", "CodeHelper"},
                        Case{"<c=Title>Model: A:B", "A"}, Case{"Plain Label", "PlainLabel"}}) {
    Ui().currentModelText->SetText(c.label);
    Reply("ok");
    Ask("hi");
    // The leading space and the line end make the match a whole last field, so "A" cannot be found
    // inside a longer name. The log grows over the rounds, which is why the three names differ.
    EXPECT_NE(AnalyticsLog().find(" " + c.event + "\n"), std::string::npos) << c.label;
  }
}

TEST_F(ChatSpine, EveryThirdAnswerAsksForAReview) {
  // Starts at 2 so that a single answer reaches 3 and asks for the review. The next answer makes 4
  // and must leave the review count at 1.
  host->runtime().services.prefs->SetInt("questionCount", 2);
  Reply("ok");
  Ask("one");
  EXPECT_EQ(Run("pref questionCount\n"), "3\n");
  EXPECT_EQ(Run("reviews\n"), "1\n");
  Ask("two");
  EXPECT_EQ(Run("pref questionCount\n"), "4\n");
  EXPECT_EQ(Run("reviews\n"), "1\n");
}

// Each failure leaves a usable screen, a short message, and nothing of it in the conversation.
struct FailureCase {
  // Becomes the suffix of the test's name, so it must be unique and made of letters, digits or
  // underscores.
  std::string name;
  ChatReply::Failure failure;
  // The HTTP status for Failure::Status; the other kinds pass 0.
  int status;
};

// Found by GoogleTest through the argument's type, so a failing case is reported by its name and
// not as raw bytes.
void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

class ChatFailure : public ChatSpine, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(ChatFailure, LeavesAUsableScreenAndRegenerateRetries) {
  ChatReply reply;
  reply.text = "partial answer words here";
  reply.chunkCount = 4;
  reply.failure = GetParam().failure;
  reply.status = GetParam().status;
  reply.failAfter = 2;
  standIn.Endpoint().SetReply(reply);
  // A failure also brings the send button back. The stall case depends on the client's 2 s idle
  // timeout, which ends well inside the 10 s that the wait allows.
  Ask("Will it fail?");
  // The message stands in its own place under what arrived of the answer, which stays.
  std::string shown = Ui().failureText->Text();
  EXPECT_NE(shown.find("Press Regenerate"), std::string::npos) << shown;
  EXPECT_EQ(shown.find("sk-test-secret"), std::string::npos);
  const std::string partial = Ui().responseText->Text();
  // Whatever arrived must be a beginning of the answer. An empty text passes, as when an error
  // status comes in place of a stream; only the cut stream is required to show some words.
  EXPECT_EQ(reply.text.rfind(partial, 0), 0u) << partial;
  if (GetParam().failure == ChatReply::Failure::CutStream) {
    EXPECT_FALSE(partial.empty());
  }
  EXPECT_EQ(
      Run("active failureNotice\nactive RegeneradeCopyButtons\ninteractable sendMessageButton\n"),
      "1\n1\n1\n");
  // The partial answer stays on the screen but is not stored, and a failed question does not raise
  // the question count.
  EXPECT_EQ(Roles(), (std::vector<std::string>{"system", "user"}));
  EXPECT_EQ(Run("pref questionCount\n"), "\n");

  // Regenerate sends the unanswered conversation again as it stands.
  Reply("Now it works");
  Run("click RegenerateResponse\n");
  ASSERT_TRUE(RunUntil([&] { return SendReady(); }));
  // Still two messages: the last one is an unanswered question, so regenerate does not append it
  // again as it does after a completed answer.
  EXPECT_EQ(standIn.Endpoint().Calls().back().messages.size(), 2u);
  EXPECT_EQ(Roles(), (std::vector<std::string>{"system", "user", "assistant"}));
  EXPECT_EQ(Run("text responseText\nactive failureNotice\n"), "Now it works\n0\n");
}

INSTANTIATE_TEST_SUITE_P(
    Failures, ChatFailure,
    ::testing::Values(FailureCase{"Unauthorized", ChatReply::Failure::Status, 401},
                      FailureCase{"RateLimited", ChatReply::Failure::Status, 429},
                      FailureCase{"ServerError", ChatReply::Failure::Status, 500},
                      FailureCase{"CutStream", ChatReply::Failure::CutStream, 0},
                      FailureCase{"MalformedLine", ChatReply::Failure::MalformedLine, 0},
                      FailureCase{"Stall", ChatReply::Failure::Stall, 0}),
    [](const auto& info) { return info.param.name; });

TEST_F(ChatSpine, SendWithoutAClientSaysSoAndKeepsTheButtonAlive) {
  // Drops the client made in SetUp, which leaves the engine with nothing to send through.
  Engine().openai.reset();
  Ask("Anyone there?");
  EXPECT_NE(Ui().failureText->Text().find("not connected"), std::string::npos);
  EXPECT_EQ(Run("interactable sendMessageButton\nactive RegeneradeCopyButtons\n"), "1\n1\n");
  // The question is kept although nothing was sent, which is what lets regenerate pick it up
  // later.
  EXPECT_EQ(Roles(), (std::vector<std::string>{"system", "user"}));
  // Once the client exists, regenerate gets the answer.
  ConnectClient();
  Reply("Here now");
  Run("click RegenerateResponse\n");
  ASSERT_TRUE(RunUntil([&] { return SendReady(); }));
  EXPECT_EQ(Roles(), (std::vector<std::string>{"system", "user", "assistant"}));
}

TEST_F(ChatSpine, RegenerateWithNothingAskedChangesNothing) {
  Run("click RegenerateResponse\nframes 3\n");
  EXPECT_EQ(Run("interactable sendMessageButton\n"), "1\n");
  EXPECT_TRUE(Engine().messages->empty());
  EXPECT_EQ(standIn.Endpoint().CallCount(), 0u);
}

TEST_F(ChatSpine, AnswerCompletingAfterTheConversationWasEmptiedIsNotStored) {
  Reply("streaming while the persona changes", 6, 30);
  Run("set inputText hi\nclick sendMessageButton\n");
  // Waits for the first words, so the session file exists and the stream is still running when the
  // list is emptied.
  ASSERT_TRUE(RunUntil([&] { return !Ui().responseText->Text().empty(); }));
  const std::string file = HistoryManager::Instance()->sessionFilePath;
  ASSERT_FALSE(file.empty());
  // Reopens the file on each call, so the two uses compare its bytes before and after the answer
  // completes.
  auto stored = [&] {
    std::ifstream in(file);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
  };
  const std::string before = stored();
  ASSERT_NE(before.find("\"hi\""), std::string::npos) << before;
  // Empties the list in place: the engine still points at the same object, now without the
  // question being answered.
  Engine().messages->clear();
  ASSERT_TRUE(RunUntil([&] { return SendReady(); }));
  EXPECT_TRUE(Engine().messages->empty());
  EXPECT_EQ(Run("text responseText\n"), "streaming while the persona changes\n");
  // The file still holds the question alone: the answer went into no file.
  EXPECT_EQ(stored(), before);
  // Looks through all session files, since the late answer could also have ended up in a new one.
  for (const auto& entry : std::filesystem::directory_iterator(dataDir + "/ChatSessions")) {
    std::ifstream in(entry.path());
    std::stringstream bytes;
    bytes << in.rdbuf();
    EXPECT_EQ(bytes.str().find("persona changes"), std::string::npos) << entry.path();
  }
}

TEST_F(ChatSpine, SuggestionSendCarriesOnlyTheSystemMessage) {
  Engine().isSuggestion = true;
  Engine().selectedAIModel = "Write a poem.";
  SuggestionButton::lastClickedSuggestion = "A poem about the sea";
  Reply("Waves");
  // The typed text is blank: in suggestion mode the prompt travels in the system message, and the
  // entry's title comes from the clicked suggestion.
  Ask(" ");
  auto calls = standIn.Endpoint().Calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].messages, (std::vector<ChatMessage>{{"system", "Write a poem."}}));
  EXPECT_EQ(Roles(), (std::vector<std::string>{"system", "assistant"}));
  // The mode holds for one send; left on, the next typed question would be handled as a
  // suggestion.
  EXPECT_FALSE(Engine().isSuggestion);
  auto* entry = Ui().HistoryParent->Child(0);
  EXPECT_EQ(entry->Child(0)->GetComponent<engine::RichTextLabel>()->Text(),
            "<c=Copy>A poem about the sea");
  EXPECT_EQ(entry->Child(1)->GetComponent<engine::RichTextLabel>()->Text(), "Waves");
}

// Stop ends a stream that would never end by itself: the partial answer stays on screen, is
// the stored answer, and the send button is back in the Stop control's place.
TEST_F(ChatSpine, StopKeepsAndStoresThePartialAnswer) {
  EXPECT_EQ(Run("active OnClickStop\n"), "0\n");
  // Replacing zero characters inserts the word, giving 408 characters in 400 chunks, about one
  // character each, so the stream is far from its end when Stop is clicked.
  Reply(std::string(400, 'w').replace(0, 0, "Endless "), 400, 30);
  Run("set inputText Go on forever\nclick sendMessageButton\n");
  EXPECT_EQ(Run("active OnClickStop\nactive sendMessageButton\n"), "1\n0\n");
  // "Endless " has 8 characters, so more than 12 means that at least five of the w's have arrived.
  ASSERT_TRUE(RunUntil([&] { return Ui().responseText->Text().size() > 12; }));
  EXPECT_EQ(Run("click OnClickStop\n"), "");
  const std::string partial = Ui().responseText->Text();
  EXPECT_EQ(Run("active OnClickStop\nactive sendMessageButton\ninteractable sendMessageButton\n"
                "active RegeneradeCopyButtons\n"),
            "0\n1\n1\n1\n");
  ASSERT_EQ(Roles(), (std::vector<std::string>{"system", "user", "assistant"}));
  EXPECT_EQ(Engine().messages->back().Content, partial);
  // Nothing of the cancelled stream arrives later.
  Run("wait 1");
  EXPECT_EQ(Ui().responseText->Text(), partial);
  EXPECT_EQ(Roles().size(), 3u);
  // The request itself must be gone, not just its output ignored.
  EXPECT_EQ(Engine().openai->Running(), 0);

  std::ifstream file(HistoryManager::Instance()->sessionFilePath);
  std::stringstream stored;
  stored << file.rdbuf();
  // The closing quote directly after the partial text proves that nothing more was stored. The
  // search works on raw JSON because this text has no characters that need escaping.
  EXPECT_NE(stored.str().find(R"("Role":"assistant","Content":")" + partial + "\""),
            std::string::npos)
      << stored.str();

  // The next question streams as usual.
  Reply("fine");
  Ask("Shorter please");
  EXPECT_EQ(Run("text responseText\n"), "fine\n");
}

TEST_F(ChatSpine, StopBeforeTheFirstWordLeavesTheQuestionForRegenerate) {
  Reply("late", 2, 500);
  // Send and Stop go in one Run while the reply is held back by 500 ms, so Stop comes before any
  // text.
  Run("set inputText Anyone?\nclick sendMessageButton\nclick OnClickStop\n");
  EXPECT_EQ(Run("interactable sendMessageButton\nactive RegeneradeCopyButtons\n"), "1\n1\n");
  EXPECT_EQ(Roles(), (std::vector<std::string>{"system", "user"}));
  Reply("here");
  Run("click RegenerateResponse\n");
  ASSERT_TRUE(RunUntil([&] { return SendReady(); }));
  EXPECT_EQ(Roles(), (std::vector<std::string>{"system", "user", "assistant"}));
}

// After a failure the conversation holds the question once: asking the same again retries
// it, and regenerate sends it as it stands. A different question is a second question.
TEST_F(ChatSpine, NoDuplicateQuestionAfterAFailure) {
  ChatReply failing;
  failing.failure = ChatReply::Failure::Status;
  failing.status = 500;
  standIn.Endpoint().SetReply(failing);
  Ask("Same again?");
  Ask("Same again?");
  EXPECT_EQ(Roles(), (std::vector<std::string>{"system", "user"}));
  Run("click RegenerateResponse\n");
  ASSERT_TRUE(RunUntil([&] { return SendReady(); }));
  EXPECT_EQ(Roles(), (std::vector<std::string>{"system", "user"}));
  // Three failed attempts have been made by now, and the last request still holds the system
  // message and one question.
  EXPECT_EQ(standIn.Endpoint().Calls().back().messages.size(), 2u);

  Reply("Answered");
  Ask("Same again?");
  EXPECT_EQ(Roles(), (std::vector<std::string>{"system", "user", "assistant"}));
  standIn.Endpoint().SetReply(failing);
  Ask("Another one");
  Reply("Fine");
  // The text differs from the unanswered question before it, so it is added, which gives the two
  // user messages in a row.
  Ask("A different one");
  EXPECT_EQ(Roles(),
            (std::vector<std::string>{"system", "user", "assistant", "user", "user", "assistant"}));
}

// Scrolling the answer by wheel or drag while it streams holds it where the user put it.
TEST_F(ChatSpine, WheelOrDragOnTheAnswerStopsTheAutomaticScroll) {
  engine::InputRouter input(host->runtime());
  engine::ScrollView* answer = Ui().chatScroll.Get();
  ASSERT_NE(answer, nullptr);
  // A point inside the answer card, which the suggestions cover until they are closed.
  Ui().CategoriesPanel->SetActive(false);
  engine::Vec2 point{375, 700};
  ASSERT_EQ(input.HitTest(point).scroll, answer);
  for (int gesture = 0; gesture < 2; ++gesture) {
    Reply(std::string(3000, 'x').replace(0, 1, "Long "), 60, 5);
    Run("set inputText Go\nclick sendMessageButton\n");
    ASSERT_TRUE(RunUntil([&] { return Ui().responseText->Text().size() > 100; }));
    EXPECT_FALSE(Ui().userClickedtext);
    if (gesture == 0) {
      input.Wheel(point, 1);
    } else {
      input.PointerDown(point);
      input.PointerMove({point.x, point.y + 40});
      input.PointerMove({point.x, point.y + 80});
      input.PointerUp({point.x, point.y + 80});
    }
    EXPECT_TRUE(Ui().userClickedtext) << gesture;
    ASSERT_TRUE(RunUntil([&] { return SendReady(); }));
  }
}

}  // namespace

namespace {

// New chat: the finished conversation keeps its entry and file, the next question starts a
// conversation of its own, and the screen is cleared. It waits while an answer streams.
TEST_F(ChatSpine, NewChatStartsAFreshConversationAndKeepsTheFinishedOne) {
  Reply("First answer");
  Ask("First question");
  EXPECT_EQ(Run("text questionText\n"), "First question\n");
  const std::string firstFile = HistoryManager::Instance()->sessionFilePath;
  auto* firstEntry = Ui().HistoryParent->Child(0)->GetComponent<HistoryMessageList>();

  Run("click OnClickNewChat\n");
  EXPECT_TRUE(Engine().messages->empty());
  EXPECT_EQ(Run("text responseText\ntext questionText\nactive RegeneradeCopyButtons\n"), "\n\n0\n");
  EXPECT_EQ(HistoryManager::Instance()->sessionFilePath, "");
  EXPECT_EQ(HistoryManager::Instance()->PrevsessionFilePath, "");
  // New chat must give the engine another list. Clearing the shared one would empty the finished
  // conversation's entry too.
  ASSERT_EQ(firstEntry->messagesOnHistory->size(), 3u);

  Reply("Second answer", 6, 40);
  Run("set inputText Second question\nclick sendMessageButton\nframes 2\n");
  EXPECT_EQ(Run("interactable OnClickNewChat\n"), "0\n");
  Run("click OnClickNewChat\n");  // ignored while streaming
  ASSERT_TRUE(RunUntil([&] { return SendReady(); }));
  EXPECT_EQ(Run("frames 1\ninteractable OnClickNewChat\ntext questionText\n"),
            "1\nSecond question\n");
  // Three messages, not six: the second question started with a list of its own.
  EXPECT_EQ(Roles(), (std::vector<std::string>{"system", "user", "assistant"}));
  EXPECT_NE(HistoryManager::Instance()->sessionFilePath, firstFile);
  EXPECT_EQ(firstEntry->messagesOnHistory->size(), 3u);
  EXPECT_EQ((*firstEntry->messagesOnHistory)[1].Content, "First question");
}

// From an opened stored conversation, New chat leaves that conversation as it was.
TEST_F(ChatSpine, NewChatFromTheConversationViewKeepsTheOpenedConversation) {
  Reply("Answer");
  Ask("Stored question");
  Run("click OnClickNewChat\nframes 1\n");
  Ask("Another");
  // New entries go to the front, so the older conversation is now at index 1.
  auto* opened = Ui().HistoryParent->Child(1)->GetComponent<HistoryMessageList>();
  opened->Click();
  Run("frames 2\n");
  EXPECT_EQ(Run("active chatHistoryPanel\n"), "1\n");
  Run("click OnClickNewChat\nframes 2\n");
  EXPECT_EQ(Run("active chatHistoryPanel\n"), "0\n");
  ASSERT_EQ(opened->messagesOnHistory->size(), 3u);
  EXPECT_EQ((*opened->messagesOnHistory)[1].Content, "Stored question");
  EXPECT_TRUE(Engine().messages->empty());
}

// In the open conversation view the answer grows in a bubble of its own, which the stored
// answer's bubble replaces when it completes.
TEST_F(ChatSpine, AnswerGrowsAsABubbleInTheOpenConversationView) {
  Reply("Stored answer");
  Ask("Stored question");
  Ui().HistoryParent->Child(0)->GetComponent<HistoryMessageList>()->Click();
  Run("frames 2\n");
  // The question and the answer have a bubble each; the system message has none.
  EXPECT_EQ(Run("count HistoryMessageParent\n"), "2\n");
  Reply("A long growing answer in many pieces", 8, 40);
  Run("set inputText Follow-up\nclick sendMessageButton\n");
  ASSERT_TRUE(RunUntil([&] {
    auto* parent = Ui().HistoryMessageParent.Get();
    // Two stored bubbles, the follow-up question and the growing answer make four. Fewer means the
    // view has not caught up yet.
    if (parent->Children().size() != 4) return false;
    auto* text = parent->Child(3)->Child(1)->GetComponent<engine::RichTextLabel>();
    // Accepts only a partial text, so the wait proves that growth was visible. Finding just the
    // finished answer would time out.
    return !text->Text().empty() && text->Text() != "A long growing answer in many pieces";
  }));
  ASSERT_TRUE(RunUntil([&] { return SendReady(); }));
  Run("frames 2\n");
  auto* parent = Ui().HistoryMessageParent.Get();
  // Still four: the stored answer's bubble took the place of the growing one and was not added
  // after it.
  ASSERT_EQ(parent->Children().size(), 4u);
  EXPECT_EQ(parent->Child(3)->Child(1)->GetComponent<engine::RichTextLabel>()->Text(),
            "A long growing answer in many pieces");
}

TEST_F(ChatSpine, CopyConfirmsForAMomentAndCopiesTheMarkdownSource) {
  Reply("**Bold** and `code`");
  Ask("Format it");
  Run("click OnClickCopy\n");
  EXPECT_EQ(Run("active copiedNotice\n"), "1\n");
  EXPECT_EQ(host->runtime().services.clipboard->GetText(), "**Bold** and `code`");
  Run("wait 2\n");
  EXPECT_EQ(Run("active copiedNotice\n"), "0\n");
}

// Needs no running app, because the check is a static function. The scheme is matched without
// regard to case, and an address without a host or with a space or line break is refused.
TEST(WebAddress, OnlyHttpAndHttpsOpen) {
  EXPECT_TRUE(UIManager::IsWebAddress("https://example.org/a?b=c"));
  EXPECT_TRUE(UIManager::IsWebAddress("HTTP://example.org"));
  EXPECT_FALSE(UIManager::IsWebAddress("javascript:alert(1)"));
  EXPECT_FALSE(UIManager::IsWebAddress("file:///etc/passwd"));
  EXPECT_FALSE(UIManager::IsWebAddress("https://"));
  EXPECT_FALSE(UIManager::IsWebAddress("https://a.org/x y"));
  EXPECT_FALSE(UIManager::IsWebAddress("https://a.org/\n--flag"));
}

// Escape closes what is on top, one at a time; Ctrl+N is New chat.
TEST_F(ChatSpine, EscapeClosesTheTopmostAndCtrlNStartsANewChat) {
  // Calls the runtime's key handler directly. Its result tells whether the key did something,
  // which is how the test notices that nothing is left to close.
  auto key = [&](engine::Key k, bool ctrl = false) {
    return host->runtime().keyHandler(k, engine::KeyModifiers{.shift = false, .ctrl = ctrl});
  };
  Reply("Answer");
  Ask("Question");
  Ui().HistoryParent->Child(0)->GetComponent<HistoryMessageList>()->Click();
  Run("click OnClickSetting\nframes 2\n");
  EXPECT_EQ(Run("active SettingPanel\nactive chatHistoryPanel\n"), "1\n1\n");
  EXPECT_TRUE(key(engine::Key::Escape));
  EXPECT_TRUE(key(engine::Key::Escape));  // the settings are on their way out: the view goes
  Run("wait 1\n");
  EXPECT_EQ(Run("active SettingPanel\nactive chatHistoryPanel\n"), "0\n0\n");
  EXPECT_FALSE(key(engine::Key::Escape));  // nothing left to close

  EXPECT_TRUE(key(engine::Key::New, true));
  EXPECT_TRUE(Engine().messages->empty());
  EXPECT_EQ(Run("text responseText\n"), "\n");
}

// A bubble whose rendered text needs more room than its sizing gives grows to hold it.
TEST_F(ChatSpine, BubbleGrowsToHoldItsRenderedText) {
  Reply(std::string(300, 'W'), 4);
  Ask("Wide letters");
  Ui().HistoryParent->Child(0)->GetComponent<HistoryMessageList>()->Click();
  Run("frames 3\n");
  auto* bubble = Ui().HistoryMessageParent->Child(1);
  ASSERT_NE(bubble, nullptr);
  auto* text = bubble->Child(1)->GetComponent<engine::RichTextLabel>();
  auto rendered = engine::RenderLabel(*text);
  ASSERT_TRUE(rendered);
  // Guards the premise: unless the rendered text is taller than 368, the growth checks below would
  // pass without any growth.
  EXPECT_GT(rendered->height, 432 - 64) << "the sizing alone would have been enough";
  EXPECT_GE(bubble->transform.sizeDelta.y, rendered->height);
  // The bubble's first child must grow along with the bubble, or the text would run past it.
  EXPECT_GE(bubble->Child(0)->transform.sizeDelta.y, rendered->height);
}

}  // namespace
