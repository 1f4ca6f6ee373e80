#include "linux/shortcut_service_keys.hpp"

#include "linux/thread_name.hpp"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>
#include <variant>

namespace tovi {

namespace {

using hookwise::Key;

// Either key of a pair counts, as on every desktop's own shortcuts.
std::uint8_t modifier_of(Key key) {
    switch (key) {
    case Key::AltLeft:
    case Key::AltRight:
        return shortcut_modifier::alt;
    case Key::ControlLeft:
    case Key::ControlRight:
        return shortcut_modifier::control;
    case Key::ShiftLeft:
    case Key::ShiftRight:
        return shortcut_modifier::shift;
    case Key::MetaLeft:
    case Key::MetaRight:
        return shortcut_modifier::super;
    default:
        return 0;
    }
}

} // namespace

result<> shortcut_matcher::add(const Shortcut& shortcut) {
    const auto key = hookwise::key_named(shortcut.code);
    if (!key || modifier_of(*key) != 0) {
        return fail("key not supported by the shortcut service");
    }
    return m_registered.add({shortcut.modifiers, *key}, shortcut);
}

result<> shortcut_matcher::remove(const Shortcut& shortcut) {
    const auto key = hookwise::key_named(shortcut.code);
    if (!key) {
        return fail(shortcut_not_registered);
    }
    return m_registered.remove({shortcut.modifiers, *key});
}

std::optional<shortcut_report> shortcut_matcher::feed(const hookwise::HookEvent& event) {
    const bool press = event.kind == hookwise::HookEventKind::KeyPress;
    if ((!press && event.kind != hookwise::HookEventKind::KeyRelease) || !std::holds_alternative<Key>(event.key)) {
        return std::nullopt;
    }
    const Key key = std::get<Key>(event.key);
    bool& down = m_down.at(static_cast<std::size_t>(key));
    if (!press) {
        down = false;
        // The release goes out whatever is held by then: modifiers often come up first.
        const auto it = m_reported.find(key);
        if (it == m_reported.end()) {
            return std::nullopt;
        }
        const Shortcut shortcut = it->second;
        m_reported.erase(it);
        return shortcut_report{shortcut, shortcut_state::released};
    }
    // A press of a key already down is the keyboard's auto-repeat: holding the combination must
    // not toggle over and over.
    if (down) {
        return std::nullopt;
    }
    down = true;
    if (modifier_of(key) != 0) {
        return std::nullopt;
    }
    std::uint8_t held = 0;
    for (std::size_t i = 0; i < m_down.size(); ++i) {
        if (m_down.at(i)) {
            held |= modifier_of(static_cast<Key>(i));
        }
    }
    const auto* claim = m_registered.find({held, key});
    if (claim == nullptr) {
        return std::nullopt;
    }
    m_reported.insert_or_assign(key, claim->shortcut);
    return shortcut_report{claim->shortcut, shortcut_state::pressed};
}

namespace {

// Shared with the capture's callback and the dispatch thread, so that neither can outlive it.
struct key_stream_state {
    std::mutex mutex; // guards everything below
    std::condition_variable wake;
    shortcut_matcher matcher;
    shortcut_service::handler on_shortcut;
    std::deque<shortcut_report> reports;
    shortcut_service_life life;
    shortcut_service_thread dispatcher;

    // Hook thread: only the matching and a hand-over, as the hook must return at once.
    void on_event(const hookwise::HookEvent& event) noexcept {
        try {
            const std::scoped_lock lock(mutex);
            if (life.has_stopped()) {
                return;
            }
            if (auto report = matcher.feed(event)) {
                reports.push_back(*report);
                wake.notify_one();
            }
        } catch (...) {
            // Out of memory: this event is lost, the hook goes on.
        }
    }

    void dispatch() {
        detail::name_this_thread("tovi-shortcuts");
        dispatcher.enter();
        std::unique_lock lock(mutex);
        while (true) {
            wake.wait(lock, [this] { return life.has_stopped() || !reports.empty(); });
            if (life.has_stopped()) {
                dispatcher.leave();
                return;
            }
            const shortcut_report report = reports.front();
            reports.pop_front();
            const shortcut_service::handler copy = on_shortcut;
            lock.unlock();
            // The thread outlives any one press: a handler that throws loses that press only.
            try {
                if (copy) {
                    copy(report.shortcut, report.state);
                }
            } catch (...) {
            }
            lock.lock();
        }
    }
};

class key_stream_shortcut_service final : public shortcut_service {
public:
    explicit key_stream_shortcut_service(key_capture_starter start_capture)
        : m_start_capture(std::move(start_capture)), m_state(std::make_shared<key_stream_state>()) {}

    key_stream_shortcut_service(const key_stream_shortcut_service&) = delete;
    key_stream_shortcut_service& operator=(const key_stream_shortcut_service&) = delete;

    ~key_stream_shortcut_service() override {
        stop();
        if (m_dispatcher.joinable()) {
            // Destroyed by its own handler: the thread holds the state and ends once that returns.
            m_dispatcher.detach();
        }
    }

    bool start(handler on_shortcut) override {
        if (!m_start_capture) {
            return false;
        }
        // From within the handler the service is running: only the handler changes. Taking the
        // lifecycle lock there could wait for a stop that waits for this very thread.
        if (m_state->dispatcher.here()) {
            const std::scoped_lock lock(m_state->mutex);
            m_state->on_shortcut = std::move(on_shortcut);
            return !m_state->life.has_stopped();
        }
        const std::scoped_lock lifecycle(m_lifecycle);
        {
            const std::scoped_lock lock(m_state->mutex);
            if (m_state->life.has_stopped()) {
                return false;
            }
            m_state->on_shortcut = std::move(on_shortcut);
            if (m_state->life.running()) {
                return true;
            }
        }
        // The callback holds the state rather than the service: the capture may release it late.
        auto callback = std::make_shared<const std::function<void(const hookwise::HookEvent&)>>(
            [state = m_state](const hookwise::HookEvent& event) { state->on_event(event); });
        auto listener = m_start_capture(std::move(callback));
        if (!listener || *listener == nullptr) {
            return false;
        }
        try {
            m_dispatcher = std::thread([state = m_state] { state->dispatch(); });
        } catch (const std::system_error&) {
            (*listener)->stop();
            return false;
        }
        m_listener = std::move(*listener);
        const std::scoped_lock lock(m_state->mutex);
        m_state->life.started();
        return true;
    }

    result<> register_shortcut(const Shortcut& shortcut) override {
        const std::scoped_lock lock(m_state->mutex);
        if (auto admitted = m_state->life.admits(); !admitted) {
            return admitted;
        }
        return m_state->matcher.add(shortcut);
    }

    result<> unregister_shortcut(const Shortcut& shortcut) override {
        const std::scoped_lock lock(m_state->mutex);
        if (auto admitted = m_state->life.admits(); !admitted) {
            return admitted;
        }
        return m_state->matcher.remove(shortcut);
    }

    void stop() override {
        // From within the handler, which cannot wait for its own thread: no further handler runs once
        // it returns, and the capture ends with the next stop from elsewhere or with the service.
        if (m_state->dispatcher.here()) {
            const std::scoped_lock lock(m_state->mutex);
            m_state->life.stopped();
            m_state->reports.clear();
            return;
        }
        const std::scoped_lock lifecycle(m_lifecycle);
        {
            const std::scoped_lock lock(m_state->mutex);
            m_state->life.stopped();
            m_state->reports.clear();
            m_state->wake.notify_all();
        }
        if (m_listener) {
            m_listener->stop();
            m_listener.reset();
        }
        if (m_dispatcher.joinable()) {
            m_dispatcher.join();
        }
    }

private:
    key_capture_starter m_start_capture;
    std::shared_ptr<key_stream_state> m_state;
    std::mutex m_lifecycle; // start and stop from outside the handler
    std::thread m_dispatcher;
    std::unique_ptr<capture_listener> m_listener;
};

} // namespace

std::unique_ptr<shortcut_service> make_key_stream_shortcut_service(key_capture_starter start_capture) {
    return std::make_unique<key_stream_shortcut_service>(std::move(start_capture));
}

} // namespace tovi
