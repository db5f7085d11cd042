// SettingsManager's own data: the run settings, the sound captions, the stored read-aloud speed,
// the mail link's escaping, the interface language and its document, and the language flags.
// Its steps that reach other managers and the screen are in SettingsPanel.cpp.
#include "app/settings/SettingsManager.h"

#include <cmath>

#include "app/core/AppServices.h"
#include "app/core/PrefKeys.h"
#include "app/core/Services.h"
#include "engine/log/DebugLog.h"
#include "engine/widgets/Button.h"
#include "platform/device/DeviceInfo.h"
#include "platform/encoding/UrlEscape.h"
#include "platform/fs/AtomicFile.h"
#include "platform/xml/XmlDocument.h"

namespace {

const std::string& Culture() { return AppServices::Current().deviceCulture; }

// The device's system language ("de"), from its culture name.
std::string SystemLanguage() { return platform::DeviceInfo::LanguageOf(Culture()); }

// Compares exactly and with case, so "DE" or "de-AT" is not accepted for "de".
bool IsLanguageCode(const std::string& code) {
  for (const char* known : SettingsManager::LANGUAGES)
    if (code == known) return true;
  return false;
}

// Reads and parses Language_<code>; on failure says why in `error`.
bool LoadDocument(const std::string& code, platform::XmlDocument& doc, std::string& error) {
  // The code comes from a stored preference and becomes part of a file name, so only listed codes
  // get past this point.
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

void SettingsManager::ApplicationSettings() {
  engine::Runtime& rt = App();
  rt.targetFrameRate = 60;
  rt.runInBackground = true;
  rt.screenNeverSleeps = true;
  rt.multiTouch = false;
}

// Follows the device's language, not the one chosen for the interface. Portuguese and Arabic have
// captions only when atStartUp is true; otherwise they get the English ones, as does any language
// not named here.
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

float SettingsManager::CleanReadSpeed() {
  float rate = Prefs().GetFloat(prefs::kReadSpeed, 1);
  // Both limits are allowed values. Anything outside becomes 1 and not the nearest limit, and the
  // preference itself is left as stored. NaN needs the isfinite test, because both comparisons are
  // false for it.
  if (!std::isfinite(rate) || rate < kMinReadSpeed || rate > kMaxReadSpeed) return 1;
  return rate;
}

std::string SettingsManager::MyEscapeURL(const std::string& URL) {
  return platform::EscapeUrl(URL);
}

// Compares from the second entry on; a device language that is not found there gives "en".
std::string SettingsManager::GetSystemTextLanguage() {
  const std::string language = SystemLanguage();
  for (size_t i = 1; i < LANGUAGES.size(); ++i)
    if (language == LANGUAGES[i]) return language;
  return "en";
}

void SettingsManager::SelectAppTextLanguage() {
  // The first entry is the answer when the loop finds no match among the others.
  std::string code = LANGUAGES[0];
  const std::string system = GetSystemTextLanguage();
  for (size_t i = 1; i < LANGUAGES.size(); ++i) {
    if (LANGUAGES[i] == system) {
      code = LANGUAGES[i];
      break;
    }
  }
  // Stored before CreateXML, which reads the code back from this preference.
  Prefs().SetString(prefs::kAppTextLanguage, code);
  CreateXML();
}

void SettingsManager::CreateXML() {
  // A new document replaces the old one, so code that still shares the former keeps it unchanged.
  languageDocument = std::make_shared<platform::XmlDocument>();
  const std::string code = Prefs().GetString(prefs::kAppTextLanguage, "en");
  std::string error;
  if (LoadDocument(code, *languageDocument, error)) return;
  engine::DebugLog::Log("Language document Language_" + code + " could not be loaded (" + error +
                        "); using English.");
  // When English itself was the one that failed, a second try would only repeat the failure.
  if (code == "en") return;
  if (!LoadDocument("en", *languageDocument, error))
    engine::DebugLog::Log("Language document Language_en could not be loaded (" + error +
                          "); labels keep their own texts.");
}

// Marks a flag as selected and remembers how to undo it. The plain picture must be noted before it
// is replaced, and a button without a selected sprite leaves the picture as it is.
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
  // The picture sits on the flag's first child, while the button with its selected sprite is on
  // the flag itself.
  auto* image = flag && flag->Child(0) ? flag->Child(0)->GetComponent<engine::Image>() : nullptr;
  if (!image) {
    engine::DebugLog::Log("No language flag at position " + std::to_string(index) + ".");
    return;
  }
  SelectFlag(*image, *flag);
}

// The flag to mark is the object just tapped; `index` is only stored, for
// SelectCurrentLanguageFlag to find the flag later.
void SettingsManager::SetLanguageIndex(int index) {
  auto* tapped = App().selectedObject.Get();
  auto* image =
      tapped && tapped->Child(0) ? tapped->Child(0)->GetComponent<engine::Image>() : nullptr;
  // Checked before anything is stored or redrawn, so a tap without a flag image leaves the earlier
  // selection in place.
  if (!image) {
    engine::DebugLog::Log("The tapped language flag has no flag image.");
    return;
  }
  Prefs().SetInt(prefs::kLanguageIndex, index);
  // The old flag gets its plain picture back before SelectFlag overwrites
  // selectedFlagDefaultSprite. This also covers tapping the same flag twice: its plain picture
  // returns first, so the selected one is not noted as the default.
  if (auto* previous = SelectedFlagImage.Get()) previous->picture = selectedFlagDefaultSprite;
  SelectFlag(*image, *tapped);
}
