#pragma once

#include <memory>
#include <string>

#include "platform/device/Device.h"

union SDL_Event;
struct SDL_Window;

namespace engine::window {

// The system clipboard through SDL; needs SDL's video subsystem, so the window makes it. Text
// goes through SDL. A picture is offered as image/png on X11, by a window of the clipboard's
// own that owns the CLIPBOARD selection until something else is copied; SDL has no picture
// clipboard, and on other window systems SetImage is false.
class SdlClipboard final : public platform::Clipboard {
 public:
  SdlClipboard();
  ~SdlClipboard() override;
  void SetText(const std::string& text) override;
  std::string GetText() override;
  bool SetImage(const std::string& png) override;

  // The window whose display the picture is offered on; before it is set, SetImage is false.
  void Attach(SDL_Window* window);
  // Lets go of the display, before the window's video subsystem ends.
  void Detach();
  // Answers the requests for the picture: the window hands every SDL_SYSWMEVENT here while a
  // picture is offered. True when the event was the clipboard's.
  bool Handle(const SDL_Event& event);
  // Whether a picture is on offer (the window then asks for the system's events).
  bool OffersImage() const;

 private:
  struct X11;
  std::unique_ptr<X11> x11_;
};

}  // namespace engine::window
