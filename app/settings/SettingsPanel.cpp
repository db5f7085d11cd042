// SettingsManager's steps that reach other managers and the screen: the creation step, which
// applies the stored settings to the sounds, the speech output and the recogniser, and the
// handlers of the settings panel's controls. Its own data is in SettingsManager.cpp; nothing
// includes this side, so the managers it reaches may read the settings without a circle.
#include "app/backend/PlayfabController.h"
#include "app/chat/UIManager.h"
#include "app/core/AppServices.h"
#include "app/core/PrefKeys.h"
#include "app/core/Services.h"
#include "app/core/SoundManager.h"
#include "app/engagement/FirebaseManager.h"
#include "app/engagement/ShareSheet.h"
#include "app/settings/SettingsManager.h"
#include "app/voice/SpeechOutput.h"
#include "app/voice/VoiceRecognizer.h"
#include "engine/log/DebugLog.h"
#include "platform/device/Device.h"

namespace {

// The same culture name picks the read-aloud voice, stands in when no recognition language is
// stored, and is what the device-language button applies.
const std::string& Culture() { return AppServices::Current().deviceCulture; }

}  // namespace

// SetSpeechToText and SetTextToSpeech write back what they are given. The device's culture is
// therefore stored as the recognition language when none was, and later starts read that entry,
// while the read-aloud voice is taken from the device again each time.
void SettingsManager::Awake() {
  ApplicationSettings();
  GetSoundSetting();
  SelectCurrentLanguageFlag();
  SelectAppTextLanguage();
  SetSpeechToText(Prefs().GetString(prefs::kLanguage, Culture()));
  // An out-of-range stored speed is replaced for good here, because the cleaned value is also
  // saved.
  SetTextToSpeech(Culture(), 1, CleanReadSpeed());
}

// Brings the field, the caption and the music in line with the stored switch. A missing entry
// counts as on, and a number other than 1 as off.
void SettingsManager::GetSoundSetting() {
  auto* music = SoundManager::Instance()->MusicSource.Get();
  if (Prefs().GetInt(prefs::kSoundEnabled, 1) == 1) {
    soundEnabled = true;
    if (auto* caption = SoundText.Get()) caption->SetText(SoundCaption(true, true));
    // The music plays from the start while the sound is on.
    if (music && !music->IsPlaying()) music->Play();
  } else {
    soundEnabled = false;
    if (auto* caption = SoundText.Get()) caption->SetText(SoundCaption(false, true));
    if (music) music->Stop();
  }
}

// The field decides the direction, not the stored value, so each branch must write both or the
// next tap would go the wrong way.
void SettingsManager::OnClickSoundOnOff() {
  auto* music = SoundManager::Instance()->MusicSource.Get();
  if (soundEnabled) {
    Prefs().SetInt(prefs::kSoundEnabled, 0);
    soundEnabled = false;
    if (auto* caption = SoundText.Get()) caption->SetText(SoundCaption(false, false));
    if (music) music->Stop();
  } else {
    Prefs().SetInt(prefs::kSoundEnabled, 1);
    soundEnabled = true;
    if (auto* caption = SoundText.Get()) caption->SetText(SoundCaption(true, false));
    if (music) music->Play();
  }
}

void SettingsManager::OnSpeechSpeedSliderChanged() {
  auto* slider = UIManager::Instance()->SpeechSpeedSlider.Get();
  if (!slider) return;
  SetTextToSpeech(Culture(), 1, slider->Value());
}

// The rate is saved even when there is no speech output to receive it. It is stored as given; its
// range is checked by CleanReadSpeed when it is read back at start-up.
void SettingsManager::SetTextToSpeech(const std::string& lang, float pitch, float rate) {
  Prefs().SetFloat(prefs::kReadSpeed, rate);
  if (auto* output = speech.Get()) output->Setting(lang, pitch, rate);
}

void SettingsManager::OnClickContactUs() {
  SoundManager::Instance()->PlayClickSound();
  FirebaseManager::LogEvent("setting_email_support_clicked");
  const AppServices& app = AppServices::Current();
  // Subject and body are escaped one by one, before the link is joined: a space becomes %20 and a
  // line break %0a, while the link's own "?" and "&" must stay bare to separate its parts.
  std::string subject = MyEscapeURL("Tulvor Ai");
  std::string body = MyEscapeURL(
      "Please Enter your message here:\n\n\n\n__\n\nPlease Do Not Modify This\n\nModel: " +
      app.deviceModel + "\n\nID: " + PlayfabController::Instance()->myID +
      "\n\nOS: " + app.osDescription + "\n\n__");
  if (auto* urls = App().services.urls)
    urls->Open("mailto:" + app.config.supportAddress + "?subject=" + subject + "&body=" + body);
}

void SettingsManager::OnClickShareApp() {
  SoundManager::Instance()->PlayClickSound();
  FirebaseManager::LogEvent("setting_share_clicked");
  // The event above counts taps on the entry, whether or not a sheet is there to open.
  if (auto* sheet = shareSheet.Get())
    sheet->Share({"Tulvor AI!", AppServices::Current().config.storePage, "", ""},
                 [](const ShareResult& result) {
                   // The callback captures nothing, so it does not depend on this manager when the
                   // result comes.
                   engine::DebugLog::Log("Share result: " + result.name +
                                         ", selected app: " + result.target);
                 });
}

void SettingsManager::OnClickPrivacyPolicy() {
  SoundManager::Instance()->PlayClickSound();
  if (auto* urls = App().services.urls) urls->Open(AppServices::Current().config.privacyPolicyPage);
  FirebaseManager::LogEvent("setting_privacy_policy_clicked");
}

void SettingsManager::OnClickTerms() {
  SoundManager::Instance()->PlayClickSound();
  if (auto* urls = App().services.urls) urls->Open(AppServices::Current().config.termsPage);
  FirebaseManager::LogEvent("setting_terms_of_use_clicked");
}

// The code becomes part of the event name, so "fr" is logged as "setting_flag_clicked_fr".
void SettingsManager::OnFlagClicked(const std::string& flagCode) {
  SoundManager::Instance()->PlaySelectSound();
  FirebaseManager::LogEvent("setting_flag_clicked_" + flagCode);
  SetSpeechToText(flagCode);
}

// Stores the culture name itself, not a wish to follow the device, so a later change of the
// device's language needs another tap.
void SettingsManager::OnClickDeviceLanguage() {
  SoundManager::Instance()->PlaySelectSound();
  SetSpeechToText(Culture());
}

// Preference, field and recogniser must change together. The recogniser reads its language when it
// sends a recording, so a change made while it listens already applies to that recording.
void SettingsManager::SetSpeechToText(const std::string& lang) {
  Prefs().SetString(prefs::kLanguage, lang);
  speechToTextLanguage = lang;
  if (auto* recognizer = voiceRecognizer.Get()) recognizer->SetLanguage(lang);
}
