// The multipart form of a transcription request, sent to the backend's endpoint over HTTP
// with a fixed boundary: every answer is an answer or a refusal, never a 500.
#include <string>

#include "tests/fuzz/BackendPeer.h"
#include "tests/fuzz/FuzzTarget.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static fuzz::BackendPeer* peer = &fuzz::BackendPeer::Get();
  auto reply = peer->client->Post("/v1/audio/transcriptions", std::string(fuzz::Bytes(data, size)),
                                  "multipart/form-data; boundary=fuzzboundary");
  fuzz::Check(static_cast<bool>(reply), "no answer");
  fuzz::Check(reply->status == 200 || (reply->status >= 400 && reply->status < 500),
              "neither an answer nor a refusal");
  return 0;
}
