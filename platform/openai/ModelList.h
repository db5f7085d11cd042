#pragma once

#include <atomic>
#include <functional>
#include <string>
#include <vector>

#include "platform/http/HttpClient.h"

namespace platform {

// What asking a server for its models ("GET /v1/models") came to, in the terms a user
// understands.
enum class ModelListOutcome {
  Listed,         // an OpenAI-compatible list came (it may be empty)
  NoServer,       // nothing listens at the address, or the host name is unknown
  KeyRefused,     // 401 or 403: the key is missing, wrong or lacks access
  NotCompatible,  // something answered, but not as an OpenAI-compatible server does
  NoModelList,    // the server has no /v1/models (404, 405): a typed model name still works
  TlsFailure,     // the secure connection could not be made (certificate, handshake)
  TimedOut,       // no answer within the time allowed
  ServerError,    // the server failed (5xx, or another status)
};

struct ModelListResult {
  ModelListOutcome outcome = ModelListOutcome::ServerError;
  // The model ids, sorted (by code point) and without repeats; set when Listed.
  std::vector<std::string> models;
  // The HTTP status, 0 when no reply came.
  int status = 0;
  // The transport's short reason or the status, for the debug log; never holds the key.
  std::string error;
};

// The models address of an OpenAI-compatible base address, written with or without "/v1" and
// trailing slashes ("http://127.0.0.1:11434/v1/" gives "http://127.0.0.1:11434/v1/models").
std::string ModelsUrl(const std::string& baseUrl);
// Reads a reply to "GET /v1/models".
ModelListResult ReadModelList(int status, const std::string& body);
// The outcome of a transfer that brought no HTTP reply, by its transport reason.
ModelListResult ModelListTransportFailure(const std::string& reason);

// Asks `baseUrl` for its models on `http` with `key` (none sent when empty). `onDone` runs once,
// from inside the client's Pump. A reply longer than a few megabytes counts as not compatible.
void ListModels(HttpClient& http, const std::string& baseUrl, const std::string& key,
                double timeoutSeconds, std::function<void(ModelListResult)> onDone);

// An OpenAI-compatible server found on this machine.
struct LocalServer {
  std::string address;  // "127.0.0.1:11434"
  std::vector<std::string> models;
};

// Asks each "host:port" of `addresses` for its models at once, with a client of its own, and
// waits (at most `timeoutSeconds`, less when `cancel` turns true) for the answers. Returns those
// that listed models, in the order of `addresses`. Blocks: for a worker thread.
std::vector<LocalServer> ProbeLocalServers(const std::vector<std::string>& addresses,
                                           double timeoutSeconds,
                                           const std::atomic<bool>* cancel = nullptr);

}  // namespace platform
