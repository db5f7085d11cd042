#include "server/backend/LocalBackend.h"

#include <httplib.h>
#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <system_error>

#include "server/backend/AccountStore.h"
#include "server/backend/ClientApi.h"
#include "server/backend/OfflineResponder.h"
#include "server/chat/ChatEndpoint.h"
#include "server/images/ImageEndpoint.h"
#include "server/speech/TranscriptionEndpoint.h"

namespace server {
namespace {

constexpr const char* kHost = "127.0.0.1";
constexpr const char* kDatabaseName = "backend.sqlite";
constexpr size_t kMaxRequestBytes = 16 * 1024 * 1024;
constexpr size_t kKeptChatCalls = 64;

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
  if (!store->Open(databasePath, &reason)) {
    return Fail(error, "cannot open the accounts database: " + reason);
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
  api_ = std::make_unique<ClientApi>(*store_, titleData_);
  chat_ = std::make_unique<ChatEndpoint>();
  // The endpoint records every call; a long-lived backend keeps only the recent ones.
  chat_->SetResponder([chat = chat_.get(),
                       responder = OfflineResponder(settings.offlineDelay)](const ChatCall& call) {
    if (chat->CallCount() > kKeptChatCalls) chat->ClearCalls();
    return responder(call);
  });
  server_ = std::move(server);
  api_->Mount(*server_);
  chat_->Mount(*server_);
  images_ = std::make_unique<ImageEndpoint>(BaseUrl());
  images_->Mount(*server_);
  transcriptions_ = std::make_unique<TranscriptionEndpoint>();
  transcriptions_->Mount(*server_);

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
