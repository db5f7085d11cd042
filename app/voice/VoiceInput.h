#pragma once

#include <string>

#include "app/core/ScreenPart.h"
#include "engine/core/Ref.h"
#include "engine/routine/Routine.h"

class VoiceRecognizer;

namespace ui {

// Voice input on the chat screen: the microphone button, its consent dialog, and the
// recogniser's result (subscribed at start), which replaces the question field's text.
class VoiceInput : public ScreenPart {
 public:
  static VoiceInput* Current();

  // The recogniser; set by the scene.
  engine::Ref<VoiceRecognizer> voiceRecognizer;
  // The microphone consent dialog ("Allow Tulvor AI to use the microphone?").
  engine::Ref<engine::SceneObject> MicrophoneConsentPanel;

  void OnClickSpeechButton();
  void OnClickAllowMicrophone();
  void OnClickDenyMicrophone();
  void OnResultSpeech(const std::string& text);

 protected:
  // Steps of the host's lifecycle.
  void StartVoiceInput();

 private:
  engine::Routine WaitForMicrophonePermission();
  static bool MicrophoneGranted();
  void RequestMicrophone();
  bool waitingForMicrophone_ = false;
};

}  // namespace ui
