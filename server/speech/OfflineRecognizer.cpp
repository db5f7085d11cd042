#include "server/speech/OfflineRecognizer.h"

#include <filesystem>

#include "platform/module/ModuleLoader.h"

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

OfflineRecognizer::OfflineRecognizer(std::chrono::milliseconds idle)
    : idleRelease_(idle, [this] {
        std::unique_ptr<Decoder> unused;
        std::lock_guard lock(mutex_);
        // A recognition that outlasted the idle time held the lock while the release waited
        // for it; the model it just used stays for the idle time after it.
        if (idleRelease_.Pending()) return;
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
  std::string why;
  decoder->module = platform::OpenModule<platform::SpeechRecognitionModule>(&why);
  if (!decoder->module) {
    // The module may be installed later; a missing model stays missing.
    if (error) *error = why;
    return false;
  }
  decoder->decoder = decoder->module->MakeDecoder(hmm, lm, dict, &why);
  if (!decoder->decoder) {
    loadError_ = why;
    if (error) *error = loadError_;
    return false;
  }
  decoder_ = std::move(decoder);
  idleRelease_.Touch();  // the idle time counts from the end of a slow load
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
  platform::DecodedSpeech decoded;
  if (!decoder_->decoder->Decode(input.samples.data(), input.samples.size(), decoded, error))
    return false;
  idleRelease_.Touch();  // the idle time counts from the end of the recognition, however long
  heard.text = std::move(decoded.hypothesis);
  const double frame = 1.0 / decoder_->decoder->FrameRate();
  for (platform::DecodedSpeech::Segment& seg : decoded.segments) {
    std::string word = std::move(seg.word);
    // Silence, sentence marks and fillers ("<sil>", "<s>", "[NOISE]") are no words.
    if (word.empty() || word[0] == '<' || word[0] == '[') continue;
    // An alternative pronunciation is named "word(2)".
    if (const size_t paren = word.find('('); paren != std::string::npos && paren > 0)
      word.erase(paren);
    heard.words.push_back({word, seg.firstFrame * frame, (seg.lastFrame + 1) * frame});
  }
  return true;
}

}  // namespace server
