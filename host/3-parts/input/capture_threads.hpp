#pragma once

// The threads of one capture and what they share: the hook callback's state, the three loops
// the controller starts beside it, how each thread is started and outwaited, and the signal
// that ends them. The controller's own; each loop is in a file named for it.

#include "base/guarded.hpp"
#include "input/channel.hpp"
#include "input/input_source.hpp"
#include "input/input_state.hpp"
#include "input/key_codes.hpp"
#include "platform/platform.hpp"
#include <hookwise/hookwise.hpp>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <string_view>

namespace tovi::detail {

inline constexpr std::string_view tap_thread_name = "pet-side-events";
inline constexpr std::string_view mouse_thread_name = "pet-mouse-motion";
inline constexpr std::string_view props_thread_name = "pet-props-state";
inline constexpr std::size_t tap_capacity = 32;

// The running flag of one capture, with a way to cut the threads' sleep short.
struct run_signal {
    std::atomic<bool> running{true};
    std::mutex mutex;
    std::condition_variable stopped;

    void stop() {
        {
            const std::scoped_lock lock(mutex);
            running.store(false);
        }
        stopped.notify_all();
    }

    // Sleeps unless stopped first; true while capture still runs.
    bool sleep_for(std::chrono::steady_clock::duration duration) {
        std::unique_lock lock(mutex);
        stopped.wait_for(lock, duration, [&] { return !running.load(); });
        return running.load();
    }
};

// Counts the input threads still alive, so the controller can outwait them.
struct thread_tracker {
    std::mutex mutex;
    std::condition_variable idle;
    int live = 0;

    void enter() {
        const std::scoped_lock lock(mutex);
        ++live;
    }
    void leave() {
        {
            const std::scoped_lock lock(mutex);
            --live;
        }
        idle.notify_all();
    }
    void wait_idle(std::chrono::steady_clock::duration timeout) {
        std::unique_lock lock(mutex);
        idle.wait_for(lock, timeout, [&] { return live == 0; });
    }
};

// The hook thread's word to the props thread that the state changed.
struct wake {};

// Whether a key name may leave on the hook thread, or must wait for the props
// thread to settle the focus: a key typed into a password field must not slip
// out while news of that field's focus sits unread, nor before the focus was
// ever looked at.
struct focus_watch final : focus_status {
    std::shared_ptr<secure_input_probe> probe;
    std::atomic<bool> known{false}; // an answer of a check is in use

    [[nodiscard]] bool settled() const noexcept override { return known.load() && !(probe && probe->news_waiting()); }
};

// Starts `body` on a thread of this name, counted by `tracker` until it ends; false when refused.
bool spawn_input_thread(input_source& source, const std::shared_ptr<thread_tracker>& tracker, std::string_view name,
                        std::function<void()> body);

// Sends the pet one tap of this paw.
void emit_tap(platform& ui, Hand hand);
// Sends what the pet is owed in its order; called with the state lock held, so that the
// hook and props threads' states reach the pet in the order they were taken.
void send_delivery(platform& ui, const input_delivery& delivery);

// The hook callback's state: it lives exactly as long as the hook layer holds the
// callback, and its channel ends close when it goes.
class hook_sink {
public:
    hook_sink(platform& ui, std::shared_ptr<guarded<InputState>> state, std::shared_ptr<const focus_watch> focus,
              channel_sender<Hand> taps, channel_sender<wake> wakes);

    // On the hook thread, once per event. An exception leaves through the hook layer, which
    // drops it; the lock is then unusable.
    void handle(const hookwise::HookEvent& event);

private:
    platform& m_ui;
    std::shared_ptr<guarded<InputState>> m_state;
    std::shared_ptr<const focus_watch> m_focus;
    channel_sender<Hand> m_taps;
    channel_sender<wake> m_wakes;
};

// "pet-side-events": relays the hook thread's taps until the hook layer lets go of the callback.
void run_tap_relay(platform& ui, channel_receiver<Hand> taps);

// "pet-mouse-motion": samples the cursor every `period` while the mouse is shown.
void run_mouse_motion(platform& ui, const std::shared_ptr<guarded<InputState>>& state, run_signal& run,
                      input_source& source, std::chrono::milliseconds period);

// "pet-props-state": checks the focus every `period` or when woken, and sends the states whose
// key names waited for it. Calls `hooks_ended` once if the hooks end without being stopped.
void run_props_state(platform& ui, const std::shared_ptr<guarded<InputState>>& state, run_signal& run,
                     focus_watch& focus, std::chrono::milliseconds period, channel_receiver<wake> wakes,
                     const std::function<void()>& hooks_ended, std::atomic<bool>& password_detection);

} // namespace tovi::detail
