#include <curl/curl.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/http/HttpClient.h"

namespace platform {
namespace {

using Clock = std::chrono::steady_clock;

void InitCurlOnce() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// A short reason for a failed transfer. Never includes the URL or any header value, so no
// secret that travels in a header can reach an error text.
std::string ReasonFor(CURLcode code, long osErrno) {
  switch (code) {
    case CURLE_COULDNT_CONNECT:
      return osErrno == ECONNREFUSED ? "connection refused" : "could not connect";
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
      return "could not resolve host";
    case CURLE_OPERATION_TIMEDOUT:
      return "timed out";
    case CURLE_PEER_FAILED_VERIFICATION:
      return "TLS certificate not trusted";
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
      return "TLS handshake failed";
    case CURLE_PARTIAL_FILE:
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_GOT_NOTHING:
      return "connection closed early";
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_URL_MALFORMAT:
      return "bad address";
    default:
      return curl_easy_strerror(code);
  }
}

// What one buffer of pending bytes holds at least: curl's reads are at most this large.
constexpr size_t kPendingPieceBytes = 16 * 1024;

struct Transfer {
  TransferId id = 0;
  CURL* easy = nullptr;
  curl_slist* headerList = nullptr;
  HttpRequest request;
  HttpClient::DataCallback onData;
  HttpClient::DoneCallback onDone;
  HttpResponse response;
  // Bytes received by curl's write callback and not yet handed to onData, in the pieces curl
  // gave them (small ones joined): callbacks of ours never run from inside curl, so a callback
  // may start or cancel transfers freely. Each byte is copied once, as it arrives; one buffer
  // that grew with a fast stream would copy it again at every growth.
  std::vector<std::string> pending;
  Clock::time_point lastActivity;

  ~Transfer() {
    if (easy != nullptr) curl_easy_cleanup(easy);
    if (headerList != nullptr) curl_slist_free_all(headerList);
  }
};

size_t OnCurlWrite(char* data, size_t size, size_t count, void* user) {
  auto* transfer = static_cast<Transfer*>(user);
  const size_t bytes = size * count;
  auto& pending = transfer->pending;
  if (pending.empty() || pending.back().capacity() - pending.back().size() < bytes) {
    pending.emplace_back();
    pending.back().reserve(std::max(bytes, kPendingPieceBytes));
  }
  pending.back().append(data, bytes);
  transfer->lastActivity = Clock::now();
  return bytes;
}

size_t OnCurlHeader(char* data, size_t size, size_t count, void* user) {
  auto* transfer = static_cast<Transfer*>(user);
  transfer->lastActivity = Clock::now();
  std::string_view line(data, size * count);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  if (line.starts_with("HTTP/")) {
    // A new status line (after a redirect or a 100 Continue) starts a new header block.
    transfer->response.headers.clear();
    return size * count;
  }
  const size_t colon = line.find(':');
  if (colon == std::string_view::npos) return size * count;
  std::string_view value = line.substr(colon + 1);
  while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
  transfer->response.headers.emplace_back(std::string(line.substr(0, colon)), std::string(value));
  return size * count;
}

class CurlHttpClient final : public HttpClient {
 public:
  CurlHttpClient() {
    InitCurlOnce();
    multi_ = curl_multi_init();
  }

  ~CurlHttpClient() override {
    // Running transfers are dropped without their callbacks: whoever would hear of them is
    // going away with this client.
    for (auto& [id, transfer] : transfers_) curl_multi_remove_handle(multi_, transfer->easy);
    transfers_.clear();
    finished_.clear();
    curl_multi_cleanup(multi_);
  }

  TransferId Start(HttpRequest request, DataCallback onData, DoneCallback onDone) override {
    auto transfer = std::make_unique<Transfer>();
    transfer->id = nextId_++;
    transfer->request = std::move(request);
    transfer->onData = std::move(onData);
    transfer->onDone = std::move(onDone);
    transfer->lastActivity = Clock::now();
    const TransferId id = transfer->id;

    CURL* easy = curl_easy_init();
    transfer->easy = easy;
    if (easy == nullptr || !Configure(*transfer) ||
        curl_multi_add_handle(multi_, easy) != CURLM_OK) {
      transfer->response.error = "could not start the transfer";
      finished_.push_back(std::move(transfer));
      return id;
    }
    transfers_.emplace(id, std::move(transfer));
    return id;
  }

  void Cancel(TransferId id) override { Finish(id, "cancelled"); }

  void Pump() override {
    int stillRunning = 0;
    curl_multi_perform(multi_, &stillRunning);

    // Completed transfers first collect their result; their last bytes are delivered below
    // before their onDone.
    // Locals, not members: a callback may pump again.
    std::vector<std::pair<TransferId, CURLcode>> doneCodes;
    int queued = 0;
    while (CURLMsg* message = curl_multi_info_read(multi_, &queued)) {
      if (message->msg != CURLMSG_DONE) continue;
      char* owner = nullptr;
      curl_easy_getinfo(message->easy_handle, CURLINFO_PRIVATE, &owner);
      doneCodes.emplace_back(reinterpret_cast<Transfer*>(owner)->id, message->data.result);
    }

    DeliverPendingData();

    for (const auto& [id, code] : doneCodes) {
      auto it = transfers_.find(id);
      if (it == transfers_.end()) continue;
      long osErrno = 0;
      curl_easy_getinfo(it->second->easy, CURLINFO_OS_ERRNO, &osErrno);
      Finish(id, code == CURLE_OK ? std::string() : ReasonFor(code, osErrno));
    }

    CheckIdleTimeouts();
    RunFinished();
  }

  int Running() const override { return static_cast<int>(transfers_.size() + finished_.size()); }

 private:
  bool Configure(Transfer& transfer) {
    CURL* easy = transfer.easy;
    const HttpRequest& request = transfer.request;
    bool ok = true;
    auto set = [&ok](CURLcode code) { ok = ok && code == CURLE_OK; };
    set(curl_easy_setopt(easy, CURLOPT_URL, request.url.c_str()));
    set(curl_easy_setopt(easy, CURLOPT_PRIVATE, static_cast<void*>(&transfer)));
    set(curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L));
    set(curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https"));
    set(curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https"));
    set(curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L));
    set(curl_easy_setopt(easy, CURLOPT_MAXREDIRS, 5L));
    // Certificates are always verified; there is deliberately no switch to turn this off.
    set(curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L));
    set(curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L));
    if (request.connectTimeoutSeconds > 0) {
      set(curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS,
                           static_cast<long>(request.connectTimeoutSeconds * 1000)));
    }
    set(curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &OnCurlWrite));
    set(curl_easy_setopt(easy, CURLOPT_WRITEDATA, &transfer));
    set(curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &OnCurlHeader));
    set(curl_easy_setopt(easy, CURLOPT_HEADERDATA, &transfer));

    if (request.method == "POST") {
      set(curl_easy_setopt(easy, CURLOPT_POST, 1L));
    } else if (request.method == "HEAD") {
      set(curl_easy_setopt(easy, CURLOPT_NOBODY, 1L));
    } else if (request.method != "GET") {
      set(curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, request.method.c_str()));
    }
    if (request.method != "GET" && request.method != "HEAD") {
      set(curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE,
                           static_cast<curl_off_t>(request.body.size())));
      set(curl_easy_setopt(easy, CURLOPT_POSTFIELDS, request.body.data()));
    }

    for (const auto& [name, value] : request.headers) {
      const std::string line = name + ": " + value;
      curl_slist* grown = curl_slist_append(transfer.headerList, line.c_str());
      if (grown == nullptr) return false;
      transfer.headerList = grown;
    }
    // curl would otherwise hold a larger upload back for up to a second waiting for
    // "100 Continue".
    curl_slist* grown = curl_slist_append(transfer.headerList, "Expect:");
    if (grown == nullptr) return false;
    transfer.headerList = grown;
    set(curl_easy_setopt(easy, CURLOPT_HTTPHEADER, transfer.headerList));
    return ok;
  }

  long StatusOf(const Transfer& transfer) const {
    long status = 0;
    curl_easy_getinfo(transfer.easy, CURLINFO_RESPONSE_CODE, &status);
    return status;
  }

  // Hands buffered bytes to their onData (or to the response body). A callback may cancel
  // any transfer or start new ones, so each id is looked up again before use.
  void DeliverPendingData() {
    std::vector<TransferId> ids;
    for (const auto& [id, transfer] : transfers_) {
      if (!transfer->pending.empty()) ids.push_back(id);
    }
    for (TransferId id : ids) {
      auto it = transfers_.find(id);
      if (it == transfers_.end()) continue;
      Transfer& transfer = *it->second;
      transfer.response.status = static_cast<int>(StatusOf(transfer));
      std::vector<std::string> pieces = std::move(transfer.pending);
      transfer.pending.clear();
      if (!transfer.onData) {
        for (const std::string& piece : pieces) transfer.response.body += piece;
        continue;
      }
      // Keep the callback alive even if it cancels its own transfer.
      DataCallback onData = transfer.onData;
      const int status = transfer.response.status;
      for (const std::string& piece : pieces) {
        onData(status, piece);
        // A callback that cancelled the transfer gets none of the rest.
        if (!transfers_.contains(id)) break;
      }
    }
  }

  void CheckIdleTimeouts() {
    const Clock::time_point now = Clock::now();
    std::vector<TransferId> ids;
    for (const auto& [id, transfer] : transfers_) {
      const double idle = transfer->request.idleTimeoutSeconds;
      if (idle <= 0) continue;
      if (std::chrono::duration<double>(now - transfer->lastActivity).count() >= idle) {
        ids.push_back(id);
      }
    }
    for (TransferId id : ids) Finish(id, "timed out");
  }

  // Takes a running transfer out of curl and queues its onDone. Unknown ids (already done)
  // are ignored, so onDone runs exactly once.
  void Finish(TransferId id, std::string error) {
    auto it = transfers_.find(id);
    if (it == transfers_.end()) return;
    std::unique_ptr<Transfer> transfer = std::move(it->second);
    transfers_.erase(it);
    curl_multi_remove_handle(multi_, transfer->easy);
    transfer->response.status = static_cast<int>(StatusOf(*transfer));
    transfer->response.error = std::move(error);
    // Bytes still buffered here belong to a transfer that failed or was cancelled.
    transfer->pending.clear();
    finished_.push_back(std::move(transfer));
  }

  // Runs onDone of every finished transfer, including those that callbacks finish meanwhile.
  void RunFinished() {
    while (!finished_.empty()) {
      std::unique_ptr<Transfer> transfer = std::move(finished_.front());
      finished_.erase(finished_.begin());
      if (transfer->onDone) transfer->onDone(transfer->response);
    }
  }

  CURLM* multi_ = nullptr;
  TransferId nextId_ = 1;
  std::map<TransferId, std::unique_ptr<Transfer>> transfers_;
  std::vector<std::unique_ptr<Transfer>> finished_;
};

}  // namespace

std::unique_ptr<HttpClient> MakeCurlHttpClient() { return std::make_unique<CurlHttpClient>(); }

}  // namespace platform
