/*
 * Turns sound into English words with one pocketsphinx decoder that is created on first need and
 * then kept. Load and Recognize both take mutex_ and go through LoadLocked, which builds the
 * decoder or repeats the stored load error. Recognize then runs a whole utterance, from start
 * through samples to hypothesis, under that same lock, because the decoder carries state from one
 * of these calls to the next.
 */
#include "server/speech/OfflineRecognizer.h"

#include <pocketsphinx.h>

#include <filesystem>

namespace server {

namespace {

#ifndef TULVOR_POCKETSPHINX_MODEL
#define TULVOR_POCKETSPHINX_MODEL "/usr/share/pocketsphinx/model/en-us"
#endif

// The model folder: TULVOR_POCKETSPHINX_MODEL in the environment, else the Debian package's.
std::string ModelFolder() {
  const char* env = std::getenv("TULVOR_POCKETSPHINX_MODEL");
  // A variable that is set but empty counts as unset.
  return env && *env ? env : TULVOR_POCKETSPHINX_MODEL;
}

}  // namespace

struct OfflineRecognizer::Decoder {
  cmd_ln_t* config = nullptr;
  ps_decoder_t* ps = nullptr;
  ~Decoder() {
    // The decoder goes before the config it was built from. Either may be null when loading
    // stopped halfway.
    if (ps) ps_free(ps);
    if (config) cmd_ln_free_r(config);
  }
};

OfflineRecognizer::OfflineRecognizer() = default;
OfflineRecognizer::~OfflineRecognizer() = default;

bool OfflineRecognizer::Load(std::string* error) {
  std::lock_guard lock(mutex_);
  return LoadLocked(error);
}

// The caller must hold mutex_. It is not recursive, so Recognize, which already has it, calls this
// and not Load.
bool OfflineRecognizer::LoadLocked(std::string* error) {
  if (decoder_) return true;
  // A failed load is remembered: later calls get the same message without looking at the disk
  // again, so a model installed afterwards is picked up only by a new OfflineRecognizer.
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
  // Kept local until both steps succeed, so a failure frees the half-built decoder and leaves
  // decoder_ null.
  auto decoder = std::make_unique<Decoder>();
  // pocketsphinx writes its progress to standard error unless given a log file.
  decoder->config = cmd_ln_init(nullptr, ps_args(), TRUE, "-hmm", hmm.c_str(), "-lm", lm.c_str(),
                                "-dict", dict.c_str(), "-logfn", "/dev/null", nullptr);
  if (decoder->config) decoder->ps = ps_init(decoder->config);
  if (!decoder->ps) {
    loadError_ = "the offline speech model could not be loaded";
    if (error) *error = loadError_;
    return false;
  }
  decoder_ = std::move(decoder);
  return true;
}

bool OfflineRecognizer::Recognize(const platform::MonoSound& sound, std::string& text,
                                  std::string* error) {
  // Works on the caller's sound alone, so it runs before the lock and does not hold up other
  // callers.
  platform::MonoSound input = platform::Resample(sound, kSampleRate);
  std::lock_guard lock(mutex_);
  if (!LoadLocked(error)) return false;
  ps_decoder_t* ps = decoder_->ps;
  if (ps_start_utt(ps) < 0) {
    if (error) *error = "speech recognition could not start";
    return false;
  }
  // Fed in pieces of a quarter second, as a live source would.
  constexpr size_t kPiece = kSampleRate / 4;
  // A piece is 16000 / 4 = 4000 samples, so 10000 samples go in as 4000, 4000 and 2000.
  for (size_t at = 0; at < input.samples.size(); at += kPiece) {
    size_t n = std::min(kPiece, input.samples.size() - at);
    if (ps_process_raw(ps, input.samples.data() + at, n, FALSE, FALSE) < 0) {
      // The decoder is reused, and the next ps_start_utt needs this utterance ended even though it
      // failed.
      ps_end_utt(ps);
      if (error) *error = "speech recognition failed";
      return false;
    }
  }
  ps_end_utt(ps);
  int32 score = 0;
  const char* hyp = ps_get_hyp(ps, &score);
  // The hypothesis belongs to the decoder, so it is copied while the lock is still held. Null,
  // when nothing was recognised, becomes an empty text.
  text = hyp ? hyp : "";
  return true;
}

}  // namespace server
