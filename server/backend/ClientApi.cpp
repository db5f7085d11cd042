#include "server/backend/ClientApi.h"

#include <httplib.h>
#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <exception>
#include <functional>
#include <optional>
#include <vector>

#include "platform/json/BoundedJson.h"
#include "server/backend/AccountStore.h"
#include "server/backend/RequestRules.h"
#include "server/backend/Secrets.h"

namespace server {
namespace {

using JsonWriter = rapidjson::Writer<rapidjson::StringBuffer>;
using Details = std::map<std::string, std::vector<std::string>>;

// One day, used both for the store's session and for TokenExpiration in the login reply.
constexpr std::int64_t kSessionLifetimeSeconds = 24 * 60 * 60;
// Counted in bytes, unlike the password and display name limits, which count code points.
constexpr size_t kMaxDeviceIdLength = 512;

// A refusal as the service words it.
struct ApiError {
  // Used twice, as the HTTP status and as "code" in the body, so the two agree.
  int code = 400;
  std::string status = "BadRequest";
  std::string error;
  int errorCode = 0;
  std::string message;
  // Messages by request field. When this is empty, the reply has no "errorDetails" member.
  Details details;
};

ApiError InvalidParams(Details details) {
  return {400, "BadRequest", "InvalidParams", 1000, "Invalid input parameters", std::move(details)};
}

ApiError NotAuthenticated() {
  return {401,
          "Unauthorized",
          "NotAuthenticated",
          1074,
          "This API method does not allow anonymous callers.",
          {}};
}

// The "data" object of a successful reply, as compact JSON, or a refusal.
struct Outcome {
  // When set, `data` is ignored; when unset, `data` holds a complete JSON object.
  std::optional<ApiError> error;
  std::string data;
};

// Opens and closes the outer object itself, so `write` adds key and value pairs and must close
// whatever it opens. It runs before Data returns, which is why callers may capture locals by
// reference.
Outcome Data(const std::function<void(JsonWriter&)>& write) {
  rapidjson::StringBuffer buffer;
  JsonWriter writer(buffer);
  writer.StartObject();
  write(writer);
  writer.EndObject();
  return {std::nullopt, std::string(buffer.GetString(), buffer.GetSize())};
}

Outcome Refuse(ApiError error) { return {std::move(error), {}}; }

// Passes the length along, so text with a zero byte inside is written whole instead of being cut
// there.
void String(JsonWriter& writer, std::string_view text) {
  writer.String(text.data(), static_cast<rapidjson::SizeType>(text.size()));
}

void Member(JsonWriter& writer, const char* name, std::string_view text) {
  writer.Key(name);
  String(writer, text);
}

std::string ErrorBody(const ApiError& error) {
  rapidjson::StringBuffer buffer;
  JsonWriter writer(buffer);
  writer.StartObject();
  writer.Key("code");
  writer.Int(error.code);
  Member(writer, "status", error.status);
  Member(writer, "error", error.error);
  writer.Key("errorCode");
  writer.Int(error.errorCode);
  Member(writer, "errorMessage", error.message);
  if (!error.details.empty()) {
    writer.Key("errorDetails");
    writer.StartObject();
    // The map is sorted by field name, so Email comes before Password and Password before
    // Username, whatever order the checks ran in.
    for (const auto& [field, messages] : error.details) {
      String(writer, field);
      writer.StartArray();
      for (const auto& message : messages) String(writer, message);
      writer.EndArray();
    }
    writer.EndObject();
  }
  writer.EndObject();
  return std::string(buffer.GetString(), buffer.GetSize());
}

std::string SuccessBody(const std::string& data) {
  // `data` is pasted in without escaping, so it must already be JSON, as Data produces it.
  return R"({"code":200,"status":"OK","data":)" + data + "}";
}

// The caller can't tell a missing member from one of another type. FindMember requires an object,
// so Handle has to rule out other bodies before calling this.
std::optional<std::string> StringMember(const rapidjson::Value& object, const char* name) {
  const auto it = object.FindMember(name);
  if (it == object.MemberEnd() || !it->value.IsString()) return std::nullopt;
  return std::string(it->value.GetString(), it->value.GetStringLength());
}

bool BoolMember(const rapidjson::Value& object, const char* name) {
  const auto it = object.FindMember(name);
  // Only a JSON true counts; 1 and "true" both read as false.
  return it != object.MemberEnd() && it->value.IsBool() && it->value.GetBool();
}

// Number of code points of valid UTF-8 text (the parser has checked the encoding).
size_t CodePoints(const std::string& text) {
  size_t count = 0;
  for (const char c : text) {
    // UTF-8 continuation bytes have the form 10xxxxxx, so masking them with 0xC0 gives 0x80 and
    // they're skipped. "é" is the bytes C3 A9: C3 counts, A9 doesn't, and the result is 1.
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++count;
  }
  return count;
}

std::string LengthRule(const char* field, size_t low, size_t high) {
  return std::string("The field ") + field + " must be a string with a minimum length of " +
         std::to_string(low) + " and a maximum length of " + std::to_string(high) + ".";
}

std::string Required(const char* field) {
  return std::string("The ") + field + " field is required.";
}

// The ranges are spelled out so that the answer doesn't depend on the locale, as isalnum would. An
// empty name passes, so the caller tests the length first.
bool ValidUsernameCharacters(const std::string& name) {
  for (const char c : name) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    c == '_' || c == '-' || c == '.';
    if (!ok) return false;
  }
  return true;
}

bool ValidEmail(const std::string& email) {
  if (email.size() < 3 || email.size() > 254) return false;
  const auto at = email.find('@');
  if (at == std::string::npos || at == 0 || email.find('@', at + 1) != std::string::npos) {
    return false;
  }
  const std::string domain = email.substr(at + 1);
  const auto dot = domain.find('.');
  // For "ab@" the domain is empty; the missing dot ends the test before back(), which needs a
  // non-empty string.
  if (dot == std::string::npos || dot == 0 || domain.back() == '.') return false;
  for (const char c : email) {
    // Where char is signed, bytes from 0x80 up are negative, and without the cast they would be
    // refused along with blanks and control characters.
    if (static_cast<unsigned char>(c) <= ' ' || c == '\x7f') return false;
  }
  return true;
}

long long NowNanoseconds() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

std::string SecondsTime(std::int64_t seconds) {
  // The product fits in 64 bits for times up to the year 2262.
  return ClientApi::RoundTripTime(static_cast<long long>(seconds) * 1000000000LL);
}

// Writes the object alone; the caller must have written the key it belongs to.
void WriteEntity(JsonWriter& writer, const Account& account) {
  writer.StartObject();
  Member(writer, "Id", account.entityId);
  Member(writer, "Type", "title_player_account");
  Member(writer, "TypeString", "title_player_account");
  writer.EndObject();
}

}  // namespace

// Gives UTC with seven fraction digits, so the last digit stands for 100 ns: 1500000000 becomes
// 1970-01-01T00:00:01.5000000Z. Anything finer is cut off, not rounded.
std::string ClientApi::RoundTripTime(long long unixNanoseconds) {
  long long seconds = unixNanoseconds / 1000000000LL;
  long long nanos = unixNanoseconds % 1000000000LL;
  // C++ division rounds toward zero, so a time before 1970 leaves a negative remainder. An input
  // of -1 gives 0 s and -1 ns, which becomes -1 s and 999999999 ns and prints as
  // 1969-12-31T23:59:59.9999999Z.
  if (nanos < 0) {
    nanos += 1000000000LL;
    --seconds;
  }
  const std::time_t whole = static_cast<std::time_t>(seconds);
  std::tm utc{};
  // Fills a struct of our own, where gmtime would share one static buffer between threads.
  gmtime_r(&whole, &utc);
  char text[48];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%07lldZ", utc.tm_year + 1900,
                utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec, nanos / 100);
  return text;
}

ClientApi::ClientApi(AccountStore& store, std::map<std::string, std::string> titleData,
                     std::string titleId, std::string trustedProxy, LogLine log)
    : store_(store),
      titleData_(std::move(titleData)),
      titleId_(std::move(titleId)),
      trustedProxy_(std::move(trustedProxy)),
      log_(std::move(log)) {}

std::string ClientApi::ClientAddress(const httplib::Request& request,
                                     const std::string& trustedProxy) {
  const size_t headers = request.get_header_value_count("X-Forwarded-For");
  if (trustedProxy.empty() || request.remote_addr != trustedProxy || headers == 0)
    return request.remote_addr;
  // Entries before the last were written by the client or proxies before ours: not trusted.
  const std::string forwarded = request.get_header_value("X-Forwarded-For", headers - 1);
  const size_t comma = forwarded.rfind(',');
  std::string last = comma == std::string::npos ? forwarded : forwarded.substr(comma + 1);
  const size_t first = last.find_first_not_of(" \t");
  if (first == std::string::npos) return request.remote_addr;
  last = last.substr(first, last.find_last_not_of(" \t") - first + 1);
  return last;
}

void ClientApi::Mount(httplib::Server& server) {
  PostWithBody(server, R"(/Client/([A-Za-z0-9_]+))",
               [this](const httplib::Request& request, httplib::Response& response) {
                 Handle(request.matches[1].str(), request, response);
               });
}

void ClientApi::Handle(const std::string& operation, const httplib::Request& request,
                       httplib::Response& response) {
  rapidjson::Document body;
  const bool parsed =
      platform::ParseBoundedJson<rapidjson::kParseValidateEncodingFlag>(body, request.body);
  // An empty body counts as an empty request, as the service takes it.
  const bool emptyBody = request.body.find_first_not_of(" \t\r\n") == std::string::npos;
  if (emptyBody) body.SetObject();

  const auto authenticate = [&]() -> std::optional<Account> {
    const auto player = store_.PlayerForTicket(request.get_header_value("X-Authorization"));
    if (!player) return std::nullopt;
    return store_.FindPlayer(*player);
  };

  Outcome outcome;
  try {
    const auto titleId = body.IsObject() ? StringMember(body, "TitleId") : std::nullopt;
    const bool isLogin = operation == "LoginWithAndroidDeviceID";
    if (!emptyBody && (!parsed || !body.IsObject())) {
      outcome = Refuse(InvalidParams({{"body", {"The request body must be a JSON object."}}}));
    } else if (isLogin && (!titleId || titleId->empty())) {
      outcome = Refuse(InvalidParams({{"TitleId", {Required("TitleId")}}}));
    } else if (titleId && *titleId != titleId_) {
      outcome = Refuse({400, "BadRequest", "InvalidTitleId", 1004, "Invalid title ID", {}});
    } else if (isLogin) {
      const auto deviceId = StringMember(body, "AndroidDeviceId").value_or("");
      if (deviceId.empty() || deviceId.size() > kMaxDeviceIdLength) {
        outcome = Refuse(InvalidParams(
            {{"AndroidDeviceId",
              {deviceId.empty() ? Required("AndroidDeviceId")
                                : LengthRule("AndroidDeviceId", 1, kMaxDeviceIdLength)}}}));
      } else {
        const bool create = BoolMember(body, "CreateAccount");
        CreationLimit limit;
        limit.address = ClientAddress(request, trustedProxy_);
        limit.maxPerWindow = static_cast<std::int64_t>(kMaxNewAccountsPerHour);
        const DeviceLogin login =
            store_.Login(deviceId, create, create ? &limit : nullptr, kSessionLifetimeSeconds);
        const std::optional<Account> account = login.outcome == DeviceLogin::Outcome::LoggedIn
                                                   ? std::optional(login.account)
                                                   : std::nullopt;
        const bool created = login.created;
        if (login.outcome == DeviceLogin::Outcome::CreationLimited) {
          outcome = Refuse({429,
                            "TooManyRequests",
                            "APIClientRequestRateLimitExceeded",
                            1199,
                            "Too many accounts created from this address; try again later.",
                            {}});
        } else if (!account) {
          outcome = Refuse({400, "BadRequest", "AccountNotFound", 1001, "User not found", {}});
        } else {
          const std::string& ticket = login.ticket;
          const std::int64_t expires = NowNanoseconds() / 1000000000LL + kSessionLifetimeSeconds;
          outcome = Data([&](JsonWriter& w) {
            Member(w, "SessionTicket", ticket);
            Member(w, "PlayFabId", account->playFabId);
            w.Key("NewlyCreated");
            w.Bool(created);
            w.Key("SettingsForUser");
            w.StartObject();
            w.Key("NeedsAttribution");
            w.Bool(false);
            w.Key("GatherDeviceInfo");
            w.Bool(true);
            w.Key("GatherFocusInfo");
            w.Bool(true);
            w.EndObject();
            if (account->lastLoginAt)
              Member(w, "LastLoginTime", SecondsTime(*account->lastLoginAt));
            w.Key("EntityToken");
            w.StartObject();
            // Not accepted by any operation here; present because clients read it.
            Member(w, "EntityToken", RandomHex(32));
            Member(w, "TokenExpiration", SecondsTime(expires));
            w.Key("Entity");
            WriteEntity(w, *account);
            w.EndObject();
          });
        }
      }
    } else if (operation == "GetTitleData" || operation == "ExecuteCloudScript" ||
               operation == "GetAccountInfo" || operation == "AddUsernamePassword" ||
               operation == "UpdateUserTitleDisplayName") {
      const auto account = authenticate();
      if (!account) {
        outcome = Refuse(NotAuthenticated());
      } else if (operation == "GetTitleData") {
        std::optional<std::vector<std::string>> keys;
        const auto it = body.FindMember("Keys");
        bool valid = true;
        if (it != body.MemberEnd() && !it->value.IsNull()) {
          valid = it->value.IsArray();
          if (valid) {
            keys.emplace();
            for (const auto& key : it->value.GetArray()) {
              if (!key.IsString()) {
                valid = false;
                break;
              }
              keys->emplace_back(key.GetString(), key.GetStringLength());
            }
          }
        }
        if (!valid) {
          outcome = Refuse(InvalidParams({{"Keys", {"Keys must be an array of strings."}}}));
        } else {
          outcome = Data([&](JsonWriter& w) {
            w.Key("Data");
            w.StartObject();
            for (const auto& [key, value] : titleData_) {
              if (keys && std::find(keys->begin(), keys->end(), key) == keys->end()) continue;
              String(w, key);
              String(w, value);
            }
            w.EndObject();
          });
        }
      } else if (operation == "ExecuteCloudScript") {
        const auto name = StringMember(body, "FunctionName");
        if (!name || name->empty()) {
          outcome = Refuse(InvalidParams({{"FunctionName", {Required("FunctionName")}}}));
        } else {
          outcome = Data([&](JsonWriter& w) {
            Member(w, "FunctionName", *name);
            w.Key("Revision");
            w.Int(1);
            if (*name == "getCurrentTime") {
              w.Key("FunctionResult");
              w.StartObject();
              Member(w, "currentTime", RoundTripTime(NowNanoseconds()));
              w.EndObject();
            }
            w.Key("Logs");
            w.StartArray();
            w.EndArray();
            w.Key("ExecutionTimeSeconds");
            w.Double(0.0);
            w.Key("MemoryConsumedBytes");
            w.Int(0);
            w.Key("APIRequestsIssued");
            w.Int(0);
            w.Key("HttpRequestsIssued");
            w.Int(0);
            if (*name != "getCurrentTime") {
              w.Key("Error");
              w.StartObject();
              Member(w, "Error", "CloudScriptNotFound");
              Member(w, "Message", "No function named " + *name + " was found to execute");
              Member(w, "StackTrace", "");
              w.EndObject();
            }
          });
        }
      } else if (operation == "GetAccountInfo") {
        outcome = Data([&](JsonWriter& w) {
          w.Key("AccountInfo");
          w.StartObject();
          Member(w, "PlayFabId", account->playFabId);
          Member(w, "Created", SecondsTime(account->createdAt));
          if (account->username) Member(w, "Username", *account->username);
          w.Key("TitleInfo");
          w.StartObject();
          if (account->displayName) Member(w, "DisplayName", *account->displayName);
          Member(w, "Origination", "Android");
          Member(w, "Created", SecondsTime(account->createdAt));
          if (account->lastLoginAt) Member(w, "LastLogin", SecondsTime(*account->lastLoginAt));
          Member(w, "FirstLogin", SecondsTime(account->createdAt));
          w.Key("isBanned");
          w.Bool(false);
          w.Key("TitlePlayerAccount");
          WriteEntity(w, *account);
          w.EndObject();
          w.Key("PrivateInfo");
          w.StartObject();
          if (account->email) Member(w, "Email", *account->email);
          w.EndObject();
          w.Key("AndroidDeviceInfo");
          w.StartObject();
          Member(w, "AndroidDeviceId", account->deviceId);
          w.EndObject();
          w.EndObject();
        });
      } else if (operation == "AddUsernamePassword") {
        const auto username = StringMember(body, "Username").value_or("");
        const auto email = StringMember(body, "Email").value_or("");
        const auto password = StringMember(body, "Password").value_or("");
        Details details;
        if (username.empty()) {
          details["Username"].push_back(Required("Username"));
        } else if (username.size() < 3 || username.size() > 20) {
          details["Username"].push_back(LengthRule("Username", 3, 20));
        } else if (!ValidUsernameCharacters(username)) {
          details["Username"].push_back(
              "Username may hold only letters, digits, '_', '-' and '.'.");
        }
        if (email.empty()) {
          details["Email"].push_back(Required("Email"));
        } else if (!ValidEmail(email)) {
          details["Email"].push_back("Email address is not valid.");
        }
        if (password.empty()) {
          details["Password"].push_back(Required("Password"));
        } else if (CodePoints(password) < 6 || CodePoints(password) > 100) {
          details["Password"].push_back(LengthRule("Password", 6, 100));
        }
        if (!details.empty()) {
          outcome = Refuse(InvalidParams(std::move(details)));
        } else {
          // Hashing is slow on purpose: it runs outside the store's lock and only when the
          // names are free (the store checks again when it writes).
          auto result = store_.CheckUsernamePassword(account->playFabId, username, email);
          if (result == AccountStore::AddLoginResult::Added) {
            result = store_.AddUsernamePassword(account->playFabId, username, email,
                                                HashPassword(password));
          }
          switch (result) {
            case AccountStore::AddLoginResult::Added:
              outcome = Data([&](JsonWriter& w) { Member(w, "Username", username); });
              break;
            case AccountStore::AddLoginResult::UsernameTaken:
              outcome = Refuse({400,
                                "BadRequest",
                                "UsernameNotAvailable",
                                1009,
                                "Username not available",
                                {{"Username", {"Username not available"}}}});
              break;
            case AccountStore::AddLoginResult::EmailTaken:
              outcome = Refuse({400,
                                "BadRequest",
                                "EmailAddressNotAvailable",
                                1006,
                                "Email address not available",
                                {{"Email", {"Email address not available"}}}});
              break;
            case AccountStore::AddLoginResult::AlreadyHasUsername:
              outcome = Refuse({400,
                                "BadRequest",
                                "AccountAlreadyLinked",
                                1011,
                                "This account already has a user name and password",
                                {}});
              break;
            case AccountStore::AddLoginResult::NoAccount:
              outcome = Refuse(NotAuthenticated());
              break;
          }
        }
      } else {  // UpdateUserTitleDisplayName
        const auto name = StringMember(body, "DisplayName").value_or("");
        const size_t length = CodePoints(name);
        if (length < 3 || length > 25) {
          outcome = Refuse(InvalidParams(
              {{"DisplayName",
                {name.empty() ? Required("DisplayName") : LengthRule("DisplayName", 3, 25)}}}));
        } else if (!store_.SetDisplayName(account->playFabId, name)) {
          outcome = Refuse(NotAuthenticated());
        } else {
          outcome = Data([&](JsonWriter& w) { Member(w, "DisplayName", name); });
        }
      }
    } else {
      outcome = Refuse({404,
                        "NotFound",
                        "APINotFound",
                        1133,
                        "The API " + operation + " is not served by this backend.",
                        {}});
    }
  } catch (const std::exception& e) {
    // The reason may carry request data: it goes to the log, the client gets a generic
    // refusal only.
    if (log_) log_("/Client/" + operation + " failed: " + e.what());
    outcome = Refuse({500,
                      "InternalServerError",
                      "InternalServerError",
                      1110,
                      "The backend could not complete the call.",
                      {}});
  }

  if (outcome.error) {
    response.status = outcome.error->code;
    response.set_content(ErrorBody(*outcome.error), "application/json");
  } else {
    response.status = 200;
    response.set_content(SuccessBody(outcome.data), "application/json");
  }
}

}  // namespace server
