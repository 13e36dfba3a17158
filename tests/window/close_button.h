// The title bar's × under a display without a window manager: the
// WM_DELETE_WINDOW message a window manager sends when it is pressed. Its
// own file, since Xlib's macros (Status, None, Bool) clash with the
// program's names.
#pragma once

#include <string>

namespace tessavon::window_test {

// Sends the message to `window` (an X window id in decimal) on `display`;
// false when the display or the window could not be reached.
bool send_close_request(const std::string& display, const std::string& window);

}  // namespace tessavon::window_test
