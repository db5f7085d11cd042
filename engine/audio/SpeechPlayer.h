#pragma once

#include <deque>
#include <string>
#include <vector>

namespace platform {
class SpeechSynthesizer;
}

namespace engine {

class Runtime;

// Speaks texts one after the other: each is synthesised when its turn comes (so a voice
// change applies from the next one) and played through the runtime's audio output. A long
// text is synthesised a few sentences at a time, each part when the one before has been
// played, so that no frame waits for a whole answer's synthesis. Whether an
// utterance has ended is kept in app time from its length, as the audio sources do, so it is
// exact on a manual clock and the same without a sound device; with one, an utterance also
// waits for the device to finish (at most a moment longer, so a stalled device never keeps
// speech from ending). Main thread only.
class SpeechPlayer {
 public:
  // Grace given to a sound device that is still playing after the utterance's time is up.
  static constexpr double kDeviceGrace = 2.0;
  // Texts longer than this (in bytes) are spoken in parts that end at a sentence, each at
  // least kPartBytes long where the text allows (or cut at a space beyond kMaxPartBytes).
  static constexpr size_t kPartBytes = 160;
  static constexpr size_t kMaxPartBytes = 480;

  // The parts a text is synthesised in, in order; they join to the text.
  static std::vector<std::string> Parts(const std::string& text);

  SpeechPlayer(Runtime& runtime, platform::SpeechSynthesizer* synthesizer);
  ~SpeechPlayer();
  SpeechPlayer(const SpeechPlayer&) = delete;
  SpeechPlayer& operator=(const SpeechPlayer&) = delete;

  // Queues `text`; `tag` comes back when it has ended. Starts it at once when nothing speaks.
  void Speak(const std::string& text, int tag);
  // Stops the current utterance and drops the queue; none of them reports an end.
  void Stop();
  // Ends the utterance whose time is up and starts the next; returns the tags of the
  // utterances that ended, in order. Call once per frame.
  std::vector<int> Update();
  // An utterance is playing or queued.
  bool Speaking() const { return !queue_.empty(); }

 private:
  struct Utterance {
    std::string text;
    int tag = 0;
    bool started = false;
    std::vector<std::string> parts;
    size_t nextPart = 0;
    double end = 0;  // of the part playing
    int voice = -1;
  };
  void StartFront();
  void PlayNextPart(Utterance& u);

  Runtime& runtime_;
  platform::SpeechSynthesizer* synthesizer_;
  std::deque<Utterance> queue_;
};

}  // namespace engine
