#pragma once

#include <functional>
#include <map>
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
// must name this one. One client address creates at most kMaxNewAccountsPerHour accounts an
// hour, counted in the store so that every instance sharing it counts together. Thread-safe.
class ClientApi {
 public:
  static constexpr size_t kMaxNewAccountsPerHour = 30;

  using LogLine = std::function<void(const std::string& line)>;

  // `store` must outlive the API's handling of requests. Requests from `trustedProxy` (a
  // balancer's address; empty: none) are counted against the client address the last entry
  // of their X-Forwarded-For names. `log` takes the reasons of failed calls.
  ClientApi(AccountStore& store, std::map<std::string, std::string> titleData, std::string titleId,
            std::string trustedProxy = {}, LogLine log = nullptr);

  void Mount(httplib::Server& server);

  const std::map<std::string, std::string>& TitleData() const { return titleData_; }

  // A date-time in the ISO 8601 round-trip form with seven fraction digits and "Z", such as
  // "2026-12-23T14:05:06.1234567Z".
  static std::string RoundTripTime(long long unixNanoseconds);

  // The address a request came from: the connection's, or for a request of `trustedProxy`
  // the last address of its X-Forwarded-For (the one the balancer itself saw).
  static std::string ClientAddress(const httplib::Request& request,
                                   const std::string& trustedProxy);

 private:
  void Handle(const std::string& operation, const httplib::Request& request,
              httplib::Response& response);

  AccountStore& store_;
  const std::map<std::string, std::string> titleData_;
  const std::string titleId_;
  const std::string trustedProxy_;
  const LogLine log_;
};

}  // namespace server
