#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/http/HttpClient.h"

namespace platform {

// Sends `request` on `http` and reads its whole reply, at most `maxBytes` of body: a longer
// reply cancels the transfer. `onDone` then runs once with `tooLongError` for a reply too
// long, the transport's error when no HTTP reply came, else `parse(status, body)`. `Result`
// has the members `error` and `status`.
template <class Result>
void SendForWholeReply(HttpClient& http, HttpRequest request, size_t maxBytes,
                       std::string tooLongError,
                       std::function<Result(int status, const std::string& body)> parse,
                       std::function<void(Result)> onDone) {
  struct Pending {
    std::string body;
    int status = 0;
    bool tooLong = false;
    TransferId id = 0;
  };
  auto pending = std::make_shared<Pending>();
  pending->id = http.Start(
      std::move(request),
      [&http, pending, maxBytes](int status, std::string_view bytes) {
        pending->status = status;
        if (pending->tooLong) return;
        if (pending->body.size() + bytes.size() > maxBytes) {
          pending->tooLong = true;
          http.Cancel(pending->id);
          return;
        }
        pending->body.append(bytes);
      },
      [pending, tooLongError = std::move(tooLongError), parse = std::move(parse),
       onDone = std::move(onDone)](const HttpResponse& response) {
        Result result;
        const int status = response.status != 0 ? response.status : pending->status;
        if (pending->tooLong) {
          result.error = tooLongError;
          result.status = status;
        } else if (!response.TransportOk() && status < 400) {
          result.error = response.error;
          result.status = status;
        } else {
          result = parse(status, pending->body);
        }
        onDone(std::move(result));
      });
}

}  // namespace platform
