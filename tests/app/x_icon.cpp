// Reads _NET_WM_ICON through Xlib, kept apart from test code because of Xlib's macros.
#include "x_icon.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace tav::test {

// Opens a display connection of its own, copies the window's icon property out of Xlib's buffer,
// and gives an empty vector if the display won't open or the property isn't 32-bit.
std::vector<unsigned long> window_icon_property(const std::string& display, unsigned long id) {
  Display* dpy = XOpenDisplay(display.c_str());
  if (!dpy) return {};
  Atom prop = XInternAtom(dpy, "_NET_WM_ICON", False);
  Atom actual;
  int format;
  unsigned long n = 0, after = 0;
  unsigned char* data = nullptr;
  std::vector<unsigned long> out;
  if (XGetWindowProperty(dpy, id, prop, 0, 1 << 20, False, XA_CARDINAL, &actual, &format, &n,
                         &after, &data) == Success &&
      data && format == 32) {
    // Xlib returns format 32 items as C longs, even where a long has 64 bits, so n counts longs.
    auto* longs = reinterpret_cast<unsigned long*>(data);
    out.assign(longs, longs + n);
  }
  if (data) XFree(data);
  XCloseDisplay(dpy);
  return out;
}

}  // namespace tav::test
