/*
 * Answers image annotation requests by turning a JSON body into text recognitions and their
 * results back into JSON. The mounted handler extracts the key and passes it with the body to
 * Handle, which checks size, key and shape in that order, then has Annotate produce one entry per
 * image. Errors take two routes: a malformed request fills badRequest and turns the whole reply
 * into a 400, while a picture that cannot be read or recognised becomes an error entry in its own
 * place and the reply stays 200. Images of one request are worked through one after another.
 */
#include "server/vision/VisionEndpoint.h"

#include <httplib.h>
#include <openssl/crypto.h>
#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <map>

#include "platform/encoding/Base64.h"
#include "platform/image/ImageCodec.h"
#include "server/backend/QueuedHandler.h"
#include "server/backend/RequestRules.h"
#include "server/vision/TextRecognizer.h"

namespace server {
namespace {

constexpr size_t kMaxImagesPerRequest = 16;
// The numbers of Feature.Type's TEXT_DETECTION and DOCUMENT_TEXT_DETECTION.
constexpr int kTextDetection = 5;
constexpr int kDocumentTextDetection = 11;

using Writer = rapidjson::Writer<rapidjson::StringBuffer>;

// The writer escapes the message, so it may hold any characters. It also escapes control
// characters, a zero byte included, so reading the buffer back as a C string loses nothing.
std::string ErrorBody(int code, const std::string& message, const char* status) {
  rapidjson::StringBuffer buffer;
  Writer w(buffer);
  w.StartObject();
  w.Key("error");
  w.StartObject();
  w.Key("code");
  w.Int(code);
  w.Key("message");
  w.String(message.c_str(), static_cast<rapidjson::SizeType>(message.size()));
  w.Key("status");
  w.String(status);
  w.EndObject();
  w.EndObject();
  return buffer.GetString();
}

// A per-image error inside "responses" ({"error": {"code", "message"}}).
std::string ImageError(int code, const char* message) {
  // The message goes in unescaped, so it must hold no quotes, backslashes or control characters;
  // the callers pass fixed sentences.
  return std::string("{\"error\":{\"code\":") + std::to_string(code) + ",\"message\":\"" + message +
         "\"}}";
}

// CRYPTO_memcmp takes the same time wherever the bytes differ. It reads the given number of bytes
// from both sides, so the sizes have to be compared first.
bool SameKey(const std::string& given, const std::string& expected) {
  return given.size() == expected.size() &&
         CRYPTO_memcmp(given.data(), expected.data(), given.size()) == 0;
}

// Language hints of the service ("en", "pt-BR") as tesseract languages.
std::string TesseractLanguages(const rapidjson::Value& request) {
  static const std::map<std::string, std::string> kLanguages = {
      {"en", "eng"}, {"tr", "tur"}, {"fr", "fra"}, {"de", "deu"}, {"es", "spa"},
      {"ja", "jpn"}, {"it", "ita"}, {"pt", "por"}, {"ar", "ara"}};
  std::string joined;
  auto context = request.FindMember("imageContext");
  if (context == request.MemberEnd() || !context->value.IsObject()) return joined;
  auto hints = context->value.FindMember("languageHints");
  if (hints == context->value.MemberEnd() || !hints->value.IsArray()) return joined;
  for (const auto& hint : hints->value.GetArray()) {
    if (!hint.IsString()) continue;
    std::string code = hint.GetString();
    // The region is dropped: "pt-BR" becomes "pt". Without a dash, find gives npos and substr
    // keeps the whole code.
    code = code.substr(0, code.find('-'));
    auto found = kLanguages.find(code);
    // Unknown languages and repeats are passed over, so ["en-US", "tr", "xx", "en"] gives
    // "eng+tur". A substring search is enough to spot a repeat, because the names all have three
    // letters and "+" stands between them.
    if (found == kLanguages.end() || joined.find(found->second) != std::string::npos) continue;
    joined += (joined.empty() ? "" : "+") + found->second;
  }
  return joined;
}

// Takes the first language of the set as the locale, whatever language the text turned out to be
// in: "eng+tur" gives "en". A set that starts with a language outside the table gives "und".
std::string LocaleOf(const std::string& languages) {
  static const std::map<std::string, std::string> kLocales = {
      {"eng", "en"}, {"tur", "tr"}, {"fra", "fr"}, {"deu", "de"}, {"spa", "es"},
      {"jpn", "ja"}, {"ita", "it"}, {"por", "pt"}, {"ara", "ar"}};
  auto found = kLocales.find(languages.substr(0, languages.find('+')));
  return found == kLocales.end() ? "und" : found->second;
}

// Writes a key and its value into an object the caller has already opened. The corners run from
// the top left through the top right and bottom right to the bottom left.
void Box(Writer& w, int left, int top, int right, int bottom) {
  w.Key("boundingPoly");
  w.StartObject();
  w.Key("vertices");
  w.StartArray();
  const int points[4][2] = {{left, top}, {right, top}, {right, bottom}, {left, bottom}};
  for (const auto& p : points) {
    w.StartObject();
    w.Key("x");
    w.Int(p[0]);
    w.Key("y");
    w.Int(p[1]);
    w.EndObject();
  }
  w.EndArray();
  w.EndObject();
}

std::string TextReply(const Recognition& found, const std::string& locale) {
  rapidjson::StringBuffer buffer;
  Writer w(buffer);
  w.StartObject();
  w.Key("textAnnotations");
  w.StartArray();
  // The first annotation's box is the union of the word boxes. Left and top start at the largest
  // value so that the first word replaces them: words at (10,20)-(50,40) and (60,18)-(90,42) give
  // (10,18)-(90,42).
  int left = INT32_MAX, top = INT32_MAX, right = 0, bottom = 0;
  for (const auto& word : found.words) {
    left = std::min(left, word.left);
    top = std::min(top, word.top);
    right = std::max(right, word.right);
    bottom = std::max(bottom, word.bottom);
  }
  // Without words the minimums would still be INT32_MAX; the box becomes all zeros instead.
  if (found.words.empty()) left = top = 0;
  w.StartObject();
  w.Key("locale");
  w.String(locale.c_str());
  w.Key("description");
  w.String(found.text.c_str(), static_cast<rapidjson::SizeType>(found.text.size()));
  Box(w, left, top, right, bottom);
  w.EndObject();
  for (const auto& word : found.words) {
    w.StartObject();
    w.Key("description");
    w.String(word.text.c_str(), static_cast<rapidjson::SizeType>(word.text.size()));
    Box(w, word.left, word.top, word.right, word.bottom);
    w.EndObject();
  }
  w.EndArray();
  w.Key("fullTextAnnotation");
  w.StartObject();
  w.Key("text");
  w.String(found.text.c_str(), static_cast<rapidjson::SizeType>(found.text.size()));
  w.EndObject();
  w.EndObject();
  return buffer.GetString();
}

}  // namespace

VisionEndpoint::VisionEndpoint(VisionSettings settings)
    : settings_(std::move(settings)),
      recognizer_(std::make_unique<TextRecognizer>(settings_.tessdataDir)) {}

VisionEndpoint::~VisionEndpoint() = default;

// Returns the JSON entry for one image, or sets badRequest and returns nothing. The value is
// passed as void so that the header needs no rapidjson; it must point to a rapidjson::Value that
// outlives the call.
std::string VisionEndpoint::Annotate(const void* requestValue, int index, std::string* badRequest) {
  const auto& request = *static_cast<const rapidjson::Value*>(requestValue);
  if (!request.IsObject()) {
    *badRequest = "Invalid value at 'requests[" + std::to_string(index) + "]'";
    return {};
  }
  bool wantsText = false;
  auto features = request.FindMember("features");
  if (features != request.MemberEnd() && features->value.IsArray()) {
    for (const auto& feature : features->value.GetArray()) {
      if (!feature.IsObject()) continue;
      auto type = feature.FindMember("type");
      if (type == feature.MemberEnd()) continue;
      // The service takes an enum by its name or by its number, as its REST clients send it.
      if (type->value.IsString()) {
        std::string_view name(type->value.GetString(), type->value.GetStringLength());
        if (name == "TEXT_DETECTION" || name == "DOCUMENT_TEXT_DETECTION") wantsText = true;
      } else if (type->value.IsInt()) {
        const int number = type->value.GetInt();
        if (number == kTextDetection || number == kDocumentTextDetection) wantsText = true;
      }
    }
  }
  auto image = request.FindMember("image");
  const rapidjson::Value* content = nullptr;
  if (image != request.MemberEnd() && image->value.IsObject()) {
    auto found = image->value.FindMember("content");
    if (found != image->value.MemberEnd()) content = &found->value;
  }
  // The image is checked before the features count, so a request without an image gets this entry
  // even when it asks for no text. Content that is present but malformed is the request's fault
  // and goes to badRequest.
  if (!content) return ImageError(3, "No image present.");
  if (!content->IsString()) {
    *badRequest =
        "Invalid value at 'requests[" + std::to_string(index) + "].image.content' (TYPE_BYTES)";
    return {};
  }
  auto bytes =
      platform::DecodeBase64(std::string_view(content->GetString(), content->GetStringLength()));
  if (!bytes) {
    *badRequest = "Invalid value at 'requests[" + std::to_string(index) +
                  "].image.content' (TYPE_BYTES), Base64 decoding failed";
    return {};
  }
  // Returning here spares decoding and recognising a picture nobody wants text from. Its base64
  // has been checked by now, but not whether it is a picture.
  if (!wantsText) return "{}";
  platform::Texture picture;
  platform::DecodeLimits limits;
  // A body that Handle lets through carries fewer image bytes than this, as base64 spends four
  // characters on three bytes.
  limits.maxEncodedBytes = settings_.maxRequestBytes;
  if (!platform::DecodeImage(*bytes, picture, nullptr, limits))
    return ImageError(3, "Bad image data.");
  std::string languages = TesseractLanguages(request);
  // The configured languages step in when hints are missing and also when none of them is in the
  // table.
  if (languages.empty()) languages = settings_.languages;
  Recognition found = recognizer_->Recognize(picture, languages, settings_.deadline);
  switch (found.outcome) {
    case Recognition::Outcome::DeadlineExceeded:
      return ImageError(4, "Deadline exceeded.");
    case Recognition::Outcome::Failed:
      return ImageError(13, "Internal error.");
    case Recognition::Outcome::Ok:
      break;
  }
  if (found.text.empty()) return "{}";
  return TextReply(found, LocaleOf(languages));
}

// Can run on several threads at once: the settings are only read, the counter is atomic and the
// recogniser does its own locking. The counter goes up before the checks, so refused calls count
// too.
VisionEndpoint::Reply VisionEndpoint::Handle(const std::string* key, std::string_view body) {
  ++calls_;
  // Comes before parsing, so an oversized body costs no parse. With the default limit, 10485760
  // bytes pass and 10485761 are refused.
  if (body.size() > settings_.maxRequestBytes) {
    return {413, ErrorBody(413,
                           "Request payload size exceeds the limit: " +
                               std::to_string(settings_.maxRequestBytes) + " bytes.",
                           "INVALID_ARGUMENT")};
  }
  if (!key || key->empty()) {
    return {403, ErrorBody(403, "The request is missing a valid API key.", "PERMISSION_DENIED")};
  }
  if (settings_.key.empty() || !SameKey(*key, settings_.key)) {
    return {403,
            ErrorBody(403, "API key not valid. Please pass a valid API key.", "PERMISSION_DENIED")};
  }
  // Owns the values that the list below refers to, so it has to live until the last Annotate call
  // returns.
  rapidjson::Document document;
  // Iterative parsing: a deeply nested body cannot exhaust the stack.
  document.Parse<rapidjson::kParseIterativeFlag>(body.data(), body.size());
  if (document.HasParseError() || !document.IsObject()) {
    return {400, ErrorBody(400, "Invalid JSON payload received.", "INVALID_ARGUMENT")};
  }
  auto requests = document.FindMember("requests");
  if (requests == document.MemberEnd() || !requests->value.IsArray()) {
    return {400, ErrorBody(400, "Invalid JSON payload received. Expected \"requests\".",
                           "INVALID_ARGUMENT")};
  }
  const auto list = requests->value.GetArray();
  // Sixteen images pass and seventeen are refused before any is recognised. An empty list passes
  // too and gives {"responses":[]}.
  if (list.Size() > kMaxImagesPerRequest) {
    return {400, ErrorBody(400,
                           "Too many images per request: at most " +
                               std::to_string(kMaxImagesPerRequest) + ".",
                           "INVALID_ARGUMENT")};
  }
  std::string out = "{\"responses\":[";
  for (rapidjson::SizeType i = 0; i < list.Size(); ++i) {
    std::string badRequest;
    std::string entry = Annotate(&list[i], static_cast<int>(i), &badRequest);
    // One malformed request discards the entries already made for those before it; the client gets
    // the 400 alone.
    if (!badRequest.empty()) return {400, ErrorBody(400, badRequest, "INVALID_ARGUMENT")};
    if (i > 0) out += ',';
    out += entry;
  }
  out += "]}";
  return {200, out};
}

// The handler keeps a pointer to this endpoint, so the endpoint must outlive the server's use of
// the route.
void VisionEndpoint::Mount(httplib::Server& server, WorkQueue* queue) {
  PostWithBody(server, "/v1/images:annotate",
               OnQueue(
                   queue,
                   [this](const httplib::Request& request, httplib::Response& response) {
                     // The key comes in the "key" parameter or, as the official clients send
                     // it, in the "x-goog-api-key" header.
                     std::string key;
                     // The parameter wins when both are present, even if it is empty; Handle then
                     // answers as if no key had come.
                     const bool hasKey =
                         request.has_param("key") || request.has_header("x-goog-api-key");
                     key = request.has_param("key") ? request.get_param_value("key")
                                                    : request.get_header_value("x-goog-api-key");
                     Reply reply = Handle(hasKey ? &key : nullptr, request.body);
                     response.status = reply.status;
                     response.set_content(reply.body, "application/json; charset=UTF-8");
                   },
                   R"({"error":{"code":503,"message":"The service is currently unavailable.",)"
                   R"("status":"UNAVAILABLE"}})"));
}

}  // namespace server
