/*
 * Drives a running LocalBackend over HTTP and checks its client operations: device login, account
 * names, title data and cloud script calls. A test adjusts the settings if it needs to, starts the
 * backend, logs a device in for a session ticket and sends that ticket with later operations.
 * Replies are judged by HTTP status and by the JSON envelope, which holds either data or an error
 * with its name and number. State lives in the fixture's data folder, so a test can stop the
 * backend and start it again, or read the stored files directly.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <iterator>

#include "backend_fixture.h"
#include "server/backend/ClientApi.h"

namespace backend_test {
namespace {

TEST_F(BackendTest, DeviceLoginRefusesUnknownDeviceThenCreatesAndRecognisesIt) {
  StartBackend();
  const Reply unknown =
      Op("LoginWithAndroidDeviceID",
         R"({"AndroidDeviceId":"dev-1","CreateAccount":false,"TitleId":"1A2B3"})");
  // The refused login must not create the account as a side effect; NewlyCreated being true in the
  // next login depends on that.
  ExpectError(unknown, 400, "BadRequest", "AccountNotFound", 1001);
  EXPECT_STREQ(unknown.json["errorMessage"].GetString(), "User not found");

  // Official clients add a query string; it must not matter.
  const Reply created =
      Call("/Client/LoginWithAndroidDeviceID?sdk=UnitySDK-2.0",
           R"({"AndroidDeviceId":"dev-1","CreateAccount":true,"TitleId":"1A2B3"})");
  ASSERT_EQ(created.status, 200) << created.body;
  EXPECT_EQ(created.json["code"].GetInt(), 200);
  EXPECT_STREQ(created.json["status"].GetString(), "OK");
  // Refers into created.json, so it is valid only as long as created is.
  const auto& data = created.Data();
  EXPECT_TRUE(data["NewlyCreated"].GetBool());
  const std::string playFabId = created.Str(data, "PlayFabId");
  EXPECT_TRUE(Shaped(playFabId, std::string(16, 'H'))) << playFabId;
  const std::string ticket = created.Str(data, "SessionTicket");
  EXPECT_TRUE(Shaped(ticket, std::string(64, 'h'))) << ticket;
  ASSERT_TRUE(data["EntityToken"].IsObject());
  EXPECT_FALSE(created.Str(data["EntityToken"], "EntityToken").empty());
  EXPECT_FALSE(created.Str(data["EntityToken"], "TokenExpiration").empty());
  EXPECT_STREQ(data["EntityToken"]["Entity"]["Type"].GetString(), "title_player_account");

  // CreateAccount is left out here, so this login can succeed only by finding the account made
  // above.
  const Reply again =
      Op("LoginWithAndroidDeviceID", R"({"AndroidDeviceId":"dev-1","TitleId":"1A2B3"})");
  ASSERT_EQ(again.status, 200) << again.body;
  EXPECT_FALSE(again.Data()["NewlyCreated"].GetBool());
  EXPECT_EQ(again.Str(again.Data(), "PlayFabId"), playFabId);
  // A login issues a new ticket but keeps the account's PlayFabId.
  EXPECT_NE(again.Str(again.Data(), "SessionTicket"), ticket);
  // Both tickets stay valid.
  EXPECT_EQ(Op("GetAccountInfo", "{}", ticket).status, 200);

  const Reply other = Op("LoginWithAndroidDeviceID",
                         R"({"AndroidDeviceId":"dev-2","CreateAccount":true,"TitleId":"1A2B3"})");
  EXPECT_NE(other.Str(other.Data(), "PlayFabId"), playFabId);
}

TEST_F(BackendTest, AccountsAndTicketsSurviveARestart) {
  StartBackend();
  const std::string ticket = Login("dev-keep");
  // The running backend has to go before the second start, so that the account and the ticket can
  // only come from the data folder.
  backend_.Stop();
  StartBackend();
  const Reply again =
      Op("LoginWithAndroidDeviceID", R"({"AndroidDeviceId":"dev-keep","TitleId":"1A2B3"})");
  ASSERT_EQ(again.status, 200) << again.body;
  EXPECT_FALSE(again.Data()["NewlyCreated"].GetBool());
  EXPECT_EQ(Op("GetAccountInfo", "{}", ticket).status, 200);
}

// One operation with a body that is valid for it, so a refusal can only be due to the ticket.
struct AuthCase {
  const char* name;
  const char* operation;
  const char* body;
};
void PrintTo(const AuthCase& c, std::ostream* os) { *os << c.name; }

// BackendTest already derives from ::testing::Test, so only the parameter interface is added.
// TestWithParam would bring in a second Test base.
class SessionRequired : public BackendTest, public ::testing::WithParamInterface<AuthCase> {};

TEST_P(SessionRequired, RefusesWithoutALiveTicket) {
  StartBackend();
  const std::string ticket = Login();
  // The empty ticket makes Call leave the header out, the second has the wrong length, and the
  // third has the right shape of 64 lower-case hex digits but was never issued.
  for (const std::string& bad :
       {std::string(), std::string("0123456789abcdef"), std::string(64, 'a')}) {
    SCOPED_TRACE("ticket \"" + bad + "\"");
    ExpectError(Op(GetParam().operation, GetParam().body, bad), 401, "Unauthorized",
                "NotAuthenticated", 1074);
  }
  // The same request with a live ticket must pass, which shows that the refusals above were not
  // caused by the body.
  EXPECT_EQ(Op(GetParam().operation, GetParam().body, ticket).status, 200);
}

// The last argument names the instances after their case. GoogleTest accepts only letters, digits
// and underscores there, and the names must be unique.
INSTANTIATE_TEST_SUITE_P(
    Operations, SessionRequired,
    ::testing::Values(
        AuthCase{"GetTitleData", "GetTitleData", "{}"},
        AuthCase{"ExecuteCloudScript", "ExecuteCloudScript",
                 R"({"FunctionName":"getCurrentTime"})"},
        AuthCase{"GetAccountInfo", "GetAccountInfo", "{}"},
        AuthCase{"AddUsernamePassword", "AddUsernamePassword",
                 R"({"Username":"player01","Email":"p1@example.org","Password":"secret-1"})"},
        AuthCase{"UpdateUserTitleDisplayName", "UpdateUserTitleDisplayName",
                 R"({"DisplayName":"Player One"})"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(BackendTest, RegistersNameAndDisplayNameAndReportsThemInAccountInfo) {
  StartBackend();
  const std::string ticket = Login("dev-a");
  const Reply before = Op("GetAccountInfo", "{}", ticket);
  ASSERT_EQ(before.status, 200) << before.body;
  // Unset names are left out of the reply altogether, not sent as empty strings.
  EXPECT_FALSE(before.Data()["AccountInfo"].HasMember("Username"));
  EXPECT_FALSE(before.Data()["AccountInfo"]["TitleInfo"].HasMember("DisplayName"));

  const Reply added = Op(
      "AddUsernamePassword",
      R"({"Username":"123dev-a456","Email":"123dev-a456@tulvor.example","Password":"dev-a-pass"})",
      ticket);
  ASSERT_EQ(added.status, 200) << added.body;
  EXPECT_EQ(added.Str(added.Data(), "Username"), "123dev-a456");
  const Reply named = Op("UpdateUserTitleDisplayName", R"({"DisplayName":"Ünïcode Näme"})", ticket);
  ASSERT_EQ(named.status, 200) << named.body;
  EXPECT_EQ(named.Str(named.Data(), "DisplayName"), "Ünïcode Näme");

  const Reply after = Op("GetAccountInfo", "{}", ticket);
  const auto& info = after.Data()["AccountInfo"];
  EXPECT_EQ(after.Str(info, "PlayFabId").size(), 16u);
  EXPECT_EQ(after.Str(info, "Username"), "123dev-a456");
  EXPECT_EQ(after.Str(info["TitleInfo"], "DisplayName"), "Ünïcode Näme");
  EXPECT_EQ(after.Str(info["PrivateInfo"], "Email"), "123dev-a456@tulvor.example");

  // The account has its name now; a second one is refused.
  ExpectError(
      Op("AddUsernamePassword",
         R"({"Username":"another","Email":"another@tulvor.example","Password":"xxxxxx"})", ticket),
      400, "BadRequest", "AccountAlreadyLinked", 1011);

  // Names and addresses are unique across accounts, whatever their letter case.
  const std::string other = Login("dev-b");
  // The name differs from the stored one only in letter case while the address is new, so the
  // error must name the username. The request after it swaps the two roles.
  ExpectError(
      Op("AddUsernamePassword",
         R"({"Username":"123DEV-A456","Email":"b@tulvor.example","Password":"xxxxxx"})", other),
      400, "BadRequest", "UsernameNotAvailable", 1009);
  ExpectError(
      Op("AddUsernamePassword",
         R"({"Username":"dev-b","Email":"123Dev-A456@tulvor.example","Password":"xxxxxx"})", other),
      400, "BadRequest", "EmailAddressNotAvailable", 1006);
}

TEST_F(BackendTest, PasswordIsStoredOnlyAsASaltedHash) {
  StartBackend();
  const std::string password = "Correct-Horse-Battery-Staple";
  // Both accounts get the same password, which the comparison of hashes at the end relies on.
  for (const char* device : {"dev-x", "dev-y"}) {
    const std::string ticket = Login(device);
    const std::string name = std::string("user-") + device;
    ASSERT_EQ(Op("AddUsernamePassword",
                 R"({"Username":")" + name + R"(","Email":")" + name +
                     R"(@example.org","Password":")" + password + R"("})",
                 ticket)
                  .status,
              200);
  }
  // The files are read only after the backend has shut down, so it is no longer writing to them.
  backend_.Stop();
  std::string bytes;
  // Joins the raw bytes of the files directly inside the folder; subfolders are not entered, and
  // opening one as a file would add nothing useful.
  for (const auto& entry : std::filesystem::directory_iterator(dataDir_)) {
    std::ifstream file(entry.path(), std::ios::binary);
    bytes.append(std::istreambuf_iterator<char>(file), {});
  }
  // Finding the user name proves that the right bytes are being searched. Without it, the missing
  // password would prove nothing.
  EXPECT_NE(bytes.find("user-dev-x"), std::string::npos);
  EXPECT_EQ(bytes.find(password), std::string::npos);
  // Two accounts with one password still hold different hashes (fresh salts).
  // Stored as "pbkdf2-sha256$<iterations>$<32 hex salt>$<64 hex hash>".
  std::vector<std::string> hashes;
  const std::string scheme = "pbkdf2-sha256$";
  for (size_t at = bytes.find(scheme); at != std::string::npos; at = bytes.find(scheme, at + 1)) {
    // Skips the scheme and the iteration count: the search starts after the scheme's own '$',
    // finds the next one, and the salt begins one character later.
    const size_t salt = bytes.find('$', at + scheme.size()) + 1;
    // 97 characters: the salt, a '$' and the hash.
    const std::string tail = bytes.substr(salt, 32 + 1 + 64);
    EXPECT_TRUE(Shaped(tail, std::string(32, 'h') + "$" + std::string(64, 'h'))) << tail;
    hashes.push_back(tail);
  }
  // The count also requires that a stored hash shows up only once in the raw bytes.
  ASSERT_EQ(hashes.size(), 2u);
  EXPECT_NE(hashes[0], hashes[1]);
}

// A request that must be refused, and the key under which errorDetails has to explain why.
struct InputCase {
  const char* name;
  const char* operation;
  const char* body;
  const char* field;
};
void PrintTo(const InputCase& c, std::ostream* os) { *os << c.name; }

class InvalidInput : public BackendTest, public ::testing::WithParamInterface<InputCase> {};

TEST_P(InvalidInput, IsRefusedWithInvalidParams) {
  StartBackend();
  const std::string ticket = Login();
  const Reply reply = Op(GetParam().operation, GetParam().body, ticket);
  ExpectError(reply, 400, "BadRequest", "InvalidParams", 1000);
  // Asserted first, because rapidjson does not allow looking up a member that is not there.
  ASSERT_TRUE(reply.json.HasMember("errorDetails")) << reply.body;
  ASSERT_TRUE(reply.json["errorDetails"].HasMember(GetParam().field)) << reply.body;
  EXPECT_TRUE(reply.json["errorDetails"][GetParam().field].IsArray());
}

// The length cases sit outside the limits: user names of 2 and 21 characters, a password of 5,
// display names of 2 and 26. Faults of the request as a whole are reported under "body". The
// invalid UTF-8 case uses an ordinary string literal, since a raw one would send the characters
// \xff instead of the byte.
INSTANTIATE_TEST_SUITE_P(
    Cases, InvalidInput,
    ::testing::Values(
        InputCase{"UsernameTooShort", "AddUsernamePassword",
                  R"({"Username":"ab","Email":"a@b.org","Password":"secret"})", "Username"},
        InputCase{"UsernameTooLong", "AddUsernamePassword",
                  R"({"Username":"abcdefghijklmnopqrstu","Email":"a@b.org","Password":"secret"})",
                  "Username"},
        InputCase{"UsernameWithSpace", "AddUsernamePassword",
                  R"({"Username":"a b c","Email":"a@b.org","Password":"secret"})", "Username"},
        InputCase{
            "UsernameQuote", "AddUsernamePassword",
            R"({"Username":"x'); DROP TABLE accounts;--","Email":"a@b.org","Password":"secret"})",
            "Username"},
        InputCase{"BadEmail", "AddUsernamePassword",
                  R"({"Username":"player","Email":"no-at-sign","Password":"secret"})", "Email"},
        InputCase{"ShortPassword", "AddUsernamePassword",
                  R"({"Username":"player","Email":"a@b.org","Password":"12345"})", "Password"},
        InputCase{"DisplayNameTooShort", "UpdateUserTitleDisplayName", R"({"DisplayName":"ab"})",
                  "DisplayName"},
        InputCase{"DisplayNameTooLong", "UpdateUserTitleDisplayName",
                  R"({"DisplayName":"abcdefghijklmnopqrstuvwxyz"})", "DisplayName"},
        InputCase{"NoFunctionName", "ExecuteCloudScript", R"({"GeneratePlayStreamEvent":true})",
                  "FunctionName"},
        InputCase{"KeysNotAnArray", "GetTitleData", R"({"Keys":"version"})", "Keys"},
        InputCase{"BodyNotJson", "GetTitleData", R"({"Keys":[)", "body"},
        InputCase{"BodyNotObject", "GetAccountInfo", R"([1,2])", "body"},
        InputCase{"BodyInvalidUtf8", "UpdateUserTitleDisplayName",
                  "{\"DisplayName\":\"ab\xff\xfe\"}", "body"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(BackendTest, LoginWithoutDeviceIdAndUnknownOperationAreRefused) {
  StartBackend();
  ExpectError(Op("LoginWithAndroidDeviceID", R"({"CreateAccount":true,"TitleId":"1A2B3"})"), 400,
              "BadRequest", "InvalidParams", 1000);
  // An unknown operation gives HTTP 404, unlike an unknown cloud script function, which is
  // reported inside a 200 reply.
  const Reply unknown = Op("LoginWithCustomID", R"({"CustomId":"x"})");
  EXPECT_EQ(unknown.status, 404);
  EXPECT_EQ(unknown.json["code"].GetInt(), 404);
}

TEST_F(BackendTest, TitleDataComesFromTheSettingsAndHonoursKeys) {
  // Settings reach the backend through Start, so they are changed before StartBackend.
  settings_.version = "8";
  settings_.ktext = "c2stdGVzdA==";
  settings_.model = "gpt-test";
  settings_.extraTitleData["motd"] = "hello";
  StartBackend();
  const std::string ticket = Login();

  const Reply all = Op("GetTitleData", "{}", ticket);
  ASSERT_EQ(all.status, 200) << all.body;
  const auto& data = all.Data()["Data"];
  EXPECT_EQ(all.Str(data, "version"), "8");
  EXPECT_EQ(all.Str(data, "ktext"), "c2stdGVzdA==");
  EXPECT_EQ(all.Str(data, "model"), "gpt-test");
  EXPECT_EQ(all.Str(data, "motd"), "hello");
  // With ktext set, clients are sent to the public service; without it they are sent to the
  // backend itself, as the next test shows.
  EXPECT_EQ(all.Str(data, "llmBaseUrl"), "https://api.openai.com");

  const Reply some = Op("GetTitleData", R"({"Keys":["model","version","absent"]})", ticket);
  ASSERT_EQ(some.status, 200) << some.body;
  // Two of the three requested keys exist. The unknown one is left out and is not an error.
  EXPECT_EQ(some.Data()["Data"].MemberCount(), 2u);
  EXPECT_EQ(some.Str(some.Data()["Data"], "model"), "gpt-test");
}

TEST_F(BackendTest, WithoutAKeyTitleDataNamesTheOfflineModelAndTheBackendItself) {
  StartBackend();
  const Reply all = Op("GetTitleData", "{}", Login());
  const auto& data = all.Data()["Data"];
  EXPECT_FALSE(data.HasMember("ktext"));
  EXPECT_EQ(all.Str(data, "model"), "tulvor-offline");
  EXPECT_EQ(all.Str(data, "version"), "7");
  EXPECT_EQ(all.Str(data, "llmBaseUrl"), backend_.BaseUrl());
  EXPECT_EQ(backend_.LanguageModelBaseUrl(), backend_.BaseUrl());
}

TEST_F(BackendTest, GetCurrentTimeAnswersInRoundTripForm) {
  StartBackend();
  const std::string ticket = Login();
  const Reply reply =
      Op("ExecuteCloudScript",
         R"({"FunctionName":"getCurrentTime","GeneratePlayStreamEvent":true})", ticket);
  ASSERT_EQ(reply.status, 200) << reply.body;
  EXPECT_EQ(reply.Str(reply.Data(), "FunctionName"), "getCurrentTime");
  EXPECT_FALSE(reply.Data().HasMember("Error"));
  const std::string time = reply.Str(reply.Data()["FunctionResult"], "currentTime");
  ASSERT_TRUE(Shaped(time, "9999-99-99T99:99:99.9999999Z")) << time;
  // The same day and hour as this machine's clock (UTC), give or take a boundary.
  const auto now = std::chrono::system_clock::now();
  // Takes time points of whatever precision the system clock has and gives nanoseconds since 1970.
  const auto nanos = [](auto t) {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
  };
  const std::string before =
      server::ClientApi::RoundTripTime(nanos(now - std::chrono::seconds(60)));
  const std::string after = server::ClientApi::RoundTripTime(nanos(now + std::chrono::seconds(60)));
  // Plain string comparison follows time order here, because the fields run from year to fraction
  // with fixed widths. The minute on either side also covers a change of hour or day during the
  // test.
  EXPECT_LE(before, time);
  EXPECT_GE(after, time);

  const Reply missing = Op("ExecuteCloudScript", R"({"FunctionName":"grantGold"})", ticket);
  // The call itself succeeds; the failure of the script is told in Data's Error member, in place
  // of FunctionResult.
  ASSERT_EQ(missing.status, 200) << missing.body;
  EXPECT_FALSE(missing.Data().HasMember("FunctionResult"));
  EXPECT_EQ(missing.Str(missing.Data()["Error"], "Error"), "CloudScriptNotFound");
  EXPECT_FALSE(missing.Str(missing.Data()["Error"], "Message").empty());
}

TEST(RoundTripTime, FormatsSevenFractionDigitsInUtc) {
  EXPECT_EQ(server::ClientApi::RoundTripTime(0), "1970-01-01T00:00:00.0000000Z");
  // The nanoseconds 123456789 are cut to seven digits, not rounded: rounding would end in 8.
  EXPECT_EQ(server::ClientApi::RoundTripTime(1798034706123456789LL),
            "2026-12-23T14:05:06.1234567Z");
  // One nanosecond before 1970 must round down to the tick before it. Division that truncates
  // towards zero would give 1970 exactly.
  EXPECT_EQ(server::ClientApi::RoundTripTime(-1), "1969-12-31T23:59:59.9999999Z");
}

}  // namespace
}  // namespace backend_test
