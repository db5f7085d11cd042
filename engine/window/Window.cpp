#include "engine/window/Window.h"

#include <SDL.h>
#include <SDL_image.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>

#include "engine/input/InputRouter.h"
#include "engine/log/DebugLog.h"
#include "engine/runtime/Runtime.h"
#include "engine/window/SceneRenderer.h"
#include "engine/window/SdlAudio.h"
#include "engine/window/SdlClipboard.h"
#include "engine/window/SdlHandles.h"
#include "engine/window/WindowGeometry.h"
#include "engine/window/WindowHandle.h"

namespace engine::window {
namespace {

// A stored geometry is one short line; more than this is not read.
constexpr size_t kGeometryFileLimit = 256;

// Whether a graphics device that could accelerate drawing is there at all. Without one, an
// accelerated renderer is a software OpenGL driver, which costs far more memory (and no less
// time) than SDL's own software renderer.
bool GraphicsDevicePresent() {
  // The error code makes a missing /dev/dri an empty listing instead of an exception, so the check
  // below still runs.
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/dev/dri", ec)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind("renderD", 0) == 0 || name.rfind("card", 0) == 0) return true;
  }
  return std::filesystem::exists("/dev/nvidiactl", ec);
}

// An OpenGL renderer whose driver rasterises in software (llvmpipe, softpipe, swrast).
bool RendersInSoftwareGl(SDL_Renderer* renderer) {
  SDL_RendererInfo info{};
  if (SDL_GetRendererInfo(renderer, &info) != 0 || !info.name) return false;
  if (std::string_view(info.name).rfind("opengl", 0) != 0) return false;
  using GetString = const unsigned char* (*)(unsigned);
  // Looked up at run time, so no OpenGL header is needed. The function answers for the current
  // context, hence the question right after the renderer is made.
  auto getString = reinterpret_cast<GetString>(SDL_GL_GetProcAddress("glGetString"));
  const unsigned kGlRenderer = 0x1F01;
  const unsigned char* name = getString ? getString(kGlRenderer) : nullptr;
  if (!name) return false;
  const std::string_view text(reinterpret_cast<const char*>(name));
  return text.find("llvmpipe") != std::string_view::npos ||
         text.find("softpipe") != std::string_view::npos ||
         text.find("swrast") != std::string_view::npos ||
         text.find("Software Rasterizer") != std::string_view::npos;
}

// The renderer: the one SDL_RENDER_DRIVER names when it is set; otherwise an accelerated one
// where a graphics device is there and its driver is not a software one, else SDL's software
// renderer.
RendererHandle CreateRenderer(SDL_Window* window) {
  if (const char* named = SDL_GetHint(SDL_HINT_RENDER_DRIVER); named && *named)
    if (RendererHandle r{SDL_CreateRenderer(window, -1, 0)}) return r;
  if (GraphicsDevicePresent()) {
    RendererHandle r(SDL_CreateRenderer(window, -1, SDL_RENDERER_ACCELERATED));
    if (r && !RendersInSoftwareGl(r.get())) return r;
  }
  // The software renderer draws into the window's own framebuffer (shared memory on X11);
  // left to itself, SDL would first open an OpenGL context to test the driver.
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  return RendererHandle(SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE));
}

}  // namespace

struct Window::State {
  State(Runtime& rt, WindowOptions o) : runtime(rt), options(std::move(o)), input(rt) {}

  Runtime& runtime;
  WindowOptions options;
  InputRouter input;
  // The window's destructor frees these in the reverse order: scene renderer, renderer, window.
  WindowHandle window;
  RendererHandle renderer;
  std::unique_ptr<SceneRenderer> scene;
  SdlClipboard clipboard;
  std::unique_ptr<SdlAudio> audio;
  platform::Clipboard* previousClipboard = nullptr;
  platform::AudioOutput* previousAudio = nullptr;
  bool closed = false;
  bool pausedByWindow = false;
  // The picture on screen: drawn again only when the scene's fingerprint moves on, or when
  // the window system lost it.
  bool mustDraw = true;
  uint64_t shownFingerprint = 0;
  uint64_t drawnFrames = 0;
  bool textInput = false;
  // The files of the drop in progress (between SDL_DROPBEGIN and SDL_DROPCOMPLETE).
  std::vector<std::string> dropped;
  bool dropping = false;
  float zoomNotches = 0;  // Ctrl+wheel movement not yet a whole zoom step

  // Window points to canvas units.
  Vec2 ToCanvas(int x, int y) const {
    int ww = 1, wh = 1, dw = 1, dh = 1;
    SDL_GetWindowSize(window.get(), &ww, &wh);
    SDL_GetRendererOutputSize(renderer.get(), &dw, &dh);
    float sx = ww > 0 ? static_cast<float>(dw) / ww : 1,
          sy = wh > 0 ? static_cast<float>(dh) / wh : 1;
    return scene->ToCanvas(x * sx, y * sy);
  }

  // Minimising a runtime that is already paused leaves the flag false, so restoring the window
  // keeps that earlier pause. Hiding after minimising changes nothing further.
  void Pause(bool paused) {
    if (paused && !pausedByWindow && !runtime.Paused()) {
      pausedByWindow = true;
      runtime.SetPaused(true);
    } else if (!paused && pausedByWindow) {
      pausedByWindow = false;
      runtime.SetPaused(false);
    }
  }

  void Handle(const SDL_Event& e) {
    // The user event only wakes the wait for something posted; everything else is the user's
    // or the desktop's doing.
    // The system's own events come only while the clipboard offers a picture, and are its.
    if (e.type == SDL_SYSWMEVENT) {
      clipboard.Handle(e);
      return;
    }
    if (e.type != SDL_USEREVENT) runtime.NoteActivity();
    switch (e.type) {
      case SDL_QUIT:
        closed = true;
        break;
      case SDL_WINDOWEVENT:
        switch (e.window.event) {
          case SDL_WINDOWEVENT_MINIMIZED:
          case SDL_WINDOWEVENT_HIDDEN:
            Pause(true);
            break;
          case SDL_WINDOWEVENT_RESTORED:
          case SDL_WINDOWEVENT_SHOWN:
          case SDL_WINDOWEVENT_MAXIMIZED:
            Pause(false);
            break;
          case SDL_WINDOWEVENT_CLOSE:
            closed = true;
            break;
          case SDL_WINDOWEVENT_FOCUS_GAINED:
            runtime.SetFocus(true);
            break;
          case SDL_WINDOWEVENT_FOCUS_LOST:
            runtime.SetFocus(false);
            // Keys released elsewhere never come back up here.
            runtime.keysHeld = 0;
            break;
          case SDL_WINDOWEVENT_EXPOSED:
          case SDL_WINDOWEVENT_SIZE_CHANGED:
            mustDraw = true;
            break;
          default:
            break;
        }
        break;
      case SDL_MOUSEBUTTONDOWN:
        if (e.button.button == SDL_BUTTON_LEFT)
          input.PointerDown(ToCanvas(e.button.x, e.button.y),
                            e.button.which == SDL_TOUCH_MOUSEID ? InputRouter::PointerKind::Touch
                                                                : InputRouter::PointerKind::Mouse);
        break;
      case SDL_MOUSEBUTTONUP:
        if (e.button.button == SDL_BUTTON_LEFT) input.PointerUp(ToCanvas(e.button.x, e.button.y));
        break;
      case SDL_MOUSEMOTION:
        input.PointerMove(ToCanvas(e.motion.x, e.motion.y));
        break;
      case SDL_MOUSEWHEEL: {
        int x = 0, y = 0;
        SDL_GetMouseState(&x, &y);
        float notches = e.wheel.preciseY;
        if (e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED) notches = -notches;
        if ((SDL_GetModState() & (KMOD_CTRL | KMOD_GUI)) != 0) {
          // Ctrl+wheel zooms, one step for each whole notch (a touchpad's small ones add up).
          zoomNotches += notches;
          for (; zoomNotches >= 1; zoomNotches -= 1) input.KeyDown(engine::Key::ZoomIn, {});
          for (; zoomNotches <= -1; zoomNotches += 1) input.KeyDown(engine::Key::ZoomOut, {});
          break;
        }
        input.Wheel(ToCanvas(x, y), notches);
        break;
      }
      case SDL_TEXTINPUT:
        input.TextInput(e.text.text);
        break;
      case SDL_TEXTEDITING:
        input.SetComposition(e.edit.text);
        break;
      case SDL_KEYDOWN:
        if (!e.key.repeat) runtime.keysHeld = std::max(0, runtime.keysHeld) + 1;
        Key(e.key.keysym);
        break;
      case SDL_DROPBEGIN:
        dropped.clear();
        dropping = true;
        break;
      case SDL_DROPFILE:
        if (e.drop.file) {
          dropped.emplace_back(e.drop.file);
          SDL_free(e.drop.file);
        }
        // A drop from a window system that sends no begin and end is one file on its own.
        if (!dropping) FinishDrop();
        break;
      case SDL_DROPTEXT:
        // Dragged text is not a file; the drop's files (if any) still count.
        if (e.drop.file) SDL_free(e.drop.file);
        break;
      case SDL_DROPCOMPLETE:
        FinishDrop();
        break;
      case SDL_KEYUP:
        runtime.keysHeld = std::max(0, runtime.keysHeld - 1);
        break;
      default:
        break;
    }
  }

  void FinishDrop() {
    dropping = false;
    if (dropped.empty()) return;
    std::vector<std::string> files = std::move(dropped);
    dropped.clear();
    runtime.onFilesDropped.Invoke(std::move(files));
  }

  void Key(const SDL_Keysym& key) {
    KeyModifiers mods;
    mods.shift = (key.mod & KMOD_SHIFT) != 0;
    mods.ctrl = (key.mod & (KMOD_CTRL | KMOD_GUI)) != 0;
    // While the input method composes, its own keys are not edits of the field.
    if (!input.Composition().empty()) return;
    switch (key.sym) {
      case SDLK_BACKSPACE:
        return input.KeyDown(engine::Key::Backspace, mods);
      case SDLK_DELETE:
        return input.KeyDown(engine::Key::Delete, mods);
      case SDLK_LEFT:
        return input.KeyDown(engine::Key::Left, mods);
      case SDLK_RIGHT:
        return input.KeyDown(engine::Key::Right, mods);
      case SDLK_UP:
        return input.KeyDown(engine::Key::Up, mods);
      case SDLK_DOWN:
        return input.KeyDown(engine::Key::Down, mods);
      case SDLK_HOME:
        return input.KeyDown(engine::Key::Home, mods);
      case SDLK_END:
        return input.KeyDown(engine::Key::End, mods);
      case SDLK_RETURN:
      case SDLK_KP_ENTER:
        return input.KeyDown(engine::Key::Enter, mods);
      case SDLK_ESCAPE:
        return input.KeyDown(engine::Key::Escape, mods);
      case SDLK_TAB:
        return input.KeyDown(engine::Key::Tab, mods);
      case SDLK_SPACE:
        return input.KeyDown(engine::Key::Space, mods);
      case SDLK_F1:
        return input.KeyDown(engine::Key::Help, mods);
      case SDLK_F6:
        return input.KeyDown(engine::Key::NextRegion, mods);
      default:
        break;
    }
    if (!mods.ctrl) return;
    switch (key.sym) {
      case SDLK_EQUALS:
      case SDLK_PLUS:
      case SDLK_KP_PLUS:
        return input.KeyDown(engine::Key::ZoomIn, mods);
      case SDLK_MINUS:
      case SDLK_KP_MINUS:
        return input.KeyDown(engine::Key::ZoomOut, mods);
      case SDLK_0:
      case SDLK_KP_0:
        return input.KeyDown(engine::Key::ZoomReset, mods);
      case SDLK_SLASH:
      case SDLK_KP_DIVIDE:
        return input.KeyDown(engine::Key::Help, mods);
      case SDLK_a:
        return input.KeyDown(engine::Key::SelectAll, mods);
      case SDLK_c:
        return input.KeyDown(engine::Key::Copy, mods);
      case SDLK_x:
        return input.KeyDown(engine::Key::Cut, mods);
      case SDLK_v:
        return input.KeyDown(engine::Key::Paste, mods);
      case SDLK_z:
        return input.KeyDown(mods.shift ? engine::Key::Redo : engine::Key::Undo, mods);
      case SDLK_y:
        return input.KeyDown(engine::Key::Redo, mods);
      case SDLK_n:
        return input.KeyDown(engine::Key::New, mods);
      default:
        break;
    }
  }

  // Text input (and the input method's window) is on while a field has the focus.
  void UpdateTextInput() {
    bool want = input.FocusedField() != nullptr;
    if (want != textInput) {
      if (want) {
        SDL_StartTextInput();
      } else {
        SDL_StopTextInput();
        input.SetComposition({});
      }
      textInput = want;
    }
    Rect caret;
    if (want && input.CaretRect(&caret)) {
      Rect px = scene->ToPixels(caret);
      int ww = 1, wh = 1, dw = 1, dh = 1;
      SDL_GetWindowSize(window.get(), &ww, &wh);
      SDL_GetRendererOutputSize(renderer.get(), &dw, &dh);
      float sx = dw > 0 ? static_cast<float>(ww) / dw : 1,
            sy = dh > 0 ? static_cast<float>(wh) / dh : 1;
      SDL_Rect r{static_cast<int>(px.x * sx), static_cast<int>(px.y * sy),
                 std::max(1, static_cast<int>(px.width * sx)),
                 std::max(1, static_cast<int>(px.height * sy))};
      SDL_SetTextInputRect(&r);
    }
  }
};

Window::Window(Runtime& runtime, WindowOptions options)
    : state_(std::make_unique<State>(runtime, std::move(options))) {}

Window::~Window() {
  State& s = *state_;
  s.runtime.SetPostHook(nullptr);
  if (s.window) {
    if (s.runtime.services.clipboard == &s.clipboard)
      s.runtime.services.clipboard = s.previousClipboard;
    if (s.audio && s.runtime.services.audio == s.audio.get())
      s.runtime.services.audio = s.previousAudio;
  }
  if (s.window) s.runtime.SetFocus(true);
  if (s.window && !s.options.geometryFile.empty()) {
    int x = 0, y = 0, w = 0, h = 0;
    SDL_GetWindowPosition(s.window.get(), &x, &y);
    SDL_GetWindowSize(s.window.get(), &w, &h);
    std::ofstream out(s.options.geometryFile, std::ios::trunc);
    if (out) out << x << ' ' << y << ' ' << w << ' ' << h << '\n';
  }
  s.clipboard.Detach();
  s.runtime.services.windowHandle.clear();
  s.scene.reset();
  s.audio.reset();
  s.renderer.reset();
  if (s.window) {
    s.window.reset();
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
  }
}

bool Window::Open(std::string* error) {
  State& s = *state_;
  SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
  SDL_SetHint(SDL_HINT_IME_SHOW_UI, "1");
  SDL_SetHint(SDL_HINT_VIDEO_X11_NET_WM_BYPASS_COMPOSITOR, "0");
  // SDL reads the class from the environment; a class the user set there stays.
  if (!s.options.windowClass.empty()) {
    ::setenv("SDL_VIDEO_X11_WMCLASS", s.options.windowClass.c_str(), 0);
    ::setenv("SDL_VIDEO_WAYLAND_WMCLASS", s.options.windowClass.c_str(), 0);
  }
  if (SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
    if (error) *error = SDL_GetError();
    return false;
  }
  // A callback posted from another thread ends a resting wait at once.
  s.runtime.SetPostHook([] {
    SDL_Event wake{};
    wake.type = SDL_USEREVENT;
    SDL_PushEvent(&wake);
  });
  SDL_Rect usable{0, 0, 800, 1400};
  const bool knowsUsable = SDL_GetDisplayUsableBounds(0, &usable) == 0;
  float scale = s.options.scale;
  if (scale <= 0) {
    scale = std::min({1.f, usable.h * 0.92f / kCanvasHeight, usable.w * 0.92f / kCanvasWidth});
    scale = std::max(scale, 0.25f);
  }
  int w = static_cast<int>(std::lround(kCanvasWidth * scale));
  int h = static_cast<int>(std::lround(kCanvasHeight * scale));
  // Never larger than the usable area: shrunk to fit, in the same shape.
  if (knowsUsable && (w > usable.w || h > usable.h)) {
    float fit = std::min(static_cast<float>(usable.w) / w, static_cast<float>(usable.h) / h);
    w = std::max(1, static_cast<int>(w * fit));
    h = std::max(1, static_cast<int>(h * fit));
  }
  int x = SDL_WINDOWPOS_CENTERED, y = SDL_WINDOWPOS_CENTERED;
  if (s.options.scale <= 0 && !s.options.geometryFile.empty()) {
    std::ifstream in(s.options.geometryFile);
    std::string stored(kGeometryFileLimit, '\0');
    in.read(stored.data(), static_cast<std::streamsize>(stored.size()));
    stored.resize(static_cast<size_t>(std::max<std::streamsize>(0, in.gcount())));
    std::optional<WindowRect> area;
    if (knowsUsable) area = WindowRect{usable.x, usable.y, usable.w, usable.h};
    if (auto restored = ReadWindowGeometry(stored, area)) {
      w = restored->width;
      h = restored->height;
      // The remembered place, where the window still lies on the display.
      if (restored->x && restored->y) {
        x = *restored->x;
        y = *restored->y;
      }
    }
  }
  s.window.reset(SDL_CreateWindow(s.options.title.c_str(), x, y, w, h,
                                  SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI));
  if (!s.window) {
    if (error) *error = SDL_GetError();
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    return false;
  }
  SDL_SetWindowMinimumSize(s.window.get(), kMinWindowWidth, kMinWindowHeight);
  s.renderer = CreateRenderer(s.window.get());
  if (!s.renderer) {
    if (error) *error = SDL_GetError();
    s.window.reset();
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    return false;
  }
  s.scene = std::make_unique<SceneRenderer>(s.renderer.get(), s.runtime.services.resourceFolder);
  // The focus arrives as an event once the window system gives it.
  s.runtime.SetFocus((SDL_GetWindowFlags(s.window.get()) & SDL_WINDOW_INPUT_FOCUS) != 0);
  SDL_StopTextInput();
  s.clipboard.Attach(s.window.get());
  s.runtime.services.windowHandle = PortalWindowHandle(s.window.get());
  s.previousClipboard = s.runtime.services.clipboard;
  s.runtime.services.clipboard = &s.clipboard;
  if (s.options.audio) {
    auto audio = std::make_unique<SdlAudio>();
    std::string why;
    if (audio->Open(&why)) {
      s.audio = std::move(audio);
      s.previousAudio = s.runtime.services.audio;
      s.runtime.services.audio = s.audio.get();
    } else {
      DebugLog::Log("Window: no sound: " + why);
    }
  }
  return true;
}

bool Window::HandleEvents() {
  State& s = *state_;
  if (!s.window) return false;
  SDL_Event e;
  while (SDL_PollEvent(&e)) s.Handle(e);
  return !s.closed;
}

void Window::Draw() {
  State& s = *state_;
  if (!s.window) return;
  const uint64_t fingerprint = s.scene->Fingerprint(s.runtime, &s.input);
  const bool asked = s.runtime.TakeRedrawRequest();
  if (s.mustDraw || asked || fingerprint != s.shownFingerprint) {
    s.scene->Draw(s.runtime, &s.input);
    const float scale = s.scene->viewport().scale;
    s.runtime.screenWidth = static_cast<int>(std::lround(kCanvasWidth * scale));
    s.runtime.screenHeight = static_cast<int>(std::lround(kCanvasHeight * scale));
    SDL_RenderPresent(s.renderer.get());
    s.shownFingerprint = fingerprint;
    s.mustDraw = false;
    ++s.drawnFrames;
  }
  s.UpdateTextInput();
}

void Window::FitCanvas() {
  State& s = *state_;
  if (!s.window || !s.renderer) return;
  int width = 0, height = 0;
  SDL_GetRendererOutputSize(s.renderer.get(), &width, &height);
  const Vec2 canvas = CanvasSizeFor(width, height, s.runtime.Zoom());
  const Vec2 now = s.runtime.CanvasSize();
  // Window points per unit (the drawable may have more pixels on a dense screen).
  int points = 0, pointsHigh = 0;
  SDL_GetWindowSize(s.window.get(), &points, &pointsHigh);
  const float perUnit =
      std::min(static_cast<float>(points) / canvas.x, static_cast<float>(pointsHigh) / canvas.y);
  if (canvas.x != now.x || canvas.y != now.y || perUnit != s.runtime.PixelsPerUnit())
    s.runtime.SetCanvasSize(canvas, perUnit);
}

uint64_t Window::DrawnFrames() const { return state_->drawnFrames; }

std::string Window::RendererName() const {
  SDL_RendererInfo info{};
  if (!state_->renderer || SDL_GetRendererInfo(state_->renderer.get(), &info) != 0 || !info.name)
    return {};
  return info.name;
}

// The order matters: the runtime's frame sees the input and canvas size just taken in, and the
// router syncs after that frame and before drawing. HandleEvents' result is dropped, so the caller
// has to ask Closed().
void Window::RunFrame() {
  HandleEvents();
  FitCanvas();
  state_->runtime.Frame();
  state_->input.Sync();
  Draw();
}

void Window::Idle(double seconds, bool untilEvent) {
  State& s = *state_;
  if (!s.window) {
    SDL_Delay(static_cast<Uint32>(std::max(0.0, seconds * 1000)));
    return;
  }
  Uint64 start = SDL_GetPerformanceCounter();
  double frequency = static_cast<double>(SDL_GetPerformanceFrequency());
  for (;;) {
    double left = seconds - static_cast<double>(SDL_GetPerformanceCounter() - start) / frequency;
    if (left <= 0) break;
    SDL_Event e;
    if (SDL_WaitEventTimeout(&e, std::max(1, static_cast<int>(left * 1000)))) {
      s.Handle(e);
      if (untilEvent) break;
    }
  }
}

bool Window::Closed() const { return state_->closed; }

InputRouter& Window::input() { return state_->input; }

platform::a11y::ScreenRect Window::ScreenRectOf(const Rect& canvas) const {
  const State& s = *state_;
  if (!s.window || !s.renderer || !s.scene) return {};
  int x = 0, y = 0, ww = 1, wh = 1, dw = 1, dh = 1;
  SDL_GetWindowPosition(s.window.get(), &x, &y);
  SDL_GetWindowSize(s.window.get(), &ww, &wh);
  SDL_GetRendererOutputSize(s.renderer.get(), &dw, &dh);
  // Drawable pixels to window points (fewer on a dense screen).
  const float kx = dw > 0 ? static_cast<float>(ww) / dw : 1,
              ky = dh > 0 ? static_cast<float>(wh) / dh : 1;
  const Rect p = s.scene->ToPixels(canvas);
  return {x + static_cast<int>(std::lround(p.x * kx)), y + static_cast<int>(std::lround(p.y * ky)),
          static_cast<int>(std::lround(p.width * kx)),
          static_cast<int>(std::lround(p.height * ky))};
}

bool Window::SaveScreenshot(const std::string& path, std::string* error) {
  State& s = *state_;
  if (!s.window) {
    if (error) *error = "no window";
    return false;
  }
  s.scene->Draw(s.runtime, &s.input);
  const Vec2 size = s.runtime.CanvasSize();
  Rect canvas = s.scene->ToPixels({0, 0, size.x, size.y});
  SDL_Rect r{static_cast<int>(std::lround(canvas.x)), static_cast<int>(std::lround(canvas.y)),
             static_cast<int>(std::lround(canvas.width)),
             static_cast<int>(std::lround(canvas.height))};
  SurfaceHandle surface(SDL_CreateRGBSurfaceWithFormat(0, r.w, r.h, 32, SDL_PIXELFORMAT_ARGB8888));
  bool ok = surface && SDL_RenderReadPixels(s.renderer.get(), &r, SDL_PIXELFORMAT_ARGB8888,
                                            surface->pixels, surface->pitch) == 0;
  if (!ok && error) *error = SDL_GetError();
  if (ok && IMG_SavePNG(surface.get(), path.c_str()) != 0) {
    ok = false;
    if (error) *error = IMG_GetError();
  }
  SDL_RenderPresent(s.renderer.get());
  s.shownFingerprint = s.scene->Fingerprint(s.runtime, &s.input);
  return ok;
}

}  // namespace engine::window
