// Drops files on an X11 window as a file manager does, through the XDND protocol (version 5):
// it owns the XdndSelection, sends XdndEnter, XdndPosition and XdndDrop to the window, hands
// over the files as text/uri-list when the window asks for them, and waits for XdndFinished.
//   xdnd_drop WINDOW FILE...     WINDOW in decimal or 0x hexadecimal, as xdotool prints it
// Also writes the test's files:
//   xdnd_drop write-pdf OUT PAGE...   a PDF with one page of text each
//   xdnd_drop write-png OUT LINE...   a PNG of a printed page with these lines
// And reads what the clipboard offers as a picture:
//   xdnd_drop read-clipboard OUT      the CLIPBOARD selection as image/png into OUT
// Exits 0 once the window said it took the drop, 1 on a refusal or a timeout.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "platform/image/ImageCodec.h"
#include "tests/support/PdfFile.h"
#include "tests/support/TextPage.h"

namespace {

std::string FileUri(const std::string& path) {
  static const char* kHex = "0123456789ABCDEF";
  std::string uri = "file://";
  for (unsigned char c : path) {
    if (std::isalnum(c) || c == '/' || c == '-' || c == '_' || c == '.' || c == '~') {
      uri += static_cast<char>(c);
    } else {
      uri += '%';
      uri += kHex[c >> 4];
      uri += kHex[c & 15];
    }
  }
  return uri;
}

// The next event for this client, waiting until `end`; false once it has passed.
bool NextEvent(Display* display, std::chrono::steady_clock::time_point end, XEvent* e) {
  while (!XPending(display)) {
    if (std::chrono::steady_clock::now() >= end) return false;
    struct timespec pause {
      0, 10'000'000
    };
    nanosleep(&pause, nullptr);
  }
  XNextEvent(display, e);
  return true;
}

void Send(Display* display, Window target, Atom type, long l0, long l1, long l2, long l3, long l4) {
  XEvent e{};
  e.xclient.type = ClientMessage;
  e.xclient.display = display;
  e.xclient.window = target;
  e.xclient.message_type = type;
  e.xclient.format = 32;
  e.xclient.data.l[0] = l0;
  e.xclient.data.l[1] = l1;
  e.xclient.data.l[2] = l2;
  e.xclient.data.l[3] = l3;
  e.xclient.data.l[4] = l4;
  XSendEvent(display, target, False, NoEventMask, &e);
  XFlush(display);
}

int Drop(Window target, const std::vector<std::string>& files) {
  Display* display = XOpenDisplay(nullptr);
  if (!display) {
    std::cerr << "xdnd_drop: no display\n";
    return 1;
  }
  auto atom = [display](const char* name) { return XInternAtom(display, name, False); };
  const Atom aware = atom("XdndAware"), enter = atom("XdndEnter"), position = atom("XdndPosition"),
             status = atom("XdndStatus"), drop = atom("XdndDrop"), leave = atom("XdndLeave"),
             finished = atom("XdndFinished"), selection = atom("XdndSelection"),
             copy = atom("XdndActionCopy"), uriList = atom("text/uri-list");

  // The window must say it takes drops, and in which protocol version.
  Atom actual = 0;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(display, target, aware, 0, 1, False, XA_ATOM, &actual, &format, &count,
                         &after, &data) != Success ||
      count == 0) {
    std::cerr << "xdnd_drop: the window is not XdndAware\n";
    return 1;
  }
  const long version = std::min<long>(5, static_cast<long>(*reinterpret_cast<Atom*>(data)));
  XFree(data);

  const Window source =
      XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
  XSetSelectionOwner(display, selection, source, CurrentTime);
  std::string list;
  for (const auto& file : files) list += FileUri(file) + "\r\n";

  XWindowAttributes attributes{};
  XGetWindowAttributes(display, target, &attributes);
  int rootX = 0, rootY = 0;
  Window child = 0;
  XTranslateCoordinates(display, target, DefaultRootWindow(display), attributes.width / 2,
                        attributes.height / 2, &rootX, &rootY, &child);

  Send(display, target, enter, static_cast<long>(source), version << 24, static_cast<long>(uriList),
       0, 0);
  Send(display, target, position, static_cast<long>(source), 0, (rootX << 16) | rootY, CurrentTime,
       static_cast<long>(copy));

  enum class Stage { Positioned, Dropped } stage = Stage::Positioned;
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  XEvent e;
  while (NextEvent(display, end, &e)) {
    if (e.type == SelectionRequest) {
      const XSelectionRequestEvent& request = e.xselectionrequest;
      XEvent reply{};
      reply.xselection.type = SelectionNotify;
      reply.xselection.display = display;
      reply.xselection.requestor = request.requestor;
      reply.xselection.selection = request.selection;
      reply.xselection.target = request.target;
      reply.xselection.time = request.time;
      reply.xselection.property = None;
      if (request.target == uriList) {
        const Atom property = request.property ? request.property : request.target;
        XChangeProperty(display, request.requestor, property, uriList, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(list.data()),
                        static_cast<int>(list.size()));
        reply.xselection.property = property;
      }
      XSendEvent(display, request.requestor, False, NoEventMask, &reply);
      XFlush(display);
    } else if (e.type == ClientMessage && e.xclient.message_type == status &&
               stage == Stage::Positioned) {
      if (!(e.xclient.data.l[1] & 1)) {
        Send(display, target, leave, static_cast<long>(source), 0, 0, 0, 0);
        std::cerr << "xdnd_drop: the window does not take the drop here\n";
        return 1;
      }
      Send(display, target, drop, static_cast<long>(source), 0, CurrentTime, 0, 0);
      stage = Stage::Dropped;
    } else if (e.type == ClientMessage && e.xclient.message_type == finished) {
      const bool accepted = version < 5 || (e.xclient.data.l[1] & 1);
      XCloseDisplay(display);
      if (!accepted) std::cerr << "xdnd_drop: the window refused the drop\n";
      return accepted ? 0 : 1;
    }
  }
  std::cerr << "xdnd_drop: no answer from the window\n";
  return 1;
}

// Asks the CLIPBOARD's owner for image/png and writes what it gives to `out`.
int ReadClipboard(const std::string& out) {
  Display* display = XOpenDisplay(nullptr);
  if (!display) {
    std::cerr << "xdnd_drop: no display\n";
    return 1;
  }
  const Atom clipboard = XInternAtom(display, "CLIPBOARD", False),
             png = XInternAtom(display, "image/png", False),
             property = XInternAtom(display, "XDND_DROP_CLIPBOARD", False);
  const Window window =
      XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
  XConvertSelection(display, clipboard, png, property, window, CurrentTime);
  XFlush(display);
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  XEvent e;
  while (NextEvent(display, end, &e)) {
    if (e.type != SelectionNotify) continue;
    if (e.xselection.property == None) {
      std::cerr << "xdnd_drop: the clipboard holds no image/png\n";
      return 1;
    }
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    XGetWindowProperty(display, window, property, 0, 64 * 1024 * 1024, True, AnyPropertyType, &type,
                       &format, &count, &after, &data);
    std::ofstream(out, std::ios::binary)
        .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(count));
    if (data) XFree(data);
    XCloseDisplay(display);
    return type == png && count > 0 ? 0 : 1;
  }
  std::cerr << "xdnd_drop: the clipboard did not answer\n";
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::string(argv[1]) == "read-clipboard") return ReadClipboard(argv[2]);
  if (argc < 3) {
    std::cerr
        << "usage: xdnd_drop WINDOW FILE... | write-pdf OUT PAGE... | write-png OUT LINE...\n";
    return 2;
  }
  const std::string first = argv[1];
  std::vector<std::string> rest(argv + 3, argv + argc);
  if (first == "write-pdf") {
    std::ofstream(argv[2], std::ios::binary) << testsupport::MakePdf(rest);
    return 0;
  }
  if (first == "write-png") {
    std::string png;
    platform::EncodePng(testsupport::RenderTextPage(rest, 720, 960, 44, 60),
                        platform::PngChannels::Rgb, png);
    std::ofstream(argv[2], std::ios::binary) << png;
    return 0;
  }
  const Window target = static_cast<Window>(std::strtoul(first.c_str(), nullptr, 0));
  std::vector<std::string> files(argv + 2, argv + argc);
  return Drop(target, files);
}
