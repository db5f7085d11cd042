#include "server/backend/LocalBackend.h"

#include <httplib.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sched.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <charconv>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <iostream>
#include <regex>
#include <system_error>
#include <vector>

#include "platform/encoding/Base64.h"
#include "server/OpenAIError.h"
#include "server/backend/AccountStore.h"
#include "server/backend/ClientApi.h"
#include "server/backend/GuardedHttpServer.h"
#include "server/backend/OfflineResponder.h"
#include "server/backend/RequestRules.h"
#include "server/backend/WorkQueue.h"
#include "server/chat/ChatEndpoint.h"
#include "server/images/ImageEndpoint.h"
#include "server/images/PictureStore.h"
#include "server/models/ModelsEndpoint.h"
#include "server/speech/TranscriptionEndpoint.h"
#include "server/vision/VisionEndpoint.h"

namespace server {
namespace {

// The cores this process may run on (a container's or taskset's share, not the machine's):
// heavy work sized to the machine on two allowed cores would run every job many times slower.
size_t UsableCores() {
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  if (sched_getaffinity(0, sizeof allowed, &allowed) == 0) {
    const int count = CPU_COUNT(&allowed);
    if (count > 0) return static_cast<size_t>(count);
  }
  return std::thread::hardware_concurrency();
}

constexpr const char* kDatabaseName = "backend.sqlite";
// Connections that may wait to be taken; far more than the request threads, so that a burst
// of clients waits in line instead of being dropped by the kernel.
constexpr int kListenBacklog = 4096;
// How often expired sessions, pictures and old creation counts are removed.
constexpr std::chrono::seconds kPurgeInterval{60};
// The window the account-creation limit counts in.
constexpr std::int64_t kCreationWindowSeconds = 60 * 60;

std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// Whether `path` is one of the OpenAI-compatible endpoints, which take the backend's key. The
// pictures they make are fetched by address alone, as the service's are.
bool TakesTheKey(const std::string& path) {
  for (const char* keyed :
       {"/v1/chat/completions", "/v1/images/generations", "/v1/audio/transcriptions", "/v1/models"})
    if (path == keyed || path.rfind(std::string(keyed) + "/", 0) == 0) return true;
  return false;
}

// "Bearer KEY" with this key, compared in time that does not depend on where they differ.
bool CarriesTheKey(const httplib::Request& request, const std::string& key) {
  const std::string header = request.get_header_value("Authorization");
  const std::string expected = "Bearer " + key;
  unsigned char difference = header.size() == expected.size() ? 0 : 1;
  for (size_t i = 0; i < expected.size(); ++i)
    difference |= static_cast<unsigned char>(expected[i] ^ (i < header.size() ? header[i] : 0));
  return difference == 0;
}

// The Host names served: this backend's own with their port, and the configured ones, which
// match with or without a port.
struct HostNames {
  std::vector<std::string> own;
  std::vector<std::string> extra;

  bool Allows(const std::string& host) const {
    if (std::find(own.begin(), own.end(), host) != own.end()) return true;
    if (std::find(extra.begin(), extra.end(), host) != extra.end()) return true;
    // "name:port" or "[v6]:port" without its port.
    const size_t colon = host.rfind(':');
    if (colon == std::string::npos || host.find(']', colon) != std::string::npos) return false;
    const std::string bare = host.substr(0, colon);
    return std::find(extra.begin(), extra.end(), bare) != extra.end();
  }
};

// "host[:port]" of an address such as "https://chat.example.org/".
std::string AuthorityOf(const std::string& url) {
  const size_t scheme = url.find("://");
  if (scheme == std::string::npos) return {};
  const size_t from = scheme + 3;
  return Lower(url.substr(from, url.find('/', from) - from));
}

// Requests that no client of ours would send: another host name (a web page's DNS rebinding),
// any Origin (a web page), a body that is not of its path's type. A POST body is read against
// its path's limit by the route (PostWithBody); any other method's must declare its length and
// stay within it.
httplib::Server::HandlerResponse Screen(const httplib::Request& request,
                                        httplib::Response& response, const HostNames& names,
                                        const std::string& apiKey) {
  using Handled = httplib::Server::HandlerResponse;
  const std::string host = Lower(request.get_header_value("Host"));
  if (!names.Allows(host)) {
    Refuse(request.path, response, 403, "Forbidden", "Unknown host.");
    return Handled::Handled;
  }
  if (request.has_header("Origin")) {
    Refuse(request.path, response, 403, "Forbidden", "Requests from web pages are not served.");
    return Handled::Handled;
  }
  if (!apiKey.empty() && TakesTheKey(request.path) && !CarriesTheKey(request, apiKey)) {
    response.status = 401;
    response.set_content(
        OpenAIErrorBody(request.has_header("Authorization")
                            ? "Incorrect API key provided."
                            : "You didn't provide an API key. Give it in the Authorization "
                              "header as \"Bearer KEY\" (tulvor-backend printed it at start).",
                        "invalid_request_error", nullptr, "invalid_api_key"),
        "application/json");
    return Handled::Handled;
  }
  const bool hasBody = request.has_header("Content-Length") ||
                       request.has_header("Transfer-Encoding") || request.method == "POST";
  if (!hasBody) return Handled::Unhandled;
  const BodyRule& rule = BodyRuleFor(request.path);
  const std::string type = Lower(request.get_header_value("Content-Type"));
  const std::string mediaType = Lower(type.substr(0, type.find(';')));
  bool typeOk = false;
  for (const char* allowed : rule.contentTypes) typeOk = typeOk || mediaType == allowed;
  if (!typeOk) {
    Refuse(request.path, response, 415, "UnsupportedMediaType",
           "The request body must be " + std::string(rule.contentTypes.front()) + ".");
    return Handled::Handled;
  }
  const bool chunked = Lower(request.get_header_value("Transfer-Encoding")) == "chunked";
  if (!request.has_header("Content-Length") && !(chunked && request.method == "POST")) {
    Refuse(request.path, response, 411, "LengthRequired", "The request must declare its length.");
    return Handled::Handled;
  }
  if (!request.has_header("Content-Length")) return Handled::Unhandled;
  const std::string length = request.get_header_value("Content-Length");
  size_t declared = 0;
  const auto [end, ec] = std::from_chars(length.data(), length.data() + length.size(), declared);
  if (ec != std::errc() || end != length.data() + length.size()) {
    Refuse(request.path, response, 400, "BadRequest", "The request's length is not a number.");
    response.set_header("Connection", "close");
    return Handled::Handled;
  }
  if (request.method != "POST" && declared > rule.maxBytes) {
    RefuseTooLarge(request.path, response);
    return Handled::Handled;
  }
  return Handled::Unhandled;
}

// The routes served, with their one method each: a request for a known path with another method
// is answered 405, one for an unknown path 404.
struct Route {
  std::regex path;
  const char* method;
};

const std::vector<Route>& Routes() {
  static const std::vector<Route> routes = {
      {std::regex(R"(/Client/[A-Za-z0-9_]+)"), "POST"},
      {std::regex("/v1/chat/completions"), "POST"},
      {std::regex("/v1/images/generations"), "POST"},
      {std::regex(R"(/v1/images/files/[^/]+)"), "GET"},
      {std::regex("/v1/audio/transcriptions"), "POST"},
      {std::regex("/v1/images:annotate"), "POST"},
      {std::regex("/v1/models"), "GET"},
      {std::regex(R"(/v1/models/[^/]+)"), "GET"},
  };
  return routes;
}

// Fills the empty reply of a request that no route answered (or that failed before routing),
// in the error shape of the path's service.
void AnswerUnrouted(const httplib::Request& request, httplib::Response& response) {
  const std::string call = request.method + " " + request.path.substr(0, 200);
  if (response.status == 404) {
    for (const Route& route : Routes()) {
      if (!std::regex_match(request.path, route.path)) continue;
      if (request.method == route.method || (request.method == "HEAD" && route.method[0] == 'G'))
        break;
      response.status = 405;
      response.set_header("Allow", route.method);
      Refuse(request.path, response, 405, "MethodNotAllowed",
             "Invalid method for URL (" + call + ")");
      return;
    }
    Refuse(request.path, response, 404, "NotFound", "Invalid URL (" + call + ")");
    return;
  }
  struct Known {
    int status;
    const char* reason;
    const char* message;
  };
  static constexpr Known kKnown[] = {
      {400, "BadRequest", "The request could not be read."},
      {413, "RequestEntityTooLarge", "The request body is too long."},
      {414, "URITooLong", "The request's address is too long."},
      {416, "RangeNotSatisfiable", "The requested range cannot be served."},
  };
  const int status = response.status;
  for (const Known& known : kKnown) {
    if (known.status == status) {
      Refuse(request.path, response, status, known.reason, known.message);
      return;
    }
  }
  Refuse(request.path, response, status, status >= 500 ? "InternalServerError" : "BadRequest",
         status >= 500 ? "The server had an error while processing your request."
                       : "The request could not be served.");
}

// The models the backend answers for: the offline responder's chat model, and the offline
// transcription's and pictures' under the names the service's clients ask for by default.
std::vector<ModelsEndpoint::Model> ServedModels(const BackendSettings& settings) {
  std::vector<ModelsEndpoint::Model> models = {{kOfflineModel, "tulvor"}};
  if (settings.model != kOfflineModel && settings.ktext.empty())
    models.push_back({settings.model, "tulvor"});
  models.push_back({"whisper-1", "tulvor"});
  models.push_back({"dall-e-2", "tulvor"});
  return models;
}

// Pictures kept in the accounts store, shared by every instance that shares the store.
class StorePictures final : public PictureStore {
 public:
  explicit StorePictures(AccountStore& store) : store_(store) {}
  bool Put(const std::string& id, const std::string& png,
           std::chrono::milliseconds lifetime) override {
    return store_.PutPicture(id, png, NowMilliseconds() + lifetime.count());
  }
  std::optional<std::string> Get(const std::string& id) override { return store_.GetPicture(id); }
  // The store's own purge removes them.
  void Purge() override {}

 private:
  AccountStore& store_;
};

bool Fail(std::string* error, std::string reason) {
  if (error) *error = std::move(reason);
  return false;
}

}  // namespace

LocalBackend::LocalBackend() = default;

LocalBackend::~LocalBackend() { Stop(); }

std::map<std::string, std::string> LocalBackend::BuildTitleData(const BackendSettings& settings,
                                                                const std::string& ownBaseUrl) {
  std::map<std::string, std::string> data;
  data["version"] = settings.version;
  data["model"] = settings.model;
  if (!settings.ktext.empty()) data["ktext"] = settings.ktext;
  if (!settings.modelBaseUrl.empty()) {
    data["llmBaseUrl"] = settings.modelBaseUrl;
  } else {
    data["llmBaseUrl"] = settings.ktext.empty() ? ownBaseUrl : std::string(kOpenAIServiceUrl);
  }
  // An app that is to talk to this backend's own endpoints needs their key.
  if (settings.ktext.empty() && !settings.apiKey.empty() && data["llmBaseUrl"] == ownBaseUrl)
    data["ktext"] = platform::EncodeBase64(settings.apiKey);
  for (const auto& [key, value] : settings.extraTitleData) data[key] = value;
  return data;
}

bool LocalBackend::Start(const BackendSettings& settings, std::string* error) {
  Stop();
  log_ = settings.log;

  std::string databasePath;
  if (!settings.dataDir.empty() && settings.database.empty()) {
    std::error_code ec;
    std::filesystem::create_directories(settings.dataDir, ec);
    if (ec) return Fail(error, "cannot create " + settings.dataDir + ": " + ec.message());
    databasePath = (std::filesystem::path(settings.dataDir) / kDatabaseName).string();
  }
  std::string reason;
  notice_.clear();
  std::unique_ptr<AccountStore> store =
      OpenAccountStore(settings.database, databasePath, settings.databaseConnections, &reason);
  if (!store && !settings.database.empty()) {
    return Fail(error, "cannot open the accounts database: " + reason);
  }
  if (!store) {
    // An unreadable database is kept, renamed with the time, and a fresh one takes its place:
    // a backend without accounts still serves, one that cannot start serves nobody.
    std::error_code ec;
    if (databasePath.empty() || !std::filesystem::exists(databasePath, ec)) {
      return Fail(error, "cannot open the accounts database: " + reason);
    }
    char stamp[32];
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    std::strftime(stamp, sizeof stamp, "%Y-%m-%d_%H-%M-%S", &local);
    const std::string aside = databasePath + ".unreadable-" + stamp;
    std::filesystem::rename(databasePath, aside, ec);
    if (ec) {
      return Fail(error, "cannot open the accounts database: " + reason +
                             "; moving it aside failed: " + ec.message());
    }
    // The log and shared-memory files of WAL belong to the database moved aside.
    std::filesystem::remove(databasePath + "-wal", ec);
    std::filesystem::remove(databasePath + "-shm", ec);
    std::string again;
    store = OpenAccountStore("", databasePath, 1, &again);
    if (!store) {
      return Fail(error, "cannot open the accounts database: " + again);
    }
    notice_ = "The accounts database " + databasePath + " could not be opened (" + reason +
              "); it was moved to " + aside + " and a fresh one was started.";
  }

  std::unique_ptr<PictureStore> pictures;
  if (!settings.mediaDir.empty()) {
    auto folder = std::make_unique<FolderPictureStore>(settings.mediaDir);
    if (!folder->Ready(&reason)) return Fail(error, reason);
    pictures = std::move(folder);
  } else {
    pictures = std::make_unique<StorePictures>(*store);
  }

  // Heavy work of each kind gets its threads and a bounded line; streams a bounded number of
  // slots. The request threads are enough for all of them waiting at once and as many again
  // for logins and reads, so that heavy work never takes the last of them.
  const size_t cores = std::max<size_t>(2, UsableCores());
  const size_t workers = settings.heavyWorkers > 0 ? size_t(settings.heavyWorkers) : cores;
  const size_t waiting = settings.heavyWaiting > 0 ? size_t(settings.heavyWaiting) : 2 * workers;
  const size_t streams =
      settings.maxStreams > 0 ? size_t(settings.maxStreams) : std::max<size_t>(32, 8 * cores);
  const size_t lightThreads = std::max<size_t>(64, 4 * cores);
  const size_t requestThreads = 3 * (workers + waiting) + streams + lightThreads;

  // Slow or idle clients hold a socket each, never a thread that answers.
  ConnectionLimits limits = settings.connectionLimits;
  if (limits.workers == 0) limits.workers = requestThreads;
  auto server = std::make_unique<GuardedHttpServer>(limits);
  // Idle keep-alive connections hold a worker; a short timeout keeps Stop quick.
  server->set_keep_alive_timeout(1);
  server->set_keep_alive_max_count(1000);
  // Headers and body go out in two writes: without this, Nagle's algorithm holds the second
  // until the client acknowledges the first (some 40 ms on every other request).
  server->set_tcp_nodelay(true);
  // Every POST body is bounded by its route (PostWithBody), which reads a refused body on to
  // this bound; others by the screen.
  server->set_payload_max_length(LargestBody() + kRefusedBodyDrainBytes);
  // A client that waits for "100 Continue" learns of a body too long before sending it.
  server->set_expect_100_continue_handler([](const httplib::Request& request,
                                             httplib::Response& response) {
    const std::string length = request.get_header_value("Content-Length");
    size_t declared = 0;
    const auto [end, ec] = std::from_chars(length.data(), length.data() + length.size(), declared);
    if (ec == std::errc() && declared > BodyRuleFor(request.path).maxBytes) {
      RefuseTooLarge(request.path, response);
      return 413;
    }
    return 100;
  });
  server->set_error_handler(httplib::Server::HandlerWithResponse(
      [](const httplib::Request& request, httplib::Response& response) {
        if (response.body.empty() && !response.content_provider_) AnswerUnrouted(request, response);
        // Handled, so that the library states the length of the body set before routing
        // (the reply to "Expect: 100-continue") as it does after.
        return httplib::Server::HandlerResponse::Handled;
      }));
  // The library's default, SO_REUSEPORT, would let a second backend share a port in use and
  // take half of its connections; SO_REUSEADDR alone refuses that and still allows a quick
  // restart on the same port. The accepted connections inherit TCP_NODELAY.
  server->set_socket_options([](int sock) {
    int yes = 1;
    ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    ::setsockopt(sock, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
  });
  const std::string& bind = settings.bindAddress;
  const int port = settings.port == 0
                       ? server->bind_to_any_port(bind)
                       : (server->bind_to_port(bind, settings.port) ? settings.port : -1);
  if (port <= 0) {
    return Fail(error, "cannot listen on " + bind + ":" + std::to_string(settings.port));
  }
  // Many clients connecting at once wait in the queue instead of being turned away.
  server->WidenBacklog(kListenBacklog);

  port_ = port;
  if (bind == "0.0.0.0") {
    host_ = "127.0.0.1";
  } else if (bind == "::") {
    host_ = "[::1]";
  } else {
    host_ = bind.find(':') != std::string::npos ? "[" + bind + "]" : bind;
  }
  publicUrl_ = settings.publicUrl.empty() ? BaseUrl() : settings.publicUrl;
  titleData_ = BuildTitleData(settings, publicUrl_);
  modelBaseUrl_ = titleData_["llmBaseUrl"];
  requestThreads_ = limits.workers;

  HostNames names;
  const std::string portSuffix = ":" + std::to_string(port);
  names.own = {"127.0.0.1" + portSuffix, "localhost" + portSuffix, Lower(host_) + portSuffix};
  names.extra = settings.allowedHosts;
  if (!settings.publicUrl.empty()) names.extra.push_back(AuthorityOf(settings.publicUrl));

  store_ = std::move(store);
  pictures_ = std::move(pictures);
  titleId_ = settings.titleId;
  api_ = std::make_unique<ClientApi>(*store_, titleData_, settings.titleId, settings.trustedProxy,
                                     [this](const std::string& line) { Log(line); });
  chat_ = std::make_unique<ChatEndpoint>();
  chat_->SetResponder(OfflineResponder(settings.offlineDelay));
  chat_->LimitStreams(streams);
  if (settings.recordChatCalls) chat_->RecordCalls();
  server->set_pre_routing_handler([names, apiKey = settings.apiKey](const httplib::Request& request,
                                                                    httplib::Response& response) {
    return Screen(request, response, names, apiKey);
  });
  server->set_exception_handler(
      [this](const httplib::Request& request, httplib::Response& response, std::exception_ptr ep) {
        std::string what = "unknown exception";
        try {
          if (ep) std::rethrow_exception(ep);
        } catch (const std::exception& e) {
          what = e.what();
        } catch (...) {
        }
        Log(request.method + " " + request.path + " failed: " + what);
        Refuse(request.path, response, 500, "InternalServerError",
               "The backend could not complete the call.");
      });
  server_ = std::move(server);
  visionQueue_ = std::make_unique<WorkQueue>("text detection", workers, waiting);
  transcriptionQueue_ = std::make_unique<WorkQueue>("transcription", workers, waiting);
  imageQueue_ = std::make_unique<WorkQueue>("pictures", workers, waiting);
  api_->Mount(*server_);
  chat_->Mount(*server_);
  models_ = std::make_unique<ModelsEndpoint>(ServedModels(settings),
                                             static_cast<std::int64_t>(std::time(nullptr)));
  models_->Mount(*server_);
  images_ = std::make_unique<ImageEndpoint>(publicUrl_, *pictures_, settings.pictureLifetime);
  images_->Mount(*server_, imageQueue_.get());
  transcriptions_ = std::make_unique<TranscriptionEndpoint>();
  transcriptions_->Mount(*server_, transcriptionQueue_.get());
  VisionSettings vision;
  vision.key = settings.visionKey.empty() ? settings.apiKey : settings.visionKey;
  vision.languages = settings.visionLanguages;
  vision.deadline = settings.visionDeadline;
  vision_ = std::make_unique<VisionEndpoint>(vision);
  vision_->Mount(*server_, visionQueue_.get());
  // Last, so that it takes only the POSTs no route above took: their bodies are read within
  // bounds too before the 404 or 405.
  PostWithBody(*server_, ".*",
               [](const httplib::Request&, httplib::Response& response) { response.status = 404; });

  auto exited = std::make_shared<std::atomic<bool>>(false);
  thread_ = std::thread([server = server_.get(), exited] {
    server->listen_after_bind();
    exited->store(true);
  });
  // The server's stop does nothing until it runs, so wait for it here.
  while (!server_->is_running() && !exited->load()) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  if (exited->load()) {
    Stop();
    return Fail(error, "the server did not start");
  }
  {
    std::lock_guard lock(purgeMutex_);
    stopPurging_ = false;
  }
  purger_ = std::thread([this] { PurgeLoop(); });
  return true;
}

void LocalBackend::Log(const std::string& line) const {
  if (log_) {
    log_(line);
  } else {
    std::cerr << "tulvor-backend: " + line + "\n" << std::flush;
  }
}

void LocalBackend::PurgeNow() {
  if (!store_ || !pictures_) return;
  try {
    store_->Purge(kCreationWindowSeconds);
    pictures_->Purge();
  } catch (const std::exception& e) {
    Log(std::string("purging expired sessions and pictures failed: ") + e.what());
  }
}

void LocalBackend::PurgeLoop() {
  std::unique_lock lock(purgeMutex_);
  while (!stopPurging_) {
    lock.unlock();
    PurgeNow();
    lock.lock();
    purgeWake_.wait_for(lock, kPurgeInterval, [this] { return stopPurging_; });
  }
}

void LocalBackend::Stop() {
  {
    std::lock_guard lock(purgeMutex_);
    stopPurging_ = true;
  }
  purgeWake_.notify_all();
  if (purger_.joinable()) purger_.join();
  if (chat_) chat_->Stop();
  // Jobs still waiting end at once; running ones finish, and their request threads answer.
  for (auto* queue : {visionQueue_.get(), transcriptionQueue_.get(), imageQueue_.get()})
    if (queue) queue->Stop();
  if (server_) server_->stop();
  if (thread_.joinable()) thread_.join();
  server_.reset();
  vision_.reset();
  models_.reset();
  chat_.reset();
  images_.reset();
  transcriptions_.reset();
  api_.reset();
  visionQueue_.reset();
  transcriptionQueue_.reset();
  imageQueue_.reset();
  pictures_.reset();
  store_.reset();
  port_ = 0;
}

bool LocalBackend::IsRunning() const { return server_ && server_->is_running(); }

std::string LocalBackend::BaseUrl() const {
  return "http://" + host_ + ":" + std::to_string(port_);
}

}  // namespace server
