#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <mutex>
#include <sstream>

#include "AppFixture.h"
#include "app/chat/StreamResponse.h"
#include "app/chat/UIManager.h"
#include "app/prompts/AIModel.h"
#include "app/voice/SpeechOutput.h"
#include "engine/widgets/Image.h"
#include "platform/http/HttpClient.h"
#include "platform/speech/SpeechSynthesizer.h"

namespace {

using server::ChatReply;

// Every utterance with something to say lasts exactly one second.
class OneSecondVoice : public platform::SpeechSynthesizer {
 public:
  void SetVoice(const std::string& culture, float pitch, float rate) override {
    voices.push_back(culture + " " + std::to_string(pitch) + " " + std::to_string(rate));
  }
  platform::SpeechSound Synthesize(const std::string& text, std::string*) override {
    platform::SpeechSound sound;
    sound.sampleRate = 60;
    if (!text.empty()) sound.samples.assign(60, 0);
    return sound;
  }
  // Called on the player's workers.
  platform::SpeechSound SynthesizeAs(const std::string& culture, const std::string& text,
                                     std::string* error) override {
    {
      std::lock_guard lock(lock_);
      spokenAs_.push_back(culture + ": " + text);
    }
    return Synthesize(text, error);
  }
  // The texts synthesised in a voice of their own, as "CULTURE: TEXT".
  std::vector<std::string> SpokenAs() {
    std::lock_guard lock(lock_);
    return spokenAs_;
  }
  std::vector<std::string> voices;

 private:
  std::mutex lock_;
  std::vector<std::string> spokenAs_;
};

// A language-model service whose answer the test streams piece by piece: what Feed adds is
// delivered at the next frame, as one partial result.
class ScriptedStream : public platform::HttpClient {
 public:
  struct State {
    std::string pending;
    bool finish = false;
    platform::HttpClient::DataCallback onData;
    platform::HttpClient::DoneCallback onDone;
    bool running = false;
  };
  explicit ScriptedStream(std::shared_ptr<State> state) : state_(std::move(state)) {}

  platform::TransferId Start(platform::HttpRequest, DataCallback onData,
                             DoneCallback onDone) override {
    *state_ = State{};
    state_->onData = std::move(onData);
    state_->onDone = std::move(onDone);
    state_->running = true;
    return ++id_;
  }
  void Cancel(platform::TransferId) override { state_->finish = true; }
  void Pump() override {
    auto state = state_;
    if (!state->running) return;
    if (!state->pending.empty()) {
      std::string bytes = std::move(state->pending);
      state->pending.clear();
      state->onData(200, bytes);
    }
    if (state->finish && state->running) {
      state->running = false;
      platform::HttpResponse done;
      done.status = 200;
      state->onDone(done);
    }
  }
  int Running() const override { return state_->running ? 1 : 0; }

 private:
  std::shared_ptr<State> state_;
  platform::TransferId id_ = 0;
};

std::string JsonString(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

class ReadAloud : public AppFixture {
 protected:
  void BeforeStart() override { host->services().speech = &voice; }

  void SetUp() override {
    AppFixture::SetUp();
    platform::OpenAIOptions options;
    options.baseUrl = "http://scripted.invalid";
    options.idleTimeoutSeconds = 0;
    StreamResponse::Instance()->openai = std::make_unique<platform::OpenAIClient>(
        "sk-test", options, std::make_unique<ScriptedStream>(stream));
    Run("wait 5");
  }

  // Sends a question; the answer then streams as the test feeds it.
  void Ask() { Run("set inputText Tell me\nclick sendMessageButton\nframes 1\n"); }
  // Adds text to the answer and runs the frame that delivers it.
  void Feed(const std::string& text) {
    stream->pending +=
        "data: {\"choices\":[{\"delta\":{\"content\":" + JsonString(text) + "}}]}\n\n";
    Run("frames 1");
  }
  void Finish() {
    stream->pending += "data: [DONE]\n\n";
    Run("frames 2");
    ASSERT_TRUE(UIManager::Instance()->sendMessageButton->interactable);
  }

  // What has been handed to the synthesiser, one entry per text.
  std::vector<std::string> Spoken() { return host->services().spokenTexts; }
  std::string Joined() {
    std::string all;
    for (auto& s : Spoken()) all += s;
    return all;
  }
  // Runs frames until the number of spoken texts changes (or `seconds` of app time pass);
  // returns the app time that took.
  double UntilSpoken(double seconds = 5) {
    size_t before = Spoken().size();
    double start = host->runtime().Time();
    while (Spoken().size() == before && host->runtime().Time() - start < seconds) Run("frames 1");
    return Spoken().size() == before ? -1 : host->runtime().Time() - start;
  }
  std::string AnalyticsLog() {
    std::ifstream in(dataDir + "/analytics.log");
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  std::string ReadIcon() {
    return host->runtime()
        .Find("ReadButton")
        ->FindChild("Icon")
        ->GetComponent<engine::Image>()
        ->picture;
  }

  OneSecondVoice voice;
  std::shared_ptr<ScriptedStream::State> stream = std::make_shared<ScriptedStream::State>();
};

TEST_F(ReadAloud, FirstChunkHalfASecondAfterTheEighthWordThenOneChunkPerUtteranceEnd) {
  Ask();
  Feed("One two three four five six seven");
  EXPECT_EQ(UntilSpoken(2), -1);  // seven words are not read while they stream
  Feed(" eig");
  // Eight pieces: the first chunk holds back the last one, which may be incomplete.
  EXPECT_NEAR(UntilSpoken(), 0.5, 1.5 / 60);
  EXPECT_EQ(Spoken(), (std::vector<std::string>{"One two three four five six seven"}));
  EXPECT_EQ(Run("speaking\n"), "1\n");

  // The utterance ends with only the incomplete word left: nothing empty is handed over; the
  // reading waits for the answer to grow.
  Run("wait 1.5");
  EXPECT_EQ(Spoken().size(), 1u);
  EXPECT_EQ(Run("speaking\n"), "0\n");
  Feed("ht");
  Run("frames 3");
  EXPECT_EQ(Spoken().size(), 1u);  // " eight" may still grow
  Feed(" nine ten");
  Run("frames 1");
  ASSERT_EQ(Spoken().size(), 2u);
  EXPECT_EQ(Spoken().back(), " eight nine");

  // After the completion the final chunk includes the last word, at the next utterance end.
  Finish();
  // Three frames have run since that chunk began: the "frames 1" above and Finish's two.
  EXPECT_NEAR(UntilSpoken() + 3.0 / 60, 1.0, 1.5 / 60);
  EXPECT_EQ(Spoken().back(), " ten");
  EXPECT_EQ(Joined(), "One two three four five six seven eight nine ten");
  auto* speech = SceneComponent<SpeechOutput>();
  EXPECT_EQ(speech->wordCounter, 48);
  EXPECT_EQ(speech->readPosition, 48u);
  Run("wait 2");
  EXPECT_EQ(Spoken().size(), 3u);
  EXPECT_EQ(Run("speaking\n"), "0\n");
}

TEST_F(ReadAloud, ShortAnswerIsReadWholeOnceComplete) {
  Ask();
  Feed("Just seven words");
  Feed(" in this short answer.");
  Run("wait 2");
  EXPECT_TRUE(Spoken().empty());
  Finish();
  Run("wait 3");
  EXPECT_EQ(Spoken(), (std::vector<std::string>{"Just seven words in this short answer."}));
}

TEST_F(ReadAloud, RepeatedSentencesAreSpokenAgainNothingSkipped) {
  const std::string answer =
      "Yes it is. Yes it is. Yes it is. Yes it is. Yes it is. Yes it is. Done here.";
  Ask();
  // A few characters a frame, with the utterance ends falling in between.
  for (size_t i = 0; i < answer.size(); i += 3) {
    Feed(answer.substr(i, 3));
    Run("frames 8");
  }
  Finish();
  Run("wait 10");
  EXPECT_GE(Spoken().size(), 3u);
  EXPECT_EQ(Joined(), answer);
  EXPECT_EQ(Run("speaking\n"), "0\n");
}

TEST_F(ReadAloud, ToggleOffMutesAndOnReadsTheWholeAnswerFromItsStart) {
  Ask();
  Feed("Alpha beta gamma delta epsilon zeta eta theta iota");
  ASSERT_GE(UntilSpoken(), 0);
  ASSERT_EQ(Spoken().size(), 1u);

  Run("click ReadButton");
  EXPECT_FALSE(UIManager::Instance()->readEnabled);
  EXPECT_EQ(ReadIcon(), "pictures/speaker_off.png");
  EXPECT_EQ(Run("speaking\n"), "0\n");
  // Nothing further while off: not the cut utterance's continuation, not the answer's growth,
  // not its completion.
  Feed(" kappa lambda");
  Run("wait 2");
  Finish();
  Run("wait 2");
  EXPECT_EQ(Spoken().size(), 1u);
  EXPECT_EQ(AnalyticsLog().find("question_page_mute_clicked") != std::string::npos, true);

  Run("click ReadButton");
  EXPECT_EQ(ReadIcon(), "pictures/speaker_on.png");
  EXPECT_EQ(Spoken().back(), "Alpha beta gamma delta epsilon zeta eta theta iota kappa lambda");
  Run("wait 3");
  EXPECT_EQ(Spoken().size(), 2u);
  // Only switching off is counted.
  std::string log = AnalyticsLog();
  size_t first = log.find("question_page_mute_clicked");
  EXPECT_EQ(log.find("question_page_mute_clicked", first + 1), std::string::npos);
}

TEST_F(ReadAloud, SwitchedOnDuringAStreamingAnswerReadsItAndFollowsItsGrowth) {
  Run("click ReadButton");  // off before the question: no reading starts for its answer
  Ask();
  Feed("First part of the answer that is long enough to read");
  Run("wait 2");
  EXPECT_TRUE(Spoken().empty());
  Run("click ReadButton");
  EXPECT_EQ(Spoken(),
            (std::vector<std::string>{"First part of the answer that is long enough to read"}));
  Feed(" and then some more");
  Finish();
  Run("wait 4");
  EXPECT_EQ(Joined(), "First part of the answer that is long enough to read and then some more");
}

TEST_F(ReadAloud, SwitchedOnWithNoAnswerSpeaksNothing) {
  Run("click ReadButton\nclick ReadButton");
  EXPECT_TRUE(Spoken().empty());
  EXPECT_EQ(SceneComponent<SpeechOutput>()->readedSentences, std::vector<std::string>{""});
  EXPECT_EQ(Run("speaking\n"), "0\n");
}

TEST_F(ReadAloud, OtherTextsAndPauseDoNotResumeAnAnswer) {
  Ask();
  Feed("Alpha beta gamma delta epsilon zeta eta theta iota");
  ASSERT_GE(UntilSpoken(), 0);
  Run("pause\nresume");
  EXPECT_EQ(Run("speaking\n"), "0\n");
  Feed(" kappa lambda mu");
  Run("wait 2");
  EXPECT_EQ(Spoken().size(), 1u);
  // A persona's introduction is spoken, and its end leaves the answer alone.
  SceneComponent<SpeechOutput>()->StartSpeak("I am your travel guide.");
  EXPECT_EQ(Spoken().back(), "I am your travel guide.");
  Run("wait 2");
  Finish();
  Run("wait 2");
  EXPECT_EQ(Spoken().size(), 2u);
}

// A persona introduces itself in the interface language: in the voice set for the answers when
// that voice speaks the language, else in the language's own voice, the set one left as it is.
struct IntroductionCase {
  const char* name;
  const char* voiceCulture;
  bool ownVoice;
};

class PersonaIntroduction : public ReadAloud,
                            public ::testing::WithParamInterface<IntroductionCase> {};

TEST_P(PersonaIntroduction, IsSpokenInTheVoiceOfItsLanguage) {
  auto* speech = SceneComponent<SpeechOutput>();
  speech->Setting(GetParam().voiceCulture, 1, 1);
  Run("click ModelsButton\nwait 1\n");
  auto* cards = host->runtime().Find("ModelParent");
  ASSERT_NE(cards, nullptr);
  ASSERT_GT(cards->ChildCount(), 2);
  auto* chef = cards->Child(2)->GetComponent<AIModel>();
  ASSERT_NE(chef, nullptr);
  chef->OnSelectModel();
  Run("wait 2");
  ASSERT_FALSE(Spoken().empty());
  EXPECT_EQ(Spoken().back(), chef->ShortDescription);
  const std::vector<std::string> own = voice.SpokenAs();
  if (GetParam().ownVoice) {
    EXPECT_EQ(own, std::vector<std::string>{"en: " + chef->ShortDescription});
  } else {
    EXPECT_TRUE(own.empty());
  }
  EXPECT_EQ(voice.voices.back(), std::string(GetParam().voiceCulture) + " 1.000000 1.000000");
}

INSTANTIATE_TEST_SUITE_P(Voices, PersonaIntroduction,
                         ::testing::Values(IntroductionCase{"DutchDeviceVoice", "nl-NL", true},
                                           IntroductionCase{"BritishDeviceVoice", "en-GB", false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ReadAloud, SettingReachesTheSynthesiserAndANewQuestionStartsAfresh) {
  SceneComponent<SpeechOutput>()->Setting("pt-BR", 1.0f, 1.5f);
  EXPECT_EQ(voice.voices.back(), "pt-BR 1.000000 1.500000");
  EXPECT_EQ(SceneComponent<SpeechOutput>()->rate, 1.5f);

  Ask();
  Feed("Alpha beta gamma delta epsilon zeta eta theta iota");
  ASSERT_GE(UntilSpoken(), 0);
  Finish();
  Run("wait 3");
  ASSERT_EQ(Joined(), "Alpha beta gamma delta epsilon zeta eta theta iota");
  // The last chunk of the first answer still sounds when the next question goes out; its
  // end does not read into the new answer, which starts with its own first chunk.
  Ask();
  auto* speech = SceneComponent<SpeechOutput>();
  EXPECT_EQ(speech->wordCounter, 0);
  EXPECT_TRUE(speech->readedSentences.empty());
  Feed("Second answer with words enough to begin the reading");
  ASSERT_GE(UntilSpoken(), 0);
  EXPECT_EQ(Spoken().back(), "Second answer with words enough to begin the");
}

// The whole chain against a local OpenAI-compatible server streaming in real time.
class ReadAloudServed : public AppFixture {
 protected:
  void BeforeStart() override { host->services().speech = &voice; }
  OneSecondVoice voice;
};

TEST_F(ReadAloudServed, StreamedAnswerIsSpokenWholeInChunks) {
  ConnectClient();
  Run("wait 5");
  ChatReply reply;
  reply.text =
      "Paris is the capital of France. Paris is also its largest city, and Paris is "
      "where the Seine flows through.";
  reply.chunkCount = 12;
  reply.delay = std::chrono::milliseconds(40);
  standIn.Endpoint().SetReply(reply);
  Run("set inputText What is the capital of France?\nclick sendMessageButton\n");
  ASSERT_TRUE(RunUntil([] { return UIManager::Instance()->sendMessageButton->interactable; }));
  Run("wait 10");
  std::string all;
  for (auto& s : host->services().spokenTexts) all += s;
  EXPECT_EQ(all, reply.text);
  EXPECT_GE(host->services().spokenTexts.size(), 2u);
}

}  // namespace

namespace {

TEST_F(ReadAloud, ArabicIsSpokenFromTheLogicalText) {
  StreamResponse::Instance()->isArabic = true;
  const std::string answer = "مرحبا بك في تطبيق تولفور هذا هو الجواب الطويل على سؤالك اليوم";
  const size_t cut = answer.rfind(' ', answer.size() / 2);
  Ask();
  Feed(answer.substr(0, cut));
  Feed(answer.substr(cut));
  Finish();
  Run("wait 5");
  EXPECT_EQ(Joined(), answer);
}

}  // namespace
