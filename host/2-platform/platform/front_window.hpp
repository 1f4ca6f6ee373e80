#pragma once

// The window in front of the others, as the desktop describes it, and the service that follows it.

#include "platform/platform.hpp"

#include <cstdint>
#include <functional>
#include <optional>

namespace tovi {

struct front_window {
    // The desktop's own handle: the same for as long as that window lives, never 0.
    std::uint64_t id = 0;
    // Its outer rectangle in physical pixels of the virtual desktop.
    monitor_rect bounds;
    // The desktop or the program says it is full screen (not merely large).
    bool full_screen = false;
    // It has a frame of the window manager's.
    bool decorated = true;
    bool operator==(const front_window&) const = default;
};

// Follows which window has the focus and its shape, without polling where the desktop tells.
class front_window_watch {
public:
    // Nothing: no window in front, or one that is the desktop itself, a panel, or minimised.
    using handler = std::function<void(const std::optional<front_window>&)>;
    virtual ~front_window_watch() = default;
    // Calls the handler on a thread of the watch's own with what is in front now, then after each
    // change. False when this desktop cannot tell; nothing is called then.
    virtual bool start(handler on_change) = 0;
    // No handler runs once this returns.
    virtual void stop() = 0;
};

} // namespace tovi
