#include "input/capture_threads.hpp"

namespace tovi::detail {

// Taps leave the hook thread through a channel, so the hook never waits for the UI thread;
// the relay ends once the hook layer has let go of the callback and the channel is drained.
void run_tap_relay(platform& ui, channel_receiver<Hand> taps) {
    while (true) {
        const auto hand = taps.receive();
        if (!hand) {
            return;
        }
        emit_tap(ui, *hand);
    }
}

} // namespace tovi::detail
