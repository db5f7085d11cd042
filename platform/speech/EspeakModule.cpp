// The speech synthesis module: espeak-ng behind SpeechSynthesisModule.
#include <espeak-ng/speak_lib.h>
#include <locale.h>

#include <algorithm>
#include <clocale>
#include <mutex>

#include "platform/speech/SpeechSynthesisModule.h"

namespace platform {
namespace {

// Text beyond this many bytes is not spoken (an answer is far shorter).
constexpr size_t kMaxTextBytes = 64 * 1024;
// Sound beyond this length is cut (about ten minutes at 22.05 kHz).
constexpr size_t kMaxSamples = 22050 * 600;

// espeak-ng keeps its state in the process, so one lock guards every call, and the callback
// writes into the sound of the synthesis running under it.
std::mutex gLock;
bool gTried = false;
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
  if (!gTried) {
    gTried = true;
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
    if (utf8_) previous_ = uselocale(utf8_);
  }
  ~Utf8OnThisThread() {
    if (previous_) uselocale(previous_);
  }
  Utf8OnThisThread(const Utf8OnThisThread&) = delete;
  Utf8OnThisThread& operator=(const Utf8OnThisThread&) = delete;

  static void Free() {
    if (utf8_) freelocale(utf8_);
    utf8_ = static_cast<locale_t>(0);
  }

 private:
  static inline locale_t utf8_ = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
  locale_t previous_ = static_cast<locale_t>(0);
};

class Espeak final : public SpeechSynthesisModule {
 public:
  // The module is being closed: espeak-ng gives back its voices and buffers.
  ~Espeak() {
    std::lock_guard lock(gLock);
    if (gSampleRate > 0) espeak_Terminate();
    Utf8OnThisThread::Free();
  }

  SpeechSound Synthesize(const std::string& text, const std::string& voice, int pitch,
                         int wordsPerMinute, std::string* error) override {
    SpeechSound sound;
    std::lock_guard lock(gLock);
    if (!InitialiseOnce(error)) return sound;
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
};

}  // namespace
}  // namespace platform

extern "C" __attribute__((visibility("default"))) void* tulvor_speech_synthesis_v1() {
  static platform::Espeak module;
  return &module;
}
