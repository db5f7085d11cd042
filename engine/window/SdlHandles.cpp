/*
 * The pointer type selects the matching SDL or SDL_ttf call, and since unique_ptr skips its
 * deleter for null, an empty handle makes no call.
 */
#include "engine/window/SdlHandles.h"

#include <SDL.h>
#include <SDL_ttf.h>

namespace engine::window {

void SdlFree::operator()(SDL_Renderer* renderer) const { SDL_DestroyRenderer(renderer); }
void SdlFree::operator()(SDL_Surface* surface) const { SDL_FreeSurface(surface); }
void SdlFree::operator()(SDL_Texture* texture) const { SDL_DestroyTexture(texture); }
void SdlFree::operator()(SDL_Window* window) const { SDL_DestroyWindow(window); }
void SdlFree::operator()(_TTF_Font* font) const { TTF_CloseFont(font); }

}  // namespace engine::window
