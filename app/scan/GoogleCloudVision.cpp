#include "app/scan/GoogleCloudVision.h"

#include <memory>

#include "app/backend/PlayfabController.h"
#include "app/core/AppServices.h"
#include "app/core/Services.h"
#include "engine/log/DebugLog.h"
#include "platform/fs/AtomicFile.h"
#include "platform/http/HttpClient.h"

using engine::NextFrame;
using engine::Until;

namespace {

// What the user sees when a reading failed; the details go to the debug log.
constexpr const char* kReadFailed = "The text could not be read. Please try again.";
constexpr const char* kNotReachable = "Text recognition is not reachable. Please try again.";
constexpr const char* kNotAPicture = "That file is not a picture that can be read.";

}  // namespace

void GoogleCloudVision::Awake() {
  engine::Ref<GoogleCloudVision> self(this);
  PlayfabController::Instance()->onBackendStarted.AddListener([self] {
    if (auto* me = self.Get()) me->url = AppServices::Current().visionUrl;
  });
}

engine::Routine GoogleCloudVision::StartReading(std::string imagePath) {
  std::string bytes;
  if (!platform::ReadWholeFile(imagePath, bytes))
    return Read(std::nullopt, "cannot read the picture file");
  return Read(std::move(bytes), {});
}

engine::Routine GoogleCloudVision::StartReading(ImageBytes imageBytes) {
  return Read(std::string(imageBytes.begin(), imageBytes.end()), {});
}

engine::Routine GoogleCloudVision::Read(std::optional<std::string> bytes, std::string failure) {
  onReadingStarted.Invoke();
  if (!bytes) {
    co_await NextFrame();
    engine::DebugLog::Log(failure + " - text recognition failed.");
    onReadingFailed.Invoke(kReadFailed);
    co_return;
  }
  platform::HttpClient* http = App().services.http;
  if (!http) {
    co_await NextFrame();
    engine::DebugLog::Log("no HTTP client - text recognition failed.");
    onReadingFailed.Invoke(kNotReachable);
    co_return;
  }

  struct Result {
    bool done = false;
    platform::HttpResponse response;
  };
  auto result = std::make_shared<Result>();
  platform::HttpRequest request;
  request.method = "POST";
  request.url = url;
  request.headers = {{"Content-Type", "application/json"}};
  request.body = RequestBody(*bytes);
  bytes.reset();
  // The service can take its time over a large page, so the app sets no limit on the reply
  // beyond the transport's own for a silent connection.
  const uint64_t id =
      http->Start(std::move(request), nullptr, [result](const platform::HttpResponse& response) {
        result->response = response;
        result->done = true;
      });
  transfers_.push_back(id);
  // The wait holds a plain pointer: the routine's own `result` keeps the state alive, and
  // g++ 12 may destroy an awaited temporary twice when the routine is torn down while waiting.
  Result* state = result.get();
  co_await Until([state] { return state->done; });
  std::erase(transfers_, id);

  const platform::HttpResponse& response = result->response;
  if (!response.TransportOk() || response.status >= 400) {
    // The transport's own description; the address, which carries the key, is left out.
    std::string reason =
        response.TransportOk() ? "HTTP " + std::to_string(response.status) : response.error;
    engine::DebugLog::Log(reason + " - text recognition failed.");
    onReadingFailed.Invoke(response.TransportOk() ? kReadFailed : kNotReachable);
    co_return;
  }
  GoogleCloudVisionResponse reply = GoogleCloudVisionResponse::Parse(response.body);
  if (!reply.responses.empty() && reply.responses[0].failed &&
      !reply.responses[0].fullTextAnnotation) {
    engine::DebugLog::Log("the image was refused - text recognition failed.");
    onReadingFailed.Invoke(kNotAPicture);
    co_return;
  }
  if (reply.responses.empty() || !reply.responses[0].fullTextAnnotation) {
    onNoText.Invoke();
    co_return;
  }
  onTextRecognised.Invoke(reply.responses[0].fullTextAnnotation->text);
}

void GoogleCloudVision::OnDestroy() {
  if (auto* http = App().services.http)
    for (uint64_t id : transfers_) http->Cancel(id);
  transfers_.clear();
}
