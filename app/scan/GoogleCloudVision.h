#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/core/Singleton.h"
#include "engine/core/Ref.h"
#include "engine/routine/Routine.h"

// The reply records of the Vision API's text detection; every other key of the reply is
// ignored.
struct TextAnnotation {
  std::string text;
};
struct DetectedText {
  std::optional<TextAnnotation> fullTextAnnotation;
  // The entry's "error" object: the service could not take this image (not a picture, say).
  bool failed = false;
};
struct GoogleCloudVisionResponse {
  std::vector<DetectedText> responses;

  // Reads a reply. A text that is not JSON, or has no "responses" array, gives no entries;
  // entries that are not objects, and annotations whose "text" is not a string, count as
  // entries without an annotation.
  static GoogleCloudVisionResponse Parse(std::string_view json);
};

// Sends one image to the Vision API's text detection and puts the recognised text into the
// chat input field; drives the scan screen's wait overlay while the request runs and closes the
// scan screen after a recognition.
class GoogleCloudVision : public Singleton<GoogleCloudVision> {
 public:
  using ImageBytes = std::vector<uint8_t>;

  // The complete request address: ".../v1/images:annotate?key=..." (a setting; see AppConfig).
  std::string url;

  // Recognises the picture in the file at `imagePath` (a gallery pick).
  engine::Routine StartReading(std::string imagePath);
  // Recognises the encoded picture in `imageBytes` (a camera capture).
  engine::Routine StartReading(ImageBytes imageBytes);

  engine::Routine CloseScanPanel();
  engine::Routine AnimateScannedText();

  // The request body for `imageBytes`, byte for byte as the service expects it.
  static std::string RequestBody(std::string_view imageBytes);

  // How long CloseScanPanel waits for the overlay's animation beyond its first second.
  static constexpr double kOverlayWaitLimit = 2.0;
  // The visible text of a reading without text.
  static constexpr const char* kNoText = "No text detected.";

  void OnDestroy() override;

 private:
  engine::Routine Read(std::optional<std::string> bytes, std::string failure);
  // Ends a reading that gave no text into the field: the overlay closes and the scan screen
  // stays, with `message` on it.
  void EndWithoutText(const std::string& message);

  std::vector<uint64_t> transfers_;
};
