#pragma once

#include <gtest/gtest.h>
#include <httplib.h>
#include <rapidjson/document.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "server/backend/LocalBackend.h"

namespace backend_test {

// Whether `text` has the shape `pattern`: 'H' stands for an upper-case hex digit, 'h' for a
// lower-case one, '9' for a decimal digit; any other character stands for itself.
inline bool Shaped(const std::string& text, const std::string& pattern) {
  // Equal lengths also keep pattern[i] in range below. For example, "7F" fits "HH" but "7f" does
  // not.
  if (text.size() != pattern.size()) return false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    const bool digit = c >= '0' && c <= '9';
    switch (pattern[i]) {
      case 'H':
        if (!digit && !(c >= 'A' && c <= 'F')) return false;
        break;
      case 'h':
        if (!digit && !(c >= 'a' && c <= 'f')) return false;
        break;
      case '9':
        if (!digit) return false;
        break;
      default:
        if (c != pattern[i]) return false;
    }
  }
  return true;
}

// A reply of the backend: HTTP status and parsed body.
struct Reply {
  // Stays 0 when no reply arrived.
  int status = 0;
  std::string body;
  // A rapidjson Document cannot be copied, so a Reply can only be moved.
  rapidjson::Document json;

  // Needs a parsed object that has a data member; check the status first.
  const rapidjson::Value& Data() const { return json["data"]; }
  // Gives "" both for a missing member and for one that is not a string.
  std::string Str(const rapidjson::Value& object, const char* name) const {
    return object.HasMember(name) && object[name].IsString() ? object[name].GetString() : "";
  }
};

// Posts `body` as JSON to `path` of the server on the loopback port, and reads the reply's body
// as JSON (a body that is none leaves `json` with a parse error). Fails the test when no reply
// comes.
inline Reply PostJson(int port, const std::string& path, const std::string& body,
                      const httplib::Headers& headers = {}) {
  httplib::Client client("127.0.0.1", port);
  Reply reply;
  auto result = client.Post(path.c_str(), headers, body, "application/json");
  if (!result) {
    ADD_FAILURE() << "no reply for " << path;
    return reply;
  }
  reply.status = result->status;
  reply.body = result->body;
  reply.json.Parse(reply.body.c_str());
  return reply;
}

// A LocalBackend in a temporary data folder, reached over HTTP with httplib's own client.
class BackendTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    // Names of parameterised tests contain a slash, as in "IsRefusedWithInvalidParams/BadEmail",
    // which would otherwise make a nested folder.
    for (char& c : name) c = c == '/' ? '_' : c;
    dataDir_ = std::filesystem::temp_directory_path() /
               ("tulvor-backend-test-" + std::to_string(::getpid()) + "-" + name);
    // A run that was cut off may have left a folder with the same process number and test name.
    std::filesystem::remove_all(dataDir_);
    settings_.dataDir = dataDir_.string();
    settings_.offlineDelay = std::chrono::milliseconds(0);
    settings_.titleId = "1A2B3";
    settings_.recordChatCalls = true;
  }
  void TearDown() override {
    // Stopped first, so the folder is not deleted under a running backend.
    backend_.Stop();
    std::filesystem::remove_all(dataDir_);
  }

  void StartBackend() {
    std::string error;
    // A failed ASSERT leaves only this helper; the calling test goes on.
    ASSERT_TRUE(backend_.Start(settings_, &error)) << error;
  }

  Reply Call(const std::string& path, const std::string& body, const std::string& ticket = "") {
    httplib::Headers headers{{"X-PlayFabSDK", "TestSDK-1.0"}};
    if (!ticket.empty()) headers.emplace("X-Authorization", ticket);
    Reply reply = PostJson(backend_.Port(), path, body, headers);
    if (reply.status != 0) {
      EXPECT_FALSE(reply.json.HasParseError()) << reply.body;
    }
    return reply;
  }

  Reply Op(const std::string& operation, const std::string& body, const std::string& ticket = "") {
    return Call("/Client/" + operation, body, ticket);
  }

  // Logs a device in, creating its account, and returns the session ticket.
  std::string Login(const std::string& device = "device-0001") {
    const Reply reply =
        Op("LoginWithAndroidDeviceID",
           R"({"AndroidDeviceId":")" + device + R"(","CreateAccount":true,"TitleId":"1A2B3"})");
    EXPECT_EQ(reply.status, 200) << reply.body;
    return reply.Str(reply.Data(), "SessionTicket");
  }

  // Checks the error envelope in full.
  static void ExpectError(const Reply& reply, int code, const char* status, const char* error,
                          int errorCode) {
    EXPECT_EQ(reply.status, code) << reply.body;
    // Guards the member lookups below, which need an object.
    ASSERT_TRUE(reply.json.IsObject()) << reply.body;
    EXPECT_EQ(reply.json["code"].GetInt(), code);
    EXPECT_STREQ(reply.json["status"].GetString(), status);
    EXPECT_STREQ(reply.json["error"].GetString(), error);
    EXPECT_EQ(reply.json["errorCode"].GetInt(), errorCode);
    EXPECT_TRUE(reply.json["errorMessage"].IsString());
    EXPECT_FALSE(reply.json.HasMember("data"));
  }

  std::filesystem::path dataDir_;
  server::BackendSettings settings_;
  server::LocalBackend backend_;
};

}  // namespace backend_test
