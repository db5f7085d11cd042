// Speech to text of the OpenAI client.
#include <rapidjson/document.h>

#include <memory>
#include <random>

#include "platform/json/BoundedJson.h"
#include "platform/json/Utf8.h"
#include "platform/openai/OpenAIClient.h"
#include "platform/openai/WholeReply.h"

namespace platform {

namespace {

// A reply longer than this is not a transcription of speech the app records.
constexpr size_t kMaxReplyBytes = 1024 * 1024;

// The "code" of an OpenAI error body, or empty.
std::string CodeOf(const rapidjson::Value& document) {
  // A code longer than 64 bytes is dropped whole, not cut, so the caller gets either the exact
  // code or an empty string.
  if (!document.IsObject()) return {};
  auto it = document.FindMember("error");
  if (it == document.MemberEnd() || !it->value.IsObject()) return {};
  auto code = it->value.FindMember("code");
  if (code == it->value.MemberEnd() || !code->value.IsString()) return {};
  std::string text = code->value.GetString();
  return text.size() <= 64 ? text : std::string();
}

// Accepts both shapes of error body: {"error":{"message":"..."}} and a plain {"error":"..."}. Any
// other shape gives an empty string, which lets ParseTranscriptionReply keep its "HTTP <status>"
// text.
std::string MessageOf(const rapidjson::Value& document) {
  if (!document.IsObject()) return {};
  auto it = document.FindMember("error");
  if (it == document.MemberEnd()) return {};
  const rapidjson::Value* message = &it->value;
  if (it->value.IsObject()) {
    auto m = it->value.FindMember("message");
    if (m == it->value.MemberEnd()) return {};
    message = &m->value;
  }
  if (!message->IsString()) return {};
  std::string text =
      ReplaceInvalidUtf8(std::string(message->GetString(), message->GetStringLength()));
  if (text.size() > 300) text = text.substr(0, 300) + "...";
  return text;
}

// Writes name and value as they are, so callers pass values through Clean first or use literals.
void AddField(std::string& body, const std::string& boundary, const std::string& name,
              const std::string& value) {
  body += "--" + boundary + "\r\nContent-Disposition: form-data; name=\"" + name + "\"\r\n\r\n" +
          value + "\r\n";
}

// Field values go between quotes and line ends of the form: none of those may be in them.
std::string Clean(std::string value) {
  std::erase_if(value, [](char c) { return c == '"' || c == '\r' || c == '\n'; });
  return value;
}

}  // namespace

// Lays out the multipart form: the file part first, then the text fields, each opened by "--" plus
// the boundary. The boundary must equal the one in the Content-Type header, or the receiver cannot
// find the parts.
std::string OpenAIClient::BuildTranscriptionBody(const TranscriptionRequest& request,
                                                 const std::string& boundary) {
  std::string body;
  body.reserve(request.File.size() + 512);
  body += "--" + boundary + "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"" +
          Clean(request.FileName) + "\"\r\nContent-Type: " + Clean(request.ContentType) +
          "\r\n\r\n";
  // The sound bytes go in unfiltered, since Clean would delete every byte that equals a quote or
  // line break.
  body += request.File;
  body += "\r\n";
  AddField(body, boundary, "model", Clean(request.Model));
  if (!request.Language.empty()) AddField(body, boundary, "language", Clean(request.Language));
  AddField(body, boundary, "response_format", "json");
  // The extra "--" after the boundary marks the end of the form.
  body += "--" + boundary + "--\r\n";
  return body;
}

TranscriptionResult OpenAIClient::ParseTranscriptionReply(int status, const std::string& body) {
  TranscriptionResult result;
  result.status = status;
  rapidjson::Document document;
  // Parsed before the status is looked at, because error replies can carry JSON too.
  bool parsed = ParseBoundedJson(document, body) && document.IsObject();
  // Status 0 means no HTTP status was received, so it counts as a failure.
  if (status >= 400 || status == 0) {
    result.error = "HTTP " + std::to_string(status);
    if (parsed) {
      if (std::string message = MessageOf(document); !message.empty()) result.error = message;
      result.code = CodeOf(document);
    }
    return result;
  }
  // FindMember needs an object, so an unparsed reply gets a default iterator, which the !parsed
  // test below keeps from being compared or read.
  auto text = parsed ? document.FindMember("text") : rapidjson::Value::MemberIterator();
  if (!parsed || text == document.MemberEnd() || !text->value.IsString()) {
    result.error = "malformed data from the server";
    return result;
  }
  result.ok = true;
  // Passing the length keeps text after an embedded NUL, which a plain C string would lose.
  result.text =
      ReplaceInvalidUtf8(std::string(text->value.GetString(), text->value.GetStringLength()));
  return result;
}

void OpenAIClient::CreateTranscription(TranscriptionRequest request,
                                       TranscriptionCallback onComplete) {
  // Seeded once and then advanced by each call, so successive requests draw new boundaries.
  static std::mt19937_64 random(std::random_device{}());
  std::string boundary = "tulvor-" + std::to_string(random());
  HttpRequest http = Post("/v1/audio/transcriptions");
  http.headers.emplace_back("Content-Type", "multipart/form-data; boundary=" + boundary);
  http.body = BuildTranscriptionBody(request, boundary);
  // Recognition takes the service a moment with nothing sent meanwhile.
  http.idleTimeoutSeconds = std::max(options_.idleTimeoutSeconds, 60.0);

  SendForWholeReply<TranscriptionResult>(
      *http_, std::move(http), kMaxReplyBytes, "the reply is too long",
      &OpenAIClient::ParseTranscriptionReply,
      [this, onComplete = std::move(onComplete)](TranscriptionResult result) {
        result.error = Scrub(std::move(result.error));
        if (onComplete) onComplete(result);
      });
}

}  // namespace platform
