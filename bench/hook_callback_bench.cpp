// The hook callback runs inside the desktop's own input path for every key and
// button event, so its latency per call matters, not only its mean: each case
// reports the median and the 99th percentile of single calls.

#include "fake_input_source.hpp"
#include "input/input_controller.hpp"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using clock_type = std::chrono::steady_clock;
using hookwise::HookEvent;
using hookwise::HookEventKind;
using hookwise::Key;
using hookwise::MouseButton;

// Emits as the desktop platform does: the payload is serialised on the calling
// thread and a closure is queued for a UI thread, which here just drops it.
class posting_platform final : public tovi::platform {
public:
    posting_platform() : m_ui([this] { drain(); }) {}
    ~posting_platform() override {
        {
            const std::scoped_lock lock(m_mutex);
            m_stopping = true;
        }
        m_ready.notify_one();
        m_ui.join();
    }

    void emit(std::string_view label, std::string_view event, const tovi::json& payload) override {
        post_to_ui([label = std::string(label), event = std::string(event), text = payload.dump()] {
            benchmark::DoNotOptimize(text.data());
        });
    }
    void post_to_ui(std::function<void()> task) override {
        {
            const std::scoped_lock lock(m_mutex);
            m_tasks.push_back(std::move(task));
        }
        m_ready.notify_one();
    }

    tovi::result<> create_window(const tovi::window_properties&) override { return unused(); }
    bool has_window(std::string_view) override { return true; }
    tovi::result<> show_window(std::string_view) override { return unused(); }
    tovi::result<> hide_window(std::string_view) override { return unused(); }
    tovi::result<bool> is_window_visible(std::string_view) override { return std::unexpected("unused"); }
    tovi::result<> focus_window(std::string_view) override { return unused(); }
    tovi::result<> close_window(std::string_view) override { return unused(); }
    tovi::result<> set_window_title(std::string_view, std::string_view) override { return unused(); }
    tovi::result<> set_window_size(std::string_view, double, double) override { return unused(); }
    tovi::result<> set_window_position(std::string_view, tovi::physical_position) override { return unused(); }
    tovi::result<> center_window(std::string_view) override { return unused(); }
    tovi::result<std::vector<tovi::monitor_rect>> monitors() override { return std::unexpected("unused"); }
    tovi::result<> on_window_moved(std::string_view, std::function<void(tovi::physical_position)>) override {
        return unused();
    }
    void run_on_ui_and_wait(std::function<void()> task) override { task(); }
    void spawn(std::function<void()> task) override { task(); }
    [[nodiscard]] bool on_ui_thread() const override { return false; }
    tovi::result<std::filesystem::path> data_dir() override { return std::unexpected("unused"); }
    void exit(int) override {}
    tovi::result<std::shared_ptr<tovi::menu>> create_menu(std::vector<tovi::menu_entry>,
                                                          std::function<void(std::string_view)>) override {
        return std::unexpected("unused");
    }
    tovi::result<> create_tray(const tovi::tray_properties&) override { return unused(); }
    tovi::result<> set_tray_tooltip(std::string_view, std::string_view) override { return unused(); }
    tovi::shortcut_service& shortcuts() override { std::abort(); }

private:
    static tovi::result<> unused() { return std::unexpected("unused"); }

    void drain() {
        std::unique_lock lock(m_mutex);
        while (!m_stopping) {
            m_ready.wait(lock, [&] { return m_stopping || !m_tasks.empty(); });
            while (!m_tasks.empty()) {
                auto task = std::move(m_tasks.front());
                m_tasks.pop_front();
                lock.unlock();
                task();
                lock.lock();
            }
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_ready;
    std::deque<std::function<void()>> m_tasks;
    bool m_stopping = false;
    std::thread m_ui;
};

struct capture {
    capture() {
        tovi::Preferences preferences;
        preferences.highlight_consent = true;
        (void)controller.replace_preferences(preferences);
        (void)controller.start_input(ui);
        callback = source->callback();
    }
    ~capture() { (void)controller.stop_input(ui); }

    posting_platform ui;
    std::shared_ptr<tovi::testing::fake_input_source> source = std::make_shared<tovi::testing::fake_input_source>();
    tovi::InputController controller{tovi::Preferences{}, source};
    hookwise::HookCallback callback;
};

// Calls the callback with the events in turn, timing each call on its own.
void run_events(benchmark::State& state, const std::vector<HookEvent>& events) {
    capture c;
    std::vector<double> samples;
    samples.reserve(1 << 20);
    std::size_t next = 0;
    for (auto _ : state) {
        const HookEvent& event = events[next];
        next = (next + 1) % events.size();
        const auto start = clock_type::now();
        (*c.callback)(event);
        const auto elapsed = std::chrono::duration<double>(clock_type::now() - start).count();
        state.SetIterationTime(elapsed);
        if (samples.size() < samples.capacity()) {
            samples.push_back(elapsed);
        }
    }
    std::ranges::sort(samples);
    if (!samples.empty()) {
        state.counters["p50_ns"] = samples[samples.size() / 2] * 1e9;
        state.counters["p99_ns"] = samples[samples.size() * 99 / 100] * 1e9;
    }
}

HookEvent key(HookEventKind kind, hookwise::KeyId id) {
    return HookEvent{clock_type::now(), kind, MouseButton::Left, id};
}

HookEvent button(HookEventKind kind, MouseButton b) {
    return HookEvent{clock_type::now(), kind, b, Key::KeyA};
}

// Typing: every press and release changes the held keys and sends a snapshot.
void typing(benchmark::State& state) {
    run_events(state, {key(HookEventKind::KeyPress, Key::KeyA), key(HookEventKind::KeyRelease, Key::KeyA),
                       key(HookEventKind::KeyPress, Key::KeyJ), key(HookEventKind::KeyRelease, Key::KeyJ)});
}

// A held key repeating: a tap each time, nothing else changes.
void auto_repeat(benchmark::State& state) {
    run_events(state, {key(HookEventKind::KeyPress, Key::KeyJ)});
}

// A key without a code name: tap only.
void unnamed_key(benchmark::State& state) {
    run_events(state, {key(HookEventKind::KeyPress, Key::Home), key(HookEventKind::KeyRelease, Key::Home)});
}

void clicking(benchmark::State& state) {
    run_events(state, {button(HookEventKind::ButtonPress, MouseButton::Left),
                       button(HookEventKind::ButtonRelease, MouseButton::Left)});
}

BENCHMARK(typing)->UseManualTime();
BENCHMARK(auto_repeat)->UseManualTime();
BENCHMARK(unnamed_key)->UseManualTime();
BENCHMARK(clicking)->UseManualTime();

} // namespace

BENCHMARK_MAIN();
