#include "server/backend/LocalBackend.h"

#include <httplib.h>
#include <sys/socket.h>

#include <atomic>
#include <cctype>
#include <charconv>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <system_error>
#include <vector>

#include "server/backend/AccountStore.h"
#include "server/backend/ClientApi.h"
#include "server/backend/OfflineResponder.h"
#include "server/chat/ChatEndpoint.h"
#include "server/images/ImageEndpoint.h"
#include "server/speech/TranscriptionEndpoint.h"
#include "server/vision/VisionEndpoint.h"

namespace server {
namespace {

constexpr const char* kHost = "127.0.0.1";
constexpr const char* kDatabaseName = "backend.sqlite";

// What a request body may be, by path: its largest size and the content types it may have.
// Every request with a body must declare its length.
struct BodyRule {
  const char* pathPrefix;
  size_t maxBytes;
  std::vector<const char*> contentTypes;
};

const std::vector<BodyRule>& BodyRules() {
  static const std::vector<BodyRule> rules = {
      {"/Client/", 64 * 1024, {"application/json"}},
      // A conversation is sent whole with every question.
      {"/v1/chat/completions", 8 * 1024 * 1024, {"application/json"}},
      {"/v1/images/generations", 64 * 1024, {"application/json"}},
      // The service's own limit for an audio file, sent as a form.
      {"/v1/audio/transcriptions", 25 * 1024 * 1024, {"multipart/form-data"}},
      // Text detection carries its pictures in Base64.
      {"/v1/images:annotate", 20 * 1024 * 1024, {"application/json"}},
  };
  return rules;
}
// Anything else takes a small JSON body at most.
const BodyRule kOtherPaths{"", 64 * 1024, {"application/json"}};
// The largest of the rules: httplib refuses anything longer before reading it.
constexpr size_t kMaxRequestBytes = 25 * 1024 * 1024;

const BodyRule& RuleFor(const std::string& path) {
  for (const BodyRule& rule : BodyRules())
    if (path.rfind(rule.pathPrefix, 0) == 0) return rule;
  return kOtherPaths;
}

std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// A refusal before routing, worded as the path's own service would: the backend title's
// envelope under /Client/, an OpenAI error object elsewhere.
void RefuseEarly(const httplib::Request& request, httplib::Response& response, int status,
                 const char* statusText, const char* error, const std::string& message) {
  response.status = status;
  // Only fixed texts go into the body; nothing of the request is echoed back.
  if (request.path.rfind("/Client/", 0) == 0) {
    response.set_content(std::string(R"({"code":)") + std::to_string(status) + R"(,"status":")" +
                             statusText + R"(","error":")" + error + R"(","errorCode":1000,)" +
                             R"("errorMessage":")" + message + R"("})",
                         "application/json");
  } else {
    response.set_content(
        R"({"error":{"message":")" + message + R"(","type":"invalid_request_error"}})",
        "application/json");
  }
}

// Requests that no client of ours would send: another host name (a web page's DNS rebinding),
// any Origin (a web page), a body that is not of its path's type, or too long.
httplib::Server::HandlerResponse Screen(const httplib::Request& request,
                                        httplib::Response& response, int port) {
  using Handled = httplib::Server::HandlerResponse;
  const std::string host = Lower(request.get_header_value("Host"));
  const std::string portSuffix = ":" + std::to_string(port);
  if (host != kHost + portSuffix && host != "localhost" + portSuffix) {
    RefuseEarly(request, response, 403, "Forbidden", "Forbidden", "Unknown host.");
    return Handled::Handled;
  }
  if (request.has_header("Origin")) {
    RefuseEarly(request, response, 403, "Forbidden", "Forbidden",
                "Requests from web pages are not served.");
    return Handled::Handled;
  }
  const bool hasBody = request.has_header("Content-Length") ||
                       request.has_header("Transfer-Encoding") || request.method == "POST";
  if (!hasBody) return Handled::Unhandled;
  const BodyRule& rule = RuleFor(request.path);
  const std::string type = Lower(request.get_header_value("Content-Type"));
  const std::string mediaType = Lower(type.substr(0, type.find(';')));
  bool typeOk = false;
  for (const char* allowed : rule.contentTypes) typeOk = typeOk || mediaType == allowed;
  if (!typeOk) {
    RefuseEarly(request, response, 415, "UnsupportedMediaType", "UnsupportedMediaType",
                "The request body must be " + std::string(rule.contentTypes.front()) + ".");
    return Handled::Handled;
  }
  if (!request.has_header("Content-Length")) {
    RefuseEarly(request, response, 411, "LengthRequired", "LengthRequired",
                "The request must declare its length.");
    return Handled::Handled;
  }
  const std::string length = request.get_header_value("Content-Length");
  size_t declared = 0;
  const auto [end, ec] = std::from_chars(length.data(), length.data() + length.size(), declared);
  if (ec != std::errc() || end != length.data() + length.size() || declared > rule.maxBytes) {
    RefuseEarly(request, response, 413, "RequestEntityTooLarge", "RequestEntityTooLarge",
                "The request body is longer than " + std::to_string(rule.maxBytes) + " bytes.");
    return Handled::Handled;
  }
  return Handled::Unhandled;
}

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
  for (const auto& [key, value] : settings.extraTitleData) data[key] = value;
  return data;
}

bool LocalBackend::Start(const BackendSettings& settings, std::string* error) {
  Stop();

  std::string databasePath;
  if (!settings.dataDir.empty()) {
    std::error_code ec;
    std::filesystem::create_directories(settings.dataDir, ec);
    if (ec) return Fail(error, "cannot create " + settings.dataDir + ": " + ec.message());
    databasePath = (std::filesystem::path(settings.dataDir) / kDatabaseName).string();
  }
  auto store = std::make_unique<AccountStore>();
  std::string reason;
  notice_.clear();
  if (!store->Open(databasePath, &reason)) {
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
    std::string again;
    if (!store->Open(databasePath, &again)) {
      return Fail(error, "cannot open the accounts database: " + again);
    }
    notice_ = "The accounts database " + databasePath + " could not be opened (" + reason +
              "); it was moved to " + aside + " and a fresh one was started.";
  }

  auto server = std::make_unique<httplib::Server>();
  // Idle keep-alive connections hold a worker; a short timeout keeps Stop quick.
  server->set_keep_alive_timeout(1);
  server->set_payload_max_length(kMaxRequestBytes);
  // The library's default, SO_REUSEPORT, would let a second backend share a port in use and
  // take half of its connections; SO_REUSEADDR alone refuses that and still allows a quick
  // restart on the same port.
  server->set_socket_options([](int sock) {
    int yes = 1;
    ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  });
  const int port = settings.port == 0
                       ? server->bind_to_any_port(kHost)
                       : (server->bind_to_port(kHost, settings.port) ? settings.port : -1);
  if (port <= 0) {
    return Fail(error,
                "cannot listen on " + std::string(kHost) + ":" + std::to_string(settings.port));
  }

  port_ = port;
  titleData_ = BuildTitleData(settings, BaseUrl());
  modelBaseUrl_ = titleData_["llmBaseUrl"];

  store_ = std::move(store);
  titleId_ = settings.titleId;
  api_ = std::make_unique<ClientApi>(*store_, titleData_, settings.titleId);
  chat_ = std::make_unique<ChatEndpoint>();
  chat_->SetResponder(OfflineResponder(settings.offlineDelay));
  if (settings.recordChatCalls) chat_->RecordCalls();
  server->set_pre_routing_handler(
      [port](const httplib::Request& request, httplib::Response& response) {
        return Screen(request, response, port);
      });
  server_ = std::move(server);
  api_->Mount(*server_);
  chat_->Mount(*server_);
  images_ = std::make_unique<ImageEndpoint>(BaseUrl());
  images_->Mount(*server_);
  transcriptions_ = std::make_unique<TranscriptionEndpoint>();
  transcriptions_->Mount(*server_);
  VisionSettings vision;
  vision.key = settings.visionKey;
  vision.languages = settings.visionLanguages;
  vision.deadline = settings.visionDeadline;
  vision_ = std::make_unique<VisionEndpoint>(vision);
  vision_->Mount(*server_);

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
  return true;
}

void LocalBackend::Stop() {
  if (chat_) chat_->Stop();
  if (server_) server_->stop();
  if (thread_.joinable()) thread_.join();
  server_.reset();
  vision_.reset();
  chat_.reset();
  images_.reset();
  transcriptions_.reset();
  api_.reset();
  store_.reset();
  port_ = 0;
}

bool LocalBackend::IsRunning() const { return server_ && server_->is_running(); }

std::string LocalBackend::BaseUrl() const {
  return "http://" + std::string(kHost) + ":" + std::to_string(port_);
}

}  // namespace server
