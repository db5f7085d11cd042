/*
 * Renders a runtime's scene into a 32-bit SDL surface in memory and hands the picture back as
 * pixels or a PNG file. The constructor builds the surface, the software renderer and the scene
 * renderer in that order, since each needs the one before it; a failure leaves the later handles
 * null and keeps SDL's message. Draw fills the surface, and PixelAt and SavePng then read what the
 * latest Draw left there.
 */
#include "engine/window/OffscreenCanvas.h"

#include <SDL.h>
#include <SDL_image.h>

#include <cmath>

#include "engine/runtime/Runtime.h"
#include "engine/window/SceneRenderer.h"
#include "engine/window/SdlHandles.h"

namespace engine::window {

// Declared in the order they are made: the scene renderer goes first, then the software
// renderer, then the surface it draws on.
struct OffscreenCanvas::State {
  SurfaceHandle surface;
  RendererHandle renderer;
  std::unique_ptr<SceneRenderer> scene;
  std::string error;
};

OffscreenCanvas::OffscreenCanvas(Runtime& runtime, float scale)
    : runtime_(runtime), state_(std::make_unique<State>()) {
  // A scale of 0.5 turns the 750 × 1334 canvas into 375 × 667 pixels.
  int w = static_cast<int>(std::lround(kCanvasWidth * scale));
  int h = static_cast<int>(std::lround(kCanvasHeight * scale));
  state_->surface.reset(SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_ARGB8888));
  if (state_->surface) state_->renderer.reset(SDL_CreateSoftwareRenderer(state_->surface.get()));
  if (!state_->renderer) {
    state_->error = SDL_GetError();
    return;
  }
  state_->scene =
      std::make_unique<SceneRenderer>(state_->renderer.get(), runtime.services.resourceFolder);
}

OffscreenCanvas::~OffscreenCanvas() = default;

bool OffscreenCanvas::Ok(std::string* error) const {
  if (error) *error = state_->error;
  return state_->scene != nullptr;
}

void OffscreenCanvas::Draw(const InputRouter* input) {
  if (!state_->scene) return;
  state_->scene->Draw(runtime_, input);
  // SDL may queue drawing commands; presenting flushes them, so the surface holds the finished
  // picture when it is read.
  SDL_RenderPresent(state_->renderer.get());
}

uint64_t OffscreenCanvas::Fingerprint(const InputRouter* input) const {
  return state_->scene ? state_->scene->Fingerprint(runtime_, input) : 0;
}

bool OffscreenCanvas::SavePng(const std::string& path, std::string* error) {
  if (!state_->surface) {
    if (error) *error = state_->error;
    return false;
  }
  if (IMG_SavePNG(state_->surface.get(), path.c_str()) != 0) {
    if (error) *error = IMG_GetError();
    return false;
  }
  return true;
}

int OffscreenCanvas::Width() const { return state_->surface ? state_->surface->w : 0; }
int OffscreenCanvas::Height() const { return state_->surface ? state_->surface->h : 0; }

uint32_t OffscreenCanvas::PixelAt(int x, int y) const {
  const SDL_Surface* s = state_->surface.get();
  if (!s || x < 0 || y < 0 || x >= s->w || y >= s->h) return 0;
  // The pitch is in bytes and may exceed the visible width, so a row's start is counted in 4-byte
  // words of pitch.
  return static_cast<const uint32_t*>(s->pixels)[y * (s->pitch / 4) + x];
}

}  // namespace engine::window
