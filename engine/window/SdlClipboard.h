#pragma once

#include <string>

#include "platform/device/Device.h"

namespace engine::window {

// The system clipboard through SDL; needs SDL's video subsystem, so the window makes it.
class SdlClipboard final : public platform::Clipboard {
 public:
  void SetText(const std::string& text) override;
  std::string GetText() override;
};

}  // namespace engine::window
