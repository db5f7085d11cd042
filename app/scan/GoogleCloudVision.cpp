#include "app/scan/GoogleCloudVision.h"

#include <memory>

#include "app/backend/PlayfabController.h"
#include "app/core/AppServices.h"
#include "app/core/Services.h"
#include "app/settings/Caption.h"
#include "engine/log/DebugLog.h"
#include "platform/fs/AtomicFile.h"
#include "platform/http/HttpClient.h"
#include "platform/image/PictureFit.h"

using engine::NextFrame;
using engine::Until;

namespace {

// What the user sees when a reading failed; the details go to the debug log.
std::string ReadFailed() {
  return Caption("TextReadFailed", "The text could not be read. Please try again.");
}
std::string NotReachable() {
  return Caption("TextRecognitionUnreachable",
                 "Text recognition is not reachable. Please try again.");
}
std::string NotAPicture() {
  return Caption("PictureUnreadable", "That file is not a picture that can be read.");
}
std::string TooLarge() {
  return Caption("PictureTooLargeToRead", "The picture is too large to be read.");
}
std::string TookTooLong() {
  return Caption("TextRecognitionTooSlow", "Text recognition took too long. Please try again.");
}
std::string ServiceFailed() {
  return Caption("TextRecognitionFailed", "Text recognition failed. Please try again.");
}

// The service takes a request of at most 10 MB; the picture travels in Base64 (4 bytes for
// every 3) inside a short JSON frame.
constexpr size_t kMaxRequestBytes = 10'000'000;
constexpr size_t kMaxPictureBytes = (kMaxRequestBytes - 1024) / 4 * 3;

// What the user is told when the service could not read the first image: bytes that are no
// picture are the picture's fault; a deadline and the service's own errors are not, and a
// second try may work.
std::string ImageErrorMessage(int code) {
  switch (code) {
    case 0:  // an error without a code
    case 3:  // INVALID_ARGUMENT: "Bad image data."
      return NotAPicture();
    case 4:  // DEADLINE_EXCEEDED
      return TookTooLong();
    default:
      return ServiceFailed();
  }
}

}  // namespace

void GoogleCloudVision::Awake() {
  engine::Ref<GoogleCloudVision> self(this);
  PlayfabController::Instance()->onBackendStarted.AddListener([self] {
    if (auto* me = self.Get()) me->url = AppServices::Current().visionUrl;
  });
}

// An unreadable file still goes through Read, so that the animation and the message are handled in
// one place.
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
    onReadingFailed.Invoke(ReadFailed());
    co_return;
  }
  platform::HttpClient* http = App().services.http;
  if (!http) {
    co_await NextFrame();
    engine::DebugLog::Log("no HTTP client - text recognition failed.");
    onReadingFailed.Invoke(NotReachable());
    co_return;
  }

  // A picture larger than the service takes (a photo from the gallery) is scaled down and
  // encoded again first, on a worker: decoding a large photo takes a while.
  std::unique_ptr<platform::PictureFitJob> job;
  if (bytes->size() > kMaxPictureBytes) {
    job = std::make_unique<platform::PictureFitJob>(std::move(*bytes), kMaxPictureBytes);
    platform::PictureFitJob* fitting = job.get();
    co_await Until([fitting] { return fitting->Done(); });
    platform::FittedPicture& fitted = job->Result();
    if (fitted.outcome == platform::FittedPicture::Outcome::NotAPicture) {
      engine::DebugLog::Log(fitted.reason + " - text recognition failed.");
      onReadingFailed.Invoke(NotAPicture());
      co_return;
    }
    if (fitted.outcome == platform::FittedPicture::Outcome::TooLarge) {
      engine::DebugLog::Log(
          "the picture does not fit the service's limit even scaled down - text recognition "
          "failed.");
      onReadingFailed.Invoke(TooLarge());
      co_return;
    }
    bytes = std::move(fitted.bytes);
    job.reset();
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
    onReadingFailed.Invoke(response.TransportOk() ? ReadFailed() : NotReachable());
    co_return;
  }
  GoogleCloudVisionResponse reply = GoogleCloudVisionResponse::Parse(response.body);
  if (!reply.responses.empty() && reply.responses[0].failed &&
      !reply.responses[0].fullTextAnnotation) {
    const DetectedText& refused = reply.responses[0];
    // The service's own reason, for whoever reads the log.
    engine::DebugLog::Log("the service could not read the image (code " +
                          std::to_string(refused.errorCode) + ": " +
                          refused.errorMessage.substr(0, 200) + ") - text recognition failed.");
    onReadingFailed.Invoke(ImageErrorMessage(refused.errorCode));
    co_return;
  }
  if (reply.responses.empty() || !reply.responses[0].fullTextAnnotation) {
    onNoText.Invoke();
    co_return;
  }
  onTextRecognised.Invoke(reply.responses[0].fullTextAnnotation->text);
}

// Read removes an id once its reply is in, so what is left here is still under way.
void GoogleCloudVision::OnDestroy() {
  if (auto* http = App().services.http)
    for (uint64_t id : transfers_) http->Cancel(id);
  transfers_.clear();
}
