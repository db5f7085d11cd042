#pragma once

#include <atomic>
#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/openai/ChatMessage.h"

namespace httplib {
class Server;
}

namespace server {

// One request that reached the chat endpoint, as the client sent it.
struct ChatCall {
  std::string model;
  std::vector<ChatMessage> messages;
  std::optional<double> temperature;
  std::optional<int> maxTokens;
  bool stream = false;
  // "stream_options": {"include_usage": true}: a usage chunk closes the stream.
  bool includeUsage = false;
  // The body byte for byte, and the "Authorization" header ("" when absent).
  std::string rawBody;
  std::string authorization;
};

// What the endpoint sends back for one call.
struct ChatReply {
  enum class Failure {
    None,
    // Answer with `status` and `errorBody` instead of a stream.
    Status,
    // Close the connection after `failAfter` content chunks, before "[DONE]".
    CutStream,
    // Send a line that is not JSON after `failAfter` content chunks, then end normally.
    MalformedLine,
    // Send nothing more after `failAfter` content chunks but keep the connection open for
    // `stallFor` (or until the endpoint stops).
    Stall,
  };

  // The answer. It is cut into `chunkCount` pieces of about equal length (never inside a
  // UTF-8 sequence), or into words with their trailing space when `chunkCount` is 0.
  std::string text;
  int chunkCount = 0;
  // The pieces themselves; when not empty, `text` and `chunkCount` are not used.
  std::vector<std::string> chunks;
  // Pause before each content chunk.
  std::chrono::milliseconds delay{0};

  Failure failure = Failure::None;
  int status = 500;
  // Empty: {"error":{"message":"...","type":"server_error"}} with a message for the status.
  std::string errorBody;
  size_t failAfter = 0;
  std::chrono::milliseconds stallFor{10000};

  // Quirks some compatible servers show: CRLF line ends, ": keep-alive" comment lines before
  // every chunk, and a closing usage chunk whose "choices" array is empty.
  bool crlf = false;
  bool keepAliveComments = false;
  bool usageChunk = false;
};

// An OpenAI-compatible "/v1/chat/completions" endpoint with scripted answers. It speaks the
// service's streaming wire format: "text/event-stream", one "chat.completion.chunk" per
// "data:" event (the first carrying the assistant role, the last the finish reason "stop"),
// then "data: [DONE]"; before it, when the request asks with "stream_options", a chunk with
// empty "choices" and the "usage". A request with "stream" false gets one "chat.completion"
// object with its "usage". Tokens are counted by CountTokens (TokenCount.h).
// Calls are recorded only once recording is turned on, and then only the recent ones.
// Thread-safe: handlers run on the server's worker threads.
class ChatEndpoint {
 public:
  using Responder = std::function<ChatReply(const ChatCall&)>;

  // Answers with an echo of the last user message until a responder is set.
  ChatEndpoint();

  // Registers POST /v1/chat/completions on `server`. The endpoint must outlive the server's
  // handling of requests.
  void Mount(httplib::Server& server);

  void SetResponder(Responder responder);
  // Replies with `reply` to every call from now on.
  void SetReply(ChatReply reply);

  // Keeps the most recent calls, at most `maxCalls` of them and `maxBytes` of request bodies
  // together, for a test to read. Off until called.
  void RecordCalls(size_t maxCalls = 64, size_t maxBytes = 16 * 1024 * 1024);

  // The recorded calls, oldest first.
  std::vector<ChatCall> Calls() const;
  size_t CallCount() const;
  void ClearCalls();

  // Serves at most `maxStreams` streamed answers at once; one more is refused with 503 and a
  // Retry-After, so that streams never take every request thread. Unlimited until called.
  void LimitStreams(size_t maxStreams);
  size_t Streaming() const { return *streaming_; }

  // Makes running streams end at once (delays and stalls included); later calls fail with 503.
  // Call before stopping the server so that it does not wait for them.
  void Stop();
  bool Stopping() const { return stopping_.load(); }

  // The answer pieces `reply` describes.
  static std::vector<std::string> SplitAnswer(const ChatReply& reply);

 private:
  ChatReply Respond(const ChatCall& call) const;

  mutable std::mutex mutex_;
  Responder responder_;
  std::deque<ChatCall> calls_;
  bool recording_ = false;
  size_t maxCalls_ = 0;
  size_t maxBytes_ = 0;
  size_t recordedBytes_ = 0;
  std::atomic<bool> stopping_{false};
  std::atomic<size_t> maxStreams_{0};
  // Shared with the streams, which may end after the endpoint.
  std::shared_ptr<std::atomic<size_t>> streaming_ = std::make_shared<std::atomic<size_t>>(0);
};

}  // namespace server
