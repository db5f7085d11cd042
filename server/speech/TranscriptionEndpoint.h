#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "server/speech/OfflineRecognizer.h"

namespace httplib {
class Server;
}

namespace server {

class WorkQueue;

// An OpenAI-compatible "/v1/audio/transcriptions" endpoint served by the offline recogniser.
// It takes the service's multipart form ("file", "model", "language", "prompt",
// "response_format", "temperature"), refuses what the service refuses with a 400 and the
// service's error object, and answers in the "response_format" asked for: {"text": "..."}
// ("json", the default); the bare text ("text"); {"task", "language", "duration", "text",
// "segments": [{"id", "seek", "start", "end", "text"}]} ("verbose_json", with "words":
// [{"word", "start", "end"}] when "timestamp_granularities[]" names "word"); SubRip ("srt") or
// WebVTT ("vtt") cues, one per segment. Segments are the words between pauses of half a
// second, timed by the recogniser. The file is a WAV file of at most kMaxFileBytes and kMaxSeconds;
// the model understands English only, so another language is refused with a message that
// says so.
class TranscriptionEndpoint {
 public:
  // What a request carried, kept for tests (the most recent few).
  struct Call {
    std::string contentType;  // of the request
    std::string fileName;
    size_t fileBytes = 0;
    std::string model;
    std::string language;
    std::string authorization;
  };
  static constexpr size_t kKeptCalls = 16;
  std::vector<Call> Calls() const;

  static constexpr size_t kMaxFileBytes = 12 * 1024 * 1024;
  static constexpr double kMaxSeconds = 120;
  // The refusal of a language other than English.
  static std::string EnglishOnlyMessage(const std::string& language);

  // Decoding runs on `queue` when one is given.
  void Mount(httplib::Server& server, WorkQueue* queue = nullptr);

  // Number of transcriptions answered so far.
  std::uint64_t Transcribed() const { return transcribed_.load(); }
  OfflineRecognizer& Recognizer() { return recognizer_; }

 private:
  OfflineRecognizer recognizer_;
  mutable std::mutex callsMutex_;
  std::deque<Call> calls_;
  std::atomic<std::uint64_t> transcribed_{0};
};

}  // namespace server
