#include "server/speech/OfflineRecognizer.h"

#include <pocketsphinx.h>
#include <sphinxbase/cmn.h>
#include <sphinxbase/feat.h>

#include <filesystem>

namespace server {

namespace {

#ifndef TULVOR_POCKETSPHINX_MODEL
#define TULVOR_POCKETSPHINX_MODEL "/usr/share/pocketsphinx/model/en-us"
#endif

// The model folder: TULVOR_POCKETSPHINX_MODEL in the environment, else the Debian package's.
std::string ModelFolder() {
  const char* env = std::getenv("TULVOR_POCKETSPHINX_MODEL");
  return env && *env ? env : TULVOR_POCKETSPHINX_MODEL;
}

}  // namespace

struct OfflineRecognizer::Decoder {
  cmd_ln_t* config = nullptr;
  ps_decoder_t* ps = nullptr;
  // The cepstral mean the model starts from, restored before every sound.
  std::vector<mfcc_t> initialMean;
  int frameRate = 100;
  ~Decoder() {
    if (ps) ps_free(ps);
    if (config) cmd_ln_free_r(config);
  }
};

OfflineRecognizer::OfflineRecognizer(std::chrono::milliseconds idle)
    : idleRelease_(idle, [this] {
        std::unique_ptr<Decoder> unused;
        std::lock_guard lock(mutex_);
        unused = std::move(decoder_);
      }) {}
OfflineRecognizer::~OfflineRecognizer() = default;

bool OfflineRecognizer::Loaded() {
  std::lock_guard lock(mutex_);
  return decoder_ != nullptr;
}

bool OfflineRecognizer::Load(std::string* error) {
  std::lock_guard lock(mutex_);
  return LoadLocked(error);
}

bool OfflineRecognizer::LoadLocked(std::string* error) {
  idleRelease_.Touch();
  if (decoder_) return true;
  if (!loadError_.empty()) {
    if (error) *error = loadError_;
    return false;
  }
  const std::string folder = ModelFolder();
  const std::string hmm = folder + "/en-us";
  const std::string lm = folder + "/en-us.lm.bin";
  const std::string dict = folder + "/cmudict-en-us.dict";
  std::error_code ec;
  if (!std::filesystem::is_directory(hmm, ec) || !std::filesystem::exists(lm, ec) ||
      !std::filesystem::exists(dict, ec)) {
    loadError_ = "the offline speech model is not installed (" + folder + ")";
    if (error) *error = loadError_;
    return false;
  }
  auto decoder = std::make_unique<Decoder>();
  // pocketsphinx writes its progress to standard error unless given a log file. Its voice
  // activity filter drops silent frames before decoding, which shifts every word time after a
  // pause by an unknown amount; the words are timed, so every frame is decoded.
  decoder->config =
      cmd_ln_init(nullptr, ps_args(), TRUE, "-hmm", hmm.c_str(), "-lm", lm.c_str(), "-dict",
                  dict.c_str(), "-logfn", "/dev/null", "-remove_silence", "no", nullptr);
  if (decoder->config) decoder->ps = ps_init(decoder->config);
  if (!decoder->ps) {
    loadError_ = "the offline speech model could not be loaded";
    if (error) *error = loadError_;
    return false;
  }
  const cmn_t* cmn = ps_get_feat(decoder->ps)->cmn_struct;
  if (cmn) decoder->initialMean.assign(cmn->cmn_mean, cmn->cmn_mean + cmn->veclen);
  decoder->frameRate = static_cast<int>(cmd_ln_int32_r(decoder->config, "-frate"));
  if (decoder->frameRate <= 0) decoder->frameRate = 100;
  decoder_ = std::move(decoder);
  return true;
}

bool OfflineRecognizer::Recognize(const platform::MonoSound& sound, std::string& text,
                                  std::string* error) {
  Transcript heard;
  if (!Recognize(sound, heard, error)) return false;
  text = std::move(heard.text);
  return true;
}

bool OfflineRecognizer::Recognize(const platform::MonoSound& sound, Transcript& heard,
                                  std::string* error) {
  platform::MonoSound input = platform::Resample(sound, kSampleRate);
  heard = Transcript{};
  heard.duration = static_cast<double>(input.samples.size()) / kSampleRate;
  std::lock_guard lock(mutex_);
  if (!LoadLocked(error)) return false;
  ps_decoder_t* ps = decoder_->ps;
  // A new stream starts the noise estimate and the segment times afresh; the live cepstral
  // mean, which adapts to every sound heard, is set back to the model's. Each sound is then
  // heard as if it were the first.
  if (ps_start_stream(ps) < 0) {
    if (error) *error = "speech recognition could not start";
    return false;
  }
  if (cmn_t* cmn = ps_get_feat(ps)->cmn_struct;
      cmn && decoder_->initialMean.size() == static_cast<size_t>(cmn->veclen)) {
    cmn_live_set(cmn, decoder_->initialMean.data());
  }
  if (ps_start_utt(ps) < 0) {
    if (error) *error = "speech recognition could not start";
    return false;
  }
  // Fed in pieces of a quarter second, as a live source would.
  constexpr size_t kPiece = kSampleRate / 4;
  for (size_t at = 0; at < input.samples.size(); at += kPiece) {
    size_t n = std::min(kPiece, input.samples.size() - at);
    if (ps_process_raw(ps, input.samples.data() + at, n, FALSE, FALSE) < 0) {
      ps_end_utt(ps);
      if (error) *error = "speech recognition failed";
      return false;
    }
  }
  ps_end_utt(ps);
  int32 score = 0;
  const char* hyp = ps_get_hyp(ps, &score);
  heard.text = hyp ? hyp : "";
  const double frame = 1.0 / decoder_->frameRate;
  for (ps_seg_t* seg = ps_seg_iter(ps); seg; seg = ps_seg_next(seg)) {
    std::string word = ps_seg_word(seg);
    // Silence, sentence marks and fillers ("<sil>", "<s>", "[NOISE]") are no words.
    if (word.empty() || word[0] == '<' || word[0] == '[') continue;
    // An alternative pronunciation is named "word(2)".
    if (const size_t paren = word.find('('); paren != std::string::npos && paren > 0)
      word.erase(paren);
    int first = 0, last = 0;
    ps_seg_frames(seg, &first, &last);
    heard.words.push_back({word, first * frame, (last + 1) * frame});
  }
  return true;
}

}  // namespace server
