/*
 * Asks servers for their model list and sorts the ways a request can end into one ModelListResult.
 * ListModels builds the URL and headers and sends the request; a complete HTTP reply is judged by
 * ReadModelList and a failed transfer by ModelListTransportFailure, so onDone gets the same type
 * either way. ProbeLocalServers runs ListModels against several addresses at once on one client,
 * pumps that client itself until the answers are in or time is up, and returns the servers that
 * answered with a list.
 */
#include "platform/openai/ModelList.h"

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>
#include <thread>

#include "platform/json/BoundedJson.h"
#include "platform/openai/WholeReply.h"

namespace platform {
namespace {

// Hundreds of models at a hundred bytes each fit many times over.
constexpr size_t kMaxReplyBytes = 4 * 1024 * 1024;

ModelListResult WithOutcome(ModelListOutcome outcome, int status, std::string error) {
  ModelListResult result;
  result.outcome = outcome;
  result.status = status;
  result.error = std::move(error);
  return result;
}

}  // namespace

std::string ModelsUrl(const std::string& baseUrl) {
  std::string base = baseUrl;
  while (!base.empty() && base.back() == '/') base.pop_back();
  if (base.ends_with("/v1")) base.resize(base.size() - 3);
  return base + "/v1/models";
}

ModelListResult ReadModelList(int status, const std::string& body) {
  const std::string code = "HTTP " + std::to_string(status);
  // The tests run from special to general: 501 has to be caught as a missing list before the check
  // for 500 and above calls it a server error. Redirects and other statuses outside 200 to 299 end
  // as NotCompatible, without a look at the body.
  if (status == 401 || status == 403)
    return WithOutcome(ModelListOutcome::KeyRefused, status, code);
  if (status == 404 || status == 405 || status == 501)
    return WithOutcome(ModelListOutcome::NoModelList, status, code);
  if (status >= 500) return WithOutcome(ModelListOutcome::ServerError, status, code);
  if (status < 200 || status >= 300)
    return WithOutcome(ModelListOutcome::NotCompatible, status, code);
  rapidjson::Document document;
  if (!ParseBoundedJson(document, body) || !document.IsObject())
    return WithOutcome(ModelListOutcome::NotCompatible, status, "the reply is not a JSON object");
  auto data = document.FindMember("data");
  if (data == document.MemberEnd() || !data->value.IsArray())
    return WithOutcome(ModelListOutcome::NotCompatible, status, "the reply has no model list");
  ModelListResult result = WithOutcome(ModelListOutcome::Listed, status, "");
  for (const auto& entry : data->value.GetArray()) {
    // An entry without a usable id is skipped rather than failing the reply, so Listed can come
    // with no models.
    if (!entry.IsObject()) continue;
    auto id = entry.FindMember("id");
    if (id == entry.MemberEnd() || !id->value.IsString() || id->value.GetStringLength() == 0)
      continue;
    result.models.emplace_back(id->value.GetString(), id->value.GetStringLength());
  }
  // std::unique drops only equal neighbours, so the sort has to come first: "b", "a", "b" becomes
  // "a", "b".
  std::sort(result.models.begin(), result.models.end());
  result.models.erase(std::unique(result.models.begin(), result.models.end()), result.models.end());
  return result;
}

// Compares the exact text of the reason, so rewording one where it is raised changes the outcome
// here. A reason that matches nothing stays NotCompatible, and the status is reported as 0.
ModelListResult ModelListTransportFailure(const std::string& reason) {
  ModelListOutcome outcome = ModelListOutcome::NotCompatible;
  if (reason == "connection refused" || reason == "could not connect" ||
      reason == "could not resolve host" || reason == "bad address" ||
      reason == "network is unreachable")
    outcome = ModelListOutcome::NoServer;
  else if (reason == "timed out")
    outcome = ModelListOutcome::TimedOut;
  else if (reason.starts_with("TLS"))
    outcome = ModelListOutcome::TlsFailure;
  else if (reason == "too long" || reason == "connection closed early")
    outcome = ModelListOutcome::NotCompatible;
  return WithOutcome(outcome, 0, reason);
}

void ListModels(HttpClient& http, const std::string& baseUrl, const std::string& key,
                double timeoutSeconds, std::function<void(ModelListResult)> onDone) {
  HttpRequest request;
  request.url = ModelsUrl(baseUrl);
  // With an empty key, as ProbeLocalServers passes, no Authorization header is sent.
  if (!key.empty()) request.headers.emplace_back("Authorization", "Bearer " + key);
  request.headers.emplace_back("Accept", "application/json");
  request.connectTimeoutSeconds = timeoutSeconds;
  request.idleTimeoutSeconds = timeoutSeconds;
  struct Reply {
    ModelListResult result;
    std::string error;
    int status = 0;
  };
  SendForWholeReply<Reply>(
      http, std::move(request), kMaxReplyBytes, "too long",
      [](int status, const std::string& body) {
        Reply reply;
        reply.result = ReadModelList(status, body);
        reply.status = status;
        return reply;
      },
      [onDone = std::move(onDone)](Reply reply) {
        // The parsing step above leaves error empty, so a text here means the reply was not read
        // as a whole.
        if (!reply.error.empty()) {
          onDone(ModelListTransportFailure(reply.error));
          return;
        }
        onDone(std::move(reply.result));
      });
}

std::vector<LocalServer> ProbeLocalServers(const std::vector<std::string>& addresses,
                                           double timeoutSeconds, const std::atomic<bool>* cancel) {
  // The results outlive the client, whose end may still call back for transfers it drops.
  std::vector<std::optional<ModelListResult>> results(addresses.size());
  // A plain counter, so the callbacks have to run on this thread.
  size_t done = 0;
  std::unique_ptr<HttpClient> http = MakeCurlHttpClient();
  for (size_t i = 0; i < addresses.size(); ++i) {
    // Each callback fills its own slot, so answers may come in any order while the result keeps
    // the order of addresses.
    ListModels(*http, "http://" + addresses[i], "", timeoutSeconds,
               [&results, &done, i](ModelListResult result) {
                 results[i] = std::move(result);
                 ++done;
               });
  }
  // One second beyond the limit given to each request lets a request's own timeout be reported
  // first: 2 seconds each makes 3 for the whole probe.
  const auto end =
      std::chrono::steady_clock::now() + std::chrono::duration<double>(timeoutSeconds + 1);
  while (done < addresses.size()) {
    http->Pump();
    if (done == addresses.size()) break;
    // Stopping early keeps the answers that have arrived; slots still empty are passed over below.
    // With a null cancel only the deadline cuts the wait short.
    if ((cancel && cancel->load()) || std::chrono::steady_clock::now() > end) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  std::vector<LocalServer> found;
  for (size_t i = 0; i < addresses.size(); ++i)
    if (results[i] && results[i]->outcome == ModelListOutcome::Listed)
      found.push_back({addresses[i], results[i]->models});
  return found;
}

}  // namespace platform
