/*
 * Turns a tap on the microphone button into a recording when consent is stored, and otherwise
 * shows the consent dialog. The dialog's handlers only store the answer and hide the dialog; a
 * waiting routine notices the stored consent and starts the recogniser. Recognised text comes back
 * through the event that StartVoiceInput subscribes to, so that step has to run before a result
 * can reach the question field.
 */
#include "app/voice/VoiceInput.h"

#include "app/chat/ChatScreen.h"
#include "app/core/PrefKeys.h"
#include "app/core/Services.h"
#include "app/core/SoundManager.h"
#include "app/engagement/FirebaseManager.h"
#include "app/voice/VoiceRecognizer.h"

namespace ui {

void VoiceInput::StartVoiceInput() {
  if (auto* recognizer = voiceRecognizer.Get())
    recognizer->onResult.AddListener(Listener(*this, &VoiceInput::OnResultSpeech));
}

bool VoiceInput::MicrophoneGranted() {
  return Prefs().GetString(prefs::kMicrophonePermission, "") == "granted";
}

void VoiceInput::RequestMicrophone() {
  if (auto* dialog = MicrophoneConsentPanel.Get()) dialog->SetActive(true);
}

void VoiceInput::OnClickSpeechButton() {
  auto* recognizer = voiceRecognizer.Get();
  // Taps while listening or recognising change nothing.
  if (!recognizer || recognizer->Busy()) return;
  if (MicrophoneGranted()) {
    recognizer->StartRecognition("");
    FirebaseManager::LogEvent("question_page_mic_clicked");
    return;
  }
  // One routine waits for the permission however often the button is tapped; a further tap
  // asks again.
  if (waitingForMicrophone_)
    RequestMicrophone();
  else
    StartRoutine(WaitForMicrophonePermission());
}

// A refusal does not end the wait. A later tap shows the dialog again, and allowing it then lets
// this same routine start the recording.
engine::Routine VoiceInput::WaitForMicrophonePermission() {
  waitingForMicrophone_ = true;
  RequestMicrophone();
  co_await engine::NextFrame();
  co_await engine::Until([] { return MicrophoneGranted(); });
  waitingForMicrophone_ = false;
  // The recogniser is looked up afresh, since the wait may have lasted many frames.
  if (auto* recognizer = voiceRecognizer.Get()) recognizer->StartRecognition("");
}

void VoiceInput::OnClickAllowMicrophone() {
  SoundManager::Instance()->PlayClickSound();
  Prefs().SetString(prefs::kMicrophonePermission, "granted");
  if (auto* dialog = MicrophoneConsentPanel.Get()) dialog->SetActive(false);
}

void VoiceInput::OnClickDenyMicrophone() {
  SoundManager::Instance()->PlayBackSound();
  Prefs().SetString(prefs::kMicrophonePermission, "denied");
  if (auto* dialog = MicrophoneConsentPanel.Get()) dialog->SetActive(false);
}

void VoiceInput::OnResultSpeech(const std::string& text) {
  // Only a recognised text replaces what the field holds.
  if (text.empty()) return;
  if (auto* field = Sibling<ChatScreen>().inputText.Get()) field->SetText(text);
}

}  // namespace ui
