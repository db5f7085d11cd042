#include "server/chat/ChatStandIn.h"

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <stdexcept>

namespace server {

struct ChatStandIn::Impl {
  httplib::Server server;
  std::atomic<bool> ended{false};
};

ChatStandIn::ChatStandIn() : ChatStandIn({"test-model"}) {}

namespace {
std::vector<ModelsEndpoint::Model> Listed(const std::vector<std::string>& ids) {
  std::vector<ModelsEndpoint::Model> models;
  for (const auto& id : ids) models.push_back({id, "tulvor"});
  return models;
}
}  // namespace

ChatStandIn::ChatStandIn(std::vector<std::string> models, bool listsModels)
    : models_(Listed(models), 1700000000),
      listsModels_(listsModels),
      impl_(std::make_unique<Impl>()) {
  httplib::Server& server = impl_->server;
  // One request per connection: an idle kept-alive connection would hold a worker thread,
  // and so the shutdown, for the whole keep-alive timeout.
  server.set_keep_alive_max_count(1);
  server.set_tcp_nodelay(true);
  // Tests and benchmarks read what the client sent.
  endpoint_.RecordCalls();
  endpoint_.Mount(server);
  transcriptions_.Mount(server);
  if (listsModels_) models_.Mount(server);
  // Binding also listens, so connections queue up before the thread runs.
  port_ = server.bind_to_any_port("127.0.0.1");
  if (port_ <= 0) throw std::runtime_error("the chat stand-in could not bind a loopback port");
  thread_ = std::thread([this, &server] {
    server.listen_after_bind();
    impl_->ended = true;
  });
  // stop() is only heard once the accept loop runs.
  while (!server.is_running() && !impl_->ended) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

ChatStandIn::~ChatStandIn() {
  endpoint_.Stop();
  impl_->server.stop();
  if (thread_.joinable()) thread_.join();
}

std::string ChatStandIn::BaseUrl() const { return "http://127.0.0.1:" + std::to_string(port_); }

}  // namespace server
