// The chat screen's thread: the live conversation's earlier turns above the current question
// and answer, each message with its own Copy (and Edit for a question), the line under an
// answer, the way back to the latest, and what the console reaches of them.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "AppFixture.h"
#include "app/chat/StreamResponse.h"
#include "app/chat/UIManager.h"
#include "app/history/ConversationView.h"
#include "app/history/HistoryManager.h"
#include "app/history/HistoryMessageList.h"
#include "engine/widgets/Button.h"
#include "engine/widgets/RichTextLabel.h"
#include "platform/json/ConversationJson.h"

namespace {

namespace fs = std::filesystem;

class ThreadApp : public AppFixture {
 protected:
  void SetUp() override {
    AppFixture::SetUp();
    ConnectClient();
    Run("wait 5");
    // Every question is answered "Answer to " and the question; `slowMs` paces the pieces.
    standIn.Endpoint().SetResponder([this](const server::ChatCall& call) {
      server::ChatReply reply;
      for (auto it = call.messages.rbegin(); it != call.messages.rend(); ++it)
        if (it->Role == "user") {
          reply.text = "Answer to " + it->Content.value_or("");
          break;
        }
      if (slowMs > 0) {
        reply.text += std::string(400, '.');
        reply.chunkCount = 80;
        reply.delay = std::chrono::milliseconds(slowMs);
      }
      return reply;
    });
  }

  StreamResponse& Engine() { return *StreamResponse::Instance(); }
  UIManager& Ui() { return *UIManager::Instance(); }
  bool SendReady() { return Ui().sendMessageButton->interactable; }

  void Ask(const std::string& question) {
    Run("set inputText " + question + "\nclick sendMessageButton\n");
    ASSERT_TRUE(RunUntil([&] { return SendReady(); }));
    Run("frames 2\n");
  }

  // The thread's bubbles: template name and text, in order.
  std::vector<std::string> Thread() {
    std::vector<std::string> shown;
    for (auto& child : Ui().ThreadParent->Children()) {
      if (child->IsPendingDestroy()) continue;
      auto* label = child->Child(1)->GetComponent<engine::RichTextLabel>();
      shown.push_back(child->name + ": " + (label ? label->Text() : "?"));
    }
    return shown;
  }
  engine::SceneObject& Bubble(size_t i) {
    std::vector<engine::SceneObject*> live;
    for (auto& child : Ui().ThreadParent->Children())
      if (!child->IsPendingDestroy()) live.push_back(child.get());
    return *live.at(i);
  }
  engine::Button& BubbleButton(size_t i, const char* name) {
    auto* row = Bubble(i).FindChild("MessageActions");
    return *row->FindChild(name)->GetComponent<engine::Button>();
  }
  std::vector<ChatMessage> Stored() {
    std::ifstream in(HistoryManager::Instance()->sessionFilePath, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return platform::DecodeConversation(bytes.str()).value_or(std::vector<ChatMessage>{});
  }

  int slowMs = 0;
};

// Three questions in a row: the first two turns stand in the thread, one bubble a message in
// the conversation view's style, and the third is the current question and answer.
TEST_F(ThreadApp, EarlierTurnsStandAboveTheCurrentOne) {
  Ask("One");
  EXPECT_TRUE(Thread().empty());
  Ask("Two");
  Ask("Three");
  EXPECT_EQ(Thread(), (std::vector<std::string>{
                          "UserBubble(Clone): One",
                          "AssistantBubble(Clone): Answer to One",
                          "UserBubble(Clone): Two",
                          "AssistantBubble(Clone): Answer to Two",
                      }));
  EXPECT_EQ(Run("text questionText\ntext responseText\n"), "Three\nAnswer to Three\n");
  EXPECT_EQ(Run("thread\n"),
            "1\tuser\tOne\n"
            "2\tassistant\tAnswer to One\t" +
                ui::ConversationView::AnswerInfoText((*Engine().messages)[2]) +
                "\n3\tuser\tTwo\n"
                "4\tassistant\tAnswer to Two\t" +
                ui::ConversationView::AnswerInfoText((*Engine().messages)[4]) +
                "\n5\tuser\tThree\n"
                "6\tassistant\tAnswer to Three\t" +
                ui::ConversationView::AnswerInfoText((*Engine().messages)[6]) + "\n\n");
  // A new chat empties the thread.
  Run("click OnClickNewChat\nframes 2\n");
  EXPECT_TRUE(Thread().empty());
  EXPECT_EQ(Run("thread\n"), "\n");
}

// Under an answer from a server that counts tokens: the model, the time, the duration, the
// tokens and tokens per second, in the thread, under the current answer and in the file.
TEST_F(ThreadApp, AnswersSayHowTheyWereWritten) {
  Ask("One");
  Ask("Two");
  const ChatMessage& answer = (*Engine().messages)[2];
  EXPECT_EQ(answer.Model, "test-model");
  ASSERT_TRUE(answer.Time);
  EXPECT_EQ(answer.Time->size(), 19u);
  ASSERT_TRUE(answer.Duration);
  EXPECT_GT(*answer.Duration, 0);
  ASSERT_TRUE(answer.CompletionTokens);
  EXPECT_GT(*answer.CompletionTokens, 0);
  EXPECT_GT(answer.PromptTokens.value_or(0), 0);
  const std::string line = ui::ConversationView::AnswerInfoText(answer);
  EXPECT_EQ(line.rfind("test-model \u00B7 " + answer.Time->substr(11, 5) + " \u00B7 ", 0), 0u)
      << line;
  EXPECT_NE(line.find(std::to_string(*answer.CompletionTokens) + " tokens"), std::string::npos);
  EXPECT_NE(line.find("tokens/s"), std::string::npos);
  auto* info = Bubble(1).FindChild("MessageActions")->FindChild("AnswerInfo");
  EXPECT_EQ(info->GetComponent<engine::RichTextLabel>()->Text(), line);
  EXPECT_EQ(Run("active answerInfoText\ntext answerInfoText\n"),
            "1\n" + ui::ConversationView::AnswerInfoText(Engine().messages->back()) + "\n");
  const std::vector<ChatMessage> stored = Stored();
  ASSERT_EQ(stored.size(), 5u);
  EXPECT_EQ(stored[2].CompletionTokens, answer.CompletionTokens);
  EXPECT_EQ(stored[2].Model, "test-model");
}

struct InfoCase {
  const char* name;
  ChatMessage message;
  std::string line;
};
void PrintTo(const InfoCase& c, std::ostream* os) { *os << c.name; }

ChatMessage Noted(std::optional<double> duration, std::optional<std::int64_t> tokens) {
  ChatMessage m{"assistant", "a"};
  m.Model = "gpt-x";
  m.Time = "2027-01-01T09:05:59";
  m.Duration = duration;
  m.CompletionTokens = tokens;
  return m;
}

class AnswerInfoLine : public testing::TestWithParam<InfoCase> {};

TEST_P(AnswerInfoLine, SaysWhatIsKnown) {
  EXPECT_EQ(ui::ConversationView::AnswerInfoText(GetParam().message), GetParam().line);
}

INSTANTIATE_TEST_SUITE_P(
    Notes, AnswerInfoLine,
    testing::Values(InfoCase{"Everything", Noted(2.5, 40),
                             "gpt-x \u00B7 09:05 \u00B7 2.5 s \u00B7 40 tokens \u00B7 16 tokens/s"},
                    InfoCase{"NoUsageShowsTheTime", Noted(12.25, std::nullopt),
                             "gpt-x \u00B7 09:05 \u00B7 12 s"},
                    InfoCase{"NoDurationNoRate", Noted(std::nullopt, 7),
                             "gpt-x \u00B7 09:05 \u00B7 7 tokens"},
                    InfoCase{"InstantAnswerNoRate", Noted(0, 7),
                             "gpt-x \u00B7 09:05 \u00B7 0.0 s \u00B7 7 tokens"},
                    InfoCase{"OlderFileHasNone", ChatMessage{"assistant", "a"}, ""}),
    [](const testing::TestParamInfo<InfoCase>& info) { return info.param.name; });

// Edit of the first question: it is replaced, the turns after it go, the question is asked
// again, and the file never holds the half-edited conversation.
TEST_F(ThreadApp, EditingAQuestionReplacesItAndDropsTheTurnsAfterIt) {
  Ask("One");
  Ask("Two");
  Ask("Three");
  const std::string path = HistoryManager::Instance()->sessionFilePath;
  // Through the bubble: Edit puts the question in the field; sending replaces it.
  BubbleButton(0, "OnClickEditMessage").Tap();
  EXPECT_EQ(Run("text inputText\nactive editNotice\n"), "One\n1\n");
  slowMs = 20;
  Run("set inputText First, again\nclick sendMessageButton\nframes 1\n");
  // Sent: the file holds the edited question alone, the later turns are gone.
  std::vector<ChatMessage> stored = Stored();
  ASSERT_EQ(stored.size(), 2u);
  EXPECT_EQ(stored[1], (ChatMessage{"user", "First, again"}));
  ASSERT_TRUE(RunUntil([&] { return SendReady(); }, 20));
  slowMs = 0;
  Run("frames 2\n");
  EXPECT_EQ(HistoryManager::Instance()->sessionFilePath, path) << "the same conversation file";
  stored = Stored();
  ASSERT_EQ(stored.size(), 3u);
  EXPECT_EQ(stored[2].Content->rfind("Answer to First, again", 0), 0u);
  EXPECT_TRUE(Thread().empty());
  EXPECT_EQ(Run("text questionText\nactive editNotice\n"), "First, again\n0\n");

  // Through the console: question 3 of four messages.
  Ask("Second");
  EXPECT_EQ(Run("edit 3 Second, edited\n"), "");
  ASSERT_TRUE(RunUntil([&] { return SendReady(); }));
  Run("frames 2\n");
  stored = Stored();
  ASSERT_EQ(stored.size(), 5u);
  EXPECT_EQ(stored[3], (ChatMessage{"user", "Second, edited"}));
  EXPECT_EQ(stored[4], (ChatMessage{"assistant", "Answer to Second, edited"}));
  EXPECT_EQ(Thread().size(), 2u);
}

struct RefusedEdit {
  const char* name;
  std::string command;
};
void PrintTo(const RefusedEdit& c, std::ostream* os) { *os << c.name; }

class ThreadEditRefused : public ThreadApp, public testing::WithParamInterface<RefusedEdit> {};

// An answer, a message that is not there and a question without text are not edited; the
// conversation and its file stay as they are.
TEST_P(ThreadEditRefused, LeavesTheConversationAsItIs) {
  Ask("One");
  const std::vector<ChatMessage> before = Stored();
  EXPECT_EQ(Run(GetParam().command + "\n").rfind("error: ", 0), 0u);
  Run("frames 2\n");
  EXPECT_EQ(Stored(), before);
  EXPECT_EQ(Engine().messages->size(), 3u);
  EXPECT_TRUE(SendReady());
}

INSTANTIATE_TEST_SUITE_P(Cases, ThreadEditRefused,
                         testing::Values(RefusedEdit{"AnAnswer", "edit 2 Changed"},
                                         RefusedEdit{"NoSuchMessage", "edit 9 Changed"},
                                         RefusedEdit{"NumberZero", "edit 0 Changed"},
                                         RefusedEdit{"NotANumber", "edit one Changed"}),
                         [](const testing::TestParamInfo<RefusedEdit>& info) {
                           return std::string(info.param.name);
                         });

// While an answer streams nothing is edited, by the bubble or the console.
TEST_F(ThreadApp, NoEditWhileAnAnswerStreams) {
  Ask("One");
  slowMs = 20;
  Run("set inputText Two\nclick sendMessageButton\nframes 3\n");
  ASSERT_TRUE(Engine().RequestRunning());
  EXPECT_EQ(Run("edit 1 Changed\n").rfind("error: ", 0), 0u);
  BubbleButton(0, "OnClickEditMessage").Tap();
  EXPECT_EQ(Run("active editNotice\n"), "0\n");
  Run("click OnClickStop\n");
  EXPECT_EQ((*Engine().messages)[1].Content, "One");
}

// Copy gives the message's Markdown as written, for an answer and for a question, from the
// bubble and from the console.
TEST_F(ThreadApp, CopyGivesTheMessageAsWritten) {
  Ask("**Bold** question");
  Ask("Next");
  BubbleButton(1, "OnClickCopyMessage").Tap();
  EXPECT_EQ(Run("clipboard\n"), "Answer to **Bold** question\n");
  BubbleButton(0, "OnClickCopyMessage").Tap();
  EXPECT_EQ(Run("clipboard\n"), "**Bold** question\n");
  EXPECT_EQ(Run("copy 4\nclipboard\n"), "Answer to Next\n");
  EXPECT_EQ(Run("copy 5\n").rfind("error: ", 0), 0u);
}

// A conversation opened from the history continues in the conversation view, bubble for
// bubble as the thread shows it; closed again, the thread shows the conversation that was live
// before, and a later one opened and closed leaves it so.
TEST_F(ThreadApp, ReopenedConversationContinuesAndTheThreadComesBack) {
  Ask("One");
  Ask("Two");
  Run("click OnClickNewChat\nframes 2\n");
  Ask("Other");
  Ask("Other two");
  // The older conversation is the second entry; opening it makes it the live one.
  auto* entry = Ui().HistoryParent->Child(1)->GetComponent<HistoryMessageList>();
  ASSERT_NE(entry, nullptr);
  entry->Click();
  Run("frames 3\n");
  EXPECT_EQ(Run("count HistoryMessageParent\n"), "4\n");
  Ask("Three");
  EXPECT_EQ(Run("count HistoryMessageParent\n"), "6\n");
  EXPECT_EQ(entry->messagesOnHistory->size(), 7u);
  Ui().OnClickCloseHistory();
  Run("frames 3\n");
  EXPECT_EQ(Thread(), (std::vector<std::string>{"UserBubble(Clone): Other",
                                                "AssistantBubble(Clone): Answer to Other"}));
  EXPECT_EQ(Run("text questionText\ntext responseText\n"), "Other two\nAnswer to Other two\n");
}

// Stop gives the keyboard back to the question field; scrolling up while the answer streams
// brings the way back to the latest, which follows the stream again; the cursor shows at the
// end of the growing answer only.
TEST_F(ThreadApp, StreamingAnswerHasACursorAndAWayBackToTheLatest) {
  Ask("One");
  Ask("Two");
  Ui().CategoriesPanel->SetActive(false);
  slowMs = 25;
  Run("set inputText Three\nclick sendMessageButton\n");
  ASSERT_TRUE(RunUntil([&] { return Ui().responseText->Text().size() > 40; }));
  EXPECT_EQ(Run("active streamingCursor\nactive OnClickScrollToLatest\n"), "1\n0\n");
  Ui().chatScroll->SetOffset(0);
  Ui().OnTextClicked();
  Run("frames 2\n");
  EXPECT_EQ(Run("active OnClickScrollToLatest\n"), "1\n");
  Run("click OnClickScrollToLatest\nframes 2\n");
  EXPECT_FALSE(Ui().userClickedtext);
  EXPECT_EQ(Run("active OnClickScrollToLatest\n"), "0\n");
  EXPECT_EQ(Ui().chatScrollBar->Value(), 0);
  Run("click OnClickStop\nframes 1\n");
  EXPECT_EQ(host->runtime().focusRequest.Get(), &Ui().inputText->gameObject());
  Run("frames 1\n");
  EXPECT_EQ(Run("active streamingCursor\n"), "0\n");
}

}  // namespace
