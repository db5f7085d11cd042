#pragma once

#include <memory>

// Owning handles for the SDL objects the window layer makes. The SDL types stay opaque here, so
// that headers which hold handles need no SDL header.
struct SDL_Renderer;
struct SDL_Surface;
struct SDL_Texture;
struct SDL_Window;
struct _TTF_Font;

namespace engine::window {

// Frees each kind of SDL object with the call that SDL pairs with its creation.
struct SdlFree {
  void operator()(SDL_Renderer* renderer) const;
  void operator()(SDL_Surface* surface) const;
  void operator()(SDL_Texture* texture) const;
  void operator()(SDL_Window* window) const;
  void operator()(_TTF_Font* font) const;
};

using RendererHandle = std::unique_ptr<SDL_Renderer, SdlFree>;
using SurfaceHandle = std::unique_ptr<SDL_Surface, SdlFree>;
using TextureHandle = std::unique_ptr<SDL_Texture, SdlFree>;
using WindowHandle = std::unique_ptr<SDL_Window, SdlFree>;
using FontHandle = std::unique_ptr<_TTF_Font, SdlFree>;

}  // namespace engine::window
