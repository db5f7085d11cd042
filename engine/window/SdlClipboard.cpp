/*
 * Passes text to and from SDL's clipboard, copying the string SDL hands out before freeing it.
 */
#include "engine/window/SdlClipboard.h"

#include <SDL.h>

namespace engine::window {

void SdlClipboard::SetText(const std::string& text) { SDL_SetClipboardText(text.c_str()); }

std::string SdlClipboard::GetText() {
  char* text = SDL_GetClipboardText();
  if (!text) return {};
  std::string out = text;
  SDL_free(text);
  return out;
}

}  // namespace engine::window
