#include "platform/openai/OpenAIClient.h"

#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>
#include <simdjson.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <optional>

#include "platform/json/BoundedJson.h"
#include "platform/json/Utf8.h"
#include "platform/openai/SseParser.h"

namespace platform {
namespace {

using JsonWriter = rapidjson::Writer<rapidjson::StringBuffer>;

constexpr size_t kMaxErrorBody = 64 * 1024;
constexpr size_t kMaxReasonLength = 200;
constexpr const char* kMalformed = "malformed data from the server";
constexpr const char* kCutShort = "stream ended before it was complete";
// The chunk list sized ahead holds at most this many chunks (about 7 MB).
constexpr size_t kMostChunksSizedAhead = 64 * 1024;

void WriteString(JsonWriter& writer, const std::string& text) {
  writer.String(text.data(), static_cast<rapidjson::SizeType>(text.size()));
}

// A float member in its shortest exact form (0.7f is "0.7"); a value JSON cannot hold is left
// out, as a null would be.
void WriteFloatMember(JsonWriter& writer, const char* name, float value) {
  if (!std::isfinite(value)) return;
  char text[32];
  const auto [end, ec] = std::to_chars(text, text + sizeof text, value);
  if (ec != std::errc()) return;
  writer.Key(name);
  writer.RawValue(text, static_cast<size_t>(end - text), rapidjson::kNumberType);
}

// A string member as well-formed UTF-8.
std::optional<std::string> StringMember(const rapidjson::Value& object, const char* name) {
  const auto it = object.FindMember(name);
  if (it == object.MemberEnd() || !it->value.IsString()) return std::nullopt;
  std::string text(it->value.GetString(), it->value.GetStringLength());
  RepairUtf8(text);
  return text;
}

std::string Megabytes(size_t bytes) {
  return std::to_string((bytes + 512 * 1024) / (1024 * 1024)) + " MB";
}

// Cuts a server-supplied text to a readable length without splitting a UTF-8 sequence.
std::string Shorten(std::string text) {
  if (text.size() <= kMaxReasonLength) return text;
  size_t cut = kMaxReasonLength;
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  text.resize(cut);
  return text + "...";
}

// The message of an OpenAI error object, {"error":{"message":...}} (or {"error":"..."}).
std::string ErrorMessageOf(const rapidjson::Value& object) {
  if (!object.IsObject()) return {};
  const auto it = object.FindMember("error");
  if (it == object.MemberEnd()) return {};
  if (it->value.IsString()) return ReplaceInvalidUtf8(it->value.GetString());
  if (it->value.IsObject()) return StringMember(it->value, "message").value_or("");
  return {};
}

std::string ErrorMessageOf(const std::string& body) {
  rapidjson::Document document;
  if (!ParseBoundedJson(document, body)) return {};
  return ErrorMessageOf(document);
}

// A count of tokens: a whole number from 0 up; anything else counts as not sent.
std::optional<std::int64_t> TokenCount(const rapidjson::Value& object, const char* name) {
  const auto it = object.FindMember(name);
  if (it == object.MemberEnd() || !it->value.IsInt64() || it->value.GetInt64() < 0)
    return std::nullopt;
  return it->value.GetInt64();
}

// The usage report of a chunk, when it carries one.
std::optional<ChatUsage> UsageOf(const rapidjson::Value& object) {
  const auto usage = object.FindMember("usage");
  if (usage == object.MemberEnd() || !usage->value.IsObject()) return std::nullopt;
  return ChatUsage{TokenCount(usage->value, "prompt_tokens"),
                   TokenCount(usage->value, "completion_tokens")};
}

std::optional<ChatChunk> ParseChunk(const rapidjson::Value& object) {
  ChatChunk chunk;
  const auto choices = object.FindMember("choices");
  if (choices == object.MemberEnd() || choices->value.IsNull()) return chunk;
  if (!choices->value.IsArray()) return std::nullopt;
  for (const auto& item : choices->value.GetArray()) {
    if (!item.IsObject()) return std::nullopt;
    ChatChoice choice;
    if (const auto it = item.FindMember("delta"); it != item.MemberEnd() && it->value.IsObject()) {
      choice.delta.role = StringMember(it->value, "role");
      choice.delta.content = StringMember(it->value, "content");
    }
    chunk.choices.push_back(std::move(choice));
  }
  return chunk;
}

// Whether `name` is `literal`; with the length known here, the comparison is a few loads.
template <size_t N>
bool Is(std::string_view name, const char (&literal)[N]) {
  return name.size() == N - 1 && std::memcmp(name.data(), literal, N - 1) == 0;
}

// What the chunks of one stream have in common, learned from the chunks read so far.
//
// Every chunk repeats the same members before "choices" (id, object, creation time, model,
// fingerprint), byte for byte. Once a chunk has been read whole, its bytes up to the value of
// "choices" are kept (`head`), provided no member before it is one the reading looks at
// ("error", "usage"). A later chunk that begins with the same bytes is then read as the object
// {"choices": <the rest>}: the members left out were well-formed when they were read, so the
// shorter object is well-formed exactly when the whole chunk is, and it reads the same.
//
// Most chunks differ in nothing but the text of their one content member. When a chunk read
// whole had one choice whose delta held a content text and no role, the bytes around that text
// are kept too (`beforeText`, `afterText`). A later chunk made of those same bytes around a text
// with nothing to undo (no quote, backslash or control character, well-formed UTF-8) is the same
// JSON with one string token exchanged for another: it reads as that chunk with that text.
struct ChunkShape {
  std::string head;
  // What simdjson reads of the latest chunk (the shorter object, or the whole chunk), with the
  // padding it asks for.
  std::string padded;
  std::string beforeText;
  std::string afterText;
};

// Whether `text`, written between quotes, is a JSON string with nothing to unescape or repair.
bool PlainJsonText(std::string_view text) {
  bool ascii = true;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || c == '"' || c == '\\') return false;
    ascii = ascii && byte < 0x80;
  }
  return ascii || simdjson::validate_utf8(text.data(), text.size());
}

// The chunk read from the bytes around its text alone, when `data` has the learned shape.
bool ChunkOfKnownShape(std::string_view data, ChatChunk& chunk, const ChunkShape& shape) {
  const size_t before = shape.beforeText.size(), after = shape.afterText.size();
  if (before == 0 || data.size() < before + after ||
      std::memcmp(data.data(), shape.beforeText.data(), before) != 0 ||
      std::memcmp(data.data() + data.size() - after, shape.afterText.data(), after) != 0)
    return false;
  const std::string_view text(data.data() + before, data.size() - before - after);
  if (!PlainJsonText(text)) return false;
  chunk.choices.emplace_back().delta.content.emplace(text);
  return true;
}

constexpr std::string_view kChoicesOpening = R"({"choices":)";

// The fast reading of a chunk: by the shape the stream's chunks have shown, when it fits, or
// else simdjson on demand, touching only the members read (and learning the shape). Returns
// false whenever the slow reading
// must decide instead: not an object, an "error" member, ill-formed UTF-8, nesting past the
// limit, or anything unexpected in the members read. The first of repeated members counts,
// as in the slow reading.
bool FastChunk(std::string_view data, ChatChunk& chunk, ChunkShape& shape) {
  namespace od = simdjson::ondemand;
  if (ChunkOfKnownShape(data, chunk, shape)) return true;
  thread_local od::parser parser = [] {
    od::parser p;
    if (p.allocate(64 * 1024, kMaxJsonDepth) != simdjson::SUCCESS) std::abort();
    return p;
  }();
  if (data.size() > parser.capacity() &&
      parser.allocate(data.size(), kMaxJsonDepth) != simdjson::SUCCESS)
    return false;
  const bool known = !shape.head.empty() && data.size() > shape.head.size() &&
                     std::memcmp(data.data(), shape.head.data(), shape.head.size()) == 0;
  const std::string_view read = known ? data.substr(shape.head.size()) : data;
  std::string& source = shape.padded;
  source.reserve(kChoicesOpening.size() + read.size() + simdjson::SIMDJSON_PADDING);
  source.assign(known ? kChoicesOpening : std::string_view());
  source.append(read);
  // Where a byte of the text read lies in `data`.
  auto inData = [&](const char* at) {
    const size_t offset = static_cast<size_t>(at - source.data());
    return known ? offset - kChoicesOpening.size() + shape.head.size() : offset;
  };
  // The quotes around the first choice's content text, once read.
  size_t textOpens = 0, textCloses = 0;
  const simdjson::padded_string_view json(source.data(), source.size(), source.capacity());
  od::document doc;
  if (parser.iterate(json).get(doc) != simdjson::SUCCESS) return false;
  od::object root;
  if (doc.get_object().get(root) != simdjson::SUCCESS) return false;
  bool sawChoices = false;
  // Where the value of "choices" begins, when only ordinary members came before it.
  size_t choicesAt = 0;
  bool ordinarySoFar = true;
  for (auto field : root) {
    std::string_view key;
    if (field.unescaped_key().get(key) != simdjson::SUCCESS) return false;
    if (Is(key, "error")) return false;
    if (Is(key, "usage")) {
      ordinarySoFar = false;
      // Once an answer at most: the slow reading takes it unless it is null.
      od::json_type usageType;
      if (field.value().type().get(usageType) != simdjson::SUCCESS) return false;
      if (usageType != od::json_type::null) return false;
      continue;
    }
    if (!Is(key, "choices") || sawChoices) continue;
    sawChoices = true;
    od::value value = field.value();
    if (!known && ordinarySoFar) choicesAt = inData(value.raw_json_token().data());
    od::json_type type;
    if (value.type().get(type) != simdjson::SUCCESS) return false;
    if (type == od::json_type::null) continue;
    od::array items;
    if (value.get_array().get(items) != simdjson::SUCCESS) return false;
    for (auto element : items) {
      od::object item;
      if (element.get_object().get(item) != simdjson::SUCCESS) return false;
      ChatChoice& choice = chunk.choices.emplace_back();
      bool sawDelta = false;
      for (auto member : item) {
        std::string_view name;
        if (member.unescaped_key().get(name) != simdjson::SUCCESS) return false;
        if (!Is(name, "delta") || sawDelta) continue;
        sawDelta = true;
        od::value delta = member.value();
        if (delta.type().get(type) != simdjson::SUCCESS) return false;
        if (type != od::json_type::object) continue;
        od::object parts;
        if (delta.get_object().get(parts) != simdjson::SUCCESS) return false;
        bool sawRole = false, sawContent = false;
        for (auto part : parts) {
          std::string_view partName;
          if (part.unescaped_key().get(partName) != simdjson::SUCCESS) return false;
          std::optional<std::string>* target = nullptr;
          if (Is(partName, "role") && !sawRole) {
            sawRole = true;
            target = &choice.delta.role;
          } else if (Is(partName, "content") && !sawContent) {
            sawContent = true;
            target = &choice.delta.content;
          } else {
            continue;
          }
          od::value text = part.value();
          if (text.type().get(type) != simdjson::SUCCESS) return false;
          if (type != od::json_type::string) continue;
          if (target == &choice.delta.content && chunk.choices.size() == 1) {
            // The token runs from its opening quote to its closing one, then blanks.
            const std::string_view token = text.raw_json_token();
            const size_t last = token.find_last_of('"');
            if (last != std::string_view::npos && last > 0) {
              textOpens = inData(token.data());
              textCloses = inData(token.data() + last);
            }
          }
          std::string_view unescaped;
          if (text.get_string().get(unescaped) != simdjson::SUCCESS) return false;
          target->emplace(unescaped);
        }
      }
    }
  }
  // Content after the object is left to the slow reading to refuse.
  size_t end = data.find_last_not_of(" \t\r\n");
  if (end == std::string::npos || data[end] != '}') return false;
  // A head as short as the object that would stand for it saves nothing.
  if (choicesAt > kChoicesOpening.size() && choicesAt < data.size())
    shape.head.assign(data, 0, choicesAt);
  const bool textAlone = chunk.choices.size() == 1 && !chunk.choices[0].delta.role &&
                         chunk.choices[0].delta.content && textCloses > textOpens;
  if (textAlone &&
      PlainJsonText(std::string_view(data).substr(textOpens + 1, textCloses - textOpens - 1))) {
    shape.beforeText.assign(data, 0, textOpens + 1);
    shape.afterText.assign(data, textCloses, std::string::npos);
  }
  return true;
}

}  // namespace

struct OpenAIClient::Stream {
  TransferId id = 0;
  PartialCallback onPartial;
  CompleteCallback onComplete;
  CancellationToken token;
  SseParser parser;
  size_t answerBytes = 0;
  std::vector<ChatChunk> chunks;
  ChunkShape chunkShape;
  // Chunks were added since the last partial result.
  bool partialDue = false;
  std::string errorBody;
  int status = 0;
  // The usage report, once it came.
  std::optional<ChatUsage> usage;
  // Set once the outcome is known before the transfer itself has ended ("[DONE]", bad data,
  // cancellation); the transfer's own end then only delivers it.
  std::optional<ChatResult> verdict;
};

OpenAIClient::OpenAIClient(std::string apiKey, OpenAIOptions options,
                           std::unique_ptr<HttpClient> http)
    : apiKey_(std::move(apiKey)), options_(std::move(options)), http_(std::move(http)) {}

OpenAIClient::~OpenAIClient() {
  // The HTTP client goes first, dropping its transfers and the callbacks that point here.
  http_.reset();
}

std::string OpenAIClient::BuildChatBody(const ChatRequest& request) {
  rapidjson::StringBuffer buffer;
  JsonWriter writer(buffer);
  writer.StartObject();
  writer.Key("model");
  WriteString(writer, request.Model);
  writer.Key("messages");
  writer.StartArray();
  for (const ChatMessage& message : request.Messages) {
    writer.StartObject();
    if (message.Role) {
      writer.Key("role");
      WriteString(writer, *message.Role);
    }
    if (message.Content) {
      writer.Key("content");
      WriteString(writer, *message.Content);
    }
    writer.EndObject();
  }
  writer.EndArray();
  WriteFloatMember(writer, "temperature", request.Temperature);
  writer.Key("n");
  writer.Int(request.N);
  writer.Key("stream");
  writer.Bool(request.Stream);
  if (request.Stream && request.IncludeUsage) {
    writer.Key("stream_options");
    writer.StartObject();
    writer.Key("include_usage");
    writer.Bool(true);
    writer.EndObject();
  }
  writer.Key("max_tokens");
  writer.Int(request.MaxTokens);
  WriteFloatMember(writer, "presence_penalty", request.PresencePenalty);
  WriteFloatMember(writer, "frequency_penalty", request.FrequencyPenalty);
  writer.EndObject();
  return std::string(buffer.GetString(), buffer.GetSize());
}

std::string OpenAIClient::Url(const char* path) const {
  std::string base = options_.baseUrl;
  while (!base.empty() && base.back() == '/') base.pop_back();
  // "https://api.openai.com/v1" is a common way to write the base address too.
  if (base.ends_with("/v1")) base.resize(base.size() - 3);
  return base + path;
}

HttpRequest OpenAIClient::Post(const char* path) const {
  HttpRequest http;
  http.method = "POST";
  http.url = Url(path);
  if (!apiKey_.empty()) http.headers.emplace_back("Authorization", "Bearer " + apiKey_);
  if (!options_.organization.empty())
    http.headers.emplace_back("OpenAI-Organization", options_.organization);
  http.connectTimeoutSeconds = options_.connectTimeoutSeconds;
  return http;
}

void OpenAIClient::StreamChatCompletion(ChatRequest request, PartialCallback onPartial,
                                        CompleteCallback onComplete, CancellationToken token) {
  request.Stream = true;
  HttpRequest http = Post("/v1/chat/completions");
  http.headers.emplace_back("Content-Type", "application/json");
  http.headers.emplace_back("Accept", "text/event-stream");
  http.body = BuildChatBody(request);
  http.idleTimeoutSeconds = options_.idleTimeoutSeconds;

  auto stream = std::make_shared<Stream>();
  stream->parser = SseParser(options_.maxEventBytes);
  // A model sends about one chunk a token, so the list is sized up front for the longest answer
  // asked for (with the role, finishing and usage chunks): it then never moves while it fills.
  // A server that sends more makes it grow as usual.
  const size_t asked = static_cast<size_t>(std::max(1, request.N)) *
                           static_cast<size_t>(std::max(0, request.MaxTokens)) +
                       4;
  stream->chunks.reserve(std::min({asked, options_.maxChunks + 1, kMostChunksSizedAhead}));
  stream->onPartial = std::move(onPartial);
  stream->onComplete = std::move(onComplete);
  stream->token = std::move(token);
  // The HTTP client calls back only from Pump, so the id is in place before any callback.
  // The callbacks may use `this`: http_ is ours and drops them when we go.
  stream->id = http_->Start(
      std::move(http),
      [this, stream](int status, std::string_view bytes) { OnData(*stream, status, bytes); },
      [this, stream](const HttpResponse& response) { OnDone(stream->id, response); });
  requests_.emplace(stream->id, stream);
}

void OpenAIClient::Pump() {
  std::vector<std::shared_ptr<Stream>> cancelled;
  for (const auto& [id, stream] : requests_) {
    if (!stream->verdict && stream->token.IsCancelled()) cancelled.push_back(stream);
  }
  for (const auto& stream : cancelled) {
    stream->verdict = ChatResult{false, "cancelled", stream->status, {}};
    http_->Cancel(stream->id);
  }
  http_->Pump();
  // One partial result per request and pump, however many chunks the pump brought.
  std::vector<std::shared_ptr<Stream>> due;
  for (const auto& [id, stream] : requests_)
    if (stream->partialDue) due.push_back(stream);
  for (const auto& stream : due) DeliverPartial(*stream);
}

void OpenAIClient::DeliverPartial(Stream& stream) {
  if (!stream.partialDue) return;
  stream.partialDue = false;
  if (stream.onPartial) stream.onPartial(stream.chunks);
}

void OpenAIClient::OnData(Stream& stream, int status, std::string_view bytes) {
  if (stream.verdict) return;
  stream.status = status;
  if (status >= 400) {
    const size_t room = kMaxErrorBody - std::min(kMaxErrorBody, stream.errorBody.size());
    stream.errorBody.append(bytes.substr(0, room));
    return;
  }
  stream.parser.FeedEach(bytes, [&](std::string_view event) {
    TakeEvent(stream, event);
    return !stream.verdict;
  });
  if (!stream.verdict && stream.parser.Overflowed()) {
    Fail(stream, "the server sent a line longer than " + Megabytes(options_.maxEventBytes));
  }
}

void OpenAIClient::TakeEvent(Stream& stream, std::string_view data) {
  std::string_view text = data;
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  if (text == "[DONE]") {
    stream.verdict = ChatResult{true, "", stream.status, {}};
    // The answer is whole; whatever the server does with the connection now is no concern.
    http_->Cancel(stream.id);
    return;
  }
  // The chunk is read in its place at the end of the list, and taken out again if it fails.
  ChatChunk* chunk = &stream.chunks.emplace_back();
  if (!FastChunk(data, *chunk, stream.chunkShape)) {
    stream.chunks.pop_back();
    chunk = nullptr;
    rapidjson::Document document;
    if (!ParseBoundedJson(document, data) || !document.IsObject()) {
      Fail(stream, kMalformed);
      return;
    }
    if (const std::string message = ErrorMessageOf(document); !message.empty()) {
      Fail(stream, "server error: " + Shorten(message));
      return;
    }
    std::optional<ChatChunk> slow = ParseChunk(document);
    if (!slow) {
      Fail(stream, kMalformed);
      return;
    }
    if (auto usage = UsageOf(document)) stream.usage = usage;
    chunk = &stream.chunks.emplace_back(std::move(*slow));
  }
  for (size_t i = 0; i < chunk->choices.size(); ++i) {
    if (const auto& content = chunk->choices[i].delta.content)
      stream.answerBytes += content->size();
  }
  if (stream.answerBytes > options_.maxAnswerBytes) {
    stream.chunks.pop_back();
    Fail(stream, "the answer is longer than " + Megabytes(options_.maxAnswerBytes));
    return;
  }
  if (stream.chunks.size() > options_.maxChunks) {
    stream.chunks.pop_back();
    Fail(stream, "the answer came in too many pieces");
    return;
  }
  stream.partialDue = true;
}

void OpenAIClient::Fail(Stream& stream, std::string reason) {
  stream.verdict = ChatResult{false, Scrub(std::move(reason)), stream.status, {}};
  http_->Cancel(stream.id);
}

void OpenAIClient::OnDone(TransferId id, const HttpResponse& response) {
  const auto it = requests_.find(id);
  if (it == requests_.end()) return;
  const std::shared_ptr<Stream> stream = it->second;
  requests_.erase(it);

  if (!stream->verdict) {
    const int status = response.status != 0 ? response.status : stream->status;
    if (status >= 400) {
      std::string reason = "HTTP " + std::to_string(status);
      if (const std::string message = ErrorMessageOf(stream->errorBody); !message.empty()) {
        reason += ": " + Shorten(message);
      }
      stream->verdict = ChatResult{false, Scrub(std::move(reason)), status, {}};
    } else if (!response.TransportOk()) {
      // A response that began and then broke off is a cut stream; anything else (refused,
      // timed out, TLS) keeps the transport's reason.
      const bool began = status != 0 && response.error == "connection closed early";
      stream->verdict = ChatResult{false, Scrub(began ? kCutShort : response.error), status, {}};
    } else {
      stream->parser.FinishEach([&](std::string_view event) {
        TakeEvent(*stream, event);
        return !stream->verdict;
      });
      if (!stream->verdict) stream->verdict = ChatResult{false, kCutShort, status, {}};
    }
  }
  // The chunks that came before the end reach the caller first.
  DeliverPartial(*stream);
  if (stream->verdict->ok) stream->verdict->usage = stream->usage;
  if (stream->onComplete) stream->onComplete(*stream->verdict);
}

std::string OpenAIClient::Scrub(std::string text) const {
  if (apiKey_.empty()) return text;
  for (size_t at = text.find(apiKey_); at != std::string::npos; at = text.find(apiKey_, at)) {
    text.replace(at, apiKey_.size(), "[key]");
  }
  return text;
}

}  // namespace platform
