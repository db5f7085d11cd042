#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/scene/Component.h"

namespace engine {
class SpeechPlayer;
}

// Speech output: speaks texts through the synthesiser, keeps the bookkeeping of what has been
// handed over for the current answer, and continues reading the answer each time one of its
// chunks has been spoken.
class SpeechOutput : public engine::Component {
 public:
  // What an utterance is: a chunk of the answer being read, or any other text (a persona's
  // introduction). Only the end of an answer chunk continues the reading.
  enum class Utterance { Other, Answer };

  SpeechOutput();
  ~SpeechOutput() override;

  // Voice pitch and rate passed to the synthesiser, and the culture name of its voice.
  float pitch = 1.0f;
  float rate = 1.0f;
  std::string language;
  // Characters (UTF-16 code units) handed to the synthesiser since the last reset.
  int wordCounter = 0;
  // Texts handed to the synthesiser since the last reset, in order.
  std::vector<std::string> readedSentences;
  // UTF-16 offset into the answer up to which its text has been handed over; the next chunk
  // is taken from here.
  std::size_t readPosition = 0;

  // The answer the reading follows; the conversation engine sets these. Unset, there is no
  // answer, none streams and reading is off.
  //
  // The answer received so far, as the model wrote it.
  std::function<const std::string&()> answerText;
  // Whether the answer is still streaming (the send button is not interactable).
  std::function<bool()> answerStreaming;
  // Whether answers are read aloud (the read toggle); the end of an utterance continues the
  // reading only while it is.
  std::function<bool()> readingEnabled;

  void Update() override;
  void OnDestroy() override;

  // Speaks `text` (queued behind what is speaking) and records it. An empty text is recorded
  // but not spoken.
  void StartSpeak(const std::string& text) { StartSpeak(text, Utterance::Other); }
  // The same for a chunk of the answer: the chunk must be the answer's text from
  // readPosition on, which then moves past it.
  void StartSpeak(const std::string& text, Utterance kind);
  // Speaks a text written in `textLanguage` (an interface language code, such as a persona's
  // introduction): in the voice set when that voice is of the same language, else in the
  // language's own voice, leaving the voice set for the answers.
  void StartSpeakIn(const std::string& text, const std::string& textLanguage);
  // Stops speaking and drops what is queued; nothing stopped continues the reading.
  void StopSpeak();
  // The voice for a culture name ("en-US"), its pitch and rate (1 is normal); applies from
  // the next utterance.
  void Setting(const std::string& language, float pitch, float rate);
  // An answer chunk has been spoken: hands over the next one.
  void onDone(const std::string& message);

  // Begins the reading of an answer afresh: the bookkeeping is cleared and whatever was
  // waiting to continue the previous reading is forgotten.
  void ResetReading();
  // Ends the current reading without touching what is speaking: routines and end reports of
  // it no longer continue.
  void EndReading() {
    ++readSerial_;
    waitingForAnswer_ = false;
  }
  // Identifies the current reading; routines that read an answer compare it before speaking.
  int ReadSerial() const { return readSerial_; }
  // Something is speaking or queued.
  bool Speaking() const;

 private:
  engine::SpeechPlayer& Player();
  // StartSpeak in the voice for `culture` (empty: the voice set).
  void Speak(const std::string& text, Utterance kind, const std::string& culture);
  const std::string& Answer() const;
  bool AnswerStreaming() const { return answerStreaming && answerStreaming(); }

  std::unique_ptr<engine::SpeechPlayer> player_;
  int readSerial_ = 0;
  // The reading waits for the answer to grow (or complete) before it hands over more.
  bool waitingForAnswer_ = false;
  std::size_t waitedLength_ = 0;
};
