#include "server/chat/ChatEndpoint.h"

#include <httplib.h>
#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <ctime>
#include <memory>
#include <thread>

#include "platform/json/BoundedJson.h"
#include "server/OpenAIError.h"
#include "server/backend/QueuedHandler.h"
#include "server/backend/RequestRules.h"
#include "server/backend/Secrets.h"
#include "server/chat/TokenCount.h"

namespace server {
namespace {

using JsonWriter = rapidjson::Writer<rapidjson::StringBuffer>;
using Clock = std::chrono::steady_clock;

// The explicit length keeps text with embedded NUL characters whole.
void WriteString(JsonWriter& writer, std::string_view text) {
  writer.String(text.data(), static_cast<rapidjson::SizeType>(text.size()));
}

std::string DefaultErrorBody(int status) {
  switch (status) {
    case 401:
      return OpenAIErrorBody("Incorrect API key provided.", "invalid_request_error");
    case 429:
      return OpenAIErrorBody("Rate limit reached for requests.", "requests");
    default:
      return OpenAIErrorBody("The server had an error while processing your request.",
                             "server_error");
  }
}

// A missing member and one of another type, such as a null "content", both give nullopt, which
// stays distinct from an empty string.
std::optional<std::string> StringMember(const rapidjson::Value& object, const char* name) {
  const auto it = object.FindMember(name);
  if (it == object.MemberEnd() || !it->value.IsString()) return std::nullopt;
  return std::string(it->value.GetString(), it->value.GetStringLength());
}

// Fills `call` from a request body; false when the body is not a JSON object.
bool ParseCall(const std::string& body, ChatCall& call) {
  rapidjson::Document document;
  if (!platform::ParseBoundedJson(document, body) || !document.IsObject()) return false;
  call.model = StringMember(document, "model").value_or("");
  if (const auto it = document.FindMember("temperature");
      it != document.MemberEnd() && it->value.IsNumber()) {
    call.temperature = it->value.GetDouble();
  }
  if (const auto it = document.FindMember("max_tokens");
      it != document.MemberEnd() && it->value.IsInt()) {
    call.maxTokens = it->value.GetInt();
  }
  if (const auto it = document.FindMember("stream");
      it != document.MemberEnd() && it->value.IsBool()) {
    call.stream = it->value.GetBool();
  }
  if (const auto it = document.FindMember("stream_options");
      it != document.MemberEnd() && it->value.IsObject()) {
    const auto usage = it->value.FindMember("include_usage");
    call.includeUsage =
        usage != it->value.MemberEnd() && usage->value.IsBool() && usage->value.GetBool();
  }
  if (const auto it = document.FindMember("messages");
      it != document.MemberEnd() && it->value.IsArray()) {
    for (const auto& item : it->value.GetArray()) {
      if (!item.IsObject()) continue;
      call.messages.push_back(
          ChatMessage{StringMember(item, "role"), StringMember(item, "content")});
    }
  }
  return true;
}

// Searches from the end for the latest user message with string content. Content given as an array
// of parts was parsed as empty, so such a message is passed over.
ChatReply EchoReply(const ChatCall& call) {
  ChatReply reply;
  for (auto it = call.messages.rbegin(); it != call.messages.rend(); ++it) {
    if (it->Role == "user" && it->Content) {
      reply.text = "You said: " + *it->Content;
      return reply;
    }
  }
  reply.text = "Hello from the local chat stand-in.";
  return reply;
}

// Made once per request, so all chunks of a stream carry the same id, model and time.
struct ChunkMeta {
  std::string id;
  std::string model;
  std::int64_t created = 0;
};

// Leaves both the outer object and the "choices" array open; the caller adds its choices and
// closes the two.
void BeginChunk(JsonWriter& writer, const ChunkMeta& meta, const char* object) {
  writer.StartObject();
  writer.Key("id");
  WriteString(writer, meta.id);
  writer.Key("object");
  writer.String(object);
  writer.Key("created");
  writer.Int64(meta.created);
  writer.Key("model");
  WriteString(writer, meta.model);
  writer.Key("choices");
  writer.StartArray();
}

// One "chat.completion.chunk": a delta with an optional role and content, or the closing
// chunk with an empty delta and a finish reason.
std::string ChunkJson(const ChunkMeta& meta, const char* role, const std::string* content,
                      const char* finishReason) {
  rapidjson::StringBuffer buffer;
  JsonWriter writer(buffer);
  BeginChunk(writer, meta, "chat.completion.chunk");
  writer.StartObject();
  writer.Key("index");
  writer.Int(0);
  writer.Key("delta");
  writer.StartObject();
  if (role != nullptr) {
    writer.Key("role");
    writer.String(role);
  }
  // Null leaves the key out, while an empty string writes "content": "", as the opening chunk
  // needs.
  if (content != nullptr) {
    writer.Key("content");
    WriteString(writer, *content);
  }
  writer.EndObject();
  writer.Key("finish_reason");
  if (finishReason != nullptr) {
    writer.String(finishReason);
  } else {
    writer.Null();
  }
  writer.EndObject();
  writer.EndArray();
  writer.EndObject();
  return std::string(buffer.GetString(), buffer.GetSize());
}

struct Usage {
  size_t prompt = 0;
  size_t completion = 0;
};

Usage CountUsage(const ChatCall& call, const std::string& answer) {
  return {CountPromptTokens(call.messages), CountTokens(answer)};
}

void WriteUsage(JsonWriter& writer, const Usage& usage) {
  writer.Key("usage");
  writer.StartObject();
  writer.Key("prompt_tokens");
  writer.Uint64(usage.prompt);
  writer.Key("completion_tokens");
  writer.Uint64(usage.completion);
  writer.Key("total_tokens");
  writer.Uint64(usage.prompt + usage.completion);
  writer.EndObject();
}

std::string UsageChunkJson(const ChunkMeta& meta, const Usage& usage) {
  rapidjson::StringBuffer buffer;
  JsonWriter writer(buffer);
  BeginChunk(writer, meta, "chat.completion.chunk");
  writer.EndArray();
  WriteUsage(writer, usage);
  writer.EndObject();
  return std::string(buffer.GetString(), buffer.GetSize());
}

std::string CompletionJson(const ChunkMeta& meta, const std::string& answer, const Usage& usage) {
  rapidjson::StringBuffer buffer;
  JsonWriter writer(buffer);
  BeginChunk(writer, meta, "chat.completion");
  writer.StartObject();
  writer.Key("index");
  writer.Int(0);
  writer.Key("message");
  writer.StartObject();
  writer.Key("role");
  writer.String("assistant");
  writer.Key("content");
  WriteString(writer, answer);
  writer.EndObject();
  writer.Key("finish_reason");
  writer.String("stop");
  writer.EndObject();
  writer.EndArray();
  WriteUsage(writer, usage);
  writer.EndObject();
  return std::string(buffer.GetString(), buffer.GetSize());
}

// One thing the stream does: wait, then send bytes; or break the connection; or stall.
struct Step {
  enum class Kind { Send, Cut, Stall };
  Kind kind = Kind::Send;
  std::chrono::milliseconds delay{0};
  std::string bytes;
};

// Progress through one stream. `next` is the index of the step to play and must survive between
// provider calls; `stallFor` is how long a Stall step waits before the connection breaks.
struct StreamPlan {
  std::vector<Step> steps;
  size_t next = 0;
  std::chrono::milliseconds stallFor{0};
};

StreamPlan PlanStream(const ChatReply& reply, const ChatCall& call, const ChunkMeta& meta) {
  const std::string lineEnd = reply.crlf ? "\r\n" : "\n";
  const std::string comment = reply.keepAliveComments ? ": keep-alive" + lineEnd + lineEnd : "";
  auto event = [&](const std::string& data) {
    return comment + "data: " + data + lineEnd + lineEnd;
  };

  StreamPlan plan;
  plan.stallFor = reply.stallFor;
  const std::string empty;
  plan.steps.push_back(
      {Step::Kind::Send, {}, event(ChunkJson(meta, "assistant", &empty, nullptr))});
  const std::vector<std::string> pieces = ChatEndpoint::SplitAnswer(reply);
  const bool breaks = reply.failure != ChatReply::Failure::None;
  for (size_t i = 0; i <= pieces.size(); ++i) {
    if (breaks && i == reply.failAfter) {
      switch (reply.failure) {
        case ChatReply::Failure::CutStream:
          plan.steps.push_back({Step::Kind::Cut, {}, {}});
          return plan;
        case ChatReply::Failure::Stall:
          plan.steps.push_back({Step::Kind::Stall, {}, {}});
          return plan;
        case ChatReply::Failure::MalformedLine:
          plan.steps.push_back({Step::Kind::Send, {}, "data: {\"id\": oops" + lineEnd + lineEnd});
          break;
        default:
          break;
      }
    }
    if (i == pieces.size()) break;
    plan.steps.push_back(
        {Step::Kind::Send, reply.delay, event(ChunkJson(meta, nullptr, &pieces[i], nullptr))});
  }
  plan.steps.push_back({Step::Kind::Send, {}, event(ChunkJson(meta, nullptr, nullptr, "stop"))});
  if (reply.usageChunk || call.includeUsage) {
    std::string answer;
    for (const std::string& piece : pieces) answer += piece;
    plan.steps.push_back(
        {Step::Kind::Send, {}, event(UsageChunkJson(meta, CountUsage(call, answer)))});
  }
  plan.steps.push_back({Step::Kind::Send, {}, "data: [DONE]" + lineEnd + lineEnd});
  return plan;
}

}  // namespace

ChatEndpoint::ChatEndpoint() : responder_(&EchoReply) {}

void ChatEndpoint::SetResponder(Responder responder) {
  std::lock_guard lock(mutex_);
  // An empty function would throw when called, so it is replaced by the echo.
  responder_ = responder ? std::move(responder) : Responder(&EchoReply);
}

void ChatEndpoint::SetReply(ChatReply reply) {
  SetResponder([reply = std::move(reply)](const ChatCall&) { return reply; });
}

// Calls already stored aren't trimmed here but when the next one is recorded. A maxCalls of 0
// records nothing.
void ChatEndpoint::RecordCalls(size_t maxCalls, size_t maxBytes) {
  std::lock_guard lock(mutex_);
  recording_ = true;
  maxCalls_ = maxCalls;
  maxBytes_ = maxBytes;
}

std::vector<ChatCall> ChatEndpoint::Calls() const {
  std::lock_guard lock(mutex_);
  return {calls_.begin(), calls_.end()};
}

size_t ChatEndpoint::CallCount() const {
  std::lock_guard lock(mutex_);
  return calls_.size();
}

void ChatEndpoint::ClearCalls() {
  std::lock_guard lock(mutex_);
  calls_.clear();
  recordedBytes_ = 0;
}

// Sets the flag and returns without waiting. Streams notice it at their next slice of waiting, and
// new requests get a 503.
void ChatEndpoint::Stop() { stopping_.store(true); }

void ChatEndpoint::LimitStreams(size_t maxStreams) { maxStreams_.store(maxStreams); }

ChatReply ChatEndpoint::Respond(const ChatCall& call) const {
  Responder responder;
  {
    std::lock_guard lock(mutex_);
    // Copied under the lock but called outside it, so a slow responder doesn't block other
    // requests and one that uses this endpoint's methods doesn't deadlock.
    responder = responder_;
  }
  return responder(call);
}

// Ready-made chunks win, then a fixed number of pieces, then a split at spaces. Joining the pieces
// of either split gives back the text unchanged.
std::vector<std::string> ChatEndpoint::SplitAnswer(const ChatReply& reply) {
  if (!reply.chunks.empty()) return reply.chunks;
  const std::string& text = reply.text;
  std::vector<std::string> pieces;
  if (reply.chunkCount > 0) {
    const size_t count = static_cast<size_t>(reply.chunkCount);
    auto boundary = [&](size_t i) {
      // An even cut could land inside a UTF-8 character, so it moves forward past continuation
      // bytes (10xxxxxx). "héllo" is 6 bytes; in 3 pieces the first cut falls on byte 2, inside
      // the "é", and moves to 3, giving "hé", "l", "lo".
      size_t at = text.size() * i / count;
      while (at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) ++at;
      return at;
    };
    // Gives exactly `count` pieces, some of them empty when the text is shorter: "ab" in 4 gives
    // "", "a", "", "b".
    for (size_t i = 0; i < count; ++i) {
      const size_t from = boundary(i);
      pieces.push_back(text.substr(from, boundary(i + 1) - from));
    }
    return pieces;
  }
  size_t from = 0;
  while (from < text.size()) {
    size_t to = text.find(' ', from);
    // A run of spaces stays with the word before it: "a  b" gives "a  " and "b". Spaces at the
    // very end find no next word, and the line below then takes the rest of the text.
    to = to == std::string::npos ? text.size() : text.find_first_not_of(' ', to);
    if (to == std::string::npos) to = text.size();
    pieces.push_back(text.substr(from, to - from));
    from = to;
  }
  return pieces;
}

void ChatEndpoint::Mount(httplib::Server& server) {
  PostWithBody(
      server, "/v1/chat/completions",
      [this](const httplib::Request& request, httplib::Response& response) {
        ChatCall call;
        call.rawBody = request.body;
        call.authorization = request.get_header_value("Authorization");
        const bool parsed = ParseCall(request.body, call);
        {
          std::lock_guard lock(mutex_);
          if (recording_ && maxCalls_ > 0 && call.rawBody.size() <= maxBytes_) {
            recordedBytes_ += call.rawBody.size();
            calls_.push_back(call);
            while (calls_.size() > maxCalls_ || recordedBytes_ > maxBytes_) {
              recordedBytes_ -= calls_.front().rawBody.size();
              calls_.pop_front();
            }
          }
        }
        if (stopping_.load()) {
          response.status = 503;
          response.set_content(OpenAIErrorBody("The server is shutting down.", "server_error"),
                               "application/json");
          return;
        }
        if (!parsed) {
          response.status = 400;
          response.set_content(OpenAIErrorBody("We could not parse the JSON body of your request.",
                                               "invalid_request_error"),
                               "application/json");
          return;
        }

        const ChatReply reply = Respond(call);
        if (reply.failure == ChatReply::Failure::Status) {
          response.status = reply.status;
          response.set_content(
              reply.errorBody.empty() ? DefaultErrorBody(reply.status) : reply.errorBody,
              "application/json");
          return;
        }

        // Random ids, so that instances behind one balancer never hand out the same one.
        const ChunkMeta meta{"chatcmpl-" + RandomHex(12),
                             call.model.empty() ? std::string("stand-in") : call.model,
                             static_cast<std::int64_t>(std::time(nullptr))};
        if (!call.stream) {
          std::string answer;
          for (const std::string& piece : SplitAnswer(reply)) answer += piece;
          response.set_content(CompletionJson(meta, answer, CountUsage(call, answer)),
                               "application/json");
          return;
        }

        // A stream holds its request thread until it ends: a slot of the limit is taken for
        // it and given back when its response goes.
        const size_t limit = maxStreams_.load();
        if (limit > 0 && streaming_->fetch_add(1) >= limit) {
          streaming_->fetch_sub(1);
          response.status = 503;
          response.set_header("Retry-After", kRetryAfterSeconds);
          response.set_content(
              OpenAIErrorBody("The server is busy streaming answers; try again shortly.",
                              "server_error"),
              "application/json");
          return;
        }
        std::shared_ptr<void> slot;
        if (limit > 0)
          slot = std::shared_ptr<void>(
              nullptr, [streaming = streaming_](void*) { streaming->fetch_sub(1); });
        auto plan = std::make_shared<StreamPlan>(PlanStream(reply, call, meta));
        response.set_header("Cache-Control", "no-cache");
        response.set_chunked_content_provider(
            "text/event-stream", [this, plan, slot](size_t, httplib::DataSink& sink) {
              // Sleeps in short slices so that Stop() ends a delay or a stall at once.
              auto waitFor = [this](std::chrono::milliseconds span) {
                const Clock::time_point until = Clock::now() + span;
                while (!stopping_.load() && Clock::now() < until) {
                  std::this_thread::sleep_for(std::min<Clock::duration>(
                      std::chrono::milliseconds(5), until - Clock::now()));
                }
                return !stopping_.load();
              };
              if (plan->next >= plan->steps.size()) {
                sink.done();
                return true;
              }
              const Step& step = plan->steps[plan->next++];
              if (step.delay.count() > 0 && !waitFor(step.delay)) return false;
              switch (step.kind) {
                case Step::Kind::Cut:
                  return false;
                case Step::Kind::Stall:
                  waitFor(plan->stallFor);
                  return false;
                case Step::Kind::Send:
                  return sink.write(step.bytes.data(), step.bytes.size());
              }
              return false;
            });
      });
}

}  // namespace server
