#pragma once

// The window in front on X11 (XWayland included): the window manager's _NET_ACTIVE_WINDOW on the
// root, and that window's _NET_WM_STATE, frame and geometry, followed through property and
// structure events on an X connection of the watch's own, served by one thread that owns it.

#include "platform/front_window.hpp"

#include <memory>

namespace tovi::detail {

// Opens its connection on start (the DISPLAY the toolkit uses); start fails without an X display.
[[nodiscard]] std::unique_ptr<front_window_watch> make_front_window_watch();

} // namespace tovi::detail
