#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/http/HttpClient.h"
#include "platform/playfab/PlayFabError.h"
#include "platform/playfab/PlayFabModels.h"

namespace platform {

// The value of the "X-PlayFabSDK" header this client sends by default.
inline constexpr const char* kPlayFabSdkHeader = "TulvorPlayFab-1.0.0";

struct PlayFabSettings {
  // Where the Client API lives, such as "http://127.0.0.1:5000"; "/Client/<Operation>" is
  // appended. Empty: the hosted service's address for `titleId` (ServiceUrlForTitle).
  std::string baseUrl;
  // The title identifier, sent as "TitleId" in login requests.
  std::string titleId;
  std::string sdkHeader = kPlayFabSdkHeader;
  // A call whose reply stalls this long fails with "ConnectionError".
  double timeoutSeconds = 30;
  double connectTimeoutSeconds = 10;
};

// Client of the backend's Client API: each operation POSTs its request as JSON to
// {baseUrl}/Client/{Operation} and answers through exactly one of its two callbacks. Success
// and failure are judged by the reply's envelope ({"code":200,"status":"OK","data":{...}} or
// {"code":...,"error":...,"errorCode":...,"errorMessage":...}), not by the HTTP status. A
// transport failure, or a reply that is not a JSON envelope, reaches the error callback as a
// PlayFabError ("ConnectionError" or "ServiceUnavailable").
//
// A successful login keeps its session ticket, which every later call sends as
// "X-Authorization". Everything happens on the caller's thread: callbacks run from inside
// Pump (or from the HttpClient's own Pump when it is pumped elsewhere), never from a call.
// Nothing is logged; a password never appears in an error text.
//
// Destroying the client drops its running calls without calling their callbacks. The client
// must not be destroyed from inside one of its own callbacks.
class PlayFabClient {
 public:
  template <class Result>
  using ResultCallback = std::function<void(const Result&)>;
  using ErrorCallback = std::function<void(const PlayFabError&)>;

  // `http` may be shared with other clients.
  explicit PlayFabClient(std::shared_ptr<HttpClient> http, PlayFabSettings settings = {});
  ~PlayFabClient();
  PlayFabClient(const PlayFabClient&) = delete;
  PlayFabClient& operator=(const PlayFabClient&) = delete;

  // Read and written freely; a change applies to the calls started after it.
  PlayFabSettings& Settings() { return settings_; }
  const PlayFabSettings& Settings() const { return settings_; }
  // The title identifier setting.
  const std::string& TitleId() const { return settings_.titleId; }
  void SetTitleId(std::string titleId) { settings_.titleId = std::move(titleId); }
  // Where the next calls go (calls already started keep their address).
  void SetBaseUrl(std::string baseUrl) { settings_.baseUrl = std::move(baseUrl); }

  // Whether a login has succeeded; its ticket is then sent with every later call.
  bool IsClientLoggedIn() const;
  // The session ticket of the last successful login; empty before one.
  const std::string& SessionTicket() const;
  // Forgets the session ticket (later calls go out unauthenticated).
  void ForgetSession();

  void LoginWithAndroidDeviceID(const LoginWithAndroidDeviceIDRequest& request,
                                ResultCallback<LoginResult> onSuccess, ErrorCallback onError);
  void GetTitleData(const GetTitleDataRequest& request,
                    ResultCallback<GetTitleDataResult> onSuccess, ErrorCallback onError);
  void ExecuteCloudScript(const ExecuteCloudScriptRequest& request,
                          ResultCallback<ExecuteCloudScriptResult> onSuccess,
                          ErrorCallback onError);
  void GetAccountInfo(const GetAccountInfoRequest& request,
                      ResultCallback<GetAccountInfoResult> onSuccess, ErrorCallback onError);
  void AddUsernamePassword(const AddUsernamePasswordRequest& request,
                           ResultCallback<AddUsernamePasswordResult> onSuccess,
                           ErrorCallback onError);
  void UpdateUserTitleDisplayName(const UpdateUserTitleDisplayNameRequest& request,
                                  ResultCallback<UpdateUserTitleDisplayNameResult> onSuccess,
                                  ErrorCallback onError);

  // Moves the calls on and runs due callbacks, including those of calls refused before they
  // were sent. Never waits. Call once per frame.
  void Pump();
  // Number of calls whose callback has not run yet.
  int Running() const;

  // The hosted service's address for a title: "https://<titleid>.playfabapi.com" (lower case).
  static std::string ServiceUrlForTitle(std::string_view titleId);

 private:
  struct State;
  struct ReplyData;
  // Turns the reply's "data" object into the caller's result and calls it; returns an error
  // text instead when the data does not hold what the operation needs.
  using DataHandler = std::function<std::string(const ReplyData&)>;

  void Post(const char* operation, std::string body, bool authenticated, DataHandler onData,
            ErrorCallback onError);
  void FailLater(PlayFabError error, ErrorCallback onError);

  std::shared_ptr<HttpClient> http_;
  PlayFabSettings settings_;
  std::shared_ptr<State> state_;
};

}  // namespace platform
