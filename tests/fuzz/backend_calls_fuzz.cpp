// A call of the backend title's Client API over HTTP: the first byte picks the operation and
// whether the session ticket of an account made at start goes with it; the rest is the body.
// Every answer is the service's envelope, whose "code" is the HTTP status, never a 500.
#include <rapidjson/document.h>

#include <string>

#include "tests/fuzz/BackendPeer.h"
#include "tests/fuzz/FuzzTarget.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static fuzz::BackendPeer* peer = &fuzz::BackendPeer::Get();
  static const std::string ticket = [] {
    auto reply =
        peer->client->Post("/Client/LoginWithAndroidDeviceID",
                           std::string("{\"TitleId\":\"") + fuzz::BackendPeer::kTitleId +
                               "\",\"AndroidDeviceId\":\"fuzz-device\",\"CreateAccount\":true}",
                           "application/json");
    rapidjson::Document doc;
    if (reply) doc.Parse(reply->body.c_str());
    if (!reply || doc.HasParseError() || !doc.IsObject() || !doc.HasMember("data"))
      fuzz::Fail("the first login failed");
    return std::string(doc["data"]["SessionTicket"].GetString());
  }();
  static constexpr const char* kOperations[] = {"LoginWithAndroidDeviceID",
                                                "GetTitleData",
                                                "ExecuteCloudScript",
                                                "GetAccountInfo",
                                                "AddUsernamePassword",
                                                "UpdateUserTitleDisplayName",
                                                "NoSuchCall"};
  if (size == 0) return 0;
  const char* operation = kOperations[(data[0] & 0x7F) % std::size(kOperations)];
  httplib::Headers headers;
  if (data[0] & 0x80) headers.emplace("X-Authorization", ticket);
  auto reply = peer->client->Post(std::string("/Client/") + operation, headers,
                                  std::string(fuzz::Bytes(data + 1, size - 1)), "application/json");
  fuzz::Check(static_cast<bool>(reply), "no answer");
  fuzz::Check(reply->status != 500, "an internal error");
  rapidjson::Document doc;
  doc.Parse(reply->body.data(), reply->body.size());
  fuzz::Check(!doc.HasParseError() && doc.IsObject(), "an answer that is no JSON object");
  fuzz::Check(doc.HasMember("code") && doc["code"].IsInt() && doc["code"].GetInt() == reply->status,
              "an envelope whose code is not the status");
  return 0;
}
