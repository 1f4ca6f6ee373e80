#include "input/capture_threads.hpp"

#include <utility>

namespace tovi::detail {

void run_props_state(platform& ui, const std::shared_ptr<guarded<InputState>>& state, run_signal& run,
                     focus_watch& focus, std::chrono::milliseconds period, channel_receiver<wake> wakes,
                     const std::function<void()>& hooks_ended, std::atomic<bool>& password_detection) {
    secure_input_probe* const probe = focus.probe.get();
    password_detection.store(probe != nullptr && probe->detection_available());
    bool ended_told = false;
    // Checks in a row started at once for news that came in meanwhile; a bus that
    // keeps saying so must not make this thread spin.
    int quick_checks = 0;
    // The first check comes at once: until then key names wait for it.
    bool news_since_check = true;
    while (run.running.load()) {
        const bool at_once = std::exchange(news_since_check, false) && ++quick_checks <= 3;
        if (!at_once) {
            quick_checks = 0;
        }
        // Once the hook layer is gone the channel stays closed; wait out the period
        // instead of spinning until the flag is cleared.
        if (!at_once && !wakes.receive_for(period) && wakes.closed()) {
            // Still running, so nobody stopped the hooks: they ended by themselves.
            if (!ended_told && run.running.load()) {
                ended_told = true;
                hooks_ended();
            }
            if (!run.sleep_for(period)) {
                break;
            }
        }
        if (!run.running.load()) {
            break;
        }
        bool check = false;
        {
            const auto locked = state->lock();
            if (!locked) {
                break;
            }
            check = focus_check_wanted(**locked);
        }
        secure_answer answer = secure_answer::unknown;
        if (probe && check) {
            answer = probe->check();
        } else if (probe) {
            probe->pause();
        }

        const auto locked = state->lock();
        if (!locked) {
            break;
        }
        InputState& current = **locked;
        take_secure_answer(current, answer);
        // The answer is in use from here on, under the lock the hook thread takes too.
        if (probe) {
            probe->settle();
        }
        // A paused probe has let go of the focus; the next check looks afresh.
        focus.known.store(check);
        if (!delivery_owed(current)) {
            continue;
        }
        // News that came in after this check may concern the very keys held now:
        // check again at once rather than send them.
        if (names_held_back(current, focus)) {
            news_since_check = true;
            continue;
        }
        send_delivery(ui, take_delivery(current));
    }
}

} // namespace tovi::detail
