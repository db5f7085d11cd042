/*
 * Turns a prompt into one or more PNG pictures over HTTP and hands them back inline or as download
 * addresses. The POST handler checks the JSON body field by field, answering at the first bad one,
 * then generates, encodes and delivers the pictures in a loop while the reply builds up in a local
 * buffer. Pictures delivered by address pass through the picture store, and the GET route reads
 * them back from there by id. The two routes therefore share the store and the form of the id,
 * while the mutex guards just the request counter.
 */
#include "server/images/ImageEndpoint.h"

#include <httplib.h>
#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <ctime>

#include "platform/encoding/Base64.h"
#include "platform/image/ImageCodec.h"
#include "platform/json/BoundedJson.h"
#include "server/OpenAIError.h"
#include "server/backend/QueuedHandler.h"
#include "server/backend/RequestRules.h"
#include "server/backend/Secrets.h"
#include "server/images/ImageGenerator.h"
#include "server/images/PictureStore.h"

namespace server {
namespace {

using JsonWriter = rapidjson::Writer<rapidjson::StringBuffer>;

// The number of code points of a UTF-8 text (what the service's length limits count).
size_t CodePoints(const std::string& text) {
  size_t n = 0;
  // Continuation bytes have the form 10xxxxxx and are skipped, so a code point counts once, at its
  // lead byte: "é" is C3 A9 and gives 1.
  for (unsigned char c : text)
    if ((c & 0xC0) != 0x80) ++n;
  return n;
}

}  // namespace

ImageEndpoint::ImageEndpoint(std::string baseUrl, PictureStore& pictures,
                             std::chrono::milliseconds lifetime)
    : baseUrl_(std::move(baseUrl)), pictures_(pictures), lifetime_(lifetime) {}

std::uint64_t ImageEndpoint::Generated() const {
  // Pairs with the lock around the increment in the generation handler, which may run on another
  // thread.
  std::lock_guard lock(mutex_);
  return generated_;
}

void ImageEndpoint::Mount(httplib::Server& server, WorkQueue* queue) {
  // Captures `this`, so the endpoint has to stay alive for as long as the server may call either
  // route.
  auto generate = [this](const httplib::Request& request, httplib::Response& response) {
    // Only fills in the response; each caller must return right after it, or generation would go
    // on and overwrite the error.
    auto refuse = [&response](const std::string& message, const char* param, const char* code) {
      response.status = 400;
      response.set_content(OpenAIErrorBody(message, "invalid_request_error", param, code),
                           "application/json");
    };
    rapidjson::Document body;
    // The object check has to come before the FindMember calls below, which require an object; a
    // body such as [] is refused here.
    if (!platform::ParseBoundedJson(body, request.body) || !body.IsObject()) {
      refuse(
          "We could not parse the JSON body of your request. (HINT: This likely means you "
          "aren't using your HTTP library correctly. The OpenAI API expects a JSON payload.)",
          nullptr, nullptr);
      return;
    }
    auto prompt = body.FindMember("prompt");
    // An explicit null counts as missing, whereas for the optional fields below null selects the
    // default.
    if (prompt == body.MemberEnd() || prompt->value.IsNull()) {
      refuse("Missing required parameter: 'prompt'.", "prompt", "missing_required_parameter");
      return;
    }
    if (!prompt->value.IsString()) {
      refuse("Invalid type for 'prompt': expected a string.", "prompt", "invalid_type");
      return;
    }
    std::string text(prompt->value.GetString(), prompt->value.GetStringLength());
    if (text.empty()) {
      refuse(
          "Invalid 'prompt': empty string. Expected a string with minimum length 1, but got "
          "an empty string instead.",
          "prompt", "empty_string");
      return;
    }
    // The limit is on code points, not bytes: 1000 times "é" is 2000 bytes and still passes, while
    // 1001 letters are refused.
    if (size_t length = CodePoints(text); length > kMaxPromptLength) {
      refuse("Invalid 'prompt': string too long. Expected a string with maximum length " +
                 std::to_string(kMaxPromptLength) + ", but got a string with length " +
                 std::to_string(length) + " instead.",
             "prompt", "string_above_max_length");
      return;
    }
    int count = 1;
    if (auto n = body.FindMember("n"); n != body.MemberEnd() && !n->value.IsNull()) {
      // IsInt is tested first because GetInt is valid only on an integer; "3" in quotes and 2.5
      // are refused just like 0 and 11.
      if (!n->value.IsInt() || n->value.GetInt() < 1 || n->value.GetInt() > 10) {
        refuse("Invalid 'n': expected an integer between 1 and 10.", "n", "invalid_value");
        return;
      }
      count = n->value.GetInt();
    }
    int side = 1024;
    if (auto size = body.FindMember("size"); size != body.MemberEnd() && !size->value.IsNull()) {
      // A value that is not a string becomes "", which matches no size and so ends in the same
      // refusal as an unknown one.
      std::string value = size->value.IsString() ? size->value.GetString() : "";
      if (value == "256x256")
        side = 256;
      else if (value == "512x512")
        side = 512;
      else if (value == "1024x1024")
        side = 1024;
      else {
        refuse("'" + value + "' is not one of ['256x256', '512x512', '1024x1024'] - 'size'", "size",
               "invalid_value");
        return;
      }
    }
    bool inline64 = false;
    if (auto format = body.FindMember("response_format");
        format != body.MemberEnd() && !format->value.IsNull()) {
      std::string value = format->value.IsString() ? format->value.GetString() : "";
      if (value != "url" && value != "b64_json") {
        refuse("'" + value + "' is not one of ['url', 'b64_json'] - 'response_format'",
               "response_format", "invalid_value");
        return;
      }
      // From here on no field can be refused; what can still fail is making or storing a picture,
      // which gives a 500.
      inline64 = value == "b64_json";
    }

    // The reply is written here and copied to the response only after the loop, so a failure at a
    // later picture sends an error body and never half a list.
    rapidjson::StringBuffer buffer;
    JsonWriter w(buffer);
    w.StartObject();
    w.Key("created");
    w.Int64(static_cast<std::int64_t>(std::time(nullptr)));
    w.Key("data");
    w.StartArray();
    for (int i = 0; i < count; ++i) {
      std::string png;
      std::string error;
      // The index serves as the variant: with "n" 3 the same prompt is drawn as variants 0, 1 and
      // 2, and repeating the request draws the same three again.
      if (!platform::EncodePng(GenerateOfflinePicture(text, side, i), platform::PngChannels::Rgb,
                               png, &error)) {
        response.status = 500;
        response.set_content(OpenAIErrorBody("The picture could not be made: " + error),
                             "application/json");
        return;
      }
      w.StartObject();
      if (inline64) {
        w.Key("b64_json");
        std::string encoded = platform::EncodeBase64(png);
        w.String(encoded.c_str(), static_cast<rapidjson::SizeType>(encoded.size()));
      } else {
        // Random ids: one instance's count would name another instance's pictures.
        const std::string id = "img-" + RandomHex(16);
        // If a later picture fails, those already stored stay until their lifetime runs out,
        // although the client never learns their addresses.
        if (!pictures_.Put(id, png, lifetime_)) {
          response.status = 500;
          response.set_content(OpenAIErrorBody("The picture could not be kept."),
                               "application/json");
          return;
        }
        // The ".png" belongs to the address and not to the id; the GET route strips it again by
        // capturing only the part before it.
        std::string url = baseUrl_ + "/v1/images/files/" + id + ".png";
        w.Key("url");
        w.String(url.c_str(), static_cast<rapidjson::SizeType>(url.size()));
      }
      w.EndObject();
    }
    w.EndArray();
    w.EndObject();
    {
      std::lock_guard lock(mutex_);
      // Counts requests, not pictures: "n" 4 adds 1, and a refused or failed request returns
      // before reaching this.
      ++generated_;
    }
    response.set_content(std::string(buffer.GetString(), buffer.GetSize()), "application/json");
  };
  PostWithBody(server, "/v1/images/generations",
               OnQueue(queue, generate,
                       OpenAIErrorBody("The server is busy making pictures; try again shortly.",
                                       "server_error")));

  // The pattern must agree with the ids made above. It lets through only "img-" and 32 lowercase
  // hex digits, so no slash or dot reaches the store in an id.
  server.Get(R"(/v1/images/files/(img-[0-9a-f]{32})\.png)",
             [this](const httplib::Request& request, httplib::Response& response) {
               std::optional<std::string> png = pictures_.Get(request.matches[1]);
               // An unknown id and an expired picture look the same here, and both give 404.
               if (!png) {
                 response.status = 404;
                 response.set_content(OpenAIErrorBody("No such picture."), "application/json");
                 return;
               }
               response.set_content(std::move(*png), "image/png");
             });
}

}  // namespace server
