#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace httplib {
class Server;
struct Request;
struct Response;
}  // namespace httplib

namespace server {

// Whose error shape a path's refusals take.
enum class ErrorStyle {
  // The backend title's envelope: {"code", "status", "error", "errorCode", "errorMessage"}.
  Title,
  // OpenAI's {"error": {"message", "type", "param", "code"}}.
  OpenAI,
  // Google's {"error": {"code", "message", "status"}}.
  Google,
};

// What a request body may be, by path: its largest size and the content types it may have.
struct BodyRule {
  const char* pathPrefix;
  size_t maxBytes;
  std::vector<const char*> contentTypes;
  ErrorStyle style;
};

// The rule of `path`; a path without one of its own takes a small JSON body at most.
const BodyRule& BodyRuleFor(const std::string& path);
// The largest body any rule allows.
size_t LargestBody();

// How far past its limit a refused body is still read (and dropped), so that a client that
// sends the whole body before it reads the reply gets the refusal instead of a broken pipe.
// A body declared longer than its limit plus this is refused unread and the connection closed.
inline constexpr size_t kRefusedBodyDrainBytes = 64 * 1024 * 1024;

// A refusal worded as `path`'s own service would. `reason` is the status's name in the title
// envelope ("RequestEntityTooLarge"), `message` a fixed text: nothing of the request is echoed.
void Refuse(const std::string& path, httplib::Response& response, int status,
            const std::string& reason, const std::string& message);

// The refusal for a body longer than `path`'s limit.
void RefuseTooLarge(const std::string& path, httplib::Response& response);

// Registers a POST route whose body is read against its path's rule: counted as it arrives
// (a chunked body too), so that a body over the limit never reaches `handler` and is never
// held whole. Such a body is read on and dropped up to kRefusedBodyDrainBytes and answered
// 413. A multipart body reaches `handler` with its parts in `files`, any other in `body`.
void PostWithBody(httplib::Server& server, const std::string& pattern,
                  std::function<void(const httplib::Request&, httplib::Response&)> handler);

}  // namespace server
