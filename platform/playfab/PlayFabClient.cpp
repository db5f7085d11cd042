/*
 * Turns typed requests into JSON, posts them, and turns the replies back into typed results or a
 * PlayFabError. Each operation hands Post a handler that reads the reply's data object; Post
 * chooses the address, adds the session ticket and sorts replies into success and failure. The
 * ticket, the ids of running transfers and the refused calls live in a shared state that reply
 * callbacks hold only weakly, so a reply that arrives once the client is gone is dropped. Login
 * stores the ticket, so it has to succeed before the other operations can carry one. Pump drives
 * the transfers and then delivers the refused calls.
 */
#include "platform/playfab/PlayFabClient.h"

#include <rapidjson/document.h>
#include <rapidjson/error/en.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <cctype>
#include <set>
#include <utility>

#include "platform/json/BoundedJson.h"

namespace platform {
namespace {

using JsonWriter = rapidjson::Writer<rapidjson::StringBuffer>;

// Error numbers of the failures this client reports itself.
constexpr int kConnectionErrorCode = 2;
// Goes with calls refused before sending, whose errors therefore carry an HttpCode of 0.
constexpr int kInvalidParamsCode = 1000;
// Goes with replies that did arrive but could not be read as an envelope, or lacked the data the
// operation needs.
constexpr int kServiceUnavailableCode = 1123;

// Passes the length explicitly, so a view needs no terminating null and a null character inside
// the text does not cut it short.
void WriteString(JsonWriter& writer, std::string_view text) {
  writer.String(text.data(), static_cast<rapidjson::SizeType>(text.size()));
}

// Gives nullopt for a missing member and for one of another type alike, so callers choose between
// a default (`value_or`) and keeping the absence. An empty string in the reply stays distinct from
// a missing one.
std::optional<std::string> StringMember(const rapidjson::Value& object, const char* name) {
  if (!object.IsObject()) return std::nullopt;
  const auto it = object.FindMember(name);
  if (it == object.MemberEnd() || !it->value.IsString()) return std::nullopt;
  return std::string(it->value.GetString(), it->value.GetStringLength());
}

// False covers a missing member and a non-boolean one too: the number 1 or the string "true" does
// not count as true.
bool BoolMember(const rapidjson::Value& object, const char* name) {
  if (!object.IsObject()) return false;
  const auto it = object.FindMember(name);
  return it != object.MemberEnd() && it->value.IsBool() && it->value.GetBool();
}

// The pointer leads into the parsed document and is valid only while that document lives; null
// means missing or not an object.
const rapidjson::Value* ObjectMember(const rapidjson::Value& object, const char* name) {
  if (!object.IsObject()) return nullptr;
  const auto it = object.FindMember(name);
  if (it == object.MemberEnd() || !it->value.IsObject()) return nullptr;
  return &it->value;
}

std::string Compact(const rapidjson::Value& value) {
  rapidjson::StringBuffer buffer;
  JsonWriter writer(buffer);
  value.Accept(writer);
  return std::string(buffer.GetString(), buffer.GetSize());
}

// Leaves HttpStatus and ErrorDetails empty, which a caller may fill in afterwards, as
// ExecuteCloudScript does with the details.
PlayFabError LocalError(std::string error, int errorCode, int httpCode, std::string message) {
  PlayFabError result;
  result.HttpCode = httpCode;
  result.Error = std::move(error);
  result.ErrorCode = errorCode;
  result.ErrorMessage = std::move(message);
  return result;
}

// `what` must be a verb phrase that completes the sentence: "is not JSON" with status 502 gives
// "The backend's reply is not JSON (HTTP 502)." The texts returned by the data handlers end up
// here as well, so they follow the same form.
PlayFabError NotAnEnvelope(int httpStatus, const std::string& what) {
  return LocalError("ServiceUnavailable", kServiceUnavailableCode, httpStatus,
                    "The backend's reply " + what + " (HTTP " + std::to_string(httpStatus) + ").");
}

// The error envelope of a failed call.
PlayFabError EnvelopeError(const rapidjson::Value& root, int code) {
  // `root` has to be an object, which Post checks before calling; FindMember below relies on it.
  // Members that are missing or of the wrong type fall back to a default, so a sparse envelope
  // still yields a usable error.
  PlayFabError error;
  error.HttpCode = code;
  error.HttpStatus = StringMember(root, "status").value_or("");
  error.Error = StringMember(root, "error").value_or("ServiceUnavailable");
  if (const auto it = root.FindMember("errorCode"); it != root.MemberEnd() && it->value.IsInt()) {
    error.ErrorCode = it->value.GetInt();
  }
  error.ErrorMessage = StringMember(root, "errorMessage").value_or("");
  if (const auto* details = ObjectMember(root, "errorDetails")) {
    // A field's messages may come as an array or as a single string; both become a list. Array
    // items that are not strings are skipped, and a field with any other kind of value is kept
    // with an empty list.
    for (const auto& member : details->GetObject()) {
      std::vector<std::string> messages;
      if (member.value.IsArray()) {
        for (const auto& item : member.value.GetArray()) {
          if (item.IsString()) messages.emplace_back(item.GetString(), item.GetStringLength());
        }
      } else if (member.value.IsString()) {
        messages.emplace_back(member.value.GetString(), member.value.GetStringLength());
      }
      error.ErrorDetails[std::string(member.name.GetString(), member.name.GetStringLength())] =
          std::move(messages);
    }
  }
  return error;
}

// Missing members become empty strings, so a partial token is not treated as a failure of the
// login.
EntityTokenResponse ParseEntityToken(const rapidjson::Value& object) {
  EntityTokenResponse token;
  token.EntityToken = StringMember(object, "EntityToken").value_or("");
  token.TokenExpiration = StringMember(object, "TokenExpiration").value_or("");
  if (const auto* entity = ObjectMember(object, "Entity")) {
    token.Entity = EntityKey{StringMember(*entity, "Id").value_or(""),
                             StringMember(*entity, "Type").value_or("")};
  }
  return token;
}

}  // namespace

// Held strongly by the client and weakly by the reply callbacks: when `lock` fails, the client is
// gone and its members must not be touched.
struct PlayFabClient::State {
  std::string sessionTicket;
  std::set<TransferId> running;
  // Calls refused before they were sent, delivered on the next Pump.
  std::vector<std::pair<PlayFabError, ErrorCallback>> refused;
};

// Refers into the document that Post's completion callback keeps on its stack, so a handler must
// copy what it needs and not keep the reference after returning.
struct PlayFabClient::ReplyData {
  const rapidjson::Value& data;
};

PlayFabClient::PlayFabClient(std::shared_ptr<HttpClient> http, PlayFabSettings settings)
    : http_(std::move(http)), settings_(std::move(settings)), state_(std::make_shared<State>()) {}

// The ids move into a local set because the state is released before the loop that cancels them.
// Calls still waiting in `refused` are dropped along with the state.
PlayFabClient::~PlayFabClient() {
  // Expiring the state first makes the callbacks of the cancelled transfers do nothing.
  const std::set<TransferId> running = std::move(state_->running);
  state_.reset();
  for (const TransferId id : running) http_->Cancel(id);
}

// Holding a ticket is what counts as logged in; the backend is not asked whether it still accepts
// it.
bool PlayFabClient::IsClientLoggedIn() const { return !state_->sessionTicket.empty(); }

const std::string& PlayFabClient::SessionTicket() const { return state_->sessionTicket; }

void PlayFabClient::ForgetSession() { state_->sessionTicket.clear(); }

int PlayFabClient::Running() const {
  return static_cast<int>(state_->running.size() + state_->refused.size());
}

// When a shared HttpClient is pumped elsewhere, transfers finish there, but refused calls are
// delivered only from here.
void PlayFabClient::Pump() {
  std::weak_ptr<State> weak = state_;
  http_->Pump();
  // A callback may have destroyed the client.
  auto state = weak.lock();
  if (!state) return;
  // Taking the list out first lets an error callback start another call that is refused: it joins
  // the state's list for the next Pump instead of changing the vector being walked.
  auto refused = std::move(state->refused);
  state->refused.clear();
  for (auto& [error, onError] : refused) {
    if (onError) onError(error);
  }
}

std::string PlayFabClient::ServiceUrlForTitle(std::string_view titleId) {
  std::string host;
  for (const char c : titleId)
    host += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return "https://" + host + ".playfabapi.com";
}

// Queues the error instead of calling back at once, so a caller never sees its callback run before
// the operation has returned.
void PlayFabClient::FailLater(PlayFabError error, ErrorCallback onError) {
  state_->refused.emplace_back(std::move(error), std::move(onError));
}

void PlayFabClient::Post(const char* operation, std::string body, bool authenticated,
                         DataHandler onData, ErrorCallback onError) {
  std::string base =
      settings_.baseUrl.empty()
          ? (settings_.titleId.empty() ? std::string() : ServiceUrlForTitle(settings_.titleId))
          : settings_.baseUrl;
  if (base.empty()) {
    FailLater(LocalError("InvalidParams", kInvalidParamsCode, 0,
                         "No backend address and no title identifier are set."),
              std::move(onError));
    return;
  }
  while (!base.empty() && base.back() == '/') base.pop_back();

  HttpRequest request;
  request.method = "POST";
  request.url = base + "/Client/" + operation;
  request.headers = {{"Content-Type", "application/json"}, {"X-PlayFabSDK", settings_.sdkHeader}};
  // Without a ticket the call still goes out, just without the header, and the backend's answer
  // decides the outcome.
  if (authenticated && !state_->sessionTicket.empty()) {
    request.headers.emplace_back("X-Authorization", state_->sessionTicket);
  }
  request.body = std::move(body);
  request.idleTimeoutSeconds = settings_.timeoutSeconds;
  request.connectTimeoutSeconds = settings_.connectTimeoutSeconds;

  // The id is known only after Start returns; a transfer that finishes at once (inside Start)
  // never joins `running`.
  struct Ticket {
    TransferId id = 0;
    bool done = false;
  };
  auto id = std::make_shared<Ticket>();
  std::weak_ptr<State> weak = state_;
  auto onDone = [weak, id, onData = std::move(onData),
                 onError = std::move(onError)](const HttpResponse& response) {
    // Set before the state is looked up, because the code after Start reads this flag to decide
    // whether the transfer is still running.
    id->done = true;
    const auto state = weak.lock();
    if (!state) return;
    // Done before any callback, so Running() no longer counts this call when the caller's code
    // runs. For a transfer that ends inside Start the id is still 0 and nothing was inserted for
    // it.
    state->running.erase(id->id);

    // Only a transport failure ends here. A reply with an HTTP error status goes on to be parsed,
    // since its body may hold an envelope that explains the failure.
    if (!response.TransportOk()) {
      onError(LocalError("ConnectionError", kConnectionErrorCode, response.status,
                         "Could not reach the backend: " + response.error + "."));
      return;
    }
    rapidjson::Document document;
    if (!ParseBoundedJson(document, response.body)) {
      onError(NotAnEnvelope(response.status, "is not JSON"));
      return;
    }
    if (!document.IsObject()) {
      onError(NotAnEnvelope(response.status, "has no result envelope"));
      return;
    }
    const auto code = document.FindMember("code");
    if (code == document.MemberEnd() || !code->value.IsInt()) {
      onError(NotAnEnvelope(response.status, "has no result envelope"));
      return;
    }
    // The envelope's code decides, not the HTTP status: {"code":400,"error":"X"} sent with HTTP
    // 200 fails with HttpCode 400. An "error" member means failure even beside code 200.
    if (code->value.GetInt() != 200 || document.HasMember("error")) {
      onError(EnvelopeError(document, code->value.GetInt()));
      return;
    }
    const auto* data = ObjectMember(document, "data");
    if (!data) {
      onError(NotAnEnvelope(response.status, "has no data"));
      return;
    }
    // The handler calls the success callback itself, last, so that a callback that destroys
    // the client is not followed by any use of it.
    if (std::string problem = onData(ReplyData{*data}); !problem.empty()) {
      // A handler returns a text only when it has not called the success callback, which keeps the
      // two callbacks exclusive. A new handler must keep to that.
      onError(NotAnEnvelope(response.status, problem));
    }
  };
  // No chunk handler is passed, as the completion callback reads the whole body from the response.
  const TransferId started = http_->Start(std::move(request), nullptr, std::move(onDone));
  id->id = started;
  // Inserting an id that had already finished would leave it in the set for good, since its erase
  // has run, and Running() would stay too high.
  if (!id->done) state_->running.insert(started);
}

void PlayFabClient::LoginWithAndroidDeviceID(const LoginWithAndroidDeviceIDRequest& request,
                                             ResultCallback<LoginResult> onSuccess,
                                             ErrorCallback onError) {
  rapidjson::StringBuffer buffer;
  JsonWriter writer(buffer);
  writer.StartObject();
  writer.Key("AndroidDeviceId");
  WriteString(writer, request.AndroidDeviceId);
  writer.Key("CreateAccount");
  writer.Bool(request.CreateAccount);
  writer.Key("TitleId");
  // A title identifier in the request takes precedence over the one in the settings.
  WriteString(writer, request.TitleId.empty() ? settings_.titleId : request.TitleId);
  writer.EndObject();

  // The handler reaches the ticket through the weak state rather than `this`, and the call is
  // posted as unauthenticated so that a ticket from an earlier login is not sent with it.
  std::weak_ptr<State> weak = state_;
  Post(
      "LoginWithAndroidDeviceID", std::string(buffer.GetString(), buffer.GetSize()), false,
      [weak, onSuccess = std::move(onSuccess)](const ReplyData& reply) -> std::string {
        LoginResult result;
        result.PlayFabId = StringMember(reply.data, "PlayFabId").value_or("");
        result.SessionTicket = StringMember(reply.data, "SessionTicket").value_or("");
        result.NewlyCreated = BoolMember(reply.data, "NewlyCreated");
        if (const auto* token = ObjectMember(reply.data, "EntityToken")) {
          result.EntityToken = ParseEntityToken(*token);
        }
        // A login without a ticket is reported as an error, and a ticket held from before stays in
        // place.
        if (result.SessionTicket.empty()) return "has no session ticket";
        // Stored before the success callback, so that calls started from inside it already carry
        // the new ticket.
        if (const auto state = weak.lock()) state->sessionTicket = result.SessionTicket;
        onSuccess(result);
        return {};
      },
      std::move(onError));
}

void PlayFabClient::GetTitleData(const GetTitleDataRequest& request,
                                 ResultCallback<GetTitleDataResult> onSuccess,
                                 ErrorCallback onError) {
  rapidjson::StringBuffer buffer;
  JsonWriter writer(buffer);
  writer.StartObject();
  // Unset keys leave the member out altogether, while an empty list is sent as []; the two
  // requests differ.
  if (request.Keys) {
    writer.Key("Keys");
    writer.StartArray();
    for (const auto& key : *request.Keys) WriteString(writer, key);
    writer.EndArray();
  }
  writer.EndObject();
  Post(
      "GetTitleData", std::string(buffer.GetString(), buffer.GetSize()), true,
      [onSuccess = std::move(onSuccess)](const ReplyData& reply) -> std::string {
        GetTitleDataResult result;
        // A reply without "Data" still succeeds, with an empty map, so callers must expect
        // requested keys to be absent.
        if (const auto* data = ObjectMember(reply.data, "Data")) {
          for (const auto& member : data->GetObject()) {
            if (!member.value.IsString()) continue;
            result.Data[std::string(member.name.GetString(), member.name.GetStringLength())] =
                std::string(member.value.GetString(), member.value.GetStringLength());
          }
        }
        onSuccess(result);
        return {};
      },
      std::move(onError));
}

void PlayFabClient::ExecuteCloudScript(const ExecuteCloudScriptRequest& request,
                                       ResultCallback<ExecuteCloudScriptResult> onSuccess,
                                       ErrorCallback onError) {
  rapidjson::Document parameter;
  if (request.FunctionParameter) {
    // Parsing first makes sure the caller's text is one complete JSON value before it is embedded
    // in the body. An empty text is refused as well, since it holds no value; leave the parameter
    // unset to send none.
    parameter.Parse(request.FunctionParameter->data(), request.FunctionParameter->size());
    if (parameter.HasParseError()) {
      PlayFabError error =
          LocalError("InvalidParams", kInvalidParamsCode, 0, "FunctionParameter is not JSON.");
      error.ErrorDetails["FunctionParameter"] = {
          rapidjson::GetParseError_En(parameter.GetParseError())};
      FailLater(std::move(error), std::move(onError));
      return;
    }
  }
  rapidjson::StringBuffer buffer;
  JsonWriter writer(buffer);
  writer.StartObject();
  writer.Key("FunctionName");
  WriteString(writer, request.FunctionName);
  if (request.FunctionParameter) {
    writer.Key("FunctionParameter");
    // Writes the parsed value as nested JSON, not as a quoted string.
    parameter.Accept(writer);
  }
  writer.Key("GeneratePlayStreamEvent");
  writer.Bool(request.GeneratePlayStreamEvent);
  writer.EndObject();
  Post(
      "ExecuteCloudScript", std::string(buffer.GetString(), buffer.GetSize()), true,
      [onSuccess = std::move(onSuccess)](const ReplyData& reply) -> std::string {
        ExecuteCloudScriptResult result;
        result.FunctionName = StringMember(reply.data, "FunctionName").value_or("");
        // A null result is treated like a missing one. Anything else is kept as JSON text, so a
        // script that returns the string ok yields "ok" with its quotes.
        if (const auto it = reply.data.FindMember("FunctionResult");
            it != reply.data.MemberEnd() && !it->value.IsNull()) {
          result.FunctionResult = Compact(it->value);
        }
        // An error inside the script still arrives through the success callback, because the call
        // itself worked; callers have to look at the result's Error.
        if (const auto* error = ObjectMember(reply.data, "Error")) {
          result.Error = ScriptExecutionError{StringMember(*error, "Error").value_or(""),
                                              StringMember(*error, "Message").value_or(""),
                                              StringMember(*error, "StackTrace").value_or("")};
        }
        onSuccess(result);
        return {};
      },
      std::move(onError));
}

void PlayFabClient::GetAccountInfo(const GetAccountInfoRequest&,
                                   ResultCallback<GetAccountInfoResult> onSuccess,
                                   ErrorCallback onError) {
  Post(
      "GetAccountInfo", "{}", true,
      [onSuccess = std::move(onSuccess)](const ReplyData& reply) -> std::string {
        GetAccountInfoResult result;
        // Each nested object is filled in only when the reply has it, and the optional strings
        // stay unset when missing, so callers can tell "not given" from "empty".
        if (const auto* info = ObjectMember(reply.data, "AccountInfo")) {
          UserAccountInfo account;
          account.PlayFabId = StringMember(*info, "PlayFabId").value_or("");
          account.Username = StringMember(*info, "Username");
          if (const auto* title = ObjectMember(*info, "TitleInfo")) {
            account.TitleInfo = UserTitleInfo{StringMember(*title, "DisplayName")};
          }
          if (const auto* privateInfo = ObjectMember(*info, "PrivateInfo")) {
            account.PrivateInfo = UserPrivateAccountInfo{StringMember(*privateInfo, "Email")};
          }
          result.AccountInfo = std::move(account);
        }
        onSuccess(result);
        return {};
      },
      std::move(onError));
}

void PlayFabClient::AddUsernamePassword(const AddUsernamePasswordRequest& request,
                                        ResultCallback<AddUsernamePasswordResult> onSuccess,
                                        ErrorCallback onError) {
  rapidjson::StringBuffer buffer;
  JsonWriter writer(buffer);
  writer.StartObject();
  writer.Key("Email");
  WriteString(writer, request.Email);
  writer.Key("Password");
  WriteString(writer, request.Password);
  writer.Key("Username");
  WriteString(writer, request.Username);
  writer.EndObject();
  Post(
      "AddUsernamePassword", std::string(buffer.GetString(), buffer.GetSize()), true,
      [onSuccess = std::move(onSuccess)](const ReplyData& reply) -> std::string {
        // Reports the name the backend sent back, not the requested one; it is empty when the
        // reply leaves it out.
        onSuccess(AddUsernamePasswordResult{StringMember(reply.data, "Username").value_or("")});
        return {};
      },
      std::move(onError));
}

void PlayFabClient::UpdateUserTitleDisplayName(
    const UpdateUserTitleDisplayNameRequest& request,
    ResultCallback<UpdateUserTitleDisplayNameResult> onSuccess, ErrorCallback onError) {
  rapidjson::StringBuffer buffer;
  JsonWriter writer(buffer);
  writer.StartObject();
  writer.Key("DisplayName");
  WriteString(writer, request.DisplayName);
  writer.EndObject();
  Post(
      "UpdateUserTitleDisplayName", std::string(buffer.GetString(), buffer.GetSize()), true,
      [onSuccess = std::move(onSuccess)](const ReplyData& reply) -> std::string {
        // The name comes from the reply, so it shows what the backend says it stored, even where
        // that differs from the request.
        onSuccess(
            UpdateUserTitleDisplayNameResult{StringMember(reply.data, "DisplayName").value_or("")});
        return {};
      },
      std::move(onError));
}

}  // namespace platform
