#pragma once

#include <httplib.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "server/backend/LocalBackend.h"

namespace fuzz {

// One local backend for the whole run (accounts in memory) and a kept-alive client to it,
// stopped when the run exits.
struct BackendPeer {
  static BackendPeer& Get() {
    static BackendPeer* peer = [] {
      auto* made = new BackendPeer();
      std::atexit([] { Get().backend.Stop(); });
      return made;
    }();
    return *peer;
  }

  static constexpr const char* kTitleId = "F00D";

  BackendPeer() {
    server::BackendSettings settings;
    settings.titleId = kTitleId;
    settings.offlineDelay = std::chrono::milliseconds(0);
    std::string error;
    if (!backend.Start(settings, &error)) {
      std::fprintf(stderr, "fuzz: the backend did not start: %s\n", error.c_str());
      std::abort();
    }
    client = std::make_unique<httplib::Client>("127.0.0.1", backend.Port());
    client->set_keep_alive(true);
    client->set_tcp_nodelay(true);
    client->set_read_timeout(10, 0);
  }

  server::LocalBackend backend;
  std::unique_ptr<httplib::Client> client;
};

}  // namespace fuzz
