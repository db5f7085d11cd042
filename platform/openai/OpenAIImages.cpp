// Image creation of the OpenAI client.

#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <memory>

#include "platform/json/BoundedJson.h"
#include "platform/json/Utf8.h"
#include "platform/openai/OpenAIClient.h"
#include "platform/openai/WholeReply.h"

namespace platform {
namespace {

// The explicit length lets a value that contains a zero byte be written whole instead of ending
// there.
void WriteStringMember(rapidjson::Writer<rapidjson::StringBuffer>& w, const char* name,
                       const std::string& value) {
  w.Key(name);
  w.String(value.data(), static_cast<rapidjson::SizeType>(value.size()));
}

// An absent member, a null and a value of another type all come back as unset, so callers need no
// type checks of their own. `object` must be a JSON object, since FindMember requires one.
std::optional<std::string> OptionalString(const rapidjson::Value& object, const char* name) {
  auto it = object.FindMember(name);
  if (it == object.MemberEnd() || !it->value.IsString()) return std::nullopt;
  return std::string(it->value.GetString(), it->value.GetStringLength());
}

// Accepts both {"error": "text"} and {"error": {"message": "text"}}. An empty result means that no
// message was found, which is how ParseImageReply tells an ordinary reply from one that carries an
// error.
std::string ErrorMessage(const rapidjson::Value& document) {
  if (!document.IsObject()) return {};
  auto it = document.FindMember("error");
  if (it == document.MemberEnd()) return {};
  if (it->value.IsString()) return ReplaceInvalidUtf8(it->value.GetString());
  if (it->value.IsObject())
    if (auto message = OptionalString(it->value, "message")) return ReplaceInvalidUtf8(*message);
  return {};
}

// Cuts at a character boundary, which relies on the well-formed UTF-8 that ErrorMessage returns.
// If a three-byte character fills bytes 199 to 201, byte 200 is a continuation byte, so the cut
// moves back to 199 and the result is 199 bytes plus the dots.
std::string Shortened(std::string text) {
  constexpr size_t kMax = 200;
  if (text.size() <= kMax) return text;
  size_t cut = kMax;
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  text.resize(cut);
  return text + "...";
}

}  // namespace

// The prompt is written even when empty; the other members appear only when set.
std::string OpenAIClient::BuildImageBody(const ImageGenerationRequest& request) {
  rapidjson::StringBuffer buffer;
  rapidjson::Writer<rapidjson::StringBuffer> w(buffer);
  w.StartObject();
  WriteStringMember(w, "prompt", request.Prompt);
  if (request.N) {
    w.Key("n");
    w.Int(*request.N);
  }
  if (request.Size) WriteStringMember(w, "size", *request.Size);
  if (request.ResponseFormat) WriteStringMember(w, "response_format", *request.ResponseFormat);
  if (request.User) WriteStringMember(w, "user", *request.User);
  w.EndObject();
  return std::string(buffer.GetString(), buffer.GetSize());
}

ImageGenerationResult OpenAIClient::ParseImageReply(int status, const std::string& body) {
  ImageGenerationResult result;
  result.status = status;
  rapidjson::Document document;
  // Parsed before the status is looked at, because a failed request may explain itself in JSON. A
  // body that is not an object counts as unparsed, which keeps the FindMember calls below valid.
  bool parsed = ParseBoundedJson(document, body) && document.IsObject();
  // Status 0 is handled as a failure like 400 and above. A 429 whose message is "slow down" gives
  // "HTTP 429: slow down"; without a readable message the text stays "HTTP 429".
  if (status >= 400 || status == 0) {
    result.error = "HTTP " + std::to_string(status);
    if (parsed)
      if (std::string message = ErrorMessage(document); !message.empty())
        result.error += ": " + Shortened(message);
    return result;
  }
  if (!parsed) {
    result.error = "malformed data from the server";
    return result;
  }
  // A status below 400 does not rule out an error object, so this is checked before the pictures
  // are looked for.
  if (std::string message = ErrorMessage(document); !message.empty()) {
    result.error = "server error: " + Shortened(message);
    return result;
  }
  auto data = document.FindMember("data");
  if (data == document.MemberEnd() || !data->value.IsArray()) {
    result.error = "malformed data from the server";
    return result;
  }
  std::vector<ImageData> images;
  for (const auto& item : data->value.GetArray()) {
    // Entries that are not objects are skipped without failing the reply, so `Data` can be set and
    // yet hold fewer pictures than the array, or none.
    if (!item.IsObject()) continue;
    ImageData image;
    image.Url = OptionalString(item, "url");
    image.B64Json = OptionalString(item, "b64_json");
    images.push_back(std::move(image));
  }
  result.Data = std::move(images);
  return result;
}

void OpenAIClient::CreateImage(ImageGenerationRequest request, ImageCallback onComplete) {
  HttpRequest http = Post("/v1/images/generations");
  http.headers.emplace_back("Content-Type", "application/json");
  http.body = BuildImageBody(request);
  // Making a picture takes the service a while with nothing sent meanwhile.
  http.idleTimeoutSeconds = std::max(options_.idleTimeoutSeconds, 120.0);

  SendForWholeReply<ImageGenerationResult>(
      *http_, std::move(http), options_.maxImageReplyBytes,
      "the reply is longer than " + std::to_string(options_.maxImageReplyBytes / (1024 * 1024)) +
          " MB",
      &OpenAIClient::ParseImageReply,
      [this, onComplete = std::move(onComplete)](ImageGenerationResult result) {
        // The error may quote text from the server, so it passes through Scrub before the caller
        // sees it.
        result.error = Scrub(std::move(result.error));
        if (onComplete) onComplete(result);
      });
}

}  // namespace platform
