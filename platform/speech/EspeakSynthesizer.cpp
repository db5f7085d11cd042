#include <algorithm>
#include <cctype>
#include <cmath>
#include <mutex>

#include "platform/speech/SpeechSynthesisModule.h"
#include "platform/speech/SpeechSynthesizer.h"

namespace platform {

namespace espeak {

namespace {
// espeak-ng's normal speaking rate and its limits, in words per minute.
constexpr int kRateNormal = 175;
constexpr int kRateMinimum = 80;
constexpr int kRateMaximum = 450;
}  // namespace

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
  double wpm = std::round(kRateNormal * static_cast<double>(rate));
  return static_cast<int>(std::clamp<double>(wpm, kRateMinimum, kRateMaximum));
}

int Pitch(float pitch) {
  if (!std::isfinite(pitch)) pitch = 1;
  return static_cast<int>(std::clamp<double>(std::round(50.0 * pitch), 0, 100));
}

}  // namespace espeak

namespace {

// Every synthesiser shares the module, which is opened by the first synthesis and closed (and
// espeak-ng with it) once none has come for a while. It is never destroyed: at exit the module
// stays as it is, rather than being closed on the way out (espeak-ng keeps a few allocations
// of the voices it loaded past its own end).
IdleModule<SpeechSynthesisModule>& Module() {
  static auto* module = new IdleModule<SpeechSynthesisModule>();
  return *module;
}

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
    return SynthesizeIn(nullptr, text, error);
  }

  SpeechSound SynthesizeAs(const std::string& culture, const std::string& text,
                           std::string* error) override {
    const std::string voice = espeak::VoiceForCulture(culture);
    return SynthesizeIn(&voice, text, error);
  }

 private:
  // In `voice`, or (null) in the voice set.
  SpeechSound SynthesizeIn(const std::string* voice, const std::string& text, std::string* error) {
    std::string chosen;
    int pitch = 0;
    int wordsPerMinute = 0;
    {
      std::lock_guard lock(settingsLock_);
      chosen = voice ? *voice : voice_;
      pitch = pitch_;
      wordsPerMinute = wordsPerMinute_;
    }
    auto module = Module().Open(error);
    if (!module) return {};
    return module->Synthesize(text, chosen, pitch, wordsPerMinute, error);
  }

  // Guards the settings only, so that SetVoice never waits for a synthesis.
  std::mutex settingsLock_;
  std::string voice_ = "en-us";
  int pitch_ = 50;
  int wordsPerMinute_ = espeak::kRateNormal;
};

}  // namespace

std::unique_ptr<SpeechSynthesizer> MakeEspeakSynthesizer() {
  return std::make_unique<EspeakSynthesizer>();
}

}  // namespace platform
