#include "base/windows.hpp"
#include "input/capture_threads.hpp"
#include "input/cursor_motion.hpp"

#include <cstdint>

namespace tovi::detail {

void run_mouse_motion(platform& ui, const std::shared_ptr<guarded<InputState>>& state, run_signal& run,
                      input_source& source, std::chrono::milliseconds period) {
    std::unique_ptr<cursor_probe> probe;
    bool has_previous = false;
    std::int64_t previous_x = 0;
    std::int64_t previous_y = 0;
    while (run.sleep_for(period)) {
        bool show_mouse = false;
        {
            const auto locked = state->lock();
            if (!locked) {
                continue;
            }
            show_mouse = (*locked)->preferences.show_mouse;
        }
        if (!show_mouse) {
            has_previous = false;
            continue;
        }
        // Opened only while the mouse is shown, and again after the desktop was out of reach.
        if (!probe) {
            probe = source.open_cursor();
            if (!probe) {
                continue;
            }
        }
        const auto position = probe->position();
        if (!position) {
            continue;
        }
        const std::int64_t x = saturating_pixels(position->x);
        const std::int64_t y = saturating_pixels(position->y);
        if (has_previous && cursor_moved(previous_x, previous_y, x, y)) {
            ui.emit(pet_label, "mouse:moving", nullptr);
        }
        has_previous = true;
        previous_x = x;
        previous_y = y;
    }
}

} // namespace tovi::detail
