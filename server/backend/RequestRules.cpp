/*
 * Decides by request path how long a body may be and in which service's error shape a refusal is
 * written, and reads POST bodies under that limit. PostWithBody looks up the path's rule, counts
 * the bytes as they arrive, and either gives the handler a copy of the request with the body
 * filled in or answers through RefuseTooLarge or Refuse. Refuse picks its shape from the same
 * table of prefixes, which does not change once built, so requests share it without a lock.
 */
#include "server/backend/RequestRules.h"

#include <httplib.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <algorithm>
#include <charconv>

#include "server/OpenAIError.h"

namespace server {
namespace {

// Searched from the top, and the first prefix that matches wins, so a longer prefix has to stand
// before a shorter one that covers it. Built on the first call; if several threads arrive at once,
// C++ lets one build it while the others wait.
const std::vector<BodyRule>& BodyRules() {
  static const std::vector<BodyRule> rules = {
      {"/Client/", 64 * 1024, {"application/json"}, ErrorStyle::Title},
      // A conversation is sent whole with every question.
      {"/v1/chat/completions", 8 * 1024 * 1024, {"application/json"}, ErrorStyle::OpenAI},
      {"/v1/images/generations", 64 * 1024, {"application/json"}, ErrorStyle::OpenAI},
      // The service's own limit for an audio file, sent as a form.
      {"/v1/audio/transcriptions", 25 * 1024 * 1024, {"multipart/form-data"}, ErrorStyle::OpenAI},
      // Text detection carries its pictures in Base64; the endpoint itself holds one request
      // to the service's 10 MB.
      {"/v1/images:annotate", 20 * 1024 * 1024, {"application/json"}, ErrorStyle::Google},
  };
  return rules;
}

// Returned when no prefix matches; its own empty prefix is not searched. Its style and the one
// StyleOf falls back to have to stay the same.
const BodyRule kOtherPaths{"", 64 * 1024, {"application/json"}, ErrorStyle::OpenAI};

// Google's name of an HTTP status, as its error objects carry it.
const char* GoogleStatus(int status) {
  switch (status) {
    case 401:
      return "UNAUTHENTICATED";
    case 403:
      return "PERMISSION_DENIED";
    case 404:
      return "NOT_FOUND";
    case 405:
      return "UNIMPLEMENTED";
    case 429:
      return "RESOURCE_EXHAUSTED";
    case 500:
      return "INTERNAL";
    case 503:
      return "UNAVAILABLE";
    default:
      // Statuses without a name of their own: 413 becomes INVALID_ARGUMENT, 502 becomes INTERNAL.
      return status >= 500 ? "INTERNAL" : "INVALID_ARGUMENT";
  }
}

// The writer escapes quotes and control characters, so the texts cannot break the JSON. `reason`
// fills both "status" and "error".
std::string TitleBody(int status, const std::string& reason, const std::string& message) {
  rapidjson::StringBuffer buffer;
  rapidjson::Writer<rapidjson::StringBuffer> w(buffer);
  w.StartObject();
  w.Key("code");
  w.Int(status);
  w.Key("status");
  w.String(reason.c_str(), static_cast<rapidjson::SizeType>(reason.size()));
  w.Key("error");
  w.String(reason.c_str(), static_cast<rapidjson::SizeType>(reason.size()));
  w.Key("errorCode");
  w.Int(1000);
  w.Key("errorMessage");
  w.String(message.c_str(), static_cast<rapidjson::SizeType>(message.size()));
  w.EndObject();
  return std::string(buffer.GetString(), buffer.GetSize());
}

std::string GoogleBody(int status, const std::string& message) {
  rapidjson::StringBuffer buffer;
  rapidjson::Writer<rapidjson::StringBuffer> w(buffer);
  w.StartObject();
  w.Key("error");
  w.StartObject();
  w.Key("code");
  w.Int(status);
  w.Key("message");
  w.String(message.c_str(), static_cast<rapidjson::SizeType>(message.size()));
  w.Key("status");
  w.String(GoogleStatus(status));
  w.EndObject();
  w.EndObject();
  return std::string(buffer.GetString(), buffer.GetSize());
}

ErrorStyle StyleOf(const std::string& path) {
  for (const BodyRule& rule : BodyRules())
    if (path.rfind(rule.pathPrefix, 0) == 0) return rule.style;
  return ErrorStyle::OpenAI;
}

}  // namespace

const BodyRule& BodyRuleFor(const std::string& path) {
  for (const BodyRule& rule : BodyRules())
    if (path.rfind(rule.pathPrefix, 0) == 0) return rule;
  return kOtherPaths;
}

// Starts from the fallback, which is not in the table. With the present entries the answer is the
// audio route's 25 MB, 26214400 bytes.
size_t LargestBody() {
  size_t largest = kOtherPaths.maxBytes;
  for (const BodyRule& rule : BodyRules()) largest = std::max(largest, rule.maxBytes);
  return largest;
}

// `reason` shows up only in the title shape; the other two derive their type or status name from
// `status`. In the OpenAI shape 413 gives invalid_request_error and 503 gives server_error.
void Refuse(const std::string& path, httplib::Response& response, int status,
            const std::string& reason, const std::string& message) {
  response.status = status;
  switch (StyleOf(path)) {
    case ErrorStyle::Title:
      response.set_content(TitleBody(status, reason, message), "application/json");
      break;
    case ErrorStyle::Google:
      response.set_content(GoogleBody(status, message), "application/json; charset=UTF-8");
      break;
    case ErrorStyle::OpenAI:
      response.set_content(
          OpenAIErrorBody(message, status >= 500 ? "server_error" : "invalid_request_error"),
          "application/json");
      break;
  }
}

void RefuseTooLarge(const std::string& path, httplib::Response& response) {
  Refuse(
      path, response, 413, "RequestEntityTooLarge",
      "The request body is longer than " + std::to_string(BodyRuleFor(path).maxBytes) + " bytes.");
}

void PostWithBody(httplib::Server& server, const std::string& pattern,
                  std::function<void(const httplib::Request&, httplib::Response&)> handler) {
  server.Post(pattern, [handler = std::move(handler)](const httplib::Request& request,
                                                      httplib::Response& response,
                                                      const httplib::ContentReader& reader) {
    const size_t limit = BodyRuleFor(request.path).maxBytes;
    bool over = false;
    if (request.has_header("Content-Length")) {
      // The pre-routing screen has made sure the length is a number.
      const std::string length = request.get_header_value("Content-Length");
      size_t declared = 0;
      std::from_chars(length.data(), length.data() + length.size(), declared);
      // Under /Client/ the limit is 65536, so a declared length above 65536 + 67108864 = 67174400
      // is refused here unread. One of 70000 goes on with `over` set, and its bytes are read and
      // dropped.
      if (declared > limit + kRefusedBodyDrainBytes) {
        RefuseTooLarge(request.path, response);
        response.set_header("Connection", "close");
        return;
      }
      over = declared > limit;
    }
    // The incoming request is const and its body has not been read yet, so the body is gathered in
    // a copy.
    httplib::Request full = request;
    size_t received = 0;
    // Counts `n` more bytes. True while they may be kept; past the limit the body is only
    // read on, and that only up to the drain bound.
    auto keep = [&](size_t n) {
      received += n;
      over = over || received > limit;
      return !over;
    };
    // False makes the reader stop, which leaves `read` false and so closes the connection further
    // down.
    auto readOn = [&] { return received <= limit + kRefusedBodyDrainBytes; };
    bool read = false;
    if (request.is_multipart_form_data()) {
      // The part whose content is arriving; end() until a first part has been stored.
      auto current = full.files.end();
      read = reader(
          [&](const httplib::MultipartFormData& part) {
            if (!over) current = full.files.emplace(part.name, part);
            return true;
          },
          [&](const char* data, size_t n) {
            // Just the contents of the parts are counted here, while a declared length covers the
            // boundaries and part headers too.
            if (!keep(n)) return readOn();
            if (current != full.files.end()) current->second.content.append(data, n);
            return true;
          });
    } else {
      read = reader([&](const char* data, size_t n) {
        if (!keep(n)) return readOn();
        full.body.append(data, n);
        return true;
      });
    }
    // Tested before `read`, because giving up at the drain bound also leaves `read` false and
    // would otherwise be answered 400 instead of 413.
    if (over) {
      RefuseTooLarge(request.path, response);
      // Unread bytes are left in the connection: it cannot carry another request.
      if (!read) response.set_header("Connection", "close");
      return;
    }
    if (!read) {
      Refuse(request.path, response, 400, "BadRequest", "The request body could not be read.");
      response.set_header("Connection", "close");
      return;
    }
    handler(full, response);
  });
}

}  // namespace server
