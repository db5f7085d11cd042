/*
 * Builds the request body for text detection on one picture and reads the JSON reply into plain
 * records. Parse checks the outer shape and hands each element of "responses" to ReadEntry, which
 * checks the type of a member before reading it, so odd replies yield defaults instead of errors.
 */
#include "platform/vision/TextDetection.h"

#include <rapidjson/document.h>

#include "platform/encoding/Base64.h"
#include "platform/json/BoundedJson.h"

namespace platform {
namespace {

// The head stops inside an open JSON string and the tail starts with its closing quote, so nothing
// may come between them but the encoded bytes.
constexpr std::string_view kHead =
    "\r\n        {\r\n            \"requests\": [\r\n            {\r\n                \"image\": "
    "{\r\n"
    "                    \"content\": \"";
constexpr std::string_view kTail =
    "\"\r\n                },\r\n                \"features\": [\r\n                {\r\n"
    "                    \"type\": \"TEXT_DETECTION\"\r\n                }\r\n                ]\r\n"
    "            }\r\n            ]\r\n        }";

DetectedText ReadEntry(const rapidjson::Value& entry) {
  DetectedText detected;
  if (!entry.IsObject()) return detected;
  auto annotation = entry.FindMember("fullTextAnnotation");
  if (annotation != entry.MemberEnd() && annotation->value.IsObject()) {
    auto text = annotation->value.FindMember("text");
    if (text == annotation->value.MemberEnd())
      detected.fullTextAnnotation = TextAnnotation{};
    else if (text->value.IsString())
      detected.fullTextAnnotation =
          TextAnnotation{std::string(text->value.GetString(), text->value.GetStringLength())};
  }
  // Read independently of the annotation, so one entry can carry both. An "error" that is null
  // does not count as a failure.
  auto error = entry.FindMember("error");
  detected.failed = error != entry.MemberEnd() && error->value.IsObject();
  if (detected.failed) {
    auto code = error->value.FindMember("code");
    // A code that is a string or does not fit an int leaves errorCode at 0, while `failed` stays
    // true.
    if (code != error->value.MemberEnd() && code->value.IsInt())
      detected.errorCode = code->value.GetInt();
    auto message = error->value.FindMember("message");
    if (message != error->value.MemberEnd() && message->value.IsString())
      detected.errorMessage.assign(message->value.GetString(), message->value.GetStringLength());
  }
  return detected;
}

}  // namespace

GoogleCloudVisionResponse GoogleCloudVisionResponse::Parse(std::string_view json) {
  GoogleCloudVisionResponse reply;
  rapidjson::Document document;
  if (!ParseBoundedJson(document, json) || !document.IsObject()) return reply;
  auto responses = document.FindMember("responses");
  if (responses == document.MemberEnd() || !responses->value.IsArray()) return reply;
  // Entries that cannot be read are still added, so that positions keep matching the images of the
  // request.
  for (const auto& entry : responses->value.GetArray()) reply.responses.push_back(ReadEntry(entry));
  return reply;
}

std::string TextDetectionRequestBody(std::string_view imageBytes) {
  // Base64 uses no quote, backslash or control character, so the text needs no JSON escaping.
  const std::string encoded = EncodeBase64(imageBytes);
  std::string body;
  body.reserve(kHead.size() + encoded.size() + kTail.size());
  body.append(kHead).append(encoded).append(kTail);
  return body;
}

}  // namespace platform
