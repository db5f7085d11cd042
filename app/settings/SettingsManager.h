#pragma once

#include <array>
#include <memory>
#include <string>

#include "app/core/Singleton.h"
#include "engine/core/Ref.h"
#include "engine/widgets/Image.h"
#include "engine/widgets/RichTextLabel.h"

namespace platform {
class XmlDocument;
}

// The app's global settings at start-up and the controls of the settings panel: the sound
// switch, the read-aloud speed, the language flags (the speech recognition language), the
// interface language and its document, and the support, share, privacy and terms entries.
class ShareSheet;
class SpeechOutput;
class VoiceRecognizer;

class SettingsManager : public Singleton<SettingsManager> {
 public:
  // The speech output, the recogniser and the share sheet the settings steer; set by the scene.
  engine::Ref<SpeechOutput> speech;
  engine::Ref<VoiceRecognizer> voiceRecognizer;
  engine::Ref<ShareSheet> shareSheet;
  // The flag shown as selected, its own picture (to give it back) and the flag buttons.
  engine::Ref<engine::Image> SelectedFlagImage;
  std::string selectedFlagDefaultSprite;
  engine::Ref<engine::SceneObject> languagesParent;
  // The sound switch; mirrors the stored "soundEnabled".
  bool soundEnabled = true;
  // The sound switch's caption.
  engine::Ref<engine::RichTextLabel> SoundText;
  // The interface languages, English first.
  static constexpr std::array<const char*, 9> LANGUAGES = {"en", "tr", "fr", "de", "es",
                                                           "ja", "it", "pt", "ar"};
  // The document of the interface language, shared by every reader; loaded by CreateXML.
  static inline std::shared_ptr<platform::XmlDocument> languageDocument;
  // The speech recogniser's language, as SetSpeechToText last applied it (voice input reads it).
  std::string speechToTextLanguage;

  void Awake() override;

  // Engine-wide run settings.
  void ApplicationSettings();
  void OnClickSoundOnOff();
  void OnSpeechSpeedSliderChanged();
  void SetTextToSpeech(const std::string& lang, float pitch, float rate);
  void OnClickContactUs();
  void OnClickShareApp();
  void OnClickPrivacyPolicy();
  void OnClickTerms();

  // The interface language code for the device's system language ("en" for any other).
  static std::string GetSystemTextLanguage();
  void SelectAppTextLanguage();
  // Loads the document of the stored interface language into languageDocument. A missing or
  // unreadable document is logged once and English is loaded instead; when English fails
  // too, the document stays empty and every label keeps the scene's own text.
  static void CreateXML();
  void SelectCurrentLanguageFlag();
  void OnFlagClicked(const std::string& flagCode);
  void SetLanguageIndex(int index);
  void OnClickDeviceLanguage();
  void SetSpeechToText(const std::string& lang);

  // The escaping of the support mail link: platform::EscapeUrl (UTF-8 bytes, a space as %20,
  // controls, bytes above 126 and the URL's reserved characters as %xx in lower case).
  static std::string MyEscapeURL(const std::string& URL);
  // The speed slider's range; a stored "readSpeed" outside it is replaced by 1.
  static constexpr float kMinReadSpeed = 0.5f;
  static constexpr float kMaxReadSpeed = 2.0f;

 private:
  void GetSoundSetting();
  // The caption of the sound switch for the device's language, at start-up or after a switch.
  static std::string SoundCaption(bool on, bool atStartUp);
  // The stored "readSpeed" when it is a number within the slider's range, else 1.
  static float CleanReadSpeed();
  // Marks `image` as the selected flag, with the selected-state picture of `button`.
  void SelectFlag(engine::Image& image, const engine::SceneObject& button);
};
