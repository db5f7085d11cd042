#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/core/Singleton.h"
#include "engine/core/Event.h"
#include "engine/routine/Routine.h"
#include "platform/vision/TextDetection.h"

// The reply records of the Vision API's text detection (read in platform/vision).
using TextAnnotation = platform::TextAnnotation;
using DetectedText = platform::DetectedText;
using GoogleCloudVisionResponse = platform::GoogleCloudVisionResponse;

// Sends one image to the Vision API's text detection and reports what came of it through its
// events; it knows no screen. The scan screen listens: it shows the wait overlay while a
// reading runs, puts a recognised text into the chat input field (scrolling a long one with its
// AnimateScannedText) and closes itself after a recognition (CloseScanPanel), or says why a
// reading gave no text.
class GoogleCloudVision : public Singleton<GoogleCloudVision> {
 public:
  using ImageBytes = std::vector<uint8_t>;

  // The complete request address: ".../v1/images:annotate?key=..." (a setting; see AppConfig).
  std::string url;

  // The events of a reading, on the main thread. Each reading raises onReadingStarted when it
  // starts, then exactly one of the other three.
  engine::Event<> onReadingStarted;
  // The first entry of the reply has a full-text annotation: its text, which may be empty.
  engine::Event<const std::string&> onTextRecognised;
  // The reply has no text: no entry, a first entry without an annotation, or no JSON at all.
  engine::Event<> onNoText;
  // The reading ended without a usable reply; the message is for the user, the details went to
  // the debug log.
  engine::Event<const std::string&> onReadingFailed;

  // Recognises the picture in the file at `imagePath` (a gallery pick).
  engine::Routine StartReading(std::string imagePath);
  // Recognises the encoded picture in `imageBytes` (a camera capture).
  engine::Routine StartReading(ImageBytes imageBytes);

  // The request body for `imageBytes`, byte for byte as the service expects it.
  static std::string RequestBody(std::string_view imageBytes) {
    return platform::TextDetectionRequestBody(imageBytes);
  }

  // How long the scan screen waits for the overlay's animation beyond its first second.
  static constexpr double kOverlayWaitLimit = 2.0;
  // The visible text of a reading without text.
  static constexpr const char* kNoText = "No text detected.";

  // The url follows a backend that starts only on a later scene's retry.
  void Awake() override;
  void OnDestroy() override;

 private:
  engine::Routine Read(std::optional<std::string> bytes, std::string failure);

  std::vector<uint64_t> transfers_;
};
