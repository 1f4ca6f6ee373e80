#include "input/capture_threads.hpp"

#include <utility>

namespace tovi::detail {

hook_sink::hook_sink(platform& ui, std::shared_ptr<guarded<InputState>> state, std::shared_ptr<const focus_watch> focus,
                     channel_sender<Hand> taps, channel_sender<wake> wakes)
    : m_ui(ui), m_state(std::move(state)), m_focus(std::move(focus)), m_taps(std::move(taps)),
      m_wakes(std::move(wakes)) {}

void hook_sink::handle(const hookwise::HookEvent& event) {
    auto locked = m_state->lock();
    if (!locked) {
        return;
    }
    InputState& state = **locked;
    if (const auto tap = take_hook_event(state, event, *m_focus)) {
        m_taps.try_send(*tap);
    }
    if (!state.dirty) {
        return;
    }
    // Key names wait for the props thread while the focus is unsettled; it sends
    // the snapshot, without them if the focus turns out secret.
    if (!names_held_back(state, *m_focus)) {
        send_delivery(m_ui, take_delivery(state));
    }
    // Woken while we still held the lock, the props thread would only block on
    // it and need a second wake-up from us.
    locked.reset();
    m_wakes.try_send(wake{});
}

} // namespace tovi::detail
