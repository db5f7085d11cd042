#pragma once

#include <string>

namespace platform {

// A speech-to-text request ("/v1/audio/transcriptions"): a sound file and its fields.
struct TranscriptionRequest {
  std::string File;  // the file's bytes
  std::string FileName = "speech.wav";
  std::string ContentType = "audio/wav";
  std::string Model = "whisper-1";
  std::string Language;  // ISO-639-1 ("en"); empty lets the service guess
};

struct TranscriptionResult {
  bool ok = false;
  std::string text;   // the recognised text when ok
  std::string error;  // a short reason otherwise ("HTTP 400: ...", "timed out")
  std::string code;   // the service's error code, when it gave one ("unsupported_language")
  int status = 0;
};

}  // namespace platform
