#pragma once

#include <string>

struct SDL_Window;

namespace engine::window {

// How the desktop's portals name `window` as the parent of their dialogs ("x11:1a00007");
// empty where SDL does not draw it through X11.
std::string PortalWindowHandle(SDL_Window* window);

}  // namespace engine::window
