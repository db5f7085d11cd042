#include <espeak-ng/speak_lib.h>
#include <locale.h>

#include <algorithm>
#include <cctype>
#include <clocale>
#include <cmath>
#include <mutex>

#include "platform/speech/SpeechSynthesizer.h"

namespace platform {

namespace espeak {

std::string VoiceForCulture(const std::string& culture) {
  std::string name = culture.substr(0, culture.find_first_of(".@"));
  for (char& c : name)
    c = c == '_' ? '-' : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (name.empty() || name == "c" || name == "posix") return "en-us";
  if (name == "en-us" || name == "pt-br") return name;
  std::string language = name.substr(0, name.find('-'));
  if (language == "en") return "en-us";
  return language;
}

int WordsPerMinute(float rate) {
  if (!std::isfinite(rate)) rate = 1;
  double wpm = std::round(espeakRATE_NORMAL * static_cast<double>(rate));
  return static_cast<int>(std::clamp<double>(wpm, espeakRATE_MINIMUM, espeakRATE_MAXIMUM));
}

int Pitch(float pitch) {
  if (!std::isfinite(pitch)) pitch = 1;
  return static_cast<int>(std::clamp<double>(std::round(50.0 * pitch), 0, 100));
}

}  // namespace espeak

namespace {

// Text beyond this many bytes is not spoken (an answer is far shorter).
constexpr size_t kMaxTextBytes = 64 * 1024;
// Sound beyond this length is cut (about ten minutes at 22.05 kHz).
constexpr size_t kMaxSamples = 22050 * 600;

// espeak-ng keeps its state in the process, so one lock guards every call, and the callback
// writes into the sound of the synthesis running under it.
std::mutex gLock;
int gSampleRate = 0;
std::string gFailure;
SpeechSound* gTarget = nullptr;
std::string gAppliedVoice;

int Collect(short* wav, int count, espeak_EVENT*) {
  if (!gTarget || !wav || count <= 0) return 0;
  auto& out = gTarget->samples;
  size_t room = kMaxSamples - std::min(kMaxSamples, out.size());
  size_t take = std::min(room, static_cast<size_t>(count));
  out.insert(out.end(), wav, wav + take);
  return take < static_cast<size_t>(count) ? 1 : 0;  // 1 stops the synthesis
}

bool InitialiseOnce(std::string* error) {
  static bool tried = false;
  if (!tried) {
    tried = true;
    // espeak-ng switches the whole process to a UTF-8 character type while it starts, which
    // would change how the rest of the program (the window's title, for one) handles text.
    // The process keeps its own; espeak-ng gets UTF-8 per call, on the calling thread.
    const char* current = std::setlocale(LC_CTYPE, nullptr);
    std::string saved = current ? current : "C";
    int rate =
        espeak_Initialize(AUDIO_OUTPUT_SYNCHRONOUS, 100, nullptr, espeakINITIALIZE_DONT_EXIT);
    std::setlocale(LC_CTYPE, saved.c_str());
    if (rate <= 0) {
      gFailure = "espeak-ng could not load its voices";
    } else {
      gSampleRate = rate;
      espeak_SetSynthCallback(Collect);
    }
  }
  if (gSampleRate <= 0 && error) *error = gFailure;
  return gSampleRate > 0;
}

// A UTF-8 character type for the calling thread while espeak-ng works, the thread's own
// afterwards.
class Utf8OnThisThread {
 public:
  Utf8OnThisThread() {
    static locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
    if (utf8) previous_ = uselocale(utf8);
  }
  ~Utf8OnThisThread() {
    if (previous_) uselocale(previous_);
  }
  Utf8OnThisThread(const Utf8OnThisThread&) = delete;
  Utf8OnThisThread& operator=(const Utf8OnThisThread&) = delete;

 private:
  locale_t previous_ = static_cast<locale_t>(0);
};

class EspeakSynthesizer final : public SpeechSynthesizer {
 public:
  void SetVoice(const std::string& culture, float pitch, float rate) override {
    std::string voice = espeak::VoiceForCulture(culture);
    std::lock_guard lock(settingsLock_);
    voice_ = std::move(voice);
    pitch_ = espeak::Pitch(pitch);
    wordsPerMinute_ = espeak::WordsPerMinute(rate);
  }

  SpeechSound Synthesize(const std::string& text, std::string* error) override {
    std::string voice;
    int pitch = 0;
    int wordsPerMinute = 0;
    {
      std::lock_guard lock(settingsLock_);
      voice = voice_;
      pitch = pitch_;
      wordsPerMinute = wordsPerMinute_;
    }
    SpeechSound sound;
    std::lock_guard lock(gLock);
    Utf8OnThisThread utf8;
    sound.sampleRate = gSampleRate;
    if (text.empty()) return sound;
    if (text.size() > kMaxTextBytes) {
      if (error) *error = "text too long to speak";
      return sound;
    }
    if (voice != gAppliedVoice) {
      // A language espeak-ng lacks is spoken with the voice it had (English at first), which
      // beats silence.
      if (espeak_SetVoiceByName(voice.c_str()) == EE_OK)
        gAppliedVoice = voice;
      else if (gAppliedVoice.empty() && espeak_SetVoiceByName("en-us") == EE_OK)
        gAppliedVoice = "en-us";
    }
    espeak_SetParameter(espeakRATE, wordsPerMinute, 0);
    espeak_SetParameter(espeakPITCH, pitch, 0);
    gTarget = &sound;
    espeak_ERROR result = espeak_Synth(text.c_str(), text.size() + 1, 0, POS_CHARACTER, 0,
                                       espeakCHARS_UTF8, nullptr, nullptr);
    gTarget = nullptr;
    if (result != EE_OK) {
      sound.samples.clear();
      if (error) *error = "espeak-ng could not speak the text";
    }
    return sound;
  }

 private:
  // Guards the settings only, so that SetVoice never waits for a synthesis under gLock.
  std::mutex settingsLock_;
  std::string voice_ = "en-us";
  int pitch_ = 50;
  int wordsPerMinute_ = espeakRATE_NORMAL;
};

}  // namespace

std::unique_ptr<SpeechSynthesizer> MakeEspeakSynthesizer(std::string* error) {
  std::lock_guard lock(gLock);
  if (!InitialiseOnce(error)) return nullptr;
  return std::make_unique<EspeakSynthesizer>();
}

}  // namespace platform
