#pragma once

#include <httplib.h>

#include <exception>
#include <functional>
#include <string>

#include "server/backend/WorkQueue.h"

namespace server {

// How long a client refused for a full queue is asked to wait, in seconds.
inline constexpr const char* kRetryAfterSeconds = "1";

// `handler` made to run on `queue` (unchanged when `queue` is null). When the queue is full
// the request is answered at once with 503, a Retry-After and `busyBody` (JSON); a request
// whose client has gone before its turn is not worked on. An exception of the handler is
// thrown again on the request's own thread, where the server's exception handler logs it.
inline httplib::Server::Handler OnQueue(WorkQueue* queue, httplib::Server::Handler handler,
                                        std::string busyBody) {
  if (!queue) return handler;
  return [queue, handler = std::move(handler), busyBody = std::move(busyBody)](
             const httplib::Request& request, httplib::Response& response) {
    std::exception_ptr failure;
    const WorkQueue::Outcome outcome = queue->Run(
        [&] {
          try {
            handler(request, response);
          } catch (...) {
            failure = std::current_exception();
          }
        },
        [&] {
          return ClientHasGone(request.local_addr, request.local_port, request.remote_addr,
                               request.remote_port);
        });
    if (failure) std::rethrow_exception(failure);
    if (outcome == WorkQueue::Outcome::Done) return;
    response.status = 503;
    response.set_header("Retry-After", kRetryAfterSeconds);
    response.set_content(busyBody, "application/json");
  };
}

}  // namespace server
