#pragma once

#include <string>

#include "app/core/Singleton.h"
#include "engine/routine/Routine.h"
#include "platform/image/Texture.h"

// Turns the text of the chat input field into a generated picture: an image-creation request
// through the language-model client, the download of the first picture, and the picture in
// the chat screen's image panel.
class DallE : public Singleton<DallE> {
 public:
  static constexpr int kPictureSide = 256;
  // Downloads and decoded pictures beyond these are refused.
  static constexpr size_t kMaxDownloadBytes = 16 * 1024 * 1024;
  static constexpr int kMaxPictureSide = 4096;

  static constexpr const char* kSafetyText =
      "Your prompt may contain text that is not allowed by our safety system.";
  static constexpr const char* kNoImageWarning = "No image was created from this prompt.";

  // Started by the image request control. Never blocks: it waits for the service and the
  // download frame by frame.
  engine::Routine SendImageRequest();

  // The picture shown for downloaded `bytes`: the kPictureSide square at texture coordinates
  // (0, 0), the picture's lower left corner. False (with a reason) for bytes that are no
  // picture, one beyond the limits, or one smaller than the square.
  static bool MakePicture(const std::string& bytes, platform::Texture& out, std::string* error);

  // The image request control cannot be used while an answer streams.
  void Update() override;
};
