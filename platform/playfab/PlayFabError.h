#pragma once

#include <map>
#include <string>
#include <vector>

namespace platform {

// A failed backend call: the error envelope of the reply, or a local stand-in for a reply that
// never came (transport failure) or could not be read.
struct PlayFabError {
  // The envelope's "code" (the HTTP status the service meant); the transfer's HTTP status, or 0
  // when the backend was not reached.
  int HttpCode = 0;
  // The envelope's "status", such as "BadRequest"; empty when the backend was not reached.
  std::string HttpStatus;
  // The error's name, such as "AccountNotFound". Local failures use "ConnectionError" (the
  // backend was not reached) and "ServiceUnavailable" (the reply is not a backend envelope).
  std::string Error;
  // The error's number, such as 1001 for "AccountNotFound".
  int ErrorCode = 0;
  std::string ErrorMessage;
  // Per-field messages of the envelope's "errorDetails".
  std::map<std::string, std::vector<std::string>> ErrorDetails;

  // The whole report: the message, then one line per detail ("Field: message").
  std::string GenerateErrorReport() const;
};

}  // namespace platform
