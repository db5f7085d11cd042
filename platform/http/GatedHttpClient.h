#pragma once

#include <functional>
#include <memory>

#include "platform/http/HttpClient.h"

namespace platform {

// Passes transfers to another client while `online` says the device has a network, and fails
// them at once with "network is unreachable" otherwise, as a device without a connection
// does. Used where the device's connection can be switched off (the console's "network off").
class GatedHttpClient final : public HttpClient {
 public:
  GatedHttpClient(std::shared_ptr<HttpClient> inner, std::function<bool()> online);

  TransferId Start(HttpRequest request, DataCallback onData, DoneCallback onDone) override;
  void Cancel(TransferId id) override;
  void Pump() override;
  int Running() const override;

 private:
  struct Refused {
    TransferId id;
    DoneCallback onDone;
  };
  std::shared_ptr<HttpClient> inner_;
  std::function<bool()> online_;
  std::vector<Refused> refused_;
  TransferId nextRefusedId_ = (1ULL << 62);
};

}  // namespace platform
