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
// change applies from the next one) and played through the runtime's audio output. Whether an
// utterance has ended is kept in app time from its length, as the audio sources do, so it is
// exact on a manual clock and the same without a sound device; with one, an utterance also
// waits for the device to finish (at most a moment longer, so a stalled device never keeps
// speech from ending). Main thread only.
class SpeechPlayer {
 public:
  // Grace given to a sound device that is still playing after the utterance's time is up.
  static constexpr double kDeviceGrace = 2.0;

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
    double end = 0;
    int voice = -1;
  };
  void StartFront();

  Runtime& runtime_;
  platform::SpeechSynthesizer* synthesizer_;
  std::deque<Utterance> queue_;
};

}  // namespace engine
