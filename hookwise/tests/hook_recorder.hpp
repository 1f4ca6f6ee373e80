#pragma once

// What the capture tests of every backend share: a recorder of the reported events and the
// buttons a test presses.

#include <hookwise/hookwise.hpp>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <ostream>
#include <utility>
#include <vector>

namespace hookwise {

inline void PrintTo(const KeyId& key, std::ostream* out) {
    if (const auto* known = std::get_if<Key>(&key)) {
        *out << key_name(*known);
    } else {
        *out << "OtherKey(" << std::get<OtherKey>(key).code << ")";
    }
}

namespace test {

// The reported buttons and the side buttons (back and forward), which are not reported.
enum class pointer_button : std::uint8_t { left, middle, right, back, forward };

// Collects what the hook thread reports, for the test thread to wait on.
class recorder {
public:
    HookCallback callback() {
        return std::make_shared<const std::function<void(const HookEvent&)>>([this](const HookEvent& event) {
            {
                const std::lock_guard lock(m_mutex);
                m_events.push_back(event);
            }
            m_changed.notify_all();
        });
    }

    // Waits until `count` events arrived (or the timeout passed) and takes them all.
    std::vector<HookEvent> take(std::size_t count,
                                std::chrono::milliseconds timeout = std::chrono::milliseconds(2000)) {
        std::unique_lock lock(m_mutex);
        m_changed.wait_for(lock, timeout, [&] { return m_events.size() >= count; });
        return std::exchange(m_events, {});
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<HookEvent> m_events;
};

inline std::size_t presses_of(const std::vector<HookEvent>& events, Key key) {
    std::size_t count = 0;
    for (const auto& event : events) {
        count += event.kind == HookEventKind::KeyPress && event.key == KeyId{key} ? 1 : 0;
    }
    return count;
}

} // namespace test
} // namespace hookwise
