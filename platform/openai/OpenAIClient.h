#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/http/HttpClient.h"
#include "platform/openai/CancellationToken.h"
#include "platform/openai/ChatChunk.h"
#include "platform/openai/ChatRequest.h"
#include "platform/openai/Transcription.h"

namespace platform {

// An image-creation request. Fields left unset are not sent, so the service's defaults apply.
struct ImageGenerationRequest {
  std::string Prompt;
  std::optional<int> N;
  std::optional<std::string> Size;            // "256x256", "512x512", "1024x1024"
  std::optional<std::string> ResponseFormat;  // "url" or "b64_json"
  std::optional<std::string> User;
};

// One created picture: the address to download it from, or the picture inline.
struct ImageData {
  std::optional<std::string> Url;
  std::optional<std::string> B64Json;
};

// The outcome of an image-creation request. A service error (or any failure) leaves `Data`
// unset and says why in `error`.
struct ImageGenerationResult {
  std::optional<std::vector<ImageData>> Data;
  std::string error;
  int status = 0;
};

struct OpenAIOptions {
  // Any OpenAI-compatible server; "/v1/chat/completions" is appended.
  std::string baseUrl = "https://api.openai.com";
  // Sent as "OpenAI-Organization" when not empty.
  std::string organization;
  // A stream that delivers no byte for this long fails with "timed out". 0 turns it off.
  double idleTimeoutSeconds = 60;
  double connectTimeoutSeconds = 15;
  // One event line (or the joined data of one event) longer than this ends the request with
  // "the server sent a line longer than N MB".
  size_t maxEventBytes = 4 * 1024 * 1024;
  // An image-creation reply longer than this fails (a picture inline is a few megabytes).
  size_t maxImageReplyBytes = 64 * 1024 * 1024;
  // An answer whose text passes this ends the request with "the answer is longer than N MB".
  size_t maxAnswerBytes = 2 * 1024 * 1024;
  // A stream of more chunks than this ends with "the answer came in too many pieces". Models
  // send about one chunk per token and may write tens of thousands of tokens in one answer, so
  // the cap sits far above that; it bounds streams of empty chunks, which the answer's byte cap
  // does not (a kept chunk costs about a hundred bytes).
  size_t maxChunks = 256 * 1024;
};

// Client of the OpenAI chat API. Everything happens on the caller's thread: Pump, called once
// per frame, moves the transfers on and runs the callbacks from inside it.
//
// Destroying the client drops its running requests without calling their callbacks. The
// client must not be destroyed from inside one of its own callbacks.
class OpenAIClient {
 public:
  // Receives every chunk parsed so far for the request, in arrival order. Every text in a
  // chunk is well-formed UTF-8: what the server sent ill-formed reads U+FFFD. It runs at most
  // once per Pump, after the pump brought new chunks (so the list grows by one or more
  // between calls), and once more before the completion when chunks came since the last call.
  using PartialCallback = std::function<void(const std::vector<ChatChunk>&)>;
  // Runs exactly once per request, after its last partial result.
  using CompleteCallback = std::function<void(const ChatResult&)>;

  // An empty key sends no "Authorization" header. The key is never written to a log or to an
  // error text.
  explicit OpenAIClient(std::string apiKey, OpenAIOptions options = {},
                        std::unique_ptr<HttpClient> http = MakeCurlHttpClient());
  ~OpenAIClient();
  OpenAIClient(const OpenAIClient&) = delete;
  OpenAIClient& operator=(const OpenAIClient&) = delete;

  // Starts a streamed chat completion ("stream" is sent as true whatever the request holds).
  // Cancelling `token` ends the transfer on the next Pump; the completion then reports
  // "cancelled".
  void StreamChatCompletion(ChatRequest request, PartialCallback onPartial,
                            CompleteCallback onComplete, CancellationToken token = {});

  // Creates pictures ("/v1/images/generations") on the same key, base address and HTTP client
  // as chat. `onComplete` runs exactly once, from inside Pump.
  using ImageCallback = std::function<void(const ImageGenerationResult&)>;
  void CreateImage(ImageGenerationRequest request, ImageCallback onComplete);
  // The JSON body of an image-creation request: the set fields only.
  static std::string BuildImageBody(const ImageGenerationRequest& request);
  // Reads an image-creation reply body.
  static ImageGenerationResult ParseImageReply(int status, const std::string& body);

  // Turns speech into text ("/v1/audio/transcriptions", a multipart form) on the same key,
  // base address and HTTP client as chat. `onComplete` runs exactly once, from inside Pump.
  using TranscriptionCallback = std::function<void(const TranscriptionResult&)>;
  void CreateTranscription(TranscriptionRequest request, TranscriptionCallback onComplete);
  // The multipart body of a transcription request and its boundary.
  static std::string BuildTranscriptionBody(const TranscriptionRequest& request,
                                            const std::string& boundary);
  // Reads a transcription reply body.
  static TranscriptionResult ParseTranscriptionReply(int status, const std::string& body);

  // Notices cancelled tokens, moves the transfers on and runs due callbacks. Never waits.
  void Pump();

  // Number of requests whose completion has not run yet.
  int Running() const { return static_cast<int>(requests_.size()); }

  const OpenAIOptions& Options() const { return options_; }

  // The JSON body of a chat request, members in the order the service documents.
  static std::string BuildChatBody(const ChatRequest& request);

 private:
  struct Stream;

  void OnData(Stream& stream, int status, std::string_view bytes);
  void OnDone(TransferId id, const HttpResponse& response);
  void TakeEvent(Stream& stream, std::string_view data);
  void DeliverPartial(Stream& stream);
  void Fail(Stream& stream, std::string reason);
  std::string Scrub(std::string text) const;
  // The service's address for `path` ("/v1/..."), however the base address was written.
  std::string Url(const char* path) const;
  // A POST to `path` with the key, the organization and the connect timeout.
  HttpRequest Post(const char* path) const;

  std::string apiKey_;
  OpenAIOptions options_;
  std::unique_ptr<HttpClient> http_;
  std::map<TransferId, std::shared_ptr<Stream>> requests_;
};

}  // namespace platform
