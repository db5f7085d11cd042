// The history list and the conversation view, driven through the console as a user would:
// a conversation's own file, the list after a restart, opening, continuing and closing, a seeded
// folder with short, foreign-encoded and broken files, and the bubble sizes.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <optional>
#include <random>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "AppFixture.h"
#include "app/chat/StreamResponse.h"
#include "app/chat/UIManager.h"
#include "app/history/HistoryManager.h"
#include "app/history/HistoryMessageList.h"
#include "app/history/MessageBoxScaler.h"
#include "engine/log/DebugLog.h"
#include "engine/text/Utf.h"
#include "platform/fs/AtomicFile.h"
#include "platform/json/ConversationJson.h"

namespace {

namespace fs = std::filesystem;

const std::string kSystem =
    "You are Tulvor, a friendly and helpful assistant. Answer in the language the user "
    "writes in.";

// The app with touch input on, plus what the history tests need to look at: the files in
// ChatSessions, the history entries and the conversation view.
class HistoryApp : public AppFixture {
 protected:
  void SetUp() override {
    AppFixture::SetUp();
    Run("wait 5");
  }

  void Restart() {
    AppFixture::Restart();
    Run("wait 5");
  }

  std::string SessionFolder() const { return dataDir + "/ChatSessions"; }

  // name -> bytes of every file in ChatSessions.
  std::map<std::string, std::string> Files() const {
    std::map<std::string, std::string> files;
    for (auto& entry : fs::directory_iterator(SessionFolder())) {
      std::string bytes;
      EXPECT_TRUE(platform::ReadWholeFile(entry.path().string(), bytes));
      files[entry.path().filename().string()] = bytes;
    }
    return files;
  }

  void Reply(const std::string& text) {
    server::ChatReply reply;
    reply.text = text;
    reply.chunkCount = 3;
    standIn.Endpoint().SetReply(reply);
  }

  // Types a question, taps send and waits for the answer to complete.
  void Ask(const std::string& question, const std::string& answer) {
    Reply(answer);
    EXPECT_EQ(Run("set inputText " + question + "\nclick sendMessageButton\n"), "");
    ASSERT_TRUE(RunUntil([] { return UIManager::Instance()->sendMessageButton->interactable; }));
    Run("frames 2");
  }

  UIManager& Ui() { return *UIManager::Instance(); }
  HistoryManager& History() { return *HistoryManager::Instance(); }
  engine::SceneObject& HistoryParent() { return *Ui().HistoryParent; }
  std::string EntryPath(int position) {
    return HistoryParent().Path() + "/#" + std::to_string(position);
  }
  HistoryMessageList& Entry(int position) {
    return *HistoryParent().Child(position)->GetComponent<HistoryMessageList>();
  }
  static std::string LabelText(engine::SceneObject& entry, int child) {
    return entry.Child(child)->GetComponent<engine::RichTextLabel>()->Text();
  }

  // Taps the entry at `position`; the view is built and the input area moved a frame later.
  void Open(int position) { EXPECT_EQ(Run("click " + EntryPath(position) + "\nframes 2\n"), ""); }
  void Close() { EXPECT_EQ(Run("click OnClickCloseHistory\nframes 2\n"), ""); }

  std::string ViewCount() { return Run("count HistoryMessageParent"); }
  // The names of the bubbles in the conversation view, in order.
  std::vector<std::string> Bubbles() {
    std::vector<std::string> names;
    for (auto& child : Ui().HistoryMessageParent->Children())
      if (!child->IsPendingDestroy()) names.push_back(child->name);
    return names;
  }
  std::string InputParent() { return Ui().inputText->gameObject().Parent()->name; }
};

TEST_F(HistoryApp, ConversationLivesInOneFileThroughRestartOpenContinueAndClose) {
  // The console's "\n" is a line break in the question.
  Ask("What is \"2+2\"?\\nShort, please.", "Dört — 4");
  auto files = Files();
  ASSERT_EQ(files.size(), 1u);
  const std::string stored = files.begin()->first;
  // The answer carries its notes after its text: the model, the time, the duration, and the
  // stand-in's token counts.
  const std::string prefix =
      "[{\"Role\":\"system\",\"Content\":\"" + kSystem +
      "\"},{\"Role\":\"user\",\"Content\":\"What is \\\"2+2\\\"?\\nShort, please.\"},"
      "{\"Role\":\"assistant\",\"Content\":\"Dört — 4\",\"Model\":\"test-model\",";
  EXPECT_EQ(files.begin()->second.substr(0, prefix.size()), prefix);
  EXPECT_TRUE(std::regex_search(
      files.begin()->second,
      std::regex(
          R"("Time":"[-0-9T:]{19}","Duration":[0-9.]+,"PromptTokens":[0-9]+,"CompletionTokens":[0-9]+\}\]$)")))
      << files.begin()->second;

  Restart();
  EXPECT_EQ(Run("count " + HistoryParent().Path()), "1\n");
  EXPECT_EQ(LabelText(*HistoryParent().Child(0), 0), "<c=Copy>What is \"2+2\"?\nShort, please.");
  EXPECT_EQ(LabelText(*HistoryParent().Child(0), 1), "Dört — 4");

  // A new conversation of this run, then the stored one opened over it.
  Ask("Live question", "Live answer");
  files = Files();
  ASSERT_EQ(files.size(), 2u);
  const std::string live =
      files.rbegin()->first == stored ? files.begin()->first : files.rbegin()->first;
  const std::string liveBytes = files[live];
  const Conversation liveConversation = StreamResponse::Instance()->messages;

  Open(1);
  EXPECT_EQ(Run("active chatHistoryPanel\n" + std::string("count HistoryMessageParent\n")),
            "1\n2\n");
  EXPECT_EQ(Bubbles(), (std::vector<std::string>{"UserBubble(Clone)", "AssistantBubble(Clone)"}));
  EXPECT_EQ(InputParent(), "chatHistoryPanel");
  EXPECT_EQ(Ui().inputText->gameObject().SiblingIndex(), 1);

  Ask("And 3+3?", "6");
  EXPECT_EQ(ViewCount(), "4\n");
  files = Files();
  ASSERT_EQ(files.size(), 2u);
  EXPECT_EQ(files[live], liveBytes);
  auto continued = platform::DecodeConversation(files[stored]);
  ASSERT_TRUE(continued);
  ASSERT_EQ(continued->size(), 5u);
  EXPECT_EQ((*continued)[3], (ChatMessage{"user", "And 3+3?"}));
  EXPECT_EQ((*continued)[4], (ChatMessage{"assistant", "6"}));

  Close();
  EXPECT_EQ(Run("active chatHistoryPanel"), "0\n");
  EXPECT_EQ(InputParent(), "ChatPanel");
  EXPECT_EQ(StreamResponse::Instance()->messages, liveConversation);
  Ask("Back to the live one", "Sure");
  files = Files();
  ASSERT_EQ(files.size(), 2u);
  EXPECT_EQ(platform::DecodeConversation(files[live])->size(), 5u);
  EXPECT_EQ(platform::DecodeConversation(files[stored])->size(), 5u);
}

TEST_F(HistoryApp, EntryOpensItsOwnFileWhenNewerFilesStandBeforeIt) {
  Ask("First conversation", "First answer");
  const std::string first = History().sessionFilePath;
  // A new conversation begins the way choosing a persona begins one: the entry keeps a copy and
  // the next save starts a new file.
  auto* engine = StreamResponse::Instance();
  if (auto* entry = engine->historyObj.Get())
    entry->GetComponent<HistoryMessageList>()->messagesOnHistory =
        CopyConversation(engine->messages);
  engine->messages->clear();
  History().sessionFilePath.clear();
  History().PrevsessionFilePath.clear();
  // A file from another run whose clock ran ahead: it sorts before both of this run's files.
  const std::string foreign = SessionFolder() + "/2099-01-01_00-00-00.json";
  const std::string foreignBytes =
      platform::EncodeConversation({{"system", "x"}, {"user", "y"}, {"assistant", "z"}});
  ASSERT_TRUE(platform::WriteFileAtomically(foreign, foreignBytes));
  Ask("Second conversation", "Second answer");
  const std::string second = History().sessionFilePath;
  ASSERT_NE(second, first);
  ASSERT_EQ(History().filepaths.size(), 3u);
  ASSERT_EQ(History().filepaths[1], second);  // where the list's position would point entry 1

  // The first conversation's entry is now second in the list.
  ASSERT_EQ(LabelText(*HistoryParent().Child(1), 0), "<c=Copy>First conversation");
  Open(1);
  EXPECT_EQ(History().sessionFilePath, first);
  const std::string secondBefore = Files()[fs::path(second).filename().string()];
  Ask("More on the first", "More");
  auto files = Files();
  EXPECT_EQ(platform::DecodeConversation(files[fs::path(first).filename().string()])->size(), 5u);
  EXPECT_EQ(files[fs::path(second).filename().string()], secondBefore);
  EXPECT_EQ(files["2099-01-01_00-00-00.json"], foreignBytes);
}

// Twelve stored conversations, newest first; `entry` is the position the file's entry takes in
// the list, -1 when it has none.
struct SeededFile {
  std::string name;
  std::string bytes;
  int entry;
  std::string title;
  std::string subtitle;
};

std::string Utf16LeWithBom(const std::string& utf8) {
  std::string out = "\xFF\xFE";
  for (char16_t unit : engine::ToUtf16(utf8)) {
    out += static_cast<char>(unit & 0xFF);
    out += static_cast<char>(unit >> 8);
  }
  return out;
}

std::string Exchange(const std::string& question, const std::string& answer) {
  return platform::EncodeConversation(
      {{"system", kSystem}, {"user", question}, {"assistant", answer}, {"user", "Thanks"}});
}

const std::vector<SeededFile>& SeededFiles() {
  static const std::vector<SeededFile> files = {
      {"2024-03-12_09-00-00.json", Exchange("Newest question", "Newest answer"), 0,
       "<c=Copy>Newest question", "Newest answer"},
      {"2024-03-11_09-00-00.json",
       platform::EncodeConversation({{"system", kSystem}, {"user", "Unanswered"}}), -1, "", ""},
      {"2024-03-10_09-00-00.json",
       Utf16LeWithBom(
           "[\n  {\"role\": \"system\", \"content\": \"s\"},\n  {\"ROLE\": \"user\", \"Content\": "
           "\"日本語で 😀\"},\n  {\"Role\": \"assistant\", \"Content\": \"はい\"}\n]\n"),
       1, "<c=Copy>日本語で 😀", "はい"},
      {"2024-03-09_09-00-00.json",
       "[{\"Role\":\"system\",\"Content\":\"s\"},{\"Role\":\"user\",\"Con", -1, "", ""},
      {"2024-03-08_09-00-00.json",
       platform::EncodeConversation(
           {{"system", "Suggest"}, {"assistant", "An opening answer"}, {"user", "Next"}}),
       2, "<c=Copy>An opening answer", "Next"},
      {"2024-03-07_09-00-00.json", platform::EncodeConversation({{"system", kSystem}}), -1, "", ""},
      {"2024-03-06_09-00-00.json", Exchange("Q6", "A6"), 3, "<c=Copy>Q6", "A6"},
      {"2024-03-05_09-00-00.json", Exchange("Q5", "A5"), 4, "<c=Copy>Q5", "A5"},
      {"2024-03-04_09-00-00.json", "[]", -1, "", ""},
      {"2024-03-03_09-00-00.json", Exchange("Q3", "A3"), 5, "<c=Copy>Q3", "A3"},
      {"2024-03-02_09-00-00.json", Exchange("Q2", "A2"), 6, "<c=Copy>Q2", "A2"},
      // The eleventh readable conversation: beyond the ten newest.
      {"2024-03-01_09-00-00.json", Exchange("Q1", "A1"), -1, "", ""},
  };
  return files;
}

class SeededHistory : public HistoryApp {
 protected:
  void SeedDataFolder() override {
    fs::create_directories(SessionFolder());
    for (const auto& file : SeededFiles())
      ASSERT_TRUE(platform::WriteFileAtomically(SessionFolder() + "/" + file.name, file.bytes));
  }
  // Lines logged from before the app starts.
  engine::DebugLog::Capture log;
};

TEST_F(SeededHistory, ListsTheTenNewestReadableAndLeavesTheBrokenFileAlone) {
  const auto& seeded = SeededFiles();
  EXPECT_EQ(History().AllChatHistroy.size(), 11u);
  EXPECT_EQ(Run("count " + HistoryParent().Path()), "7\n");
  for (const auto& file : seeded) {
    if (file.entry < 0) continue;
    SCOPED_TRACE(file.name);
    engine::SceneObject& entry = *HistoryParent().Child(file.entry);
    EXPECT_EQ(LabelText(entry, 0), file.title);
    EXPECT_EQ(LabelText(entry, 1), file.subtitle);
    EXPECT_EQ(Entry(file.entry).filePath, SessionFolder() + "/" + file.name);
  }
  // The decorations change places only for the conversation that opens with an answer.
  auto position = [&](int entry, int child) {
    return HistoryParent().Child(entry)->Child(child)->transform.anchoredPosition;
  };
  EXPECT_EQ(position(0, 2), position(3, 2));
  EXPECT_EQ(position(0, 3), position(3, 3));
  EXPECT_EQ(position(2, 2), position(0, 3));
  EXPECT_EQ(position(2, 3), position(0, 2));
  EXPECT_NE(position(0, 2), position(0, 3));

  const std::string broken = SessionFolder() + "/2024-03-09_09-00-00.json";
  size_t brokenLines = 0;
  for (const auto& message : log.Messages())
    brokenLines += message.find(broken) != std::string::npos;
  EXPECT_EQ(brokenLines, 1u);

  // The conversation that opens with an answer: its bubbles, then it is continued.
  Open(2);
  EXPECT_EQ(Bubbles(), (std::vector<std::string>{"AssistantBubble(Clone)", "UserBubble(Clone)"}));
  Ask("Continue", "Continued");
  // The UTF-16 one is opened and continued too; it is written back as UTF-8.
  Close();
  Open(1);
  EXPECT_EQ(ViewCount(), "2\n");
  Ask("もっと", "どうぞ");
  auto again = platform::DecodeConversation(Files()["2024-03-10_09-00-00.json"]);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->size(), 5u);
  EXPECT_EQ((*again)[1].Content, "日本語で 😀");

  auto files = Files();
  EXPECT_EQ(files.size(), seeded.size());
  EXPECT_EQ(files["2024-03-09_09-00-00.json"], seeded[3].bytes);
  brokenLines = 0;
  for (const auto& message : log.Messages())
    brokenLines += message.find(broken) != std::string::npos;
  EXPECT_EQ(brokenLines, 1u) << "reported once while it stays unchanged";
}

// A bubble made from the real template, sized for a message.
struct BubbleCase {
  std::string name;
  std::string message;
  int lines;
  float background;
  float text;
};
void PrintTo(const BubbleCase& c, std::ostream* os) { *os << c.name; }

class BubbleSize : public HistoryApp, public testing::WithParamInterface<BubbleCase> {};

TEST_P(BubbleSize, FollowsLengthInUtf16UnitsAndLineBreaks) {
  const BubbleCase& c = GetParam();
  engine::SceneObject& bubble =
      host->runtime().Instantiate(Ui().userBubbleTemplate, *Ui().HistoryMessageParent);
  auto* scaler = bubble.Child(0)->GetComponent<MessageBoxScaler>();
  ASSERT_NE(scaler, nullptr);
  EXPECT_EQ(scaler->CalculateLineCount(c.message), c.lines);
  // The template has the image and the text at one height; apart, step 7 shows.
  scaler->textRect->transform.anchoredPosition.y = 17;
  scaler->imageRect->transform.anchoredPosition = {5, -3};
  scaler->ScaleBackground(c.message);
  EXPECT_EQ(scaler->text->Text(), c.message);
  EXPECT_FLOAT_EQ(scaler->backgroundRect->transform.sizeDelta.y, c.background);
  EXPECT_FLOAT_EQ(scaler->textRect->transform.sizeDelta.y, c.text);
  EXPECT_FLOAT_EQ(scaler->parentRect->transform.sizeDelta.y, c.background);
  EXPECT_FLOAT_EQ(scaler->imageRect->transform.anchoredPosition.y, 17);
  EXPECT_FLOAT_EQ(scaler->imageRect->transform.anchoredPosition.x, 5);
}

std::string Repeat(const std::string& piece, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += piece;
  return out;
}

INSTANTIATE_TEST_SUITE_P(
    Messages, BubbleSize,
    testing::Values(
        BubbleCase{"Empty", "", 6, 240, 180},
        BubbleCase{"FiftyUnits", Repeat("x", 50), 6, 240, 222},
        BubbleCase{"HundredUnitsTwoLineBreaks", Repeat("a", 49) + "\n" + Repeat("b", 49) + "\n", 8,
                   324, 324},
        // 96 units of CJK (3 bytes each, 1 unit) and 2 emoji (4 bytes, 2 units each): 100 units.
        BubbleCase{"HundredUnitsOfCjkAndEmoji",
                   Repeat("日", 48) + "\n" + Repeat("本", 48) + "\n" + "😀", 8, 324, 324}),
    [](const auto& info) { return info.param.name; });

// A bubble sized for message after message, as a streaming answer's is, ends as one sized
// for the last message alone: also when the text changed on the label in between, or a
// message replaces the one before instead of going on from it.
struct BubbleStep {
  std::optional<std::string> setOnLabelFirst;
  std::string message;
};
struct GrowingBubbleCase {
  std::string name;
  std::vector<BubbleStep> steps;
};
void PrintTo(const GrowingBubbleCase& c, std::ostream* os) { *os << c.name; }

class GrowingBubble : public HistoryApp, public testing::WithParamInterface<GrowingBubbleCase> {
 protected:
  MessageBoxScaler& NewScaler() {
    engine::SceneObject& bubble =
        host->runtime().Instantiate(Ui().assistantBubbleTemplate, *Ui().HistoryMessageParent);
    return *bubble.Child(0)->GetComponent<MessageBoxScaler>();
  }
};

TEST_P(GrowingBubble, SizesAsABubbleMadeForEachMessage) {
  MessageBoxScaler& growing = NewScaler();
  for (const BubbleStep& step : GetParam().steps) {
    if (step.setOnLabelFirst) growing.text->SetText(*step.setOnLabelFirst);
    growing.ScaleBackground(step.message);
    MessageBoxScaler& fresh = NewScaler();
    fresh.ScaleBackground(step.message);
    EXPECT_EQ(growing.text->Text(), step.message);
    EXPECT_FLOAT_EQ(growing.backgroundRect->transform.sizeDelta.y,
                    fresh.backgroundRect->transform.sizeDelta.y)
        << step.message;
    EXPECT_FLOAT_EQ(growing.textRect->transform.sizeDelta.y, fresh.textRect->transform.sizeDelta.y)
        << step.message;
  }
}

const std::string kLong = Repeat("word ", 120);

INSTANTIATE_TEST_SUITE_P(
    Messages, GrowingBubble,
    testing::Values(GrowingBubbleCase{"GoesOnWithLineBreaksAndWideCharacters",
                                      {{{}, "Hello"},
                                       {{}, "Hello\nworld"},
                                       {{}, "Hello\nworld 😀" + kLong},
                                       {{}, "Hello\nworld 😀" + kLong},
                                       {{}, "Hello\nworld 😀" + kLong + "\n\n日本"}}},
                    GrowingBubbleCase{"ReplacedByAShorterOne", {{{}, kLong + "\n"}, {{}, "Bye"}}},
                    GrowingBubbleCase{"ReplacedByOneOfTheSameStart",
                                      {{{}, "abc\n" + kLong}, {{}, "abcd" + kLong + kLong}}},
                    // Six bytes each: three line feeds, then two characters without any.
                    GrowingBubbleCase{"TextChangedOnTheLabelInBetween",
                                      {{{}, "a\nb\nc\n"}, {"日本", "日本" + kLong}}},
                    GrowingBubbleCase{"CharacterSplitAcrossMessages",
                                      {{{}, "日本\xe8"}, {{}, "日本\xe8\xaa\x9e\n"}}}),
    [](const auto& info) { return info.param.name; });

// One stored conversation, and answers slow enough for the user to move about while they
// stream.
class StoredAndSlow : public HistoryApp {
 protected:
  static constexpr const char* kStoredName = "2024-01-01_00-00-00.json";
  void SeedDataFolder() override {
    fs::create_directories(SessionFolder());
    ASSERT_TRUE(platform::WriteFileAtomically(SessionFolder() + "/" + kStoredName,
                                              Exchange("Stored question", "Stored answer")));
  }
  // Every question is answered "Answer to " and the question, in four slow pieces.
  void SlowAnswers(int delayMs = 15) {
    standIn.Endpoint().SetResponder([delayMs](const server::ChatCall& call) {
      server::ChatReply reply;
      for (auto it = call.messages.rbegin(); it != call.messages.rend(); ++it)
        if (it->Role == "user") {
          reply.text = "Answer to " + it->Content.value_or("");
          break;
        }
      reply.chunkCount = 4;
      reply.delay = std::chrono::milliseconds(delayMs);
      return reply;
    });
  }
  // Runs `frames` frames with a little real time between them, so that answers stream.
  void Pace(int frames) {
    for (int i = 0; i < frames; ++i) {
      Run("frames 1");
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }
  bool Streaming() { return StreamResponse::Instance()->RequestRunning(); }
  void WaitForTheAnswer() {
    ASSERT_TRUE(RunUntil([&] { return !Streaming(); }));
    Run("frames 2");
  }
  // Whichever entry shows the stored conversation.
  int StoredEntry() {
    for (int i = 0; i < static_cast<int>(HistoryParent().ChildCount()); ++i)
      if (Entry(i).filePath == SessionFolder() + "/" + kStoredName) return i;
    return -1;
  }
  std::optional<ChatList> Stored() { return platform::DecodeConversation(Files()[kStoredName]); }
};

// An answer belongs to the conversation it was asked in, whatever is opened or closed while it
// streams: its list, its file and its entry.
TEST_F(StoredAndSlow, AnswerGoesWhereItWasAskedWhileTheUserMovesAbout) {
  SlowAnswers();
  // Asked in a new conversation; the stored one is opened while the answer streams.
  EXPECT_EQ(Run("set inputText Fresh\nclick sendMessageButton\n"), "");
  const Conversation fresh = StreamResponse::Instance()->messages;
  Pace(3);
  ASSERT_TRUE(Streaming());
  Open(StoredEntry());
  WaitForTheAnswer();
  EXPECT_EQ(Stored()->size(), 4u) << "the stored conversation got no answer of another";
  ASSERT_EQ(fresh->size(), 3u);
  EXPECT_EQ(fresh->back(), (ChatMessage{"assistant", "Answer to Fresh"}));
  EXPECT_EQ(StreamResponse::Instance()->messages->size(), 4u);
  EXPECT_EQ(Bubbles().size(), 3u) << "the open view shows the stored conversation only";
  const std::string freshFile = Entry(0).filePath;
  ASSERT_FALSE(freshFile.empty());
  EXPECT_EQ(platform::DecodeConversation(Files()[fs::path(freshFile).filename().string()]), *fresh);
  EXPECT_EQ(LabelText(*HistoryParent().Child(0), 1), "Answer to Fresh");

  // Asked in the stored conversation; the view is closed while the answer streams, back to
  // the fresh one.
  EXPECT_EQ(Run("set inputText Old\nclick sendMessageButton\n"), "");
  Pace(3);
  ASSERT_TRUE(Streaming());
  Close();
  WaitForTheAnswer();
  ASSERT_EQ(Stored()->size(), 6u);
  EXPECT_EQ(Stored()->back(), (ChatMessage{"assistant", "Answer to Old"}));
  EXPECT_EQ(*StreamResponse::Instance()->messages, *fresh);
  EXPECT_EQ(fresh->size(), 3u);
  EXPECT_EQ(Files().size(), 2u);

  // After a restart both are listed, each with its own answer.
  Restart();
  ASSERT_EQ(Run("count " + HistoryParent().Path()), "2\n");
  EXPECT_EQ(LabelText(*HistoryParent().Child(0), 1), "Answer to Fresh");
}

// Opening the stored conversation with an empty live one, asking there and closing the view
// mid-stream: the answer is stored with its question, not dropped.
TEST_F(StoredAndSlow, ClosingTheViewMidStreamWithNothingAskedBeforeKeepsTheAnswer) {
  SlowAnswers();
  Open(StoredEntry());
  EXPECT_EQ(Run("set inputText Keep me\nclick sendMessageButton\n"), "");
  Pace(3);
  ASSERT_TRUE(Streaming());
  Close();
  WaitForTheAnswer();
  ASSERT_EQ(Stored()->size(), 6u);
  EXPECT_EQ(Stored()->back(), (ChatMessage{"assistant", "Answer to Keep me"}));
  EXPECT_TRUE(StreamResponse::Instance()->messages->empty());
  EXPECT_EQ(Files().size(), 1u);
}

// Three stored conversations to move between.
class ThreeStoredAndSlow : public StoredAndSlow {
 protected:
  void SeedDataFolder() override {
    StoredAndSlow::SeedDataFolder();
    for (const char* name : {"2024-01-02_00-00-00.json", "2024-01-03_00-00-00.json"})
      ASSERT_TRUE(platform::WriteFileAtomically(SessionFolder() + "/" + name,
                                                Exchange(std::string("About ") + name, "Sure")));
  }
};

// Many random interleavings of opening, closing, asking and stopping: every answer ends up
// right after its own question, in its own file, and none is lost.
TEST_F(ThreeStoredAndSlow, RandomInterleavingsNeverCrossOrLoseAnswers) {
  SlowAnswers(30);
  std::mt19937 random(20261223);
  std::map<std::string, bool> asked;  // question -> stopped by the user
  int next = 0;
  int movesWhileStreaming = 0;
  for (int step = 0; step < 150; ++step) {
    const int action = std::uniform_int_distribution<int>(0, 5)(random);
    const int entries = static_cast<int>(HistoryParent().ChildCount());
    if (action <= 1 && entries > 0) {
      if (Streaming()) ++movesWhileStreaming;
      Open(std::uniform_int_distribution<int>(0, entries - 1)(random));
    } else if (action == 2) {
      if (Streaming()) ++movesWhileStreaming;
      Close();
    } else if (action == 3 && !Streaming()) {
      const std::string question = "Q" + std::to_string(next++);
      Run("set inputText " + question + "\nclick sendMessageButton\n");
      if (Streaming()) asked[question] = false;
    } else if (action == 4 && Streaming()) {
      const std::string last = "Q" + std::to_string(next - 1);
      Run("click OnClickStop\n");
      if (asked.count(last)) asked[last] = true;
    }
    Pace(std::uniform_int_distribution<int>(1, 8)(random));
  }
  WaitForTheAnswer();
  ASSERT_GE(asked.size(), 10u);
  EXPECT_GE(movesWhileStreaming, 5) << "the interleavings must really interleave";

  // Where each question and each answer is, over every stored file.
  std::map<std::string, int> questionCount;
  for (const auto& [name, bytes] : Files()) {
    auto conversation = platform::DecodeConversation(bytes);
    ASSERT_TRUE(conversation) << name;
    const ChatList& m = *conversation;
    for (size_t i = 0; i < m.size(); ++i) {
      const std::string content = m[i].Content.value_or("");
      if (m[i].Role == "user" && asked.count(content)) {
        ++questionCount[content];
        const bool answered = i + 1 < m.size() && m[i + 1].Role == "assistant";
        const std::string full = "Answer to " + content;
        if (!asked[content]) {
          ASSERT_TRUE(answered) << content << " lost its answer in " << name;
          EXPECT_EQ(m[i + 1].Content, full) << name;
        } else if (answered) {
          EXPECT_EQ(full.rfind(m[i + 1].Content.value_or("-"), 0), 0u) << name;
        }
      }
      if (m[i].Role == "assistant" && content.rfind("Answer to ", 0) == 0) {
        ASSERT_GT(i, 0u);
        const std::string question = m[i - 1].Content.value_or("");
        EXPECT_EQ(("Answer to " + question).rfind(content, 0), 0u)
            << "answer \"" << content << "\" follows \"" << question << "\" in " << name;
      }
    }
  }
  for (const auto& [question, stopped] : asked)
    EXPECT_EQ(questionCount[question], 1) << question << " is stored once, in one file";
}

// An entry of this run whose saves all failed owns no file: opening it never binds it to the
// file that happens to stand at its position, which is another conversation's.
TEST_F(StoredAndSlow, EntryWithoutAFileNeverTakesAnotherConversationsFile) {
  const std::string folder = SessionFolder();
  const std::string storedBefore = Files()[kStoredName];
  fs::rename(folder, folder + ".away");
  ASSERT_TRUE(platform::WriteFileAtomically(folder, "not a folder"));
  Ask("Unsaved", "Held in memory");
  EXPECT_EQ(Entry(0).filePath, "");
  // No placeholder below the entries when the listing fails.
  for (auto& child : HistoryParent().Children())
    EXPECT_EQ(child->name.find("HistoryEmpty"), std::string::npos);
  fs::remove(folder);
  fs::rename(folder + ".away", folder);
  History().LoadAllChatData();
  ASSERT_EQ(History().filepaths.size(), 1u);

  Open(0);
  EXPECT_EQ(History().sessionFilePath, "");
  Ask("Saved now", "Yes");
  auto files = Files();
  EXPECT_EQ(files[kStoredName], storedBefore);
  ASSERT_EQ(files.size(), 2u);
  EXPECT_FALSE(Entry(0).filePath.empty());
  EXPECT_NE(Entry(0).filePath, folder + "/" + kStoredName);
}

// A request that fails in the conversation view says so there, and regenerate asks again from
// the view, without a second copy of the question.
TEST_F(StoredAndSlow, FailureInTheViewIsShownThereWithRegenerate) {
  Open(StoredEntry());
  server::ChatReply failing;
  failing.failure = server::ChatReply::Failure::Status;
  failing.status = 500;
  standIn.Endpoint().SetReply(failing);
  EXPECT_EQ(Run("set inputText Fail here\nclick sendMessageButton\n"), "");
  ASSERT_TRUE(RunUntil([&] { return !Streaming(); }));
  Run("frames 2");
  ASSERT_EQ(Bubbles().back(), "FailureBubble(Clone)");
  auto& bubbles = *Ui().HistoryMessageParent;
  EXPECT_NE(LabelText(*bubbles.Child(bubbles.ChildCount() - 1), 1)
                .find("Couldn't get an answer (HTTP 500"),
            std::string::npos);
  EXPECT_EQ(Stored()->size(), 5u);

  Reply("Now it works");
  EXPECT_EQ(Run("click HistoryRegenerate\n"), "");
  WaitForTheAnswer();
  const std::vector<std::string> after = Bubbles();
  EXPECT_EQ(after.back(), "AssistantBubble(Clone)");
  EXPECT_EQ(std::count(after.begin(), after.end(), "FailureBubble(Clone)"), 0);
  ASSERT_EQ(Stored()->size(), 6u);
  EXPECT_EQ((*Stored())[4], (ChatMessage{"user", "Fail here"}));
  EXPECT_EQ((*Stored())[5], (ChatMessage{"assistant", "Now it works"}));
}

// An answer asked in the conversation view grows in its bubble there: the bubble shows what
// has arrived after every frame and the whole answer once it is stored. An update that brings
// nothing new leaves the bubble and the view's scroll position as they are; one that brings
// more scrolls to the end again.
TEST_F(StoredAndSlow, BubbleInTheViewFollowsTheStreamingAnswer) {
  std::string answer;
  for (int i = 0; i < 40; ++i) answer += "Line " + std::to_string(i) + " grows 日本 😀\n";
  Open(StoredEntry());
  AppFixture::Reply(answer, 40, 8);
  auto* engine = StreamResponse::Instance();
  EXPECT_EQ(Run("set inputText Long one\nclick sendMessageButton\n"), "");
  auto& bubbles = *Ui().HistoryMessageParent;
  auto lastText = [&] { return LabelText(*bubbles.Child(bubbles.ChildCount() - 1), 1); };
  int streamedFrames = 0;
  bool kept = false, scrolledBack = false;
  ASSERT_TRUE(RunUntil([&] {
    if (!Streaming()) return true;
    if (engine->AIMessage.empty()) return false;
    ++streamedFrames;
    EXPECT_EQ(lastText(), engine->AIMessage);
    if (kept && Ui().HistoryScrollbar->Value() == 0.f) scrolledBack = true;
    if (!kept) {
      // The user scrolls up; an update arrives with the answer as it was.
      const std::string before = engine->AIMessage;
      Ui().HistoryScrollbar->SetValue(0.5f);
      engine->onAnswerChanged.Invoke(engine->AIMessage);
      Run("frames 1");
      if (engine->AIMessage == before) {
        kept = true;
        EXPECT_FLOAT_EQ(Ui().HistoryScrollbar->Value(), 0.5f);
        EXPECT_EQ(lastText(), before);
      }
    }
    return false;
  }));
  EXPECT_GT(streamedFrames, 2) << "the answer must be seen growing";
  EXPECT_TRUE(kept);
  EXPECT_TRUE(scrolledBack) << "more arrived after the scroll";
  Run("frames 2");
  EXPECT_EQ(lastText(), answer);
  EXPECT_EQ(Stored()->back(), (ChatMessage{"assistant", answer}));
}

// The placeholder stands for an empty list: a folder whose files are all unreadable shows it.
class UnreadableOnly : public HistoryApp {
 protected:
  void SeedDataFolder() override {
    fs::create_directories(SessionFolder());
    ASSERT_TRUE(platform::WriteFileAtomically(SessionFolder() + "/2024-01-01_00-00-00.json",
                                              "[{\"Role\":"));
  }
};

TEST_F(UnreadableOnly, ShowsThePlaceholder) {
  ASSERT_EQ(HistoryParent().ChildCount(), 1);
  EXPECT_EQ(HistoryParent().Child(0)->name, "HistoryEmpty(Clone)");
}

}  // namespace
