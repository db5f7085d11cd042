/*
 * Text passes straight to SDL, while a PNG picture is served by speaking the X11 selection
 * protocol directly. Attach makes the owner window and the atoms, SetImage claims the selection
 * and keeps the bytes, and Handle writes them to a program that asks. A non-empty picture marks
 * the offer as live, and SDL's system events are switched on and off along with it.
 */
#include "engine/window/SdlClipboard.h"

#include <SDL.h>
#include <SDL_syswm.h>

#include <string>

#if defined(SDL_VIDEO_DRIVER_X11)
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#endif

namespace engine::window {

// Without X11 only the picture remains, and it stays empty because SetImage then refuses.
struct SdlClipboard::X11 {
#if defined(SDL_VIDEO_DRIVER_X11)
  Display* display = nullptr;
  ::Window owner = 0;
  Atom clipboard = 0, targets = 0, png = 0;
#endif
  std::string picture;
};

SdlClipboard::SdlClipboard() : x11_(std::make_unique<X11>()) {}

SdlClipboard::~SdlClipboard() = default;

void SdlClipboard::Detach() {
#if defined(SDL_VIDEO_DRIVER_X11)
  X11& x = *x11_;
  if (x.display && x.owner) XDestroyWindow(x.display, x.owner);
  x.display = nullptr;
  x.owner = 0;
#endif
  // A kept picture means SetImage enabled these events, so this test must come before the clear; a
  // second Detach does nothing.
  if (!x11_->picture.empty()) SDL_EventState(SDL_SYSWMEVENT, SDL_DISABLE);
  x11_->picture.clear();
}

void SdlClipboard::SetText(const std::string& text) { SDL_SetClipboardText(text.c_str()); }

std::string SdlClipboard::GetText() {
  char* text = SDL_GetClipboardText();
  if (!text) return {};
  std::string out = text;
  SDL_free(text);
  return out;
}

void SdlClipboard::Attach(SDL_Window* window) {
#if defined(SDL_VIDEO_DRIVER_X11)
  SDL_SysWMinfo info;
  // SDL checks this version against its own struct layout, so it must be filled in before the
  // query.
  SDL_VERSION(&info.version);
  if (!window || !SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return;
  X11& x = *x11_;
  x.display = info.info.x11.display;
  // This 1x1 window is never mapped; it exists to own the selection and receive its events.
  x.owner = XCreateSimpleWindow(x.display, DefaultRootWindow(x.display), 0, 0, 1, 1, 0, 0, 0);
  x.clipboard = XInternAtom(x.display, "CLIPBOARD", False);
  x.targets = XInternAtom(x.display, "TARGETS", False);
  x.png = XInternAtom(x.display, "image/png", False);
#else
  (void)window;
#endif
}

bool SdlClipboard::SetImage(const std::string& png) {
#if defined(SDL_VIDEO_DRIVER_X11)
  X11& x = *x11_;
  if (!x.display || !x.owner || png.empty()) return false;
  XSetSelectionOwner(x.display, x.clipboard, x.owner, CurrentTime);
  XFlush(x.display);
  // XSetSelectionOwner reports no refusal, so the owner is read back before the picture is
  // replaced.
  if (XGetSelectionOwner(x.display, x.clipboard) != x.owner) return false;
  x.picture = png;
  SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
  return true;
#else
  (void)png;
  return false;
#endif
}

bool SdlClipboard::OffersImage() const { return !x11_->picture.empty(); }

bool SdlClipboard::Handle(const SDL_Event& event) {
#if defined(SDL_VIDEO_DRIVER_X11)
  X11& x = *x11_;
  if (event.type != SDL_SYSWMEVENT || !event.syswm.msg ||
      event.syswm.msg->subsystem != SDL_SYSWM_X11 || !x.owner)
    return false;
  const XEvent& e = event.syswm.msg->msg.x11.event;
  if (e.type == SelectionClear && e.xselectionclear.window == x.owner) {
    // Something else was copied: the picture is no longer offered.
    x.picture.clear();
    SDL_EventState(SDL_SYSWMEVENT, SDL_DISABLE);
    return true;
  }
  if (e.type != SelectionRequest || e.xselectionrequest.owner != x.owner) return false;
  const XSelectionRequestEvent& request = e.xselectionrequest;
  XEvent reply{};
  reply.xselection.type = SelectionNotify;
  reply.xselection.display = request.display;
  reply.xselection.requestor = request.requestor;
  reply.xselection.selection = request.selection;
  reply.xselection.target = request.target;
  reply.xselection.time = request.time;
  // None tells the requestor it was refused, and stays for any target not answered below.
  reply.xselection.property = None;
  // Old clients name no property: the target is the property then.
  const Atom property = request.property != None ? request.property : request.target;
  if (request.target == x.targets) {
    const Atom offered[] = {x.targets, x.png};
    // Format 32 makes Xlib read long-sized items, which Atom is; the 2 counts items, not bytes.
    XChangeProperty(x.display, request.requestor, property, XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(offered), 2);
    reply.xselection.property = property;
  } else if (request.target == x.png && !x.picture.empty()) {
    XChangeProperty(x.display, request.requestor, property, x.png, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(x.picture.data()),
                    static_cast<int>(x.picture.size()));
    reply.xselection.property = property;
  }
  // The reply goes out even on a refusal, so the requestor is not left waiting.
  XSendEvent(x.display, request.requestor, False, NoEventMask, &reply);
  XFlush(x.display);
  return true;
#else
  (void)event;
  return false;
#endif
}

}  // namespace engine::window
