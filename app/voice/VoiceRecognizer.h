#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/Event.h"
#include "engine/core/Ref.h"
#include "engine/routine/Routine.h"
#include "engine/scene/Component.h"
#include "engine/widgets/RichTextLabel.h"

namespace platform {
class Microphone;
class OpenAIClient;
struct TranscriptionResult;
}  // namespace platform
class MicButton;

// The speech recogniser: records a question from the microphone in a listening overlay (a
// level meter, Stop and Cancel), ends it after a moment of silence or at the length cap,
// sends it to the transcription service on the chat's address and key, and reports a
// non-empty text through onResult. Failures are shown in the overlay, which then closes by
// itself; nothing is reported for them.
class VoiceRecognizer : public engine::Component {
 public:
  enum class State { Idle, Listening, Recognising, Failed };

  // Silence after speech that ends the listening.
  static constexpr double kSilenceSeconds = 1.5;
  // The longest question recorded.
  static constexpr double kMaxSeconds = 30;
  // Listening without hearing any speech for this long gives up.
  static constexpr double kNoSpeechSeconds = 8;
  // How long a failure stays on screen.
  static constexpr double kFailureSeconds = 3;
  // The level (RMS of 16-bit samples over a frame) that counts as speech.
  static constexpr double kSpeechLevel = 500;

  // The overlay's widgets (scene).
  engine::Ref<engine::SceneObject> ListeningPanel;
  engine::Ref<engine::RichTextLabel> ListeningTitle;
  engine::Ref<engine::RichTextLabel> ListeningStatus;
  // Drawn as wide as the level: its horizontal scale goes from 0.04 to 1.
  engine::Ref<engine::SceneObject> LevelMeter;
  engine::Ref<engine::SceneObject> StopListeningButton;
  // The pulse of the microphone button while listening.
  engine::Ref<MicButton> pulse;

  // The recognised text, on the main thread.
  engine::Event<const std::string&> onResult;
  // The chat's language-model client, which transcribes too (the scene hands over the
  // conversation engine's); it may give none while the title data has not come.
  std::function<platform::OpenAIClient*()> languageModel;

  VoiceRecognizer();
  ~VoiceRecognizer() override;
  void OnDestroy() override;
  // Going to the background ends a recording (as a phone's recogniser closes); a recording
  // already sent is still recognised.
  void OnApplicationPause(bool paused) override;

  // The language of recognition, a culture name ("en-US"); the service is sent its code.
  void SetLanguage(const std::string& culture) { language_ = culture; }
  const std::string& Language() const { return language_; }
  // Starts listening; ignored while busy. The prompt is shown under the title when not empty.
  void StartRecognition(const std::string& prompt);
  bool Busy() const { return state_ != State::Idle; }
  State GetState() const { return state_; }
  // The last level the meter showed, 0 to 1.
  float Level() const { return level_; }

  // The overlay's controls.
  void OnClickStopListening();
  void OnClickCancelListening();

 private:
  engine::Routine Listen(int serial, std::string prompt);
  engine::Routine CloseAfterFailure(int serial);
  void Recognise(int serial);
  void OnTranscribed(const platform::TranscriptionResult& result, int serial);
  void Fail(const std::string& message);
  void Close();
  void Show(const std::string& title, const std::string& status);

  State state_ = State::Idle;
  std::string language_;
  std::unique_ptr<platform::Microphone> microphone_;
  std::vector<std::int16_t> recorded_;
  float level_ = 0;
  bool stopRequested_ = false;
  int serial_ = 0;
};
