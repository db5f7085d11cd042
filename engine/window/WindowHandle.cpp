/*
 * Builds the X11 parent handle from the native window id in hexadecimal, so id 255 gives "x11:ff".
 */
#include "engine/window/WindowHandle.h"

#include <SDL.h>
#include <SDL_syswm.h>

#include <cstdio>

namespace engine::window {

std::string PortalWindowHandle(SDL_Window* window) {
#if defined(SDL_VIDEO_DRIVER_X11)
  SDL_SysWMinfo info;
  // SDL checks this version against its own, so it must be filled in before the query.
  SDL_VERSION(&info.version);
  if (window && SDL_GetWindowWMInfo(window, &info) && info.subsystem == SDL_SYSWM_X11) {
    char handle[32];
    std::snprintf(handle, sizeof handle, "x11:%lx",
                  static_cast<unsigned long>(info.info.x11.window));
    return handle;
  }
#else
  (void)window;
#endif
  return {};
}

}  // namespace engine::window
