#pragma once

// An input source driven by the test: the test thread plays the hook thread by
// calling `press`/`release`/`click`, the cursor and the focused element are
// scripted, and threads are real but may be refused by name.

#include "input/input_source.hpp"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace tovi::testing {

class fake_input_source final : public input_source {
public:
    std::expected<std::unique_ptr<capture_listener>, capture_failure>
    start_hooks(hookwise::HookCallback callback) override {
        const std::scoped_lock lock(m_mutex);
        ++hook_starts;
        if (hooks_fail) {
            return std::unexpected(capture_failure{hooks_need_permission, "SetWindowsHookExW returned NULL"});
        }
        m_callback = std::move(callback);
        return std::make_unique<listener>(*this);
    }

    bool start_thread(std::string_view name, std::function<void()> body) override {
        {
            const std::scoped_lock lock(m_mutex);
            if (refused_threads.contains(std::string(name))) {
                return false;
            }
            started_threads.emplace_back(name);
        }
        std::thread(std::move(body)).detach();
        return true;
    }

    std::unique_ptr<cursor_probe> open_cursor() override { return std::make_unique<cursor>(*this); }

    std::unique_ptr<secure_input_probe> open_secure_input() override { return std::make_unique<secure>(*this); }

    // --- playing the hook thread -----------------------------------------
    void send(hookwise::HookEventKind kind, hookwise::KeyId key, hookwise::MouseButton button = {}) {
        hookwise::HookCallback callback;
        {
            const std::scoped_lock lock(m_mutex);
            callback = m_callback;
        }
        if (callback) {
            (*callback)(hookwise::HookEvent{std::chrono::steady_clock::now(), kind, button, key});
        }
    }
    void press(hookwise::KeyId key) { send(hookwise::HookEventKind::KeyPress, key); }
    void release(hookwise::KeyId key) { send(hookwise::HookEventKind::KeyRelease, key); }
    void button_down(hookwise::MouseButton button) {
        send(hookwise::HookEventKind::ButtonPress, hookwise::Key{}, button);
    }
    void button_up(hookwise::MouseButton button) {
        send(hookwise::HookEventKind::ButtonRelease, hookwise::Key{}, button);
    }

    // The hooks end without being asked, as when the desktop drops them: the hook
    // layer lets go of the callback.
    void end_hooks_by_themselves() {
        hookwise::HookCallback released;
        const std::scoped_lock lock(m_mutex);
        released = std::move(m_callback);
    }

    // The controller's callback as the hook layer holds it, for calling it directly.
    hookwise::HookCallback callback() const {
        const std::scoped_lock lock(m_mutex);
        return m_callback;
    }

    // Whether the hook layer still holds the controller's callback.
    bool capturing() const {
        const std::scoped_lock lock(m_mutex);
        return m_callback != nullptr;
    }

    // --- scripted desktop ------------------------------------------------
    // Positions handed out one per sample; the last one repeats.
    void script_cursor(std::vector<hookwise::cursor_position> positions) {
        const std::scoped_lock lock(m_mutex);
        m_positions.assign(positions.begin(), positions.end());
    }
    // Waits until `count` more cursor samples, props cycles or focus checks were taken.
    void wait_for_samples(int count) { wait_for(m_samples, count); }
    void wait_for_props_cycles(int count) { wait_for(m_cycles, count); }
    void wait_for_checks(int count) { wait_for(m_checks, count); }
    int checks() const {
        const std::scoped_lock lock(m_mutex);
        return m_checks;
    }
    int samples() const {
        const std::scoped_lock lock(m_mutex);
        return m_samples;
    }

    // Focus news the next check takes in: until then `news_waiting` says so and
    // the focus stays as it was.
    void queue_focus(secure_answer answer) {
        m_queued.store(answer);
        m_news.store(true);
    }

    std::atomic<secure_answer> focused{secure_answer::no};
    std::atomic<bool> detection{true}; // the desktop's accessibility services run
    // How long each focus check takes, as an accessibility bus under load may.
    std::atomic<std::chrono::milliseconds> check_time{std::chrono::milliseconds(0)};
    bool hooks_fail = false;
    bool hooks_need_permission = false; // with hooks_fail: no device may be read
    int hook_starts = 0;
    int hook_stops = 0;
    std::set<std::string> refused_threads;
    std::vector<std::string> started_threads;

private:
    class listener final : public capture_listener {
    public:
        explicit listener(fake_input_source& source) : m_source(source) {}
        ~listener() override { stop(); }
        void stop() noexcept override {
            if (m_stopped) {
                return;
            }
            m_stopped = true;
            hookwise::HookCallback released;
            const std::scoped_lock lock(m_source.m_mutex);
            ++m_source.hook_stops;
            released = std::move(m_source.m_callback);
        }

    private:
        fake_input_source& m_source;
        bool m_stopped = false;
    };

    class cursor final : public cursor_probe {
    public:
        explicit cursor(fake_input_source& source) : m_source(source) {}
        std::optional<hookwise::cursor_position> position() override {
            std::optional<hookwise::cursor_position> result;
            {
                const std::scoped_lock lock(m_source.m_mutex);
                if (!m_source.m_positions.empty()) {
                    result = m_source.m_positions.front();
                    if (m_source.m_positions.size() > 1) {
                        m_source.m_positions.pop_front();
                    }
                }
                ++m_source.m_samples;
            }
            m_source.m_changed.notify_all();
            return result;
        }

    private:
        fake_input_source& m_source;
    };

    class secure final : public secure_input_probe {
    public:
        explicit secure(fake_input_source& source) : m_source(source) {}
        secure_answer check() override {
            std::this_thread::sleep_for(m_source.check_time.load());
            if (m_source.m_news.load()) {
                m_source.focused.store(m_source.m_queued.load());
                m_taken = true;
            }
            const secure_answer answer = m_source.focused.load();
            count(true);
            return answer;
        }
        void pause() override { count(false); }
        bool news_waiting() const noexcept override { return m_source.m_news.load(); }
        bool detection_available() override { return m_source.detection.load(); }
        void settle() noexcept override {
            if (std::exchange(m_taken, false)) {
                m_source.m_news.store(false);
            }
        }

    private:
        bool m_taken = false;

        void count(bool checked) {
            {
                const std::scoped_lock lock(m_source.m_mutex);
                ++m_source.m_cycles;
                m_source.m_checks += checked ? 1 : 0;
            }
            m_source.m_changed.notify_all();
        }

        fake_input_source& m_source;
    };

    void wait_for(int& counter, int count) {
        std::unique_lock lock(m_mutex);
        const int target = counter + count;
        m_changed.wait_for(lock, std::chrono::seconds(5), [&] { return counter >= target; });
    }

    std::atomic<bool> m_news{false};
    std::atomic<secure_answer> m_queued{secure_answer::no};
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    hookwise::HookCallback m_callback;
    std::deque<hookwise::cursor_position> m_positions;
    int m_samples = 0;
    int m_checks = 0;
    int m_cycles = 0;
};

} // namespace tovi::testing
