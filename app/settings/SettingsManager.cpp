#include "app/settings/SettingsManager.h"

#include <cmath>
#include <cstdio>

#include "app/backend/PlayfabController.h"
#include "app/chat/UIManager.h"
#include "app/core/AppServices.h"
#include "app/core/PrefKeys.h"
#include "app/core/Services.h"
#include "app/core/SoundManager.h"
#include "app/engagement/FirebaseManager.h"
#include "app/engagement/ShareSheet.h"
#include "app/voice/SpeechOutput.h"
#include "app/voice/VoiceRecognizer.h"
#include "engine/log/DebugLog.h"
#include "engine/widgets/Button.h"
#include "platform/device/Device.h"
#include "platform/device/DeviceInfo.h"
#include "platform/fs/AtomicFile.h"
#include "platform/xml/XmlDocument.h"

namespace {

const std::string& Culture() { return AppServices::Current().deviceCulture; }

// The device's system language ("de"), from its culture name.
std::string SystemLanguage() { return platform::DeviceInfo::LanguageOf(Culture()); }

bool IsLanguageCode(const std::string& code) {
  for (const char* known : SettingsManager::LANGUAGES)
    if (code == known) return true;
  return false;
}

// Reads and parses Language_<code>; on failure says why in `error`.
bool LoadDocument(const std::string& code, platform::XmlDocument& doc, std::string& error) {
  if (!IsLanguageCode(code)) {
    error = "\"" + code + "\" is not an interface language";
    return false;
  }
  std::string path = App().services.resourceFolder + "/languages/Language_" + code + ".xml";
  std::string text;
  if (!platform::ReadWholeFile(path, text)) {
    error = "cannot read " + path;
    return false;
  }
  return doc.Parse(text, &error);
}

}  // namespace

void SettingsManager::Awake() {
  ApplicationSettings();
  GetSoundSetting();
  SelectCurrentLanguageFlag();
  SelectAppTextLanguage();
  SetSpeechToText(Prefs().GetString(prefs::kLanguage, Culture()));
  SetTextToSpeech(Culture(), 1, CleanReadSpeed());
}

void SettingsManager::ApplicationSettings() {
  engine::Runtime& rt = App();
  rt.targetFrameRate = 60;
  rt.runInBackground = true;
  rt.screenNeverSleeps = true;
  rt.multiTouch = false;
}

std::string SettingsManager::SoundCaption(bool on, bool atStartUp) {
  const std::string language = SystemLanguage();
  if (language == "tr") return on ? "Ses : Açık" : "Ses : Kapalı";
  if (language == "de") return on ? "Ton an" : "Ton aus";
  if (language == "es") return on ? "Sonido encendido" : "Sonido apagado";
  if (language == "fr") return on ? "Son : Activé" : "Son : Désactivé";
  if (language == "ja") return on ? "サウンド : オン" : "サウンド : オフ";
  if (language == "it") return on ? "Suono acceso" : "Audio Disattivato";
  if (language == "pt" && atStartUp) return on ? "Som ligado" : "Som: Desligado";
  if (language == "ar" && atStartUp) return on ? "الصوت مفعل" : "الصوت مقفل";
  return on ? "Sound : On" : "Sound : Off";
}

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

float SettingsManager::CleanReadSpeed() {
  float rate = Prefs().GetFloat(prefs::kReadSpeed, 1);
  if (!std::isfinite(rate) || rate < kMinReadSpeed || rate > kMaxReadSpeed) return 1;
  return rate;
}

void SettingsManager::OnSpeechSpeedSliderChanged() {
  auto* slider = UIManager::Instance()->SpeechSpeedSlider.Get();
  if (!slider) return;
  SetTextToSpeech(Culture(), 1, slider->Value());
}

void SettingsManager::SetTextToSpeech(const std::string& lang, float pitch, float rate) {
  Prefs().SetFloat(prefs::kReadSpeed, rate);
  SpeechOutput::Instance()->Setting(lang, pitch, rate);
}

std::string SettingsManager::MyEscapeURL(const std::string& URL) {
  static constexpr std::string_view kReserved = "@&;:<>=?\"'/\\!#%+$,{}|^[]`";
  std::string out;
  out.reserve(URL.size() * 3);
  char hex[4];
  for (char ch : URL) {
    const auto c = static_cast<unsigned char>(ch);
    if (c == ' ') {
      out += "%20";
    } else if (c < 32 || c > 126 || kReserved.find(static_cast<char>(c)) != std::string::npos) {
      std::snprintf(hex, sizeof hex, "%%%02x", c);
      out += hex;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

void SettingsManager::OnClickContactUs() {
  SoundManager::Instance()->PlayClickSound();
  FirebaseManager::LogEvent("setting_email_support_clicked");
  const AppServices& app = AppServices::Current();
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
  ShareSheet::Instance()->Share(
      {"Tulvor AI!", AppServices::Current().config.storePage, "", ""},
      [](const ShareResult& result) {
        engine::DebugLog::Log("Share result: " + result.name + ", selected app: " + result.target);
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

std::string SettingsManager::GetSystemTextLanguage() {
  const std::string language = SystemLanguage();
  for (size_t i = 1; i < LANGUAGES.size(); ++i)
    if (language == LANGUAGES[i]) return language;
  return "en";
}

void SettingsManager::SelectAppTextLanguage() {
  std::string code = LANGUAGES[0];
  const std::string system = GetSystemTextLanguage();
  for (size_t i = 1; i < LANGUAGES.size(); ++i) {
    if (LANGUAGES[i] == system) {
      code = LANGUAGES[i];
      break;
    }
  }
  Prefs().SetString(prefs::kAppTextLanguage, code);
  CreateXML();
}

void SettingsManager::CreateXML() {
  languageDocument = std::make_shared<platform::XmlDocument>();
  const std::string code = Prefs().GetString(prefs::kAppTextLanguage, "en");
  std::string error;
  if (LoadDocument(code, *languageDocument, error)) return;
  engine::DebugLog::Log("Language document Language_" + code + " could not be loaded (" + error +
                        "); using English.");
  if (code == "en") return;
  if (!LoadDocument("en", *languageDocument, error))
    engine::DebugLog::Log("Language document Language_en could not be loaded (" + error +
                          "); labels keep their own texts.");
}

void SettingsManager::SelectFlag(engine::Image& image, const engine::SceneObject& button) {
  SelectedFlagImage = image;
  selectedFlagDefaultSprite = image.picture;
  if (auto* b = button.GetComponent<engine::Button>(); b && !b->spriteState.selectedSprite.empty())
    image.picture = b->spriteState.selectedSprite;
}

void SettingsManager::SelectCurrentLanguageFlag() {
  auto* parent = languagesParent.Get();
  if (!parent) return;
  const int index = Prefs().GetInt(prefs::kLanguageIndex, 0);
  auto* flag = parent->Child(index);
  auto* image = flag && flag->Child(0) ? flag->Child(0)->GetComponent<engine::Image>() : nullptr;
  if (!image) {
    engine::DebugLog::Log("No language flag at position " + std::to_string(index) + ".");
    return;
  }
  SelectFlag(*image, *flag);
}

void SettingsManager::SetLanguageIndex(int index) {
  auto* tapped = App().selectedObject.Get();
  auto* image =
      tapped && tapped->Child(0) ? tapped->Child(0)->GetComponent<engine::Image>() : nullptr;
  if (!image) {
    engine::DebugLog::Log("The tapped language flag has no flag image.");
    return;
  }
  Prefs().SetInt(prefs::kLanguageIndex, index);
  if (auto* previous = SelectedFlagImage.Get()) previous->picture = selectedFlagDefaultSprite;
  SelectFlag(*image, *tapped);
}

void SettingsManager::OnFlagClicked(const std::string& flagCode) {
  SoundManager::Instance()->PlaySelectSound();
  FirebaseManager::LogEvent("setting_flag_clicked_" + flagCode);
  SetSpeechToText(flagCode);
}

void SettingsManager::OnClickDeviceLanguage() {
  SoundManager::Instance()->PlaySelectSound();
  SetSpeechToText(Culture());
}

void SettingsManager::SetSpeechToText(const std::string& lang) {
  Prefs().SetString(prefs::kLanguage, lang);
  speechToTextLanguage = lang;
  VoiceRecognizer::Instance()->SetLanguage(lang);
}
