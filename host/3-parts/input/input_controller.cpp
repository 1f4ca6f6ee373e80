#include "input/input_controller.hpp"

#include "base/windows.hpp"
#include "input/channel.hpp"
#include "input/key_codes.hpp"

#include <atomic>
#include <cmath>
#include <iostream>
#include <limits>
#include <memory>
#include <utility>

namespace tovi {

namespace detail {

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

} // namespace detail

namespace {

constexpr std::string_view tap_thread_name = "pet-side-events";
constexpr std::string_view mouse_thread_name = "pet-mouse-motion";
constexpr std::string_view props_thread_name = "pet-props-state";
constexpr std::size_t tap_capacity = 32;
// Taps held for the focus check beyond this go out at once, as side taps.
constexpr std::size_t max_held_taps = 32;

struct wake {};

// Whether a key name may leave on the hook thread, or must wait for the props
// thread to settle the focus: a key typed into a password field must not slip
// out while news of that field's focus sits unread, nor before the focus was
// ever looked at.
struct focus_watch {
    std::shared_ptr<secure_input_probe> probe;
    std::atomic<bool> known{false}; // an answer of a check is in use

    [[nodiscard]] bool settled() const noexcept { return known.load() && !(probe && probe->news_waiting()); }
};

bool keys_displayed(const InputState& state) {
    const Preferences& p = state.preferences;
    return !privacy_on(state) && p.highlight_consent && p.show_keyboard && !state.secure;
}

bool buttons_displayed(const InputState& state) {
    const Preferences& p = state.preferences;
    return !privacy_on(state) && p.show_mouse && !state.secure;
}

std::string_view button_name(hookwise::MouseButton button) {
    switch (button) {
    case hookwise::MouseButton::Left:
        return "left";
    case hookwise::MouseButton::Right:
        return "right";
    case hookwise::MouseButton::Middle:
        return "middle";
    }
    return "left";
}

// Adds or removes a member; true when the set changed. A member already present
// is found before anything is built, so a repeating key allocates nothing.
template <class Set, class Value> bool set_member(Set& set, const Value& value, bool present) {
    const auto it = set.find(value);
    if (present) {
        if (it != set.end()) {
            return false;
        }
        set.emplace(value);
        return true;
    }
    if (it == set.end()) {
        return false;
    }
    set.erase(it);
    return true;
}

void emit_tap(platform& ui, Hand hand) {
    ui.emit(pet_label, hand == Hand::Left ? "tap:left" : "tap:right", json(hand_name(hand)));
}

// Whether key names wait for the focus check: they are shown, the focus changed and the check
// has not answered yet, and some press is waiting for it.
bool names_held_back(const InputState& state, const focus_watch& focus) {
    return keys_displayed(state) && !focus.settled() &&
           (!state.keys.empty() || !state.released_unsent.empty() || !state.held_taps.empty());
}

// Called with the state lock held; clears dirty whether or not privacy mode lets a snapshot out.
// Names the focus check held back go out first, keys let go meanwhile included so that they
// still light, then the taps of those presses: the page answers each press with one keyed tap.
void send_snapshot(platform& ui, InputState& state) {
    if (const auto snapshot = build_snapshot(state)) {
        if (!state.released_unsent.empty() && keys_displayed(state)) {
            std::set<std::string, std::less<>> with_released = state.keys;
            with_released.insert(state.released_unsent.begin(), state.released_unsent.end());
            InputSnapshot lit = *snapshot;
            lit.keys.assign(with_released.begin(), with_released.end());
            ui.emit(pet_label, "props:state", to_json(lit));
        }
        ui.emit(pet_label, "props:state", to_json(*snapshot));
    }
    state.released_unsent.clear();
    for (const Hand hand : std::exchange(state.held_taps, {})) {
        emit_tap(ui, hand);
    }
    state.dirty = false;
}

// The hook callback's state: it lives exactly as long as the hook layer holds the
// callback, and its channel ends close when it goes.
class hook_sink {
public:
    hook_sink(platform& ui, std::shared_ptr<guarded<InputState>> state, std::shared_ptr<const focus_watch> focus,
              channel_sender<Hand> taps, channel_sender<wake> wakes)
        : m_ui(ui), m_state(std::move(state)), m_focus(std::move(focus)), m_taps(std::move(taps)),
          m_wakes(std::move(wakes)) {}

    // An exception leaves through the hook layer, which drops it; the lock is then unusable.
    void handle(const hookwise::HookEvent& event) {
        auto locked = m_state->lock();
        if (!locked) {
            return;
        }
        InputState& state = **locked;
        bool changed = false;
        switch (event.kind) {
        case hookwise::HookEventKind::ButtonPress:
            changed = set_member(state.buttons, event.button, buttons_displayed(state));
            break;
        case hookwise::HookEventKind::ButtonRelease:
            changed = set_member(state.buttons, event.button, false);
            break;
        case hookwise::HookEventKind::KeyPress: {
            const key_code code = key_code_of(event.key);
            // A name the focus check holds back goes out with its tap after it; a tap sent now
            // would find no name in time and the paw would tap twice for one key.
            const bool name_waits = !code.name.empty() && keys_displayed(state) && !m_focus->settled();
            if (name_waits && state.held_taps.size() < max_held_taps) {
                state.held_taps.push_back(code.hand);
            } else {
                m_taps.try_send(code.hand);
            }
            if (!code.name.empty()) {
                changed = set_member(state.keys, code.name, keys_displayed(state));
            }
            break;
        }
        case hookwise::HookEventKind::KeyRelease: {
            const key_code code = key_code_of(event.key);
            if (!code.name.empty()) {
                const bool unsent = names_held_back(state, *m_focus) && state.keys.contains(code.name);
                changed = set_member(state.keys, code.name, false);
                if (unsent) {
                    state.released_unsent.emplace(code.name);
                }
            }
            break;
        }
        }
        if (changed) {
            state.dirty = true;
        }
        if (!state.dirty) {
            return;
        }
        // Key names wait for the props thread while the focus is unsettled; it sends
        // the snapshot, without them if the focus turns out secret.
        if (!names_held_back(state, *m_focus)) {
            send_snapshot(m_ui, state);
        }
        // Woken while we still held the lock, the props thread would only block on
        // it and need a second wake-up from us.
        locked.reset();
        m_wakes.try_send(wake{});
    }

private:
    platform& m_ui;
    std::shared_ptr<guarded<InputState>> m_state;
    std::shared_ptr<const focus_watch> m_focus;
    channel_sender<Hand> m_taps;
    channel_sender<wake> m_wakes;
};

bool spawn_input_thread(input_source& source, const std::shared_ptr<detail::thread_tracker>& tracker,
                        std::string_view name, std::function<void()> body) {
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

void run_tap_relay(platform& ui, channel_receiver<Hand> taps) {
    while (true) {
        const auto hand = taps.receive();
        if (!hand) {
            return;
        }
        emit_tap(ui, *hand);
    }
}

void run_mouse_motion(platform& ui, const std::shared_ptr<guarded<InputState>>& state, detail::run_signal& run,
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

void run_props_state(platform& ui, const std::shared_ptr<guarded<InputState>>& state, detail::run_signal& run,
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
            const Preferences& p = (*locked)->preferences;
            check = p.highlight_consent && p.show_keyboard && !privacy_on(**locked);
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
        const bool secure = answer == secure_answer::yes;
        if (secure != current.secure) {
            current.secure = secure;
            current.keys.clear();
            current.released_unsent.clear();
            current.buttons.clear();
            current.dirty = true;
        }
        // The answer is in use from here on, under the lock the hook thread takes too.
        if (probe) {
            probe->settle();
        }
        // A paused probe has let go of the focus; the next check looks afresh.
        focus.known.store(check);
        if (!current.dirty && current.held_taps.empty()) {
            continue;
        }
        // News that came in after this check may concern the very keys held now:
        // check again at once rather than send them.
        if (names_held_back(current, focus)) {
            news_since_check = true;
            continue;
        }
        send_snapshot(ui, current);
    }
}

} // namespace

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

bool privacy_on(const InputState& state) noexcept {
    return state.preferences.privacy_mode || state.privacy_latched;
}

std::optional<InputSnapshot> build_snapshot(const InputState& state) {
    if (privacy_on(state)) {
        return std::nullopt;
    }
    InputSnapshot snapshot;
    snapshot.secure = state.secure;
    if (keys_displayed(state)) {
        snapshot.keys.assign(state.keys.begin(), state.keys.end());
    }
    if (buttons_displayed(state)) {
        for (const auto button : state.buttons) {
            snapshot.buttons.emplace_back(button_name(button));
        }
    }
    return snapshot;
}

json to_json(const InputSnapshot& snapshot) {
    return json{{"keys", snapshot.keys}, {"buttons", snapshot.buttons}, {"secure", snapshot.secure}};
}

std::int64_t saturating_pixels(double coordinate) noexcept {
    constexpr double two_to_63 = 9223372036854775808.0;
    if (std::isnan(coordinate)) {
        return 0;
    }
    if (coordinate >= two_to_63) {
        return std::numeric_limits<std::int64_t>::max();
    }
    if (coordinate <= -two_to_63) {
        return std::numeric_limits<std::int64_t>::min();
    }
    return static_cast<std::int64_t>(coordinate);
}

bool cursor_moved(std::int64_t from_x, std::int64_t from_y, std::int64_t to_x, std::int64_t to_y) noexcept {
    // Unsigned differences cannot overflow, even between the saturated extremes.
    const auto distance = [](std::int64_t a, std::int64_t b) {
        return a > b ? static_cast<std::uint64_t>(a) - static_cast<std::uint64_t>(b)
                     : static_cast<std::uint64_t>(b) - static_cast<std::uint64_t>(a);
    };
    const std::uint64_t dx = distance(from_x, to_x);
    const std::uint64_t dy = distance(from_y, to_y);
    return dx >= 3 || dy >= 3 || dx + dy >= 3;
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
    current.keys.clear();
    current.released_unsent.clear();
    current.buttons.clear();
    current.dirty = true;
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
        current.keys.clear();
        current.released_unsent.clear();
        current.buttons.clear();
        current.dirty = true;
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

    auto [tap_sender, tap_receiver] = make_channel<Hand>(tap_capacity);
    auto [wake_sender, wake_receiver] = make_channel<wake>(1);
    auto focus = std::make_shared<focus_watch>();
    focus->probe = m_source->open_secure_input();
    auto sink = std::make_shared<hook_sink>(ui, m_state, focus, std::move(tap_sender), std::move(wake_sender));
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

    if (!spawn_input_thread(*m_source, m_threads, tap_thread_name,
                            [&ui, taps = std::move(tap_receiver)] { run_tap_relay(ui, taps); })) {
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
    if (!spawn_input_thread(*m_source, m_threads, mouse_thread_name,
                            [&ui, shared = m_state, run, source = m_source, period = m_timing.cursor_period] {
                                run_mouse_motion(ui, shared, *run, *source, period);
                            })) {
        return fail(mouse_thread_failed);
    }
    if (!spawn_input_thread(*m_source, m_threads, props_thread_name,
                            [&ui, shared = m_state, run, focus, period = m_timing.secure_period,
                             detection = m_password_detection, wakes = std::move(wake_receiver),
                             ended = [this, &ui, weak = std::weak_ptr(run)] {
                                 // The controller outlives the event loop, and a task posted after the loop is never
                                 // run.
                                 ui.post_to_ui([this, &ui, weak] {
                                     if (const auto ended_run = weak.lock()) {
                                         capture_ended(ui, ended_run);
                                     }
                                 });
                             }] { run_props_state(ui, shared, *run, *focus, period, wakes, ended, *detection); })) {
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
        (*locked)->keys.clear();
        (*locked)->released_unsent.clear();
        (*locked)->held_taps.clear();
        (*locked)->buttons.clear();
        (*locked)->dirty = true;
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
