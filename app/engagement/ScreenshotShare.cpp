#include "app/engagement/ScreenshotShare.h"

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "app/chat/ChatScreen.h"
#include "app/core/AppServices.h"
#include "app/core/Services.h"
#include "app/core/SoundManager.h"
#include "app/engagement/AnalyticsEvents.h"
#include "app/engagement/FirebaseManager.h"
#include "app/engagement/ShareSheet.h"
#include "app/scan/ImagePixelCoordinates.h"
#include "engine/log/DebugLog.h"
#include "engine/runtime/Screen.h"
#include "platform/fs/AtomicFile.h"
#include "platform/image/ImageCodec.h"

namespace ui {

void ScreenshotShare::OnClickShare() {
  SoundManager::Instance()->PlayClickSound();
  StartRoutine(TakeScreenshotAndShare());
  FirebaseManager::LogEvent(events::kShareClicked);
}

engine::Routine ScreenshotShare::TakeScreenshotAndShare() {
  // Locals first, and waits that capture nothing: g++ 12 mishandles coroutine locals otherwise.
  struct Hidden {
    engine::Ref<engine::SceneObject> object;
    bool wasActive;
  };
  std::vector<Hidden> hidden;
  ChatScreen& chat = Sibling<ChatScreen>();
  for (const auto* button : {&chat.ModelsButton, &chat.UploadButton, &chat.ReadButton})
    if (auto* object = button->Get()) {
      hidden.push_back({*button, object->ActiveSelf()});
      object->SetActive(false);
    }
  co_await engine::EndOfFrame();

  // A square as wide as the screen, its bottom edge a little above the bottom edge of the
  // image that ImagePixelCoordinates tracks. The screen is read as it is drawn now, without the
  // hidden controls. The square stays on the screen when it is lower than wide.
  auto* screen = App().services.screen;
  auto picture = std::make_shared<platform::Texture>();
  std::string path = App().services.cacheFolder + "/" + "shared img.png";
  std::string error;
  bool written = false;
  if (!screen) {
    error = "no screen to read";
  } else {
    const int side = screen->Width();
    const int height = screen->Height();
    // The row of the tracked image's bottom edge, measured now (the window may have been
    // resized), in the runtime's screen pixels and then in those of the screen read here.
    if (auto* tracker = App().FindFirstActive<ImagePixelCoordinates>()) tracker->Measure();
    const int bottomLeftY =
        static_cast<int>(static_cast<int64_t>(ImagePixelCoordinates::bottomLeftY) * height /
                         std::max(1, App().screenHeight));
    int bottom = static_cast<int>(0.02 * height) + bottomLeftY;
    bottom = std::max(0, std::min(bottom, height - side));
    std::string png;
    if (!screen->ReadPixels(0, bottom, side, side, *picture)) {
      error = "the screen could not be read";
    } else if (platform::EncodePng(*picture, platform::PngChannels::Rgb, png, &error)) {
      written = platform::WriteFileAtomically(path, png, &error);
    }
  }
  if (!written) {
    engine::DebugLog::Log("Screenshot not shared: " + error);
    path.clear();
  }

  // The sheet is the scene's; a routine only reads it after its waits.
  auto* sheet = shareSheet.Get();
  if (!sheet) {
    engine::DebugLog::Log("Screenshot not shared: no share sheet");
    co_return;
  }
  sheet->Share(
      {"Tulvor AI!", AppServices::Current().config.storePage, path,
       "Embrace the future of artificial intelligence with \"Tulvor AI\", the most advanced and "
       "free chatbot available on Google Play. Download the app now and start chatting with the "
       "smartest AI based on the power of ChatGPT and GPT-4! \r\n\r\n"},
      [](const ShareResult& result) {
        engine::DebugLog::Log("Share result: " + result.name + ", selected app: " + result.target);
      });
  // The sheet shows the picture itself: the file's name stays the same from share to share.
  if (written)
    if (auto* image = sheet->attachmentImage.Get()) image->texture = picture;

  // Each control as it was before, right after the sheet was asked for.
  for (const Hidden& h : hidden)
    if (auto* object = h.object.Get()) object->SetActive(h.wasActive);
}

}  // namespace ui
