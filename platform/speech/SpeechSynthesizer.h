#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace platform {

// Speech sound: mono 16-bit samples at `sampleRate` Hz.
struct SpeechSound {
  std::vector<std::int16_t> samples;
  int sampleRate = 22050;

  double Seconds() const {
    return sampleRate > 0 ? static_cast<double>(samples.size()) / sampleRate : 0;
  }
};

// Turns text into speech sound, synchronously, on the caller's thread. The text is plain text:
// nothing in it is read as markup or phoneme codes. SetVoice may be called on one thread while
// Synthesize runs on another (the app synthesises on workers); it never waits for a synthesis.
class SpeechSynthesizer {
 public:
  virtual ~SpeechSynthesizer() = default;
  // The voice for a culture name ("en-US", "pt-BR", "tr"), with pitch and rate 1 meaning the
  // voice's normal ones. Takes effect at the next Synthesize.
  virtual void SetVoice(const std::string& culture, float pitch, float rate) = 0;
  // The sound of `text`; empty when there is nothing to say or the synthesiser failed (the
  // reason in *error then).
  virtual SpeechSound Synthesize(const std::string& text, std::string* error = nullptr) = 0;
  // The same in the voice for `culture`, at the pitch and rate set, for this text only (a text
  // in another language than the voice set); the voice SetVoice chose stays for the others.
  // Without a voice of its own for the culture, a synthesiser speaks in the one set.
  virtual SpeechSound SynthesizeAs(const std::string& culture, const std::string& text,
                                   std::string* error = nullptr) {
    (void)culture;
    return Synthesize(text, error);
  }
};

// espeak-ng, synthesising into a buffer, in the speech synthesis module. espeak-ng is
// process-wide: every synthesiser made here shares it (calls are serialised). Nothing is loaded
// until the first Synthesize; a module or voice data that cannot be loaded makes each
// synthesis fail with the reason (the next one tries again).
std::unique_ptr<SpeechSynthesizer> MakeEspeakSynthesizer();

// How a setting maps onto espeak-ng.
namespace espeak {
// The voice for a culture name: "en-US" gives "en-us", "pt-BR" gives "pt-br", other cultures
// their language code ("tr-TR" gives "tr"). Locale names ("de_DE.UTF-8") are read too;
// an empty, "C" or "POSIX" culture gives "en-us".
std::string VoiceForCulture(const std::string& culture);
// Words per minute for a rate (1 is espeak-ng's normal 175), clamped to its 80..450.
int WordsPerMinute(float rate);
// espeak-ng's pitch (0..100, 50 normal) for a pitch factor (1 is normal).
int Pitch(float pitch);
}  // namespace espeak

}  // namespace platform
