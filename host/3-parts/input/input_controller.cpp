#include "input/input_controller.hpp"

#include "base/windows.hpp"
#include "input/capture_threads.hpp"
#include "input/channel.hpp"

#include <iostream>
#include <memory>
#include <utility>

namespace tovi {

std::string_view to_string(InputStatus status) noexcept {
    switch (status) {
    case InputStatus::Disabled:
        return "disabled";
    case InputStatus::Listening:
        return "listening";
    case InputStatus::PermissionRequired:
        return "permissionRequired";
    case InputStatus::Unavailable:
        return "unavailable";
    }
    return "disabled";
}

InputController::InputController(Preferences preferences, std::shared_ptr<input_source> source, input_timing timing)
    : m_state(std::make_shared<guarded<InputState>>(
          InputState{std::move(preferences), {}, {}, false, true, {}, {}, false})),
      m_source(std::move(source)), m_timing(timing), m_threads(std::make_shared<detail::thread_tracker>()) {}

InputController::~InputController() {
    stop_threads();
    if (auto listener = m_listener.lock(); listener && **listener) {
        (**listener)->stop();
        (*listener)->reset();
    }
    // Threads that outlive this wait only touch shared state; the wait keeps them off a platform being torn down.
    m_threads->wait_idle(std::chrono::seconds(2));
}

bool InputController::replace_preferences(const Preferences& preferences) {
    auto locked = m_state->lock();
    if (!locked) {
        return false;
    }
    InputState& current = **locked;
    current.preferences = preferences;
    forget_held(current);
    return true;
}

void InputController::latch_privacy(bool on) {
    {
        auto locked = m_state->lock();
        if (!locked) {
            return;
        }
        InputState& current = **locked;
        if (current.privacy_latched == on) {
            return;
        }
        current.privacy_latched = on;
        forget_held(current);
    }
}

bool InputController::privacy_in_force() {
    const auto locked = m_state->lock();
    // A state that cannot be read shows the pet nothing either.
    return !locked || privacy_on(**locked);
}

std::optional<Preferences> InputController::current_preferences() {
    auto locked = m_state->lock();
    if (!locked) {
        return std::nullopt;
    }
    return (*locked)->preferences;
}

void InputController::stop_threads() {
    const std::scoped_lock lock(m_run_mutex);
    if (m_run) {
        m_run->stop();
    }
}

result<InputStatus> InputController::start_input(platform& ui) {
    m_may_restart = true;
    return start_capture(ui);
}

void InputController::capture_ended(platform& ui, const std::shared_ptr<detail::run_signal>& ended) {
    {
        const std::scoped_lock lock(m_run_mutex);
        // Stopped or started afresh meanwhile: nothing of this capture is left to mend.
        if (m_run != ended || !ended->running.load()) {
            return;
        }
    }
    stop_threads();
    if (auto listener = m_listener.lock(); listener && **listener) {
        (**listener)->stop();
        (*listener)->reset();
    }
    const bool again = std::exchange(m_may_restart, false);
    if (again) {
        std::cerr << "tovi: input capture ended by itself; starting it again\n";
        const auto started = start_capture(ui);
        if (started && *started == InputStatus::Listening) {
            return;
        }
        if (started && *started == InputStatus::PermissionRequired) {
            // The input reader ended (the desktop's consent is the user's to give again).
            std::cerr << "tovi: input capture ended by itself and waits for permission\n";
            return;
        }
    }
    std::cerr << "tovi: input capture ended by itself and stays off\n";
    if (auto status = m_status.lock()) {
        **status = InputStatus::Unavailable;
    }
}

result<InputStatus> InputController::start_capture(platform& ui) {
    auto listener = m_listener.lock();
    if (!listener) {
        return std::unexpected(std::string(input_state_unusable));
    }
    auto status = m_status.lock();
    if (!status) {
        return std::unexpected(std::string(input_state_unusable));
    }
    if (**listener) {
        return **status;
    }

    auto [tap_sender, tap_receiver] = make_channel<Hand>(detail::tap_capacity);
    auto [wake_sender, wake_receiver] = make_channel<detail::wake>(1);
    auto focus = std::make_shared<detail::focus_watch>();
    focus->probe = m_source->open_secure_input();
    auto sink = std::make_shared<detail::hook_sink>(ui, m_state, focus, std::move(tap_sender), std::move(wake_sender));
    auto callback = std::make_shared<const std::function<void(const hookwise::HookEvent&)>>(
        [sink](const hookwise::HookEvent& event) { sink->handle(event); });
    sink.reset();

    auto started = m_source->start_hooks(std::move(callback));
    if (!started) {
        // The hook layer's own text names no key; it stays internal all the same.
        **status = started.error().permission_required ? InputStatus::PermissionRequired : InputStatus::Unavailable;
        return **status;
    }
    std::unique_ptr<capture_listener> handle = std::move(*started);

    if (!detail::spawn_input_thread(*m_source, m_threads, detail::tap_thread_name,
                                    [&ui, taps = std::move(tap_receiver)] { detail::run_tap_relay(ui, taps); })) {
        handle->stop();
        return std::unexpected(std::string(tap_thread_failed));
    }

    auto run = std::make_shared<detail::run_signal>();
    {
        const std::scoped_lock lock(m_run_mutex);
        m_run = run;
    }
    const auto fail = [&](std::string_view error) -> result<InputStatus> {
        handle->stop();
        run->stop();
        return std::unexpected(std::string(error));
    };
    if (!detail::spawn_input_thread(*m_source, m_threads, detail::mouse_thread_name,
                                    [&ui, shared = m_state, run, source = m_source, period = m_timing.cursor_period] {
                                        detail::run_mouse_motion(ui, shared, *run, *source, period);
                                    })) {
        return fail(mouse_thread_failed);
    }
    if (!detail::spawn_input_thread(
            *m_source, m_threads, detail::props_thread_name,
            [&ui, shared = m_state, run, focus, period = m_timing.secure_period, detection = m_password_detection,
             wakes = std::move(wake_receiver), ended = [this, &ui, weak = std::weak_ptr(run)] {
                 // The controller outlives the event loop, and a task posted after the loop is never run.
                 ui.post_to_ui([this, &ui, weak] {
                     if (const auto ended_run = weak.lock()) {
                         capture_ended(ui, ended_run);
                     }
                 });
             }] { detail::run_props_state(ui, shared, *run, *focus, period, wakes, ended, *detection); })) {
        return fail(props_thread_failed);
    }

    **listener = std::move(handle);
    **status = InputStatus::Listening;
    return InputStatus::Listening;
}

InputStatus InputController::status() {
    const auto status = m_status.lock();
    return status ? **status : InputStatus::Unavailable;
}

result<> InputController::stop_input(platform& ui) {
    stop_threads();
    {
        auto locked = m_state->lock();
        if (!locked) {
            return std::unexpected(std::string(input_state_unusable));
        }
        // Taps still held for the focus check belong to a capture that is over.
        forget_held(**locked);
        (*locked)->held_taps.clear();
    }
    ui.emit(pet_label, "props:clear", nullptr);
    {
        auto listener = m_listener.lock();
        if (!listener) {
            return std::unexpected(std::string(input_state_unusable));
        }
        if (auto taken = std::move(**listener)) {
            taken->stop();
        }
    }
    {
        auto status = m_status.lock();
        if (!status) {
            return std::unexpected(std::string(input_state_unusable));
        }
        **status = InputStatus::Disabled;
    }
    return {};
}

} // namespace tovi
