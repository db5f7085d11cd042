#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

// Request and result records of the backend's Client API. Member names are the wire names; a
// member the reply may leave out is std::optional.
namespace platform {

struct EntityKey {
  std::string Id;
  // "title_player_account" for a player of the title.
  std::string Type;
};

struct EntityTokenResponse {
  std::optional<EntityKey> Entity;
  std::string EntityToken;
  // ISO 8601 date-time as the backend wrote it; empty when absent.
  std::string TokenExpiration;
};

struct LoginWithAndroidDeviceIDRequest {
  std::string AndroidDeviceId;
  bool CreateAccount = false;
  // Empty: the client's title identifier setting is sent.
  std::string TitleId;
};

struct LoginResult {
  std::string PlayFabId;
  std::string SessionTicket;
  bool NewlyCreated = false;
  std::optional<EntityTokenResponse> EntityToken;
};

struct GetTitleDataRequest {
  // Absent: every entry. Present: only the named entries.
  std::optional<std::vector<std::string>> Keys;
};

struct GetTitleDataResult {
  std::map<std::string, std::string> Data;
};

struct ExecuteCloudScriptRequest {
  std::string FunctionName;
  bool GeneratePlayStreamEvent = false;
  // The function's argument as JSON text; absent: none is sent. Text that is not JSON fails the
  // call with "InvalidParams" before anything is sent.
  std::optional<std::string> FunctionParameter;
};

// The function's own failure, reported inside a successful reply.
struct ScriptExecutionError {
  // Such as "CloudScriptNotFound" or "JavascriptException".
  std::string Error;
  std::string Message;
  std::string StackTrace;
};

struct ExecuteCloudScriptResult {
  std::string FunctionName;
  // The function's return value as compact JSON text; absent when the reply carries none.
  std::optional<std::string> FunctionResult;
  std::optional<ScriptExecutionError> Error;

  // The return value as JSON text, "null" when there is none.
  std::string SerializeFunctionResult() const { return FunctionResult.value_or("null"); }
};

struct GetAccountInfoRequest {};

struct UserTitleInfo {
  std::optional<std::string> DisplayName;
};

struct UserPrivateAccountInfo {
  std::optional<std::string> Email;
};

struct UserAccountInfo {
  std::string PlayFabId;
  std::optional<std::string> Username;
  std::optional<UserTitleInfo> TitleInfo;
  std::optional<UserPrivateAccountInfo> PrivateInfo;
};

struct GetAccountInfoResult {
  std::optional<UserAccountInfo> AccountInfo;
};

struct AddUsernamePasswordRequest {
  std::string Username;
  std::string Email;
  // Sent to the backend only; never written to a log or an error text.
  std::string Password;
};

struct AddUsernamePasswordResult {
  std::string Username;
};

struct UpdateUserTitleDisplayNameRequest {
  std::string DisplayName;
};

struct UpdateUserTitleDisplayNameResult {
  std::string DisplayName;
};

}  // namespace platform
