/*
 * Asks the gate once per Start, so a transfer let through stays with the inner client even if the
 * network goes off later. A refused one waits in refused_ under an id counted here until Pump or
 * Cancel reports it.
 */
#include "platform/http/GatedHttpClient.h"

#include <algorithm>

namespace platform {

GatedHttpClient::GatedHttpClient(std::shared_ptr<HttpClient> inner, std::function<bool()> online)
    : inner_(std::move(inner)), online_(std::move(online)) {}

TransferId GatedHttpClient::Start(HttpRequest request, DataCallback onData, DoneCallback onDone) {
  if (!online_ || online_())
    return inner_->Start(std::move(request), std::move(onData), std::move(onDone));
  // Reported from the next Pump, like any transfer result.
  TransferId id = nextRefusedId_++;
  refused_.push_back({id, std::move(onDone)});
  return id;
}

void GatedHttpClient::Cancel(TransferId id) {
  for (auto& r : refused_)
    if (r.id == id && r.onDone) {
      auto done = std::move(r.onDone);
      r.onDone = nullptr;
      HttpResponse response;
      response.error = "cancelled";
      done(response);
    }
  inner_->Cancel(id);
}

void GatedHttpClient::Pump() {
  // Taking the list first lets a callback call Start: a new refusal lands in the emptied refused_
  // and waits for the next Pump.
  auto refused = std::move(refused_);
  refused_.clear();
  for (auto& r : refused) {
    if (!r.onDone) continue;
    HttpResponse response;
    response.error = "network is unreachable";
    r.onDone(response);
  }
  inner_->Pump();
}

int GatedHttpClient::Running() const {
  return inner_->Running() +
         static_cast<int>(std::count_if(refused_.begin(), refused_.end(), [](const Refused& r) {
           // A cancelled entry stays until the next Pump with its callback cleared, so it no
           // longer counts.
           return static_cast<bool>(r.onDone);
         }));
}

}  // namespace platform
