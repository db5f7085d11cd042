#pragma once

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "server/chat/ChatEndpoint.h"
#include "server/models/ModelsEndpoint.h"
#include "server/speech/TranscriptionEndpoint.h"

namespace server {

// A language-model service on 127.0.0.1 for tests and benchmarks: an httplib server on a
// free port, serving a ChatEndpoint, its model list ("GET /v1/models", unless told to serve
// none, as some servers do) and offline transcription from its own thread. It accepts
// connections as soon as the constructor returns, and its destructor stops it promptly, even with a
// stream stalled.
class ChatStandIn {
 public:
  ChatStandIn();
  // The models it lists; `listsModels` false answers /v1/models with 404 as a server without
  // the endpoint does.
  explicit ChatStandIn(std::vector<std::string> models, bool listsModels = true);
  ~ChatStandIn();
  ChatStandIn(const ChatStandIn&) = delete;
  ChatStandIn& operator=(const ChatStandIn&) = delete;

  int Port() const { return port_; }
  // "http://127.0.0.1:<port>", the base address for an OpenAI client.
  std::string BaseUrl() const;
  ChatEndpoint& Endpoint() { return endpoint_; }
  // The offline transcription endpoint, served beside chat as the service does.
  TranscriptionEndpoint& Transcriptions() { return transcriptions_; }

 private:
  struct Impl;

  ChatEndpoint endpoint_;
  ModelsEndpoint models_;
  bool listsModels_ = true;
  TranscriptionEndpoint transcriptions_;
  std::unique_ptr<Impl> impl_;
  int port_ = 0;
  std::thread thread_;
};

}  // namespace server
