#pragma once

// The window in front on Windows: the shell's notification state (busy, full-screen Direct3D,
// presentation mode) and the foreground window's rectangle and frame. Windows announces none of
// this to a program that is not a shell, so a thread of the watch's own looks at most once a
// second.

#include "platform/front_window.hpp"

#include <chrono>
#include <memory>
#include <optional>

namespace tovi::detail {

// What is in front now: nothing for no foreground window, a minimised one, or the desktop.
[[nodiscard]] std::optional<front_window> look_at_front_window();

[[nodiscard]] std::unique_ptr<front_window_watch>
make_front_window_watch(std::chrono::milliseconds interval = std::chrono::seconds(1));

} // namespace tovi::detail
