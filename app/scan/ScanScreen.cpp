/*
 * Runs the scan screen, which turns a picture into text in the chat input field. The picture comes
 * from the camera stream, the gallery picker or a dropped file and goes to GoogleCloudVision,
 * whose events lead back to the handlers added in ListenToTextDetection. StartScanScreen therefore
 * has to run before the first reading. webcamTexture owns the current stream, and
 * isUsingFrontCamera decides where a camera switch goes and whether leaving turns the preview
 * back. Waits, such as those before a message is hidden or the panel closes, run as routines.
 */
#include "app/scan/ScanScreen.h"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>

#include "app/chat/ChatScreen.h"
#include "app/core/AppServices.h"
#include "app/core/FilePicker.h"
#include "app/core/LocalText.h"
#include "app/core/PrefKeys.h"
#include "app/core/Services.h"
#include "app/core/SoundManager.h"
#include "app/docs/AttachmentChip.h"
#include "app/engagement/FirebaseManager.h"
#include "app/scan/GoogleCloudVision.h"
#include "app/settings/Caption.h"
#include "engine/log/DebugLog.h"
#include "engine/text/Utf.h"
#include "platform/image/ImageCodec.h"

using engine::EndOfFrame;
using engine::NextFrame;
using engine::Seconds;
using engine::Until;

namespace {

constexpr double kScanMessageSeconds = 4;

// Without a camera service the list is empty, so callers handle it like a device that has no
// camera.
std::vector<platform::CameraDevice> ListDevices() {
  platform::Camera* camera = AppServices::Current().camera;
  return camera ? camera->Devices() : std::vector<platform::CameraDevice>{};
}

}  // namespace

namespace ui {

// Adds listeners without removing earlier ones, so a second call would handle each result twice.
void ScanScreen::StartScanScreen() { ListenToTextDetection(); }

void ScanScreen::DestroyScanScreen() {
  if (webcamTexture) webcamTexture->Stop();
  webcamTexture.reset();
}

// Picks the size closest to square among those at least as tall as wide with both sides from 720
// to 1920. Of 1080x1920 (ratio 1.78), 960x1280 (1.33) and 1280x720 (0.56) it takes 960x1280. On
// equal ratios the earlier entry stays, and 0 by 0 comes back when nothing fits.
platform::CameraResolution ScanScreen::ChooseCaptureSize(
    const std::vector<platform::CameraResolution>& resolutions) {
  // Above any ratio that can pass the limits below (1920 / 720 is about 2.67), so the first size
  // that fits is accepted.
  float bestRatio = 15.0f;
  platform::CameraResolution chosen{0, 0};
  for (const auto& r : resolutions) {
    const float ratio = static_cast<float>(r.height) / static_cast<float>(r.width);
    if (ratio >= 1.0f && ratio < bestRatio && r.width >= 720 && r.width <= 1920 &&
        r.height >= 720 && r.height <= 1920) {
      chosen = r;
      bestRatio = ratio;
    }
  }
  return chosen;
}

platform::Texture ScanScreen::CaptureWebcamTexture(const platform::CameraStream& stream) {
  // The frame as the stream delivered it: no turn, mirror or scaling.
  return platform::Texture(*stream.Texture());
}

// Returns true once the new stream has started and replaced webcamTexture. If Open fails, the old
// stream and the preview are left alone. If Play fails, the old stream has already been stopped,
// so it is dropped along with the preview's texture.
bool ScanScreen::StartStream(const platform::CameraDevice& device) {
  platform::Camera* camera = AppServices::Current().camera;
  if (!camera) return false;
  const platform::CameraResolution size = ChooseCaptureSize(device.availableResolutions);
  auto stream = camera->Open(device.name, size.width, size.height);
  if (!stream) return false;
  // A device takes one streaming owner: the stream being replaced lets go first.
  if (webcamTexture) webcamTexture->Stop();
  std::string error;
  if (!stream->Play(&error)) {
    engine::DebugLog::Log(error + " - camera failed.");
    ShowScanMessage(Caption("CameraNotStarted", "The camera could not be started."));
    webcamTexture.reset();
    if (auto* preview = CameraViewRenderer.Get()) preview->texture.reset();
    return false;
  }
  // A chosen size of 0 by 0 makes this scale zero, for which PreviewFit uses a factor of 1, until
  // UpdateCameraPreview sets the real size.
  if (auto* preview = CameraViewRenderer.Get()) {
    preview->gameObject().transform.scale = {static_cast<float>(size.width),
                                             static_cast<float>(size.height)};
    preview->texture = stream->Texture();
  }
  // With no size chosen the device's default is used, and the preview takes the size of
  // its first frame.
  previewSizedFromFrame_ = size.width == 0 || size.height == 0;
  webcamTexture = std::move(stream);
  return true;
}

// Takes the state to show, not a change. Callers pass the opposite of previewTurned, so switching
// to the front camera and back restores whatever turn the preview had before.
void ScanScreen::TurnPreview(bool turned) {
  previewTurned = turned;
  if (auto* preview = CameraViewRenderer.Get())
    preview->gameObject().transform.rotation = turned ? 180.f : 0.f;
}

void ScanScreen::UpdateCameraPreview() {
  if (!webcamTexture || !webcamTexture->IsPlaying()) return;
  // Update stands first in the condition so that it still runs on each call after the preview has
  // its size.
  if (webcamTexture->Update() && previewSizedFromFrame_) {
    previewSizedFromFrame_ = false;
    if (auto* preview = CameraViewRenderer.Get())
      preview->gameObject().transform.scale = {static_cast<float>(webcamTexture->Width()),
                                               static_cast<float>(webcamTexture->Height())};
  }
}

void ScanScreen::OnClickCamera() {
  SoundManager::Instance()->PlayClickSound();
  FirebaseManager::LogEvent("question_page_scan_clicked");
  if (auto* drive = Sibling<ChatScreen>().WarpDrive.Get()) drive->rendererEnabled = false;
  if (auto* panel = ScanPanel.Get()) panel->SetActive(true);
  // Clears what an earlier visit left. It has to come before the camera is started, because a
  // failure there puts up a new message.
  ShowScanMessage({});
  if (Prefs().GetInt(prefs::kScanTutorial, 0) == 0) {
    if (auto* tutorial = ScanTutorial.Get()) {
      tutorial->SetActive(true);
      // The anchored position's depth has no meaning on a flat canvas; x and y are (0, 0).
      if (App().screenWidth == 750) tutorial->transform.anchoredPosition = {0, 0};
    }
  }
  std::vector<platform::CameraDevice> devices = ListDevices();
  if (devices.empty()) {
    ShowScanMessage(
        Caption("NoCameraMessage", "No camera found. You can pick a picture from the gallery."));
    return;
  }
  // The first device listed is the one the screen opens with and the one ChangeCamera returns to
  // from the front camera.
  StartStream(devices.front());
}

void ScanScreen::OnClickChangeCamera() {
  SoundManager::Instance()->PlayswitchSound();
  StartRoutine(ChangeCamera());
}

engine::Routine ScanScreen::ChangeCamera() {
  // Disabled until the wait below is over, so a second tap cannot start another switch meanwhile.
  // The button comes back whether or not a camera was found.
  if (auto* button = ChangeCameraButton.Get()) button->interactable = false;
  std::vector<platform::CameraDevice> devices = ListDevices();
  if (isUsingFrontCamera) {
    if (!devices.empty() && StartStream(devices.front())) {
      isUsingFrontCamera = false;
      TurnPreview(!previewTurned);
    }
  } else {
    for (const auto& device : devices) {
      if (!device.isFrontFacing) continue;
      if (StartStream(device)) {
        // The flag and the turn change only after the new stream has started, so a failed switch
        // leaves both as they were.
        isUsingFrontCamera = true;
        TurnPreview(!previewTurned);
      }
      // Only the first front-facing device is tried, even if it fails to start.
      break;
    }
  }
  co_await Seconds(1);
  if (auto* button = ChangeCameraButton.Get()) button->interactable = true;
}

void ScanScreen::OnClickCapture() {
  SoundManager::Instance()->PlayCaptureSound();
  StartRoutine(GetScreenShot());
}

engine::Routine ScanScreen::GetScreenShot() {
  co_await EndOfFrame();
  // Before the first frame there is nothing to read.
  if (!webcamTexture || webcamTexture->Texture()->Empty()) co_return;
  platform::Texture frame = CaptureWebcamTexture(*webcamTexture);
  std::string jpeg, error;
  if (!platform::EncodeJpeg(frame, 75, jpeg, &error)) {
    engine::DebugLog::Log(error + " - capture failed.");
    co_return;
  }
  auto* vision = GoogleCloudVision::Instance();
  // The reading runs on the vision component, not on this screen's host, so it goes on when the
  // user leaves the screen.
  vision->StartRoutine(
      vision->StartReading(GoogleCloudVision::ImageBytes(jpeg.begin(), jpeg.end())));
  if (auto* overlay = ScanWaitPanel.Get()) overlay->SetActive(true);
}

void ScanScreen::OnClickGallery() {
  SoundManager::Instance()->PlayClickSound();
  FilePickerSettings settings;
  settings.title = "Select Image";
  settings.confirmText = "Select";
  // The platform's "image/*": the pictures the app can read.
  settings.filters = {{Caption("ImagesFilter", "Images"), {".png", ".jpg", ".jpeg"}}};
  settings.defaultFilter = ".png";
  settings.startFolder = FilePicker::PicturesFolder();
  // The picker answers later, so the callback checks that the host still exists before it uses
  // this.
  engine::Ref<engine::Component> host(Host());
  if (auto* picker = filePicker.Get())
    picker->Open(settings, [host, this](std::optional<std::string> path) {
      if (host.Get()) ImagePickedFromGallery(std::move(path));
    });
}

// Shared by the picker and by dropped files. No path means nothing was picked, and the screen
// stays as it is.
void ScanScreen::ImagePickedFromGallery(std::optional<std::string> path) {
  if (!path) return;
  struct stat info {};
  if (stat(path->c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
    ShowScanMessage(Caption("NotAPictureFile", "That is not a picture file."));
    return;
  }
  // Checked from the file's size on disk, before StartReading loads the whole file into memory.
  if (static_cast<uint64_t>(info.st_size) > kGalleryFileLimit) {
    ShowScanMessage(Caption("PictureTooLarge", "The picture is larger than 20 MB."));
    return;
  }
  // Shown only after the checks have passed: a reading's outcome takes the overlay down, and a
  // refused file starts no reading.
  if (auto* overlay = ScanWaitPanel.Get()) overlay->SetActive(true);
  auto* vision = GoogleCloudVision::Instance();
  vision->StartRoutine(vision->StartReading(*path));
}

// Opens the panel if needed but starts no camera, then puts the file through the same checks as a
// gallery pick.
void ScanScreen::ReadDroppedPicture(const std::string& path) {
  if (auto* panel = ScanPanel.Get(); panel && !panel->ActiveSelf()) {
    if (auto* drive = Sibling<ChatScreen>().WarpDrive.Get()) drive->rendererEnabled = false;
    panel->SetActive(true);
  }
  ImagePickedFromGallery(path);
}

void ScanScreen::OnClickBacktoChatScene() {
  if (webcamTexture && webcamTexture->IsPlaying()) {
    webcamTexture->Stop();
    // Undoes the turn made for the front camera, since the next visit starts with the first device
    // again. It must run before the flag is cleared below.
    if (isUsingFrontCamera) TurnPreview(!previewTurned);
  }
  isUsingFrontCamera = false;
  if (auto* preview = CameraViewRenderer.Get()) preview->texture.reset();
  // A reading still running finishes into the field, without the overlay.
  if (auto* overlay = ScanWaitPanel.Get()) overlay->SetActive(false);
  if (auto* animator = ScanWaitAnimator.Get()) animator->SetBool("isScaning", false);
  if (auto* picker = filePicker.Get(); picker && picker->IsOpen()) picker->OnClickPickerCancel();
  if (auto* panel = ScanPanel.Get()) panel->SetActive(false);
  if (auto* drive = Sibling<ChatScreen>().WarpDrive.Get()) drive->rendererEnabled = true;
  SoundManager::Instance()->PlayBackSound();
}

void ScanScreen::OnScanTutorialDescriptionFinish() {
  if (auto* button = ScanTutorialContinueButton.Get()) button->SetActive(true);
}

void ScanScreen::OnClickScanTutorialContinue() {
  SoundManager::Instance()->PlayClickSound();
  if (auto* tutorial = ScanTutorial.Get()) tutorial->SetActive(false);
  // Stored on Continue and not when the tutorial is shown, so a user who leaves earlier sees it
  // again next time.
  Prefs().SetInt(prefs::kScanTutorial, 1);
}

void ScanScreen::ShowScanMessage(const std::string& message) {
  auto* label = scanMessage.Get();
  if (!label) return;
  label->SetText(message);
  label->gameObject().SetActive(!message.empty());
  // Each message gets a new serial, so an older timer cannot hide it. With messages at 0 and 3
  // seconds, the first timer wakes at 4, finds serial 2 instead of 1 and does nothing; the second
  // hides the label at 7.
  if (!message.empty()) StartRoutine(HideScanMessage(++scanMessageSerial_));
}

engine::Routine ScanScreen::HideScanMessage(uint64_t serial) {
  co_await Seconds(kScanMessageSeconds);
  if (serial != scanMessageSerial_) co_return;
  if (auto* label = scanMessage.Get()) label->gameObject().SetActive(false);
}

void ScanScreen::ListenToTextDetection() {
  auto* vision = GoogleCloudVision::Instance();
  engine::Ref<engine::Component> host(Host());
  vision->onReadingStarted.AddListener([host, this] {
    if (!host.Get()) return;
    if (auto* animator = ScanWaitAnimator.Get()) animator->SetBool("isScaning", true);
  });
  vision->onTextRecognised.AddListener(Listener(*this, &ScanScreen::ShowScannedText));
  vision->onNoText.AddListener(Listener(*this, &ScanScreen::ShowNoScannedText));
  vision->onReadingFailed.AddListener(Listener(*this, &ScanScreen::EndScanWithoutText));
}

void ScanScreen::ShowScannedText(const std::string& text) {
  if (auto* animator = ScanWaitAnimator.Get()) animator->SetBool("isScaning", false);
  if (auto* field = Sibling<ChatScreen>().inputText.Get()) {
    field->SetText(text);
    // Read back from the field, so the chip's line count and content match what the field holds.
    const std::string& placed = field->Text();
    Sibling<AttachmentChip>().Attach(
        AttachmentChip::LinesCaption(LocalText("ScanCaption", "Scan"),
                                     AttachmentChip::LineCount(placed)),
        placed);
    if (engine::Utf16Length(field->Text()) > 90) StartRoutine(AnimateScannedText());
  }
  // The overlay is already down if the user has left the screen, and then there is nothing to
  // close.
  if (auto* overlay = ScanWaitPanel.Get(); overlay && overlay->ActiveSelf())
    StartRoutine(CloseScanPanel());
}

void ScanScreen::ShowNoScannedText() {
  // An empty field shows the fixed text itself; one with typed text keeps it, and the scan
  // screen says it instead.
  auto* field = Sibling<ChatScreen>().inputText.Get();
  if (field && field->Text().empty()) {
    field->SetText(GoogleCloudVision::kNoText);
    EndScanWithoutText({});
  } else {
    EndScanWithoutText(GoogleCloudVision::kNoText);
  }
}

// Leaves the panel open, unlike a recognised text, so the user can try another picture. An empty
// message hides the label.
void ScanScreen::EndScanWithoutText(const std::string& message) {
  if (auto* animator = ScanWaitAnimator.Get()) animator->SetBool("isScaning", false);
  if (auto* overlay = ScanWaitPanel.Get()) overlay->SetActive(false);
  ShowScanMessage(message);
}

engine::Routine ScanScreen::CloseScanPanel() {
  // Locals first, and a wait that captures plain values only: g++ 12 mishandles coroutine
  // locals otherwise. The routine is the host's, so `this` outlives it.
  double limit = 0;
  co_await Seconds(1);
  limit = App().Time() + GoogleCloudVision::kOverlayWaitLimit;
  // Ends when the animation has played through, when there is no animator, or at the limit, so the
  // overlay stays for one to about three seconds after the text arrived.
  co_await Until([this, &limit] {
    auto* animator = ScanWaitAnimator.Get();
    return !animator || animator->NormalizedTime() >= 1.0f || App().Time() >= limit;
  });
  if (auto* overlay = ScanWaitPanel.Get()) overlay->SetActive(false);
  // The user may have left the screen meanwhile; leaving it twice would sound twice.
  if (auto* panel = ScanPanel.Get(); panel && panel->ActiveSelf()) OnClickBacktoChatScene();
}

// Moves the field up 3 units a frame for 77 frames, 231 in all, and down by the same amount. The
// steps are relative, so it ends where it began. The object is looked up again each frame because
// it may go away during a wait.
engine::Routine ScanScreen::AnimateScannedText() {
  for (int i = 0; i < 77; ++i) {
    if (auto* rt = inputTextRT.Get()) rt->transform.anchoredPosition.y += 3;
    co_await NextFrame();
  }
  for (int i = 0; i < 77; ++i) {
    if (auto* rt = inputTextRT.Get()) rt->transform.anchoredPosition.y -= 3;
    co_await NextFrame();
  }
}

}  // namespace ui
