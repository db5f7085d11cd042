// A text-detection request in the Vision wire format, answered without HTTP: every answer
// is one of the statuses the endpoint documents, with a JSON object as its body.
#include <rapidjson/document.h>

#include <string>

#include "server/vision/VisionEndpoint.h"
#include "tests/fuzz/FuzzTarget.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static server::VisionEndpoint* endpoint = [] {
    server::VisionSettings settings;
    settings.key = "fuzz-key";
    settings.deadline = std::chrono::milliseconds(300);
    settings.maxRequestBytes = 32 * 1024;
    return new server::VisionEndpoint(settings);
  }();
  static const std::string key = "fuzz-key";
  // An input that begins with '!' goes without the key.
  bool withKey = size == 0 || data[0] != '!';
  auto reply = endpoint->Handle(withKey ? &key : nullptr, fuzz::Bytes(data, size));
  fuzz::Check(
      reply.status == 200 || reply.status == 400 || reply.status == 403 || reply.status == 413,
      "an undocumented status");
  fuzz::Check(withKey || reply.status == 403, "answered without the key");
  rapidjson::Document doc;
  doc.Parse(reply.body.data(), reply.body.size());
  fuzz::Check(!doc.HasParseError() && doc.IsObject(), "an answer that is no JSON object");
  return 0;
}
