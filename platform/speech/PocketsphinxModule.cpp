// The speech recognition module: pocketsphinx behind SpeechRecognitionModule.
#include <pocketsphinx.h>
#include <sphinxbase/cmn.h>
#include <sphinxbase/feat.h>

#include <algorithm>

#include "platform/speech/SpeechRecognitionModule.h"

namespace platform {
namespace {

class PocketsphinxDecoder final : public SpeechDecoder {
 public:
  ~PocketsphinxDecoder() override {
    if (ps_) ps_free(ps_);
    if (config_) cmd_ln_free_r(config_);
  }

  bool Load(const std::string& hmm, const std::string& lm, const std::string& dict) {
    // pocketsphinx writes its progress to standard error unless given a log file. Its voice
    // activity filter drops silent frames before decoding, which shifts every word time after
    // a pause by an unknown amount; the words are timed, so every frame is decoded.
    config_ = cmd_ln_init(nullptr, ps_args(), TRUE, "-hmm", hmm.c_str(), "-lm", lm.c_str(), "-dict",
                          dict.c_str(), "-logfn", "/dev/null", "-remove_silence", "no", nullptr);
    if (config_) ps_ = ps_init(config_);
    if (!ps_) return false;
    const cmn_t* cmn = ps_get_feat(ps_)->cmn_struct;
    if (cmn) initialMean_.assign(cmn->cmn_mean, cmn->cmn_mean + cmn->veclen);
    frameRate_ = static_cast<int>(cmd_ln_int32_r(config_, "-frate"));
    if (frameRate_ <= 0) frameRate_ = 100;
    return true;
  }

  int FrameRate() const override { return frameRate_; }

  bool Decode(const std::int16_t* samples, size_t count, DecodedSpeech& heard,
              std::string* error) override {
    heard = DecodedSpeech{};
    // A new stream starts the noise estimate and the segment times afresh; the live cepstral
    // mean, which adapts to every sound heard, is set back to the model's.
    if (ps_start_stream(ps_) < 0) {
      if (error) *error = "speech recognition could not start";
      return false;
    }
    if (cmn_t* cmn = ps_get_feat(ps_)->cmn_struct;
        cmn && initialMean_.size() == static_cast<size_t>(cmn->veclen)) {
      cmn_live_set(cmn, initialMean_.data());
    }
    if (ps_start_utt(ps_) < 0) {
      if (error) *error = "speech recognition could not start";
      return false;
    }
    // Fed in pieces of a quarter second (at the model's 16 kHz), as a live source would.
    constexpr size_t kPiece = 16000 / 4;
    for (size_t at = 0; at < count; at += kPiece) {
      size_t n = std::min(kPiece, count - at);
      if (ps_process_raw(ps_, samples + at, n, FALSE, FALSE) < 0) {
        ps_end_utt(ps_);
        if (error) *error = "speech recognition failed";
        return false;
      }
    }
    ps_end_utt(ps_);
    int32 score = 0;
    const char* hyp = ps_get_hyp(ps_, &score);
    heard.hypothesis = hyp ? hyp : "";
    for (ps_seg_t* seg = ps_seg_iter(ps_); seg; seg = ps_seg_next(seg)) {
      DecodedSpeech::Segment segment;
      segment.word = ps_seg_word(seg);
      ps_seg_frames(seg, &segment.firstFrame, &segment.lastFrame);
      heard.segments.push_back(std::move(segment));
    }
    return true;
  }

 private:
  cmd_ln_t* config_ = nullptr;
  ps_decoder_t* ps_ = nullptr;
  // The cepstral mean the model starts from, restored before every sound.
  std::vector<mfcc_t> initialMean_;
  int frameRate_ = 100;
};

class Pocketsphinx final : public SpeechRecognitionModule {
 public:
  std::unique_ptr<SpeechDecoder> MakeDecoder(const std::string& hmm, const std::string& lm,
                                             const std::string& dict, std::string* error) override {
    auto decoder = std::make_unique<PocketsphinxDecoder>();
    if (!decoder->Load(hmm, lm, dict)) {
      if (error) *error = "the offline speech model could not be loaded";
      return nullptr;
    }
    return decoder;
  }
};

}  // namespace
}  // namespace platform

extern "C" __attribute__((visibility("default"))) void* tulvor_speech_recognition_v1() {
  static platform::Pocketsphinx module;
  return &module;
}
