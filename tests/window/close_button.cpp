/*
 * Opens its own connection to the X server for one client message and closes it again, so calls
 * share no state.
 */
#include "close_button.h"

#include <X11/Xlib.h>

namespace tessavon::window_test {

bool send_close_request(const std::string& display, const std::string& window) {
  ::Display* x = XOpenDisplay(display.c_str());
  if (!x) return false;
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = std::stoul(window);
  event.xclient.message_type = XInternAtom(x, "WM_PROTOCOLS", False);
  // With format 32 the receiver reads the data as longs, hence the atom in l[0].
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(XInternAtom(x, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  const bool sent = XSendEvent(x, event.xclient.window, False, NoEventMask, &event) != 0;
  XFlush(x);
  XCloseDisplay(x);
  return sent;
}

}  // namespace tessavon::window_test
