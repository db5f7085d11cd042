#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/core/ScreenPart.h"
#include "engine/core/Ref.h"
#include "engine/routine/Routine.h"
#include "engine/widgets/Animator.h"
#include "engine/widgets/Button.h"
#include "engine/widgets/Image.h"
#include "engine/widgets/RichTextLabel.h"
#include "platform/camera/Camera.h"

class FilePicker;

namespace ui {

// The scan screen: the camera preview and its switch, the capture, the gallery pick, the
// one-time tutorial, the wait overlay, and what the text detection reports (subscribed at
// start), which goes into the question field.
class ScanScreen : public ScreenPart {
 public:
  static ScanScreen* Current();

  // The picker the gallery opens; set by the scene.
  engine::Ref<FilePicker> filePicker;
  engine::Ref<engine::SceneObject> ScanPanel;
  // The preview surface: its image shows the stream's frames; its scale is the capture size.
  engine::Ref<engine::Image> CameraViewRenderer;
  engine::Ref<engine::SceneObject> ScanTutorial;
  engine::Ref<engine::SceneObject> ScanTutorialContinueButton;
  engine::Ref<engine::SceneObject> ScanWaitPanel;
  engine::Ref<engine::Animator> ScanWaitAnimator;
  engine::Ref<engine::Button> ChangeCameraButton;
  // The layout rectangle of the input field's text, which the scanned-text scroll moves.
  engine::Ref<engine::SceneObject> inputTextRT;
  // A short line on the scan screen saying why a reading gave no text.
  engine::Ref<engine::RichTextLabel> scanMessage;
  // The live capture stream; empty until the scan screen is first opened.
  std::unique_ptr<platform::CameraStream> webcamTexture;
  bool isUsingFrontCamera = false;
  // Whether the preview surface is turned by 180° (a front stream that really started).
  bool previewTurned = false;

  void OnClickCamera();
  void OnClickChangeCamera();
  void OnClickCapture();
  void OnClickGallery();
  void OnClickBacktoChatScene();
  void OnClickScanTutorialContinue();
  void OnScanTutorialDescriptionFinish();
  void ImagePickedFromGallery(std::optional<std::string> path);
  // A picture dropped on the window: read as a gallery pick is, with the scan screen shown for
  // the wait (and left after a recognised text, as after a pick). The camera is not started.
  void ReadDroppedPicture(const std::string& path);
  // A copy of the stream's current frame, as large as the frame.
  static platform::Texture CaptureWebcamTexture(const platform::CameraStream& stream);
  // The capture size for a device's resolutions (0 × 0 when none fits).
  static platform::CameraResolution ChooseCaptureSize(
      const std::vector<platform::CameraResolution>& resolutions);
  // Shows `message` on the scan screen for a few seconds; an empty one hides it.
  void ShowScanMessage(const std::string& message);
  // After a recognition: waits a second and until the wait overlay's animation has ended, then
  // hides the overlay and leaves the scan screen.
  engine::Routine CloseScanPanel();
  // Scrolls the input field's text up 77 frames by 3 units and back down.
  engine::Routine AnimateScannedText();
  // Gallery files above this size are refused before they are read.
  static constexpr uint64_t kGalleryFileLimit = 20 * 1024 * 1024;
  // Hands the camera stream's newest frame to the preview (each frame).
  void UpdateCameraPreview();

 protected:
  // Steps of the host's lifecycle.
  void StartScanScreen();
  // The camera stream is a device the scan screen may still hold open; it is released with
  // the scene, whether or not the user left the scan screen first.
  void DestroyScanScreen();

 private:
  engine::Routine ChangeCamera();
  engine::Routine GetScreenShot();
  engine::Routine HideScanMessage(uint64_t serial);
  // Starts a stream on `device`; true when it started.
  bool StartStream(const platform::CameraDevice& device);
  void TurnPreview(bool turned);
  // The text detection's events, applied to the wait overlay, the input field and the scan
  // message.
  void ListenToTextDetection();
  void ShowScannedText(const std::string& text);
  void ShowNoScannedText();
  // Ends a reading that gave no text into the field: the overlay closes and the scan screen
  // stays, with `message` on it.
  void EndScanWithoutText(const std::string& message);
  uint64_t scanMessageSerial_ = 0;
  bool previewSizedFromFrame_ = false;
};

}  // namespace ui
