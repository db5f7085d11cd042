#pragma once

#include <chrono>
#include <deque>
#include <map>
#include <mutex>
#include <string>

namespace httplib {
class Server;
struct Request;
struct Response;
}  // namespace httplib

namespace server {

class AccountStore;

// The backend title's Client API: POST /Client/<Operation> with a JSON body, answered with the
// service's envelope ({"code":200,"status":"OK","data":{...}} or {"code":..., "status":...,
// "error":..., "errorCode":..., "errorMessage":..., "errorDetails":{...}}) and the matching HTTP
// status. Query strings (such as "?sdk=...") are ignored. Operations: LoginWithAndroidDeviceID,
// GetTitleData, ExecuteCloudScript ("getCurrentTime"), GetAccountInfo, AddUsernamePassword and
// UpdateUserTitleDisplayName; every one but the login needs a live session ticket in
// "X-Authorization". The login must name the title ("TitleId"), and a call that names one
// must name this one. One address creates at most kMaxNewAccountsPerHour accounts an hour.
// Thread-safe.
class ClientApi {
 public:
  static constexpr size_t kMaxNewAccountsPerHour = 30;

  // `store` must outlive the API's handling of requests.
  ClientApi(AccountStore& store, std::map<std::string, std::string> titleData, std::string titleId);

  void Mount(httplib::Server& server);

  const std::map<std::string, std::string>& TitleData() const { return titleData_; }

  // A date-time in the ISO 8601 round-trip form with seven fraction digits and "Z", such as
  // "2026-12-23T14:05:06.1234567Z".
  static std::string RoundTripTime(long long unixNanoseconds);

 private:
  void Handle(const std::string& operation, const httplib::Request& request,
              httplib::Response& response);

  // Whether `address` may create one more account now; counts it when it may.
  bool TakeAccountCreation(const std::string& address);

  AccountStore& store_;
  const std::map<std::string, std::string> titleData_;
  const std::string titleId_;
  std::mutex creationsMutex_;
  std::map<std::string, std::deque<std::chrono::steady_clock::time_point>> creations_;
};

}  // namespace server
