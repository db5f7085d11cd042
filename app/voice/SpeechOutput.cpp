#include "app/voice/SpeechOutput.h"

#include "app/core/AppServices.h"
#include "app/core/Services.h"
#include "engine/audio/SpeechPlayer.h"
#include "engine/text/Utf.h"
#include "platform/device/DeviceInfo.h"
#include "platform/speech/SpeechSynthesizer.h"

namespace {

// Tag of utterances that are not part of an answer.
constexpr int kOtherTag = -1;
// The texts kept for the console's log of what was spoken; the oldest go first.
constexpr std::size_t kSpokenLogLimit = 2000;

}  // namespace

SpeechOutput::SpeechOutput() = default;
SpeechOutput::~SpeechOutput() = default;

engine::SpeechPlayer& SpeechOutput::Player() {
  if (!player_)
    player_ = std::make_unique<engine::SpeechPlayer>(App(), AppServices::Current().speech);
  return *player_;
}

void SpeechOutput::OnDestroy() { player_.reset(); }

const std::string& SpeechOutput::Answer() const {
  static const std::string kNone;
  return answerText ? answerText() : kNone;
}

bool SpeechOutput::Speaking() const { return player_ && player_->Speaking(); }

void SpeechOutput::Setting(const std::string& newLanguage, float newPitch, float newRate) {
  language = newLanguage;
  pitch = newPitch;
  rate = newRate;
  if (auto* synthesizer = AppServices::Current().speech)
    synthesizer->SetVoice(newLanguage, newPitch, newRate);
}

void SpeechOutput::StartSpeakIn(const std::string& text, const std::string& textLanguage) {
  const bool sameLanguage = platform::DeviceInfo::LanguageOf(language) == textLanguage;
  Speak(text, Utterance::Other, sameLanguage ? std::string() : textLanguage);
}

void SpeechOutput::StartSpeak(const std::string& text, Utterance kind) { Speak(text, kind, {}); }

void SpeechOutput::Speak(const std::string& text, Utterance kind, const std::string& culture) {
  if (!text.empty()) {
    auto& log = AppServices::Current().spokenTexts;
    if (log.size() >= kSpokenLogLimit) log.erase(log.begin());
    log.push_back(text);
    Player().Speak(text, kind == Utterance::Answer ? readSerial_ : kOtherTag, culture);
  }
  std::size_t length = engine::Utf16Length(text);
  wordCounter += static_cast<int>(length);
  readedSentences.push_back(text);
  if (kind != Utterance::Answer) return;
  readPosition += length;
  // Nothing to say yet while the answer streams: the reading goes on once it grows.
  if (text.empty() && AnswerStreaming()) {
    waitingForAnswer_ = true;
    waitedLength_ = engine::Utf16Length(Answer());
  }
}

void SpeechOutput::StopSpeak() {
  waitingForAnswer_ = false;
  if (player_) player_->Stop();
}

void SpeechOutput::ResetReading() {
  wordCounter = 0;
  readedSentences.clear();
  readPosition = 0;
  EndReading();
}

void SpeechOutput::onDone(const std::string& /*message*/) {
  waitingForAnswer_ = false;
  if (!readingEnabled || !readingEnabled()) return;
  const std::string& answer = Answer();
  std::size_t length = engine::Utf16Length(answer);
  bool streaming = AnswerStreaming();
  std::string chunk;
  if (length > readPosition) {
    std::string_view rest = engine::Utf16Substring(answer, readPosition, length - readPosition);
    // While the answer streams, its last piece may be an incomplete word: it waits.
    if (streaming) {
      std::size_t space = rest.rfind(' ');
      rest = space == std::string_view::npos ? std::string_view() : rest.substr(0, space);
    }
    chunk = rest;
  }
  if (chunk.empty()) {
    if (streaming) {
      waitingForAnswer_ = true;
      waitedLength_ = length;
    }
    return;
  }
  StartSpeak(chunk, Utterance::Answer);
}

void SpeechOutput::Update() {
  if (player_)
    for (int tag : player_->Update())
      if (tag != kOtherTag && tag == readSerial_) onDone("");
  if (waitingForAnswer_ && (!AnswerStreaming() || engine::Utf16Length(Answer()) != waitedLength_))
    onDone("");
  // The end of an utterance is noticed here, so frames go on while one plays.
  if ((player_ && player_->Speaking()) || waitingForAnswer_) App().KeepAwake();
}
