#pragma once

#include "app/core/ScreenPart.h"
#include "engine/core/Ref.h"
#include "engine/routine/Routine.h"

class ShareSheet;

namespace ui {

// The share control: a screenshot of the answer card, without the controls around it, handed
// to the share sheet with the share text.
class ScreenshotShare : public ScreenPart {
 public:
  static ScreenshotShare* Current();

  // The share sheet; set by the scene.
  engine::Ref<ShareSheet> shareSheet;

  void OnClickShare();

 private:
  engine::Routine TakeScreenshotAndShare();
};

}  // namespace ui
