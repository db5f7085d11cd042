#pragma once

#include <deque>
#include <memory>
#include <string>
#include <vector>

namespace platform {
class SpeechSynthesizer;
}

namespace engine {

class BackgroundAction;
class Runtime;

// Speaks texts one after the other: each is synthesised when its turn comes (so a voice
// change applies from the next one) and played through the runtime's audio output. A long
// text is synthesised a few sentences at a time; the part after the one playing is made while
// that one plays, so that the next is ready when it ends.
//
// Synthesis runs on a worker (a BackgroundAction for each part); the main thread only hands
// the finished sound to the audio output, so no frame waits for the synthesiser. An utterance
// starts sounding when its first part's sound is there.
//
// Whether an utterance has ended is kept in app time from its length, as the audio sources
// do, so it is the same without a sound device; with one, an utterance also waits for the
// device to finish (at most a moment longer, so a stalled device never keeps speech from
// ending). On a manual clock, time stands still while a part is synthesised: the update after
// the part was asked for waits for its sound, and the part counts as playing from the moment
// it was asked for, so that utterance ends fall on the same frames as if synthesis took no
// time. Main thread only.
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

  // Queues `text`; `tag` comes back when it has ended. Its synthesis begins at once when
  // nothing speaks. With a `culture`, it is spoken in that culture's voice (the synthesiser's
  // SynthesizeAs), else in the voice set.
  void Speak(const std::string& text, int tag, const std::string& culture = {});
  // Stops the current utterance and drops the queue; none of them reports an end. A synthesis
  // still running is left to finish on its worker and its sound is dropped.
  void Stop();
  // Plays a part whose sound has arrived, ends the utterance whose time is up and starts the
  // next; returns the tags of the utterances that ended, in order. Call once per frame.
  std::vector<int> Update();
  // An utterance is playing or queued.
  bool Speaking() const { return !queue_.empty(); }

 private:
  struct Sound;
  // One part being synthesised on a worker.
  struct Job {
    Job();
    ~Job();
    std::shared_ptr<Sound> sound;
    std::unique_ptr<BackgroundAction> action;
    size_t part = 0;
  };
  struct Utterance {
    std::string text;
    std::string culture;  // the voice's, or empty for the one set
    int tag = 0;
    bool started = false;
    std::vector<std::string> parts;
    size_t nextPart = 0;   // the part to play next
    bool waiting = false;  // the next part is due and its sound has not been played yet
    double askedAt = 0;    // when the due part was asked for
    double end = 0;        // of the part playing
    int voice = -1;
  };
  void StartFront();
  // Asks for part `index` of the front utterance, unless it is already being made.
  void Synthesize(Utterance& u, size_t index);
  // Begins the due part once its sound is there; false while it is not (yet).
  bool TryPlayDue(Utterance& u);
  void Retire(std::unique_ptr<Job> job);

  Runtime& runtime_;
  platform::SpeechSynthesizer* synthesizer_;
  bool manualClock_;
  std::deque<Utterance> queue_;
  // The part of the front utterance being made (the due one, or the one after it).
  std::unique_ptr<Job> job_;
  // Dropped jobs whose worker has not finished yet; joined once it has.
  std::vector<std::unique_ptr<Job>> retired_;
};

}  // namespace engine
