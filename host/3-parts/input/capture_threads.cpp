#include "input/capture_threads.hpp"

#include "base/windows.hpp"

#include <utility>

namespace tovi::detail {

bool spawn_input_thread(input_source& source, const std::shared_ptr<thread_tracker>& tracker, std::string_view name,
                        std::function<void()> body) {
    tracker->enter();
    const bool started = source.start_thread(name, [tracker, body = std::move(body)] {
        try {
            body();
        } catch (...) {
            // An input thread has no caller to report to; it simply ends.
        }
        tracker->leave();
    });
    if (!started) {
        tracker->leave();
    }
    return started;
}

void emit_tap(platform& ui, Hand hand) {
    ui.emit(pet_label, hand == Hand::Left ? "tap:left" : "tap:right", json(hand_name(hand)));
}

void send_delivery(platform& ui, const input_delivery& delivery) {
    if (delivery.lit) {
        ui.emit(pet_label, "props:state", to_json(*delivery.lit));
    }
    if (delivery.current) {
        ui.emit(pet_label, "props:state", to_json(*delivery.current));
    }
    for (const Hand hand : delivery.taps) {
        emit_tap(ui, hand);
    }
}

} // namespace tovi::detail
