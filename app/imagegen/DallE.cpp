/*
 * Runs one picture request from the text in the input field to the image panel, as a routine that
 * waits without blocking. It asks the client for a 256x256 picture, downloads the first address in
 * the reply, cuts the result to a square and hands it to the panel as a texture. Both waits watch
 * one shared Transfer that the callbacks fill, so its done flag has to be cleared between them.
 * Each failure ends in a log entry, and the closing steps that bring back the buttons run on every
 * path. Meanwhile Update keeps the request button in step with the chat answer.
 */
#include "app/imagegen/DallE.h"

#include <memory>
#include <optional>

#include "app/chat/StreamResponse.h"
#include "app/chat/UIManager.h"
#include "app/core/Services.h"
#include "engine/log/DebugLog.h"
#include "engine/widgets/Button.h"
#include "engine/widgets/Image.h"
#include "platform/http/HttpClient.h"
#include "platform/image/ImageCodec.h"
#include "platform/openai/OpenAIClient.h"

namespace {

// What the service call and the download leave for the routine. Shared with their callbacks,
// which may outlive the routine.
struct Transfer {
  // Used by both phases in turn: set by the reply first, then by the end of the download.
  bool done = false;
  // Stays empty when there is no client or it was replaced before it answered, which counts as no
  // picture.
  std::optional<platform::ImageGenerationResult> result;
  platform::HttpResponse download;
  std::string bytes;
  bool tooLong = false;
};

}  // namespace

// Leaves out untouched on failure, because decoding goes into a local texture first. error may be
// null as far as the size check goes.
bool DallE::MakePicture(const std::string& bytes, platform::Texture& out, std::string* error) {
  platform::DecodeLimits limits;
  limits.maxEncodedBytes = kMaxDownloadBytes;
  limits.maxSide = kMaxPictureSide;
  limits.maxPixels = static_cast<int64_t>(kMaxPictureSide) * kMaxPictureSide;
  platform::Texture decoded(2, 2);
  if (!platform::DecodeImage(bytes, decoded, error, limits)) return false;
  if (decoded.Width() < kPictureSide || decoded.Height() < kPictureSide) {
    if (error)
      *error = "the picture is " + std::to_string(decoded.Width()) + " x " +
               std::to_string(decoded.Height()) + ", smaller than " + std::to_string(kPictureSide) +
               " x " + std::to_string(kPictureSide);
    return false;
  }
  // Texture coordinates start at the bottom left; the pixels are stored from the top row.
  std::vector<uint8_t> square(static_cast<size_t>(kPictureSide) * kPictureSide * 4);
  // First stored row of the lower left square. A picture 1024 high gives 768, so rows 768 to 1023
  // are copied, each cut to its first 256 pixels; one exactly 256 high gives 0.
  const int top = decoded.Height() - kPictureSide;
  for (int row = 0; row < kPictureSide; ++row) {
    // Source rows are stepped by the texture's own stride, while the square is packed at 256 * 4 =
    // 1024 bytes a row.
    const uint8_t* from = decoded.Pixels() + static_cast<size_t>(top + row) * decoded.Stride();
    std::copy(from, from + kPictureSide * 4,
              square.begin() + static_cast<size_t>(row) * kPictureSide * 4);
  }
  out.Assign(kPictureSide, kPictureSide, std::move(square));
  return true;
}

// Polls the state on each call, so the button becomes usable again without the chat code having to
// notify anyone.
void DallE::Update() {
  auto* ui = UIManager::Instance();
  if (auto* object = ui->imageRequestButton.Get())
    if (auto* button = object->GetComponent<engine::Button>())
      button->interactable = !StreamResponse::Instance()->RequestRunning();
}

engine::Routine DallE::SendImageRequest() {
  // Every local is declared before the first wait and the waits capture by reference: g++ 12
  // mishandles coroutine locals otherwise.
  auto transfer = std::make_shared<Transfer>();
  platform::OpenAIClient* client = StreamResponse::Instance()->openai.get();
  platform::HttpClient* http = App().services.http;
  auto downloadId = std::make_shared<platform::TransferId>(0);
  auto* ui = UIManager::Instance();
  platform::ImageGenerationRequest request;
  platform::HttpRequest get;
  std::string url;
  std::string reason;
  platform::Texture picture;
  bool created = false;

  request.Prompt = ui->inputText ? ui->inputText->Text() : std::string();
  request.Size = "256x256";
  if (client) {
    client->CreateImage(std::move(request), [transfer](const platform::ImageGenerationResult& r) {
      transfer->result = r;
      transfer->done = true;
    });
    // A client replaced meanwhile (the configuration came again) drops the request unanswered.
    co_await engine::Until([&transfer, &client] {
      // The old pointer is only compared here, never followed, so it does not matter that its
      // client may be gone.
      return transfer->done || StreamResponse::Instance()->openai.get() != client;
    });
  }

  ui = UIManager::Instance();
  created = transfer->result && transfer->result->Data && !transfer->result->Data->empty();
  if (created) {
    url = transfer->result->Data->front().Url.value_or("");
    // Still true from the first phase; without this reset the download wait would end at once.
    transfer->done = false;
    if (url.empty() || !http) {
      reason = url.empty() ? "the reply has no picture address" : "no HTTP client";
    } else {
      get.url = url;
      get.headers.emplace_back("Access-Control-Allow-Origin", "*");
      *downloadId = http->Start(
          std::move(get),
          [transfer, http, downloadId](int status, std::string_view bytes) {
            // Kept from the data callback because the final response may carry status 0; the
            // completion callback then falls back to this one.
            transfer->download.status = status;
            if (transfer->tooLong) return;
            // Checked before appending, so the buffer never passes 16777216 bytes; a picture of
            // exactly that size is accepted.
            if (transfer->bytes.size() + bytes.size() > kMaxDownloadBytes) {
              transfer->tooLong = true;
              // The id is shared because Start returns it only after this callback has been built.
              http->Cancel(*downloadId);
              return;
            }
            transfer->bytes.append(bytes);
          },
          [transfer](const platform::HttpResponse& response) {
            int status = response.status ? response.status : transfer->download.status;
            transfer->download = response;
            transfer->download.status = status;
            transfer->done = true;
          });
      co_await engine::Until([&transfer] { return transfer->done; });
      ui = UIManager::Instance();
      // Tested first, so that a cancelled download is reported by its size and not by the error
      // the cancel may leave.
      if (transfer->tooLong)
        reason = "the picture is larger than " + std::to_string(kMaxDownloadBytes / (1024 * 1024)) +
                 " MB";
      else if (!transfer->download.TransportOk())
        reason = transfer->download.error;
      else if (transfer->download.status >= 400)
        reason = "HTTP " + std::to_string(transfer->download.status);
      else
        MakePicture(transfer->bytes, picture, &reason);
    }
    // An empty reason is the only sign of success: MakePicture's return value is not used, so its
    // failures have to fill in the text.
    if (reason.empty()) {
      if (auto* image = ui->responseImage.Get())
        image->texture = std::make_shared<platform::Texture>(std::move(picture));
    } else {
      engine::DebugLog::Log("The generated picture could not be shown: " + reason);
    }
  } else {
    if (transfer->result && !transfer->result->error.empty())
      engine::DebugLog::Log("Image request failed: " + transfer->result->error);
    engine::DebugLog::Warning(kNoImageWarning);
  }

  if (auto* button = ui->imageRequestButton.Get()) button->SetActive(true);
  // Not while a chat answer streams: the send button stays off until that answer is complete.
  if (auto* send = ui->sendMessageButton.Get())
    send->interactable = !StreamResponse::Instance()->RequestRunning();
  auto* image = ui->responseImage.Get();
  bool hasPicture = image && image->texture && !image->texture->Empty();
  if (auto* loading = ui->imageLoadingLabel.Get()) {
    if (!hasPicture) {
      if (auto* label = loading->GetComponent<engine::Label>()) label->SetText(kSafetyText);
    } else {
      loading->SetActive(false);
    }
  }
}
