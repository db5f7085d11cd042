/*
 * Reads the text in a picture through the Google Cloud Vision service and puts it into the chat
 * input. Both StartReading forms lead into Read, a routine that switches on the wait animation,
 * posts the picture, waits for the reply and has Parse take it apart. Failures end in
 * EndWithoutText, which closes the overlay at once with a message. On success the text is set
 * first, and CloseScanPanel and AnimateScannedText run on as routines of their own. The ids in
 * transfers_ let OnDestroy cancel requests still under way.
 */
#include "app/scan/GoogleCloudVision.h"

#include <rapidjson/document.h>

#include <memory>

#include "app/chat/UIManager.h"
#include "app/core/Services.h"
#include "engine/log/DebugLog.h"
#include "engine/text/Utf.h"
#include "platform/encoding/Base64.h"
#include "platform/fs/AtomicFile.h"
#include "platform/http/HttpClient.h"

using engine::NextFrame;
using engine::Seconds;
using engine::Until;

namespace {

// The request is one fixed JSON text cut in two where the encoded picture goes. It asks for a
// single picture, which is why Read looks at the first response only.
constexpr std::string_view kHead =
    "\r\n        {\r\n            \"requests\": [\r\n            {\r\n                \"image\": "
    "{\r\n"
    "                    \"content\": \"";
constexpr std::string_view kTail =
    "\"\r\n                },\r\n                \"features\": [\r\n                {\r\n"
    "                    \"type\": \"TEXT_DETECTION\"\r\n                }\r\n                ]\r\n"
    "            }\r\n            ]\r\n        }";

// What the user sees when a reading failed; the details go to the debug log.
constexpr const char* kReadFailed = "The text could not be read. Please try again.";
constexpr const char* kNotReachable = "Text recognition is not reachable. Please try again.";
constexpr const char* kNotAPicture = "That file is not a picture that can be read.";

}  // namespace

// Malformed JSON or a missing "responses" array gives an empty reply, not an error. An entry of
// the wrong type still takes its slot, without text, so the positions match the service's array.
GoogleCloudVisionResponse GoogleCloudVisionResponse::Parse(std::string_view json) {
  GoogleCloudVisionResponse reply;
  rapidjson::Document document;
  // The iterative parser does not recurse, so deeply nested input cannot exhaust the call stack.
  document.Parse<rapidjson::kParseIterativeFlag>(json.data(), json.size());
  if (document.HasParseError() || !document.IsObject()) return reply;
  auto responses = document.FindMember("responses");
  if (responses == document.MemberEnd() || !responses->value.IsArray()) return reply;
  for (const auto& entry : responses->value.GetArray()) {
    DetectedText detected;
    if (entry.IsObject()) {
      auto annotation = entry.FindMember("fullTextAnnotation");
      if (annotation != entry.MemberEnd() && annotation->value.IsObject()) {
        TextAnnotation text;
        auto value = annotation->value.FindMember("text");
        // The length is passed along because a JSON string may contain a NUL character, where a
        // plain C string would end.
        if (value != annotation->value.MemberEnd() && value->value.IsString())
          text.text.assign(value->value.GetString(), value->value.GetStringLength());
        // An annotation without "text" reads as an empty text, as the service's own
        // client libraries give it.
        detected.fullTextAnnotation = std::move(text);
      }
      auto error = entry.FindMember("error");
      detected.failed = error != entry.MemberEnd() && error->value.IsObject();
    }
    reply.responses.push_back(std::move(detected));
  }
  return reply;
}

std::string GoogleCloudVision::RequestBody(std::string_view imageBytes) {
  std::string body;
  std::string encoded = platform::EncodeBase64(imageBytes);
  // Base64 characters need no escaping inside a JSON string, so the three pieces can simply be
  // joined.
  body.reserve(kHead.size() + encoded.size() + kTail.size());
  body.append(kHead).append(encoded).append(kTail);
  return body;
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

// The parameters are taken by value because they live in the routine's frame; references could
// dangle once the caller has returned.
engine::Routine GoogleCloudVision::Read(std::optional<std::string> bytes, std::string failure) {
  auto* ui = UIManager::Instance();
  if (auto* animator = ui->ScanWaitAnimator.Get()) animator->SetBool("isScaning", true);
  if (!bytes) {
    co_await NextFrame();
    engine::DebugLog::Log(failure + " - text recognition failed.");
    EndWithoutText(kReadFailed);
    co_return;
  }
  platform::HttpClient* http = App().services.http;
  if (!http) {
    co_await NextFrame();
    engine::DebugLog::Log("no HTTP client - text recognition failed.");
    EndWithoutText(kNotReachable);
    co_return;
  }

  struct Result {
    bool done = false;
    platform::HttpResponse response;
  };
  // Shared with the callback, so a reply that comes after the routine was torn down still writes
  // into live memory.
  auto result = std::make_shared<Result>();
  platform::HttpRequest request;
  request.method = "POST";
  request.url = url;
  request.headers = {{"Content-Type", "application/json"}};
  request.body = RequestBody(*bytes);
  // The frame lasts as long as the transfer, so the raw picture is released here. The request
  // carries its own encoded copy, about a third larger.
  bytes.reset();
  // The service can take its time over a large page, so the app sets no limit on the reply
  // beyond the transport's own for a silent connection.
  const uint64_t id =
      http->Start(std::move(request), nullptr, [result](const platform::HttpResponse& response) {
        // The response is stored before done is set, since done is what ends the wait.
        result->response = response;
        result->done = true;
      });
  transfers_.push_back(id);
  // The wait holds a plain pointer: the routine's own `result` keeps the state alive, and
  // g++ 12 may destroy an awaited temporary twice when the routine is torn down while waiting.
  Result* state = result.get();
  co_await Until([state] { return state->done; });
  std::erase(transfers_, id);

  // Fetched again because the pointer taken before the wait may be out of date.
  ui = UIManager::Instance();
  const platform::HttpResponse& response = result->response;
  // A 503 reply logs "HTTP 503" and shows kReadFailed; a connection that fails logs the
  // transport's error and shows kNotReachable.
  if (!response.TransportOk() || response.status >= 400) {
    // The transport's own description; the address, which carries the key, is left out.
    std::string reason =
        response.TransportOk() ? "HTTP " + std::to_string(response.status) : response.error;
    engine::DebugLog::Log(reason + " - text recognition failed.");
    EndWithoutText(response.TransportOk() ? kReadFailed : kNotReachable);
    co_return;
  }
  GoogleCloudVisionResponse reply = GoogleCloudVisionResponse::Parse(response.body);
  // Tested before the case without text, which would match too and report a refused picture as one
  // with no text. If an error comes together with text, the text is used.
  if (!reply.responses.empty() && reply.responses[0].failed &&
      !reply.responses[0].fullTextAnnotation) {
    engine::DebugLog::Log("the image was refused - text recognition failed.");
    EndWithoutText(kNotAPicture);
    co_return;
  }
  if (reply.responses.empty() || !reply.responses[0].fullTextAnnotation) {
    auto* field = ui->inputText.Get();
    // The notice goes into the field only when it is empty; otherwise the user's own text stays
    // and the notice is shown as a message.
    if (field && field->Text().empty()) {
      field->SetText(kNoText);
      EndWithoutText({});
    } else {
      EndWithoutText(kNoText);
    }
    co_return;
  }
  if (auto* animator = ui->ScanWaitAnimator.Get()) animator->SetBool("isScaning", false);
  if (auto* field = ui->inputText.Get()) {
    field->SetText(reply.responses[0].fullTextAnnotation->text);
    // Counted in UTF-16 units: a text of exactly 90 does not move, one of 91 does.
    if (engine::Utf16Length(field->Text()) > 90) StartRoutine(AnimateScannedText());
  }
  if (auto* overlay = ui->ScanWaitPanel.Get(); overlay && overlay->ActiveSelf())
    StartRoutine(CloseScanPanel());
}

void GoogleCloudVision::EndWithoutText(const std::string& message) {
  auto* ui = UIManager::Instance();
  if (auto* animator = ui->ScanWaitAnimator.Get()) animator->SetBool("isScaning", false);
  if (auto* overlay = ui->ScanWaitPanel.Get()) overlay->SetActive(false);
  ui->ShowScanMessage(message);
}

engine::Routine GoogleCloudVision::CloseScanPanel() {
  co_await Seconds(1);
  // The limit starts after the first second. The wait ends when the animation has played through,
  // when the animator is gone or when the limit is reached, so the overlay cannot stay open for
  // good.
  const double limit = App().Time() + kOverlayWaitLimit;
  co_await Until([limit] {
    auto* animator = UIManager::Instance()->ScanWaitAnimator.Get();
    return !animator || animator->NormalizedTime() >= 1.0f || App().Time() >= limit;
  });
  auto* ui = UIManager::Instance();
  if (auto* overlay = ui->ScanWaitPanel.Get()) overlay->SetActive(false);
  // The user may have left the screen meanwhile; leaving it twice would sound twice.
  if (auto* panel = ui->ScanPanel.Get(); panel && panel->ActiveSelf()) ui->OnClickBacktoChatScene();
}

// Moves the input text up by 77 times 3, or 231 units, and then back by the same amount. It steps
// once a frame, so at 60 frames a second each direction takes about 1.3 seconds.
engine::Routine GoogleCloudVision::AnimateScannedText() {
  for (int i = 0; i < 77; ++i) {
    if (auto* rt = UIManager::Instance()->inputTextRT.Get()) rt->transform.anchoredPosition.y += 3;
    co_await NextFrame();
  }
  for (int i = 0; i < 77; ++i) {
    if (auto* rt = UIManager::Instance()->inputTextRT.Get()) rt->transform.anchoredPosition.y -= 3;
    co_await NextFrame();
  }
}

// Read removes an id once its reply is in, so what is left here is still under way.
void GoogleCloudVision::OnDestroy() {
  if (auto* http = App().services.http)
    for (uint64_t id : transfers_) http->Cancel(id);
  transfers_.clear();
}
